// Least bodies of the item and damage operations whose own code is not written yet;
// each lets a level load and run. Every body ignores its arguments:
//
#include "items/items.h"

#include "core/core.h"


#pragma GCC diagnostic ignored "-Wunused-parameter"

