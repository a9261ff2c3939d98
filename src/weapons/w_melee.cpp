// The weapons that need no ammunition: the Bastard Sword's swings and blocks,
// the Chainsaw's start, cut and stop cycle with its looping sounds, and the
// Airgun's blast that hurls players, items and missiles away.
#include <cstring>

#include "core/core.h"
#include "items/items.h"
#include "player/player.h"
#include "shared/shared.h"
#include "teams/teams.h"
#include "weapons/weapons.h"
#include "weapons/weapons_internal.h"
#include "world/world.h"

namespace {

// latched_buttons keeps a press that was let go again between two weapon frames, so a quick tap
// counts. The callers must clear it when they act on it, or one tap would count again.
bool attack_pressed(const Client* client) { return (client->buttons | client->latched_buttons) & button_attack; }


vec3 aim_of(const Client* client) {
    vec3 aim;
    AngleVectors(client->v_angle, &aim, nullptr, nullptr);
    VectorNormalize(aim);
    return aim;
}


bool holds_sword(const Edict* ent) { return ent->client && it_sword && ent->client->pers.weapon == it_sword; }

}  // namespace

// ---- Bastard Sword ----

namespace {
// Each swing cuts on its sixth frame, 20 for the left and 32 for the right. Frames 26 and 38
// belong to no range because a swing ends by stepping one past its last frame.
constexpr int sword_activate_last = 4;
constexpr int sword_idle_first = 5, sword_idle_last = 14;
constexpr int sword_left_first = 15, sword_left_cut = 20, sword_left_last = 25;
constexpr int sword_right_first = 27, sword_right_cut = 32, sword_right_last = 37;
constexpr int sword_drop_first = 39, sword_drop_last = 43;
}  // namespace

// Moves one step per call. Dropping and activating return before the buttons are looked at, so
// neither can be broken off, and the last frame of the drop hands over to ChangeWeapon.
void Weapon_Sword(Edict* ent) {
    Client* client = ent->client;
    if (!client) return;

    if (client->weaponstate == WEAPON_DROPPING) {
        if (client->gunframe >= sword_drop_last)
            ChangeWeapon(ent);
        else
            client->gunframe++;
        return;
    }
    if (client->weaponstate == WEAPON_ACTIVATING) {
        if (client->gunframe >= sword_activate_last) {
            client->gunframe = sword_idle_first;
            client->weaponstate = WEAPON_READY;
        } else {
            client->gunframe++;
        }
        return;
    }
    // A weapon change asked for during a swing waits: newweapon is seen here on the first call
    // after the swing has returned to WEAPON_READY.
    if (client->newweapon && client->weaponstate != WEAPON_FIRING) {
        client->gunframe = sword_drop_first;
        client->weaponstate = WEAPON_DROPPING;
        return;
    }
    if (client->weaponstate == WEAPON_READY) {
        if (!attack_pressed(client)) {
            bool loop_over = client->gunframe >= sword_idle_last || client->gunframe < sword_idle_first;
            client->gunframe = loop_over ? sword_idle_first : client->gunframe + 1;
            return;
        }
        client->latched_buttons &= ~button_attack;
        // The side is stored because it has to last over the calls of the whole swing. There is no
        // return after this block: the swing's first frame is handled in the same call, so the
        // sound comes at once with the press.
        client->sword_swing_left = random_unit() < 0.5f ? 1 : 0;
        client->gunframe = client->sword_swing_left ? sword_left_first : sword_right_first;
        client->weaponstate = WEAPON_FIRING;
        body_attack_animation(ent, 168, 53);
    }
    if (client->weaponstate != WEAPON_FIRING) return;

    bool left = client->sword_swing_left != 0;
    if (client->gunframe == sword_left_first || client->gunframe == sword_right_first) {
        if (!CTFApplyStrengthSound(ent) && is_quad)
            weapon_sound_at(ent, channel_item, "items/damage3.wav", falloff_normal);
        weapon_sound_at(ent, channel_weapon, left ? "weapons/sword/swingl.wav" : "weapons/sword/swingr.wav",
                        falloff_normal);
        PlayerNoise(ent, ent->origin, PNOISE_WEAPON);
    }
    if (client->gunframe == sword_left_cut || client->gunframe == sword_right_cut) weapon_sword_fire(ent);

    if ((left && client->gunframe > sword_left_last) || (!left && client->gunframe > sword_right_last)) {
        client->gunframe = sword_idle_first + 1;
        client->weaponstate = WEAPON_READY;
    } else {
        client->gunframe++;
    }
}

void weapon_sword_fire(Edict* ent) {
    Client* client = ent->client;
    if (!client) return;
    int damage = quad_scaled(60 + int(random_unit() * 60));

    // Everything in reach is cut, not only the first.
    for (Edict* victim = findradius(nullptr, ent->origin, 100); victim;
         victim = findradius(victim, ent->origin, 100)) {
        // The attacker is inside his own radius and must be left out. Facing counts twice: here
        // the victim has to be in front of the attacker, and for a block the attacker also has to
        // be in front of the victim, so a sword does not help against a stab from behind.
        if (!victim->takedamage || victim == ent || !visible(ent, victim) || !infront(ent, victim)) continue;
        if (holds_sword(victim) && infront(victim, ent)) {
            // A swordsman in the middle of his own swing blocks half the time, otherwise nine
            // times in ten. A block spares just this victim, and the sweep goes on to the next.
            float block_chance = victim->client->weaponstate == WEAPON_FIRING ? 0.5f : 0.9f;
            if (random_unit() < block_chance) {
                weapon_sound_at(ent, channel_voice, "weapons/sword/blocked.wav", falloff_normal);
                continue;
            }
        }
        T_Damage(victim, ent, ent, victim->velocity, victim->origin, victim->velocity, damage, 1, DAMAGE_ENERGY,
                 MOD_SWORD);
    }

    // This second part looks for a wall, apart from the bodies above. mask_solid leaves players
    // out of the trace, so the clang comes even when somebody stands between. The end is raised by
    // 24, so a level swing reaches 100 units ahead and climbs on the way.
    vec3 aim = aim_of(client);
    vec3 start = ent->origin;
    start.z += 15;
    vec3 end = start + aim * 100;
    end.z += 24;
    vec3 mins{-3, -3, -3}, maxs{3, 3, 3};
    TraceResult tr = gi.trace(&start, &mins, &maxs, &end, ent, mask_solid);
    if (tr.startsolid || tr.fraction < 1.0f) {
        weapon_sound_at(ent, channel_voice, "weapons/sword/hitwall.wav", falloff_normal);
        PlayerNoise(ent, ent->origin, PNOISE_WEAPON);
        effect_pos_dir(fx_pellet_impact, tr.endpos, tr.plane.normal, tr.endpos, dest_visible);
    }
}

// ---- Chainsaw ----

namespace {
constexpr int saw_activate_last = 11;
constexpr int saw_start_first = 12, saw_start_last = 19;
constexpr int saw_cut_first = 20, saw_cut_last = 27;
constexpr int saw_stop_first = 28, saw_stop_last = 35;
constexpr int saw_idle_first = 36, saw_idle_last = 55;
constexpr int saw_drop_first = 56, saw_drop_last = 60;

void saw_sound(Edict* ent, const char* name) { weapon_sound_at(ent, channel_weapon, name, falloff_normal); }
// The loop sound goes on until weapon_sound is changed, so a step that leaves a running saw has to
// name the next loop or clear it with null.
void saw_loop(Edict* ent, const char* name) { ent->client->weapon_sound = name ? gi.soundindex(name) : 0; }

void saw_lower(Edict* ent) {
    saw_loop(ent, nullptr);
    saw_sound(ent, "weapons/chainsw/chainend.wav");
    ent->client->gunframe = saw_drop_first;
    ent->client->weaponstate = WEAPON_DROPPING;
}
}  // namespace

void Weapon_Chainsaw(Edict* ent) {
    Client* client = ent->client;
    if (!client) return;
    int& frame = client->gunframe;

    switch (client->weaponstate) {
    case WEAPON_ACTIVATING:
        if (frame == 0) {
            saw_loop(ent, nullptr);
            saw_sound(ent, "weapons/chainsw/chainstr.wav");
        }
        if (frame >= saw_activate_last) {
            saw_loop(ent, "weapons/chainsw/chainidl.wav");
            frame = saw_idle_first;
            client->weaponstate = WEAPON_READY;
        } else {
            frame++;
        }
        return;
    case WEAPON_READY:
        if (client->newweapon) {
            saw_lower(ent);
            return;
        }
        if (attack_pressed(client)) {
            client->latched_buttons &= ~button_attack;
            saw_loop(ent, nullptr);
            saw_sound(ent, "weapons/chainsw/chaincu1.wav");
            frame = saw_start_first;
            client->weaponstate = WEAPON_START_CUT;
            body_attack_animation(ent, 168, 53);
            return;
        }
        frame = (frame >= saw_idle_last || frame < saw_idle_first) ? saw_idle_first : frame + 1;
        return;
    case WEAPON_START_CUT:
        if (client->newweapon) {
            saw_lower(ent);
            return;
        }
        // Eight calls pass here, on frames 12 to 19, and none of them cuts; the first cut can come
        // with the call after the switch to WEAPON_FIRING.
        if (frame >= saw_start_last) {
            saw_loop(ent, "weapons/chainsw/chaincu2.wav");
            PlayerNoise(ent, ent->origin, PNOISE_WEAPON);
            frame = saw_cut_first;
            client->weaponstate = WEAPON_FIRING;
        } else {
            frame++;
        }
        return;
    case WEAPON_FIRING:
        // newweapon is not looked at while cutting. A player who wants another weapon must let go
        // first; the stop frames 28 to 35 then run out and WEAPON_READY lowers the saw.
        if (attack_pressed(client)) {
            // A tap is one frame of cutting, not a cut that never ends.
            client->latched_buttons &= ~button_attack;
            // The saw bites on each call for as long as the button is held, not once per turn of
            // the animation, so its small damage adds up.
            weapon_chainsaw_fire(ent);
            frame = (frame >= saw_cut_last || frame < saw_cut_first) ? saw_cut_first : frame + 1;
        } else {
            saw_loop(ent, nullptr);
            saw_sound(ent, "weapons/chainsw/chaincu3.wav");
            frame = saw_stop_first;
            client->weaponstate = WEAPON_STOP_CUT;
        }
        return;
    case WEAPON_STOP_CUT:
        if (frame >= saw_stop_last) {
            saw_loop(ent, "weapons/chainsw/chainidl.wav");
            frame = saw_idle_first + 1;
            client->weaponstate = WEAPON_READY;
        } else {
            frame++;
        }
        return;
    case WEAPON_DROPPING:
        if (frame >= saw_drop_last) {
            saw_loop(ent, nullptr);
            ChangeWeapon(ent);
        } else {
            frame++;
        }
        return;
    default:
        return;
    }
}

void weapon_chainsaw_fire(Edict* ent) {
    Client* client = ent->client;
    if (!client) return;
    int damage = quad_scaled(10 + int(random_unit() * 3));

    vec3 aim = aim_of(client);
    vec3 start = ent->origin;
    start.z += 18;
    vec3 end = start + aim * 80;
    end.z += 18;
    vec3 mins{-3, -3, -3}, maxs{3, 3, 3};
    // Unlike the sword's wall trace, this mask stops at bodies too, so one trace finds either a
    // victim or a wall, and just the first thing in the way is struck.
    TraceResult tr = gi.trace(&start, &mins, &maxs, &end, ent, mask_player_solid);
    if (!tr.startsolid && !(tr.fraction < 1.0f)) return;

    if (tr.ent && tr.ent->takedamage) {
        effect_pos_dir(fx_blood, tr.endpos, aim * -1.0f, tr.endpos, dest_visible);
        // The blade holds its victim in place.
        tr.ent->velocity = vec3_origin;
        T_Damage(tr.ent, ent, ent, tr.ent->velocity, tr.ent->origin, vec3_origin, damage, 30, DAMAGE_ENERGY,
                 MOD_CHAINSAW);
    } else {
        effect_pos_dir(fx_pellet_impact, tr.endpos, tr.plane.normal, tr.endpos, dest_visible);
    }
}

// ---- Airgun ----

void Weapon_Airfist_Fire(Edict* ent) {
    Client* client = ent->client;
    if (!client) return;
    vec3 forward, right, up;
    AngleVectors(client->v_angle, &forward, &right, &up);
    client->weapon_kick_origin = forward * -2.0f;
    client->weapon_kick_angles.x = -1;
    vec3 offset{8, 8, float(ent->viewheight - 8)};
    vec3 start;
    P_ProjectSource(client, ent->origin, offset, forward, right, start);

    // In Quake II a waterlevel of 3 means the head is under water. The gun then sends out bubbles
    // and fire_air is not called, so nothing is pushed.
    if (ent->waterlevel == 3) {
        weapon_sound_at(ent, channel_weapon, "weapons/air/agwater.wav", falloff_normal);
        // Each trail bends the last one a little further.
        vec3 spray = forward;
        for (int i = 0; i < 10; ++i) {
            // Bringing the last trail back to unit length before stretching it to 100 keeps the
            // trails from growing, while the sideways jitter of up to 10 and the rise of 3 carry
            // over, so later trails wander and lean upward.
            VectorNormalize(spray);
            spray = spray * 100.0f;
            spray.x += random_unit() * 20 - 10;
            spray.y += random_unit() * 20 - 10;
            spray.z += 3;
            vec3 from = ent->origin;
            vec3 to = ent->origin + spray;
            gi.write_byte(msg_temp_effect);
            gi.write_byte(fx_bubble_trail);
            gi.write_position(&from);
            gi.write_position(&to);
            gi.multicast(&from, dest_visible);
        }
    } else if (random_unit() > 0.1f) {
        fire_air(ent, start, forward);
        weapon_sound_at(ent, channel_weapon, "weapons/air/agfire.wav", falloff_normal);
    } else {
        weapon_sound_at(ent, channel_weapon, "weapons/air/agfail.wav", falloff_normal);
    }

    // Reached by all three outcomes: the view kick, the frame step and the noise come even if no
    // air went out. No ammunition is taken.
    client->v_dmg_pitch = -20;
    client->v_dmg_roll = random_signed() * 8;
    client->v_dmg_time = level.time + 0.5f;
    client->gunframe++;
    PlayerNoise(ent, start, PNOISE_WEAPON);
}

namespace {

// Flying things the blast turns away, besides players and items.
const char* const blown_classes[] = {
    "bolt",       "arrow",  "poison_arrow",  "explosive_arrow", "grenade", "hgrenade",
    "flashgrenade", "lasermine", "poisongrenade", "proxymine",    "rocket",  "turret_rocket",
    "homing",     "buzz",   "bfg blast",     "bodyque",
};

// A client is judged by is_camera alone, and items pass whatever their class. Everything else must
// have its classname in the list, so a new missile has to be added there before the blast can turn
// it.
bool blown_by_air(const Edict* ent) {
    if (ent->client) return !ent->client->is_camera;
    if (ent->item) return true;
    if (!ent->classname) return false;
    for (const char* name : blown_classes)
        if (Q_stricmp(ent->classname, name) == 0) return true;
    return false;
}

bool is_flag(const Edict* ent) {
    return ent->classname &&
           (std::strcmp(ent->classname, "item_flag_team1") == 0 || std::strcmp(ent->classname, "item_flag_team2") == 0);
}

}  // namespace

void fire_air(Edict* self, vec3 start, vec3 aimdir) {
    if (self->client) {
        vec3 forward;
        AngleVectors(self->client->v_angle, &forward, nullptr, nullptr);
        // The recoil runs against the view: fired straight down, it adds 500 units per second
        // upward to the shooter.
        self->velocity = self->velocity - forward * 500.0f;
    }

    for (Edict* ent = findradius2(nullptr, self->origin, 600); ent; ent = findradius2(ent, self->origin, 600)) {
        if (!blown_by_air(ent) || ent == self || is_flag(ent)) continue;
        if (!visible(self, ent) || !infront(self, ent)) continue;
        vec3 away = ent->origin - self->origin;
        float distance = VectorLength(away);
        VectorNormalize(away);
        // Near things are thrown harder. At a distance of 200 the push is 400 * 1.8 = 720 along
        // the line away, and its vertical part is then replaced by 500, so a target above or below
        // is lifted as well.
        vec3 push = away * ((600 - distance) * 1.8f);
        push.z = 700 - distance;
        if (distance < 400 && ent->takedamage)
            T_Damage(ent, self, self, ent->velocity, ent->origin, ent->velocity, 15, 1, DAMAGE_ENERGY, MOD_AIRFIST);
        // The damage may have destroyed a mine or missile, and a freed entity must not be moved or
        // linked.
        if (!ent->inuse) continue;
        ent->origin.z += 5;
        ent->velocity = ent->velocity + push;
        gi.linkentity(ent);
    }

    // The puffs carry no damage; they show the blast. At 1800 units per second for 0.3 seconds
    // they fly about 540 units, a little short of the 600 used for the push.
    for (int i = 0; i < 4; ++i) {
        Edict* puff = G_Spawn();
        puff->classname = const_cast<char*>("airstuff");
        puff->origin = start;
        puff->old_origin = start;
        puff->movedir = aimdir;
        vectoangles(aimdir, puff->angles);
        puff->velocity = aimdir * 1800.0f;
        puff->velocity.x += (random_unit() - 0.5f) * 300;
        puff->velocity.y += (random_unit() - 0.5f) * 300;
        puff->velocity.z += (random_unit() - 0.5f) * 20;
        puff->movetype = MOVETYPE_FLYMISSILE;
        puff->clipmask = mask_shot;
        puff->solid = SOLID_BBOX;
        puff->mins = vec3_origin;
        puff->maxs = vec3_origin;
        puff->effects |= effect_puff_trail;
        puff->modelindex = gi.modelindex("models/objects/dummy/tris.md2");
        puff->sound = gi.soundindex("weapons/air/fly.wav");
        puff->owner = self;
        puff->touch = airstuff_touch;
        puff->think = G_FreeEdict;
        puff->nextthink = level.time + 0.3f;
        gi.linkentity(puff);
    }
}

void airstuff_touch(Edict* self, Edict*, Plane*, Surface*) {
    self->movetype = MOVETYPE_NONE;
    self->velocity = vec3_origin;
    // Clearing touch keeps a second contact from setting the timer back.
    self->touch = nullptr;
    self->think = G_FreeEdict;
    self->nextthink = level.time + 0.1f;
}
