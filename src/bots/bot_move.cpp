// Bot movement: the speeds written into a bot's movement command, and the
// probes that look at the floor ahead before the bot takes a step.
#include <cstring>

#include "bots/bots.h"
#include "shared/shared.h"
#include "world/world.h"

namespace {

constexpr short move_speed = 300;
constexpr float frame_seconds = 0.1f;  // a speed s covers s * 0.1 units in one frame
constexpr int mask_floor_probe = mask_solid_liquid;
constexpr int hazard_liquids = contents_lava | contents_slime;
constexpr int any_liquid = contents_water | contents_lava | contents_slime;
constexpr float steepest_floor = 0.3f;

const vec3 probe_mins{-3, -3, -3};
const vec3 probe_maxs{3, 3, 3};

bool is_class(const Edict* e, const char* name) { return e && e->classname && std::strcmp(e->classname, name) == 0; }

void stop_horizontal(Edict* bot) {
    bot->velocity.x = 0;
    bot->velocity.y = 0;
}

// Where one frame of this move would take the bot.
vec3 probe_point(const Edict* bot, short forward, short side, const vec3& angles) {
    vec3 fwd, right;
    AngleVectors(angles, &fwd, &right, nullptr);
    vec3 p = bot->origin;
    VectorMA(p, float(forward) * frame_seconds, fwd, p);
    VectorMA(p, float(side) * frame_seconds, right, p);
    return p;
}

// The small box dropped 600 units from where the move leads.
TraceResult floor_below_move(Edict* bot, short forward, short side, const vec3& angles) {
    vec3 start = probe_point(bot, forward, side, angles);
    vec3 end = start;
    end.z -= 600;
    return gi.trace(&start, &probe_mins, &probe_maxs, &end, bot, mask_floor_probe);
}

bool touches_ent_class(Edict* ignore, vec3 start, vec3 end, const char* classname) {
    TraceResult tr = gi.trace(&start, &vec3_origin, &vec3_origin, &end, ignore, mask_solid);
    return tr.fraction < 1 && tr.ent && tr.ent->classname && Q_stricmp(tr.ent->classname, classname) == 0;
}

}  // namespace

void Bot_Move(Edict* bot, UserCmd* cmd) {
    (void)bot;
    cmd->forwardmove = move_speed;
}

void Bot_Jump(Edict* bot, UserCmd* cmd) {
    (void)bot;
    cmd->upmove = move_speed;
}

void Bot_Strafe(Edict* bot, UserCmd* cmd, int side, short speed, vec3 angles) {
    if (side != 0 && side != 1) return;
    short preferred = side == 0 ? speed : short(-speed);
    short other = short(-preferred);
    if (SaveMoveDir(bot, 0, preferred, angles)) {
        cmd->sidemove = preferred;
    } else if (SaveMoveDir(bot, 0, other, angles)) {
        cmd->sidemove = other;
        bot->client->bot_strafe_dir = side == 0 ? 1 : 0;
    } else {
        cmd->sidemove = 0;
    }
}

bool SaveMoveDir(Edict* bot, short forward, short side, vec3 angles) {
    if (forward == 0 && side == 0) return true;
    TraceResult tr = floor_below_move(bot, forward, side, angles);
    bool unsafe = tr.fraction == 1 || (tr.contents & hazard_liquids) || tr.plane.normal.z < steepest_floor;
    if (!unsafe) return true;
    stop_horizontal(bot);
    return false;
}

bool Node_FallMove(Edict* bot, short forward, short side, vec3 angles) {
    if (forward == 0 && side == 0) return false;
    TraceResult tr = floor_below_move(bot, forward, side, angles);
    return tr.fraction == 1 || tr.plane.normal.z < steepest_floor;
}

bool Node_LavaMove(Edict* bot, short forward, short side, vec3 angles) {
    if (forward == 0 && side == 0) return false;
    TraceResult tr = floor_below_move(bot, forward, side, angles);
    return (tr.contents & hazard_liquids) != 0;
}

bool CheckFall(Edict* bot, short forward, short side, vec3 angles) {
    if (forward == 0 && side == 0) return true;
    vec3 fwd, right;
    AngleVectors(angles, &fwd, &right, nullptr);
    VectorNormalize(fwd);
    VectorNormalize(right);
    // Only speeds above 10 move the point: backward and leftward moves are
    // judged by the ground under the bot itself.
    vec3 start = bot->origin;
    if (forward > 10) VectorMA(start, float(forward) * frame_seconds, fwd, start);
    if (side > 10) VectorMA(start, float(side) * frame_seconds, right, start);
    vec3 end = start;
    end.z -= 150;
    TraceResult tr = gi.trace(&start, &vec3_origin, &vec3_origin, &end, bot, mask_floor_probe);
    if (tr.fraction == 1 || (tr.contents & hazard_liquids)) {
        stop_horizontal(bot);
        return false;
    }
    return true;
}

bool Bot_CanReachSpotDirectly(Edict* bot, vec3 point) {
    if (bot->waterlevel && (gi.pointcontents(&point) & any_liquid)) return true;

    TraceResult line = gi.trace(&bot->origin, &vec3_origin, &vec3_origin, &point, bot, mask_solid);
    bool through = line.fraction == 1 && !line.startsolid;
    if (!through && !is_class(line.ent, "func_door")) return false;

    // The ground must be within reach halfway there.
    vec3 middle = (bot->origin + point) * 0.5f;
    vec3 below = middle;
    below.z -= 40;
    vec3 mins = bot->mins;
    mins.z += 12;
    TraceResult ground = gi.trace(&middle, &mins, &bot->maxs, &below, bot, mask_solid);
    return ground.fraction < 1;
}

bool Bot_StandingUnderPlat(Edict* bot) {
    vec3 above = bot->origin;
    above.z += 1000;
    // Bodies are not in the solid mask, so the bot's own box does not stop it.
    return touches_ent_class(nullptr, bot->origin, above, "func_plat");
}

bool Riding_Plat(Edict* bot) {
    vec3 below = bot->origin;
    below.z -= 50;
    TraceResult tr = gi.trace(&bot->origin, &vec3_origin, &vec3_origin, &below, bot, mask_solid);
    return tr.fraction < 1 && is_class(tr.ent, "func_plat") && tr.ent->moveinfo.state == 2;
}
