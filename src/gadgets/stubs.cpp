// Least bodies of the gadgets operations whose own code is not written yet;
// each lets a level load and run. Every body ignores its arguments:
//
#include "gadgets/gadgets.h"

#include "core/core.h"

#pragma GCC diagnostic ignored "-Wunused-parameter"

