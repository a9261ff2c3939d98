// The jetpack: while it runs it takes over the wearer's vertical movement,
// thrusts along the view once per server frame, hovers when no movement key
// is held, throws sparks, leans the view into strafes and gibs its wearer at
// death.
#include <cmath>

#include "core/core.h"
#include "gadgets/gadgets.h"
#include "player/player.h"
#include "shared/shared.h"
#include "world/world.h"

namespace {

constexpr float full_fuel = 600;
constexpr float forward_thrust = 60;
constexpr float side_thrust = 40;
constexpr float up_thrust = 30;
constexpr float horizontal_keep = 5.0f / 6.0f;
constexpr float vertical_keep = 6.0f / 7.0f;
constexpr float horizontal_cap = 300;
constexpr float roll_per_speed = 0.05f;

// The movement code carries velocities in eighths of a unit.
float in_eighths(float v) { return std::trunc(v * 8) / 8; }

float sign_of(int v) { return v > 0 ? 1.0f : -1.0f; }

// Height of the hover bob at a frame: +-2 units over 24 frames.
float hover_height(int framenum) {
    constexpr float degrees_per_frame = 15;
    int step = ((framenum % 24) + 24) % 24;
    double radians = double(step) * degrees_per_frame * (3.14159265358979323846 / 180.0);
    return in_eighths(float(2.0 * std::sin(radians)));
}

// True when the player's box moves freely from its origin to `to`.
bool box_moves_clear(Edict* ent, vec3 to) {
    TraceResult tr = gi.trace(&ent->origin, &ent->mins, &ent->maxs, &to, ent, mask_walker_solid);
    return tr.fraction == 1 && !tr.startsolid && !tr.allsolid;
}

void send_sparks(vec3 point, vec3 dir) {
    gi.write_byte(msg_temp_effect);
    gi.write_byte(fx_sparks);
    gi.write_position(&point);
    gi.write_dir(&dir);
    gi.multicast(&point, dest_visible);
}

}  // namespace

bool Jet_Active(Edict* ent) {
    if (!ent || !ent->client) return false;
    // 0 means off, even at frame 0 of a level.
    float until = ent->client->jet_framenum;
    return until > 0 && until >= float(level.framenum);
}

void Use_Jet(Edict* ent, const ItemDef* /*item*/) {
    if (!ent || !ent->client) return;
    Client* client = ent->client;
    ValidateSelectedItem(ent);
    if (client->jet_fuel == 0) client->jet_fuel = full_fuel;
    bool running = Jet_Active(ent);
    if (running && (dmflags_value() & DF_JETPACK_AUTOSTART)) return;
    client->jet_framenum = running ? 0.0f : float(level.framenum) + client->jet_fuel;
}

void Jet_ApplyJet(Edict* ent, UserCmd* cmd) {
    Client* client = ent->client;
    client->pm_gravity = 0;
    vec3 forward, right;
    AngleVectors(client->v_angle, &forward, &right, nullptr);

    // However many movement commands arrive, thrust once per server frame.
    if (float(level.framenum) >= client->jet_thrust_frame) {
        client->jet_thrust_frame = float(level.framenum + 1);
        vec3 accel{};
        if (cmd->forwardmove) accel = forward * (forward_thrust * sign_of(cmd->forwardmove));
        if (cmd->sidemove) {
            float s = side_thrust * sign_of(cmd->sidemove);
            accel.x += right.x * s;
            accel.y += right.y * s;
        }
        if (cmd->upmove) accel.z += cmd->upmove > 0 ? up_thrust : -up_thrust;

        vec3& v = ent->velocity;
        v.x = in_eighths(v.x * horizontal_keep + accel.x);
        v.y = in_eighths(v.y * horizontal_keep + accel.y);
        v.z = in_eighths(v.z * vertical_keep + accel.z);
        for (int i = 0; i < 2; i++) {
            float eighths = std::trunc(v[i] * 8);
            if (eighths > horizontal_cap * 8) v[i] = horizontal_cap;
            if (eighths < -horizontal_cap * 8) v[i] = -horizontal_cap;
        }
        if (!cmd->forwardmove && !cmd->sidemove && !cmd->upmove) Jet_ApplyLifting(ent);
    }
    Jet_ApplyRolling(ent, right);
    Jet_ApplySparks(ent);
}

void Jet_ApplyLifting(Edict* ent) {
    // Move by the change of the bob since the last frame, so the hover stays
    // within +-2 units instead of drifting.
    float step = hover_height(level.framenum) - hover_height(level.framenum - 1);
    if (step == 0) return;
    vec3 to = ent->origin;
    to.z += step;
    if (box_moves_clear(ent, to)) ent->origin = to;
}

void Jet_ApplyRolling(Edict* ent, vec3 right) {
    ent->client->weapon_kick_angles.z = -roll_per_speed * DotProduct(ent->velocity, right);
}

void Jet_ApplySparks(Edict* ent) {
    vec3 forward;
    AngleVectors(ent->client->v_angle, &forward, nullptr, nullptr);
    vec3 point = ent->origin;
    point.z += float(ent->viewheight);
    point -= forward * 7.0f;
    vec3 dir = forward * -50.0f;
    send_sparks(point, dir);
    point.z -= 5;
    send_sparks(point, dir);
}

bool Jet_AvoidGround(Edict* ent) {
    vec3 to = ent->origin;
    to.z += 0.5f;
    if (!box_moves_clear(ent, to)) return false;
    ent->origin = to;
    return true;
}

void Jet_BecomeExplosion(Edict* ent, int damage) {
    gi.write_byte(msg_temp_effect);
    gi.write_byte(fx_explosion);
    gi.write_position(&ent->origin);
    gi.multicast(&ent->origin, dest_visible);
    gi.sound(ent, channel_body, gi.soundindex("misc/udeath.wav"), 1, falloff_normal, 0);
    static const char* const gibs[] = {
        "models/objects/gibs/sm_gib1/tris.md2", "models/objects/gibs/sm_gib2/tris.md2",
        "models/objects/gibs/sm_gib2/tris.md2", "models/objects/gibs/sm_gib3/tris.md2",
        "models/objects/gibs/sm_gib4/tris.md2", "models/objects/gibs/sm_gib5/tris.md2",
        "models/objects/gibs/bone2/tris.md2",
    };
    for (const char* gib : gibs) ThrowGib(ent, gib, damage, 0);
    ThrowClientHead(ent, damage);
    ent->takedamage = DAMAGE_NO;
}
