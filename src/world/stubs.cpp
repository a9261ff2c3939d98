// Least bodies of the map classes whose own code is not written yet: each
// keeps the level loadable. Solid brush classes stand where the map put them,
// marker classes stay in place for lookups by name, and the classes that have
// no use in deathmatch free themselves as their full versions do.
#include "core/core.h"
#include "world/world.h"

// Classes with no use in deathmatch.
