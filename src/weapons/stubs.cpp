// Least bodies of the weapons operations whose own code is not written yet;
// each lets a level load and run. Every body ignores its arguments, except
// that a fire callback of a weapon on the shared frame machine steps its frame:
//
#include "weapons/weapons.h"

#include "core/core.h"

bool is_quad;
int is_silenced;
#pragma GCC diagnostic ignored "-Wunused-parameter"

