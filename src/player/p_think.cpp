// The per-command think of a player (people and bots alike) and the start of
// every server frame for a client slot: gadget timers, the host's player
// movement, touches, buttons, the weapon and respawning.
#include <cstring>

#include "bots/bots.h"
#include "camera/camera.h"
#include "core/core.h"
#include "gadgets/gadgets.h"
#include "items/items.h"
#include "player/player.h"
#include "shared/shared.h"
#include "teams/teams.h"
#include "weapons/weapons.h"
#include "world/world.h"

// Runs a player's commands and opens each server frame for him. ClientThink handles gadget timers,
// passes position and velocity through gi.pmove, copies the result back, fires touches and latches
// buttons; ClientBeginServerFrame then runs the weapon and respawns the dead. The two share
// weapon_thunk, which tells the frame start that a command has already run the weapon, and
// latched_buttons, which gathers presses from several commands. pm_passent names the moving player
// for PM_trace, so it must be set before gi.pmove is called.
Edict* pm_passent;

// The movement trace: players clip against bodies, dead ones do not.
TraceResult PM_trace(const vec3* start, const vec3* mins, const vec3* maxs, const vec3* end) {
    // With no pm_passent set, the trace uses the mask of the dead.
    int mask = pm_passent && pm_passent->health > 0 ? mask_player_solid : mask_dead_player_solid;
    return gi.trace(start, mins, maxs, end, pm_passent, mask);
}

// Does nothing on purpose of the flow here: P_DamageFeedback shows a player's pain at the end of
// the frame, from the damage totals.
void player_pain(Edict*, Edict*, float, int) {}

// "Past" a timer: reached within the clock's rounding, as thinks are.
static bool timer_reached(float when) { return level.time + 0.001f >= when; }

// Converts units to the fixed-point form of the movement state: 100 units become 800, while 5000
// would be 40000 and is held at 32767.
int16_t to_eighths(float units) {
    // A push of thousands of units a second must not wrap the 16-bit state.
    return int16_t(clamped_int(double(units * 8.0f), -32768, 32767));
}

static bool is_bot(const Edict* ent) { return ent->classname && std::strcmp(ent->classname, "bot") == 0; }

static bool is_dead(const Edict* ent) {
    // A player faking death, or a camera, lies still but is not dead.
    return ent->deadflag && !ent->client->fakedeath_on && !ent->client->is_camera;
}

static void play(Edict* ent, int channel, const char* sound, float attenuation) {
    gi.sound(ent, channel, gi.soundindex(sound), 1, attenuation, 0);
}

static int inventory_of(const Client* client, const ItemDef* item) {
    // An item pointer that is null counts as none held, so callers can pass the item globals
    // unchecked.
    return item ? client->pers.inventory[item_index(item)] : 0;
}

static void send_beam(vec3 from, vec3 to) {
    gi.write_byte(msg_temp_effect);
    gi.write_byte(fx_beam);
    gi.write_position(&from);
    gi.write_position(&to);
    gi.multicast(&from, dest_hearable);
}

// Draws the node route from the player to the debug target.
static void show_debug_path(Edict* ent) {
    Client* client = ent->client;
    Edict* target = client->path_debug_target;
    int target_node = Bot_FindNodeAtEnt(target->origin);
    int source_node = Bot_FindNodeAtEnt(ent->origin);
    if (target_node < 0) {
        nprintf(print_high, "Couldn't find node at target!\n");
    } else if (source_node < 0) {
        nprintf(print_high, "Couldn't find node at source!\n");
    } else if (!Bot_ShortestPath(source_node, target_node)) {
        nprintf(print_high, "No path from %d to %d!\n", source_node, target_node);
    } else {
        auto valid = [](int n) { return n >= 0 && n <= numnodes && n < max_nodes; };
        // The buffer runs from the goal back to the source; never read past it
        // or draw to an empty entry.
        for (int i = 0; i + 1 < max_route && valid(path_buffer[i]); i++) {
            int next = path_buffer[i + 1];
            if (!valid(next)) break;
            send_beam(nodes[path_buffer[i]].origin, nodes[next].origin);
            if (next == source_node) break;
        }
        send_beam(ent->origin, nodes[source_node].origin);
        send_beam(target->origin, nodes[target_node].origin);
        nprintf(print_high, "Found path from %d to %d!\n", source_node, target_node);
    }
    // Set after a failed search too, so the messages are limited to about three a second as well.
    client->path_debug_time = level.time + 0.3f;
}

static void kamikaze_countdown(Edict* ent) {
    Client* client = ent->client;
    // Counts ClientThink calls, not seconds: a value of 3 goes to 2, then to 1, and the third call
    // sets off the blast. God mode cancels the countdown.
    if (client->kamikaze_countdown <= 0) return;
    if (ent->flags & FL_GODMODE) {
        client->kamikaze_countdown = 0;
        return;
    }
    if (client->kamikaze_countdown > 1) {
        client->kamikaze_countdown -= 1;
        return;
    }
    gi.write_byte(msg_temp_effect);
    gi.write_byte(fx_explosion);
    gi.write_position(&ent->origin);
    gi.multicast(&ent->origin, dest_visible);
    // Ammunition feeds the blast: 10 rockets and 5 grenades give 300 + 2 * 15 = 330, used as both
    // damage and radius.
    float blast = 300.0f + 2.0f * float(inventory_of(client, it_rockets) + inventory_of(client, it_grenades) +
                                        inventory_of(client, it_homings));
    T_RadiusDamage(ent, ent, blast, nullptr, blast, MOD_KAMIKAZE);
    // The blast alone may leave him alive, so a second, unprotected hit follows.
    if (ent->health > 0)
        T_Damage(ent, ent, ent, ent->velocity, ent->origin, vec3_origin, 500, 0, DAMAGE_NO_PROTECTION, MOD_KAMIKAZE);
    client->kamikaze_countdown = 0;
}

// Charges one cell for two seconds of running. The references point at the caller's gadget fields,
// so an empty supply switches that gadget off directly.
static void drain_cells(Edict* ent, int32_t& on, float& drain_time, const char* refusal, bool sonar) {
    int cells = it_cells ? item_index(it_cells) : 0;
    Client* client = ent->client;
    if (client->pers.inventory[cells] < 1) {
        cprintf2(ent, print_high, "%s", refusal);
        on = 0;
        // A timer set to now is already due, so switching the gadget on again is charged at the
        // next command.
        drain_time = level.time;
        return;
    }
    if (sonar) play(ent, channel_voice, ent->waterlevel == 3 ? "misc/sonar.wav" : "misc/radar.wav", falloff_idle);
    client->pers.inventory[cells]--;
    drain_time = level.time + 2;
}

static void end_invisibility_if_due(Edict* ent, int frames_left) {
    Client* client = ent->client;
    // With invisible_framenum 101, a frames_left of 1 ends the effect at frame 100 and a
    // frames_left of 0 at frame 101.
    if (!client->invisible || client->invisible_framenum - float(level.framenum) > float(frames_left)) return;
    client->invisible = 0;
    // Model 255 stands for the full body in move_player, P_FallingDamage and G_SetClientFrame;
    // without it they would take him for a bare head.
    ent->modelindex = 255;
}

static void invisibility_shimmer(Edict* ent) {
    Client* client = ent->client;
    // Ends with one frame left; a frame without commands ends it late
    // rather than never.
    end_invisibility_if_due(ent, 1);
    if (client->invisible_framenum <= float(level.framenum)) return;
    if (random_unit() >= 0.05f) return;
    vec3 at = ent->origin + vec3{0, 0, 20};
    gi.write_byte(msg_temp_effect);
    gi.write_byte(fx_laser_sparks);
    gi.write_byte(5);
    gi.write_position(&at);
    gi.write_dir(&ent->velocity);
    gi.write_byte(255);
    gi.multicast(&ent->origin, dest_visible);
    if (random_unit() < 0.3f) play(ent, channel_voice, "items/invis2.wav", falloff_normal);
}

static void heartbeat(Edict* ent) {
    Client* client = ent->client;
    if (!timer_reached(client->heartbeat_time) || ent->health < 1 || ent->health > 39) return;
    play(ent, channel_voice, "misc/heartbeat.wav", falloff_idle);
    // The integer division gives steps: health 39 waits 2 seconds, health 20 waits 1, and health
    // 10 gives 0, which the floor below raises to 0.6.
    float by_health = level.time + float(ent->health / 15);
    float floor = level.time + 0.6f;
    client->heartbeat_time = by_health > floor ? by_health : floor;
}

static void idle_sound(Edict* ent) {
    Client* client = ent->client;
    if (!(client->idle_sound_time < level.time)) return;
    int r = random_raw();
    const char* sound;
    if (ent->waterlevel == 3) {
        float u = float(r) / 32767.0f;
        if (r < 16383.5f)
            sound = "misc/bubbles1.wav";
        else if (u >= 0.3f && u < 0.6f)
            sound = "misc/bubbles2.wav";
        else
            sound = "misc/burp.wav";
    } else {
        sound = r < 16383.5f ? "misc/sneeze1.wav" : "misc/sneeze2.wav";
    }
    play(ent, channel_voice, sound, falloff_normal);
    // The next sound comes two to four minutes later.
    client->idle_sound_time = level.time + 120 + 120 * random_unit();
}

static void move_player(Edict* ent, UserCmd* cmd) {
    Client* client = ent->client;
    pm_passent = ent;
    PmoveRecord pm{};

    // The order matters: a head that is also dead moves as gibbed, not as dead. Invisibility is
    // excluded because it changes the model of a whole body too.
    if (ent->movetype == MOVETYPE_NOCLIP)
        client->pm_type = move_spectator;
    else if (ent->modelindex != 255 && !client->invisible)
        client->pm_type = move_gibbed;  // only the head is left
    else if (ent->deadflag)
        client->pm_type = move_dead;
    else
        client->pm_type = move_normal;

    float gravity = sv_gravity ? sv_gravity->value : 800.0f;
    // The belt, or hanging on the hook off the ground, leaves a fifth of the gravity: 800 becomes
    // 160.
    if (client->antigrav_on > 0 || (client->hook_state == HOOK_HOLDING && !ent->groundentity))
        client->pm_gravity = int16_t(gravity * 0.2f);
    else
        client->pm_gravity = int16_t(gravity);

    bool jet = Jet_Active(ent);
    // Must come before the state is filled in below, so that the thrust in ent->velocity goes into
    // this move.
    if (jet) Jet_ApplyJet(ent, cmd);

    pm.s = pmove_state_of(*client);
    // The entity's own values are loaded each time, since pushes and teleports change them outside
    // the movement code.
    for (int i = 0; i < 3; i++) {
        pm.s.origin[i] = to_eighths(ent->origin[i]);
        pm.s.velocity[i] = to_eighths(ent->velocity[i]);
    }
    // A state that differs from the last result means something else moved him, so pmove is asked
    // to snap the start position first.
    if (std::memcmp(&client->old_pmove, &pm.s, sizeof pm.s) != 0) pm.snapinitial = 1;

    pm.cmd = *cmd;
    pm.trace = PM_trace;
    pm.pointcontents = gi.pointcontents;
    gi.pmove(&pm);

    pmove_state_of(*client) = pm.s;
    client->old_pmove = pm.s;
    for (int i = 0; i < 3; i++) {
        // Back from eighths to units: 801 becomes 100.125.
        ent->origin[i] = float(pm.s.origin[i]) * 0.125f;
        float moved = float(pm.s.velocity[i]) * 0.125f;
        // The jetpack keeps its own thrust: the movement may only slow it.
        if (!jet || (moved < 0 ? -moved : moved) < (ent->velocity[i] < 0 ? -ent->velocity[i] : ent->velocity[i]))
            ent->velocity[i] = moved;
    }
    ent->mins = pm.mins;
    ent->maxs = pm.maxs;
    // Command angles divide the circle into 65536 parts, so 16384 is 90 degrees.
    for (int i = 0; i < 3; i++) client->resp.cmd_angles[i] = float(cmd->angles[i]) * (360.0f / 65536.0f);

    Edict* ground = pm.groundentity;
    if (jet && ground && Jet_AvoidGround(ent)) ground = nullptr;
    // Leaving the ground is seen by comparing the old groundentity with the new ground, so this
    // must run before groundentity is overwritten below.
    if (ent->groundentity && !ground && pm.cmd.upmove >= 10 && pm.waterlevel == 0) {
        play(ent, channel_voice, "*jump1.wav", falloff_normal);
        PlayerNoise(ent, ent->origin, PNOISE_SELF);
    }
    ent->viewheight = int(pm.viewheight);
    ent->watertype = pm.watertype;
    ent->waterlevel = pm.waterlevel;
    ent->groundentity = ground;
    if (ground) ent->groundentity_linkcount = ground->linkcount;

    if (ent->deadflag) {
        client->viewangles = {-15, client->killer_yaw, 40};
    } else {
        client->v_angle = pm.viewangles;
        client->viewangles = pm.viewangles;
    }

    // Linking refreshes the entity's place in the world, which the trigger search relies on; it
    // has to follow the new origin and bounds.
    gi.linkentity(ent);
    if (ent->movetype != MOVETYPE_NOCLIP) G_TouchTriggers(ent);
    for (int i = 0; i < pm.numtouch && i < max_touch; i++) {
        Edict* other = pm.touchents[i];
        bool seen = false;
        // One move can report the same entity several times; for A, B, A the touch of A runs once.
        for (int j = 0; j < i; j++) seen = seen || pm.touchents[j] == other;
        if (seen || !other || !other->touch) continue;
        other->touch(other, ent, nullptr, nullptr);
    }
}

void ClientThink(Edict* ent, UserCmd* cmd) {
    Client* client = ent->client;
    level.current_entity = ent;

    // A camera skips everything else here: gadgets, movement, buttons and weapon.
    if (client->is_camera) {
        CameraThink(ent);
        return;
    }
    if (dntg && dntg->value > 0 && ent->classname && std::strcmp(ent->classname, "player") == 0)
        Bot_NodeGenerationStep(ent);
    if (client->path_debug_target && level.time > client->path_debug_time) show_debug_path(ent);

    kamikaze_countdown(ent);
    if (client->scanner_on > 0 && timer_reached(client->scanner_drain_time))
        drain_cells(ent, client->scanner_on, client->scanner_drain_time,
                    "You don't have enough cells to run your scanner!\n", true);
    if (client->antigrav_on > 0 && timer_reached(client->antigrav_drain_time))
        drain_cells(ent, client->antigrav_on, client->antigrav_drain_time,
                    "You don't have enough cells to run your anti gravity belt!\n", false);
    invisibility_shimmer(ent);
    heartbeat(ent);
    idle_sound(ent);

    if (level.intermission_running) {
        client->pm_type = move_frozen;
        // Once five seconds have passed, a button held by one player is enough to end the
        // intermission.
        if (level.time - level.intermissiontime > 5.001f && (cmd->buttons & button_any)) level.exitintermission = 1;
        return;
    }

    move_player(ent, cmd);

    // A player faking death keeps the buttons latched before it.
    if (!(client->fakedeath_on && ent->health > 0)) {
        client->oldbuttons = client->buttons;
        client->buttons = cmd->buttons;
        // Latches fresh presses alone: holding a button adds nothing, but a tap pressed and
        // released between two frames stays recorded until the frame start.
        client->latched_buttons |= client->buttons & ~client->oldbuttons;
    }
    // A fresh attack runs the weapon at once instead of waiting for the next frame start; the flag
    // keeps later commands from running it again.
    if ((client->latched_buttons & button_attack) && ent->movetype != MOVETYPE_NOCLIP && !client->weapon_thunk) {
        client->weapon_thunk = 1;
        Think_Weapon(ent);
    }

    CTFApplyRegeneration(ent);
}

void ClientBeginServerFrame(Edict* ent) {
    Client* client = ent->client;
    if (level.intermission_running) return;

    // Bots and idle players get no command in some frames.
    end_invisibility_if_due(ent, 0);

    if (!client->weapon_thunk && ent->movetype != MOVETYPE_NOCLIP) Think_Weapon(ent);
    client->weapon_thunk = 0;

    if (is_dead(ent)) {
        if (level.time > client->respawn_time) {
            bool in_deathmatch = deathmatch && deathmatch->value != 0;
            // Outside deathmatch the mask of -1 has every bit set, so whichever button was pressed
            // will do.
            int wanted = in_deathmatch ? button_attack : -1;
            if ((client->latched_buttons & wanted) || (in_deathmatch && (dmflags_value() & DF_FORCE_RESPAWN))) {
                if (is_bot(ent))
                    Bot_Respawn(ent);
                else
                    respawn(ent);
                // Otherwise the press that asked for the respawn would also fire the new weapon.
                client->latched_buttons = 0;
            }
        }
        // Leaves the latched buttons alone, so a press made before respawn_time still counts once
        // that time has passed.
        return;
    }
    // Cleared after the weapon has had its think, which can read them.
    client->latched_buttons = 0;
}
