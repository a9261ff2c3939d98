// The host's player movement: one call per movement command moves a player
// box through the world using only the record's trace and point-contents
// callbacks, and reports ground, water, view height, box and touched
// entities back through the same record.
//
// Movement kinds (pm_type): 0 normal walking, 1 spectator (free flight, no
// collision), 2 dead and 3 gibbed (no control; gravity, friction, sliding),
// 4 frozen (nothing moves; results are still reported). Unknown kinds are
// treated as frozen.
//
// pm_flags bits written here:
//   1  ducked            (smaller box, lower view height)
//   2  jump held         (set when a jump starts; a new jump needs the
//                         up move released first)
//   4  on ground         (set when the box rests on a floor)
//   32 teleport pause    (no movement while pm_time counts down)
#pragma once

#include "core/engine.h"

namespace host {

namespace pmove_tuning {

// Speeds in units per second, accelerations as multiples of the wished
// speed per second, friction as a fraction of speed lost per second.
constexpr float max_speed = 400;          // cap of the wished speed (forward/side up to 400)
constexpr float ducked_speed = 100;       // cap while ducked on the ground
constexpr float ground_accelerate = 10;   // reaches 300 u/s within one 100 ms command
constexpr float air_accelerate = 1;       // small air control
constexpr float water_accelerate = 10;
constexpr float spectator_accelerate = 10;
constexpr float ground_friction = 6;
constexpr float water_friction = 1;       // per water level
constexpr float spectator_friction = 4;
constexpr float stop_speed = 100;         // friction acts as if at least this fast
constexpr float swim_speed_scale = 0.5f;  // swimming is half as fast as running
constexpr float wade_speed_scale = 0.8f;  // feet in liquid on the ground
constexpr float sink_speed = 60;          // drift down in water with no input
constexpr float jump_speed = 270;
constexpr int jump_threshold = 10;        // up move that starts a jump
constexpr float ladder_climb_speed = 200;
constexpr float ladder_reach = 4;         // how far in front of the box a ladder is felt
constexpr float ladder_look_down = 30;    // pitch past which forward climbs down
constexpr float step_height = 18;
constexpr float water_exit_height = 48;   // a swimmer at the surface (feet 23 under) hauls onto ledges up to 25 above it
constexpr float ground_probe = 0.25f;     // distance of the ground test below the feet
constexpr float floor_normal_z = 0.7f;    // steeper surfaces are walls
constexpr float leave_ground_speed = 180; // rising faster than this never counts as grounded
constexpr float overbounce = 1.01f;
constexpr int max_clip_planes = 4;
constexpr float max_pitch = 89;

// Boxes and eye heights of the movement kinds.
constexpr vec3 stand_mins{-16, -16, -24};
constexpr vec3 stand_maxs{16, 16, 32};
constexpr float stand_viewheight = 22;
constexpr float ducked_maxs_z = 4;
constexpr float ducked_viewheight = -2;
constexpr float dead_maxs_z = -8;
constexpr float gibbed_mins_z = 0;
constexpr float gibbed_maxs_z = 16;
constexpr float dead_viewheight = 8;

}  // namespace pmove_tuning

constexpr int moveflag_jump_held = 2;

class World;
// With a world, the record's pointcontents must be that world's point
// contents: movement then skips probes of regions the world says hold
// nothing they look for (the same result, fewer calls).
void pmove(PmoveRecord* pm, const World* world = nullptr);

}  // namespace host
