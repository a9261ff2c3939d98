// Least bodies of the players operations whose own code is not written yet;
// each lets a level load and run. Every body ignores its arguments:
//
#include "player/player.h"

#include "bots/bots.h"
#include "core/core.h"
#include "teams/teams.h"
#include "weapons/weapons.h"
#include "world/world.h"


#pragma GCC diagnostic ignored "-Wunused-parameter"

