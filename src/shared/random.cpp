// Random numbers from the standard generator; the module never seeds it, so
// a host that seeds it fixes every random choice.
#include <cstdlib>

#include "shared/shared.h"

int random_raw() { return std::rand() & 0x7fff; }

float random_unit() { return float(random_raw()) / 32767.0f; }

float random_signed() { return 2.0f * (random_unit() - 0.5f); }
