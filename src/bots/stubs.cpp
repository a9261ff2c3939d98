// Least bodies of the bots operations whose own code is not written yet;
// each lets a level load and run. Every body ignores its arguments:
//
#include "bots/bots.h"

#include "core/core.h"


#pragma GCC diagnostic ignored "-Wunused-parameter"

