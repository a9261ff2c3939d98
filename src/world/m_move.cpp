// Small steps of entities that walk on the ground (the proximity mine's hunt).
#include <cmath>

#include "core/core.h"
#include "shared/shared.h"
#include "world/world.h"

namespace {
constexpr float step_height = 18;
}

bool SV_movestep(Edict* ent, vec3 move, bool relink) {
    vec3 old_origin = ent->origin;
    vec3 new_origin = ent->origin + move;

    // Look for ground from a step above the new spot to a step below it.
    vec3 start = new_origin;
    start.z += step_height;
    vec3 end = new_origin;
    end.z -= step_height;

    TraceResult trace = gi.trace(&start, &ent->mins, &ent->maxs, &end, ent, mask_walker_solid);
    if (trace.allsolid) return false;
    if (trace.startsolid) {
        start = new_origin;
        trace = gi.trace(&start, &ent->mins, &ent->maxs, &end, ent, mask_walker_solid);
        if (trace.allsolid || trace.startsolid) return false;
    }

    if (trace.fraction == 1) {
        // Nothing below: only an entity partly on the ground may step off.
        if (!(ent->flags & FL_PARTIALGROUND)) return false;
        ent->origin += move;
        if (relink) {
            gi.linkentity(ent);
            G_TouchTriggers(ent);
        }
        ent->groundentity = nullptr;
        return true;
    }

    ent->origin = trace.endpos;
    if (ent->flags & FL_PARTIALGROUND) {
        if (relink) {
            gi.linkentity(ent);
            G_TouchTriggers(ent);
        }
        return true;
    }
    ent->origin = old_origin;
    return false;
}

bool M_walkmove(Edict* ent, float yaw, float dist) {
    if (!ent->groundentity) return false;
    double radians = double(yaw) * M_PI * 2 / 360;
    vec3 move{float(std::cos(radians) * dist), float(std::sin(radians) * dist), 0};
    return SV_movestep(ent, move, true);
}
