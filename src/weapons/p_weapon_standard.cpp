// Fire routines of the classic guns and the hand grenade: what each weapon
// does at its fire frames, from the muzzle point to the flash, the noise and
// the ammunition it takes.
#include <cmath>
#include <cstdlib>
#include <initializer_list>

#include "core/core.h"
#include "items/items.h"
#include "player/player.h"
#include "shared/shared.h"
#include "weapons/weapons.h"
#include "weapons/weapons_internal.h"
#include "world/world.h"

namespace {

// The cvar pointer is tested first, so a call made while it is null reads as "not deathmatch"
// instead of crashing.
bool in_deathmatch() { return deathmatch && deathmatch->value != 0; }
bool attack_held(const Edict* ent) { return ent->client->buttons & button_attack; }

// The aim axes together with the shot's starting point. Several guns use forward both as the shot
// direction and as the axis for the view kick.
struct Muzzle {
    vec3 forward, right, up;
    vec3 start;
};

// Aim vectors of the given angles and the muzzle point of a (forward, side,
// up) offset; up is measured from the eyes less 8.
Muzzle muzzle_of(Edict* ent, vec3 angles, vec3 offset) {
    // Needs a live ent->client. The offset is a copy, so the eye height added to z does not leak
    // back to the caller: with a viewheight of 22, an up of 0 becomes 14. P_ProjectSource then
    // fills m.start.
    Muzzle m;
    AngleVectors(angles, &m.forward, &m.right, &m.up);
    offset.z += float(ent->viewheight - 8);
    P_ProjectSource(ent->client, ent->origin, offset, m.forward, m.right, m.start);
    return m;
}

// A negative scale pushes the view back against the aim, and a negative pitch tips it upward. The
// yaw and roll kicks are left as they were.
void view_kick(Edict* ent, vec3 forward, float scale, float pitch) {
    ent->client->weapon_kick_origin = forward * scale;
    ent->client->weapon_kick_angles.x = pitch;
}


// Flash, frame advance, noise and ammunition: the common end of a shot.
void finish_shot(Edict* ent, int flash, vec3 muzzle, int ammo) {
    // The silencer bit is or-ed into the flash number, so both travel in the single byte that
    // send_muzzle_flash writes. Advancing gunframe here means the next call sees a new frame, so
    // callers must not advance it again.
    send_muzzle_flash(ent, flash | is_silenced);
    ent->client->gunframe++;
    PlayerNoise(ent, muzzle, PNOISE_WEAPON);
    take_ammo(ent, ammo);
}

}  // namespace

// Safe for entities without a client and for weapons whose ammo_index is zero or less; both return
// untouched. Under DF_INFINITE_AMMO nothing is deducted, yet the fire routines that test the
// inventory still need a stock to shoot from.
void take_ammo(Edict* ent, int count) {
    Client* client = ent->client;
    if (!client || client->ammo_index <= 0) return;
    if (dmflags_value() & DF_INFINITE_AMMO) return;
    int& have = client->pers.inventory[client->ammo_index];
    // The count stops at zero rather than going negative: a super shotgun blast asking for 2 with
    // 1 shell left leaves 0.
    have = have > count ? have - count : 0;
}

// The write order (message type, entity number, flash) is the layout the client reads, so it must
// not change. The multicast ends the message and sends it to clients that can see the entity's
// origin.
void send_muzzle_flash(Edict* ent, int flash) {
    gi.write_byte(msg_muzzle_flash);
    gi.write_short(edict_index(ent));
    gi.write_byte(flash);
    gi.multicast(&ent->origin, dest_visible);
}

// ---- AK42 and the blaster shot shared with the hyperblaster ----

static void eject_shell(Edict* ent, vec3 muzzle, vec3 right) {
    Edict* shell = G_Spawn();
    // classname is a non-const pointer here but refers to a string literal, so it must not be
    // written through.
    shell->classname = const_cast<char*>("shell");
    shell->origin = muzzle;
    shell->origin.z += 8;
    shell->angles = ent->angles;
    shell->angles.y += 60;
    // Throws the casing against the right vector, with a random extra on each horizontal world
    // axis, while z below gives a fixed upward pop.
    shell->velocity.x = -80 * right.x - 30 * random_unit();
    shell->velocity.y = -80 * right.y - 30 * random_unit();
    shell->velocity.z = 80;
    shell->avelocity.x = 500 * random_unit();
    shell->avelocity.y = 500 * random_unit();
    shell->avelocity.z = 500 * random_unit();
    shell->movetype = MOVETYPE_BOUNCE;
    shell->solid = SOLID_NOT;
    shell->clipmask = mask_shot;
    shell->frame = 0;
    shell->flags = 0;
    shell->modelindex = gi.modelindex("models/objects/shell1/tris.md2");
    // The casing frees itself two seconds after it is spawned, so steady fire does not keep using
    // up entities.
    shell->think = G_FreeEdict;
    shell->nextthink = level.time + 2;
    gi.linkentity(shell);
}

// Takes unscaled damage and applies the quad factor itself, so callers must not scale it first. It
// neither advances gunframe nor takes ammunition; Weapon_AK42_Fire and Weapon_HyperBlaster_Fire
// handle those. The effect value is used only on the hyper path.
void Blaster_Fire(Edict* ent, vec3 g_offset, int damage, bool hyper, int effect) {
    damage = quad_scaled(damage);
    vec3 offset = vec3{12, 6, 0} + g_offset;
    Muzzle m = muzzle_of(ent, ent->client->v_angle, offset);
    view_kick(ent, m.forward, -2, -1);

    if (hyper) {
        fire_blaster(ent, m.start, m.forward, damage, 1000, effect, true);
        send_muzzle_flash(ent, flash_hyperblaster | is_silenced);
        PlayerNoise(ent, m.start, PNOISE_WEAPON);
        return;
    }
    fire_bullet(ent, m.start, m.forward, damage, 40, 0, 0, MOD_AK42);
    // The pistol's flash never carries the silencer bit.
    send_muzzle_flash(ent, flash_ak42);
    weapon_sound_at(ent, channel_weapon, "weapons/ak42.wav", falloff_normal);
    eject_shell(ent, m.start, m.right);
    PlayerNoise(ent, m.start, PNOISE_WEAPON);
}

void Weapon_AK42_Fire(Edict* ent) {
    // Returns before the frame advance as well, so gunframe stays where it is while fakedeath_on
    // is set.
    if (ent->client->fakedeath_on) return;
    Blaster_Fire(ent, vec3_origin, 20, false, 8);
    ent->client->gunframe++;
}

// ---- shotguns ----

void weapon_shotgun_fire(Edict* ent) {
    Client* client = ent->client;
    // Frame 9 only steps on to frame 10 without a shot, so a firing sequence that calls in on both
    // frames uses one shell, not two.
    if (client->gunframe == 9) {
        client->gunframe = 10;
        return;
    }
    Muzzle m = muzzle_of(ent, client->v_angle, {0, 8, 0});
    view_kick(ent, m.forward, -2, -2);
    fire_shotgun(ent, m.start, m.forward, quad_scaled(4), quad_scaled(8), 500, 500, 12, MOD_SHOTGUN);
    finish_shot(ent, flash_shotgun, m.start, 1);
}

void weapon_supershotgun_fire(Edict* ent) {
    Client* client = ent->client;
    Muzzle m = muzzle_of(ent, client->v_angle, {0, 8, 0});
    view_kick(ent, m.forward, -2, -2);
    int damage = quad_scaled(6);
    int kick = quad_scaled(12);
    // Two blasts leave the same muzzle point, yawed 5 degrees to either side of the aim. Damage
    // and kick were scaled before the loop, so both halves get the same values.
    for (float turn : {-5.0f, 5.0f}) {
        vec3 angles = client->v_angle;
        angles.y += turn;
        vec3 forward;
        AngleVectors(angles, &forward, nullptr, nullptr);
        fire_shotgun(ent, m.start, forward, damage, kick, 1000, 500, 10, MOD_SSHOTGUN);
    }
    finish_shot(ent, flash_super_shotgun, m.start, 2);
}

// ---- machinegun and chaingun ----

void Machinegun_Fire(Edict* ent) {
    Client* client = ent->client;
    // Letting go moves the frame on out of the firing pair and clears the shot count, so the next
    // burst starts without any climb.
    if (!attack_held(ent)) {
        client->gunframe++;
        client->machinegun_shots = 0;
        return;
    }
    // Firing alternates between frames 4 and 5 for as long as the button is held.
    client->gunframe = client->gunframe == 5 ? 4 : 5;

    // Tested before the kick and the shot, so an empty gun makes neither. Frame 6 takes it out of
    // the 4 and 5 loop while the weapon change is requested.
    if (client->pers.inventory[client->ammo_index] < 1) {
        client->gunframe = 6;
        NoAmmoClick(ent);
        NoAmmoWeaponChange(ent);
        return;
    }

    // Only y and z are set in the loop; x is handled below because its angle carries the climb
    // instead of random shake.
    for (int axis = 1; axis < 3; ++axis) {
        client->weapon_kick_origin[axis] = random_signed() * 0.35f;
        client->weapon_kick_angles[axis] = random_signed() * 0.7f;
    }
    client->weapon_kick_origin.x = random_signed() * 0.35f;
    // The climb uses the count before this shot is added: the first shot of a burst gets 0, the
    // second -1.5, and from the tenth on it stays at 9 * -1.5 = -13.5 degrees.
    client->weapon_kick_angles.x = float(client->machinegun_shots) * -1.5f;

    // The climb of the recoil is left out of deathmatch.
    if (!in_deathmatch() && client->machinegun_shots < 9) client->machinegun_shots++;

    // The kick angles are added to the aim, so the recoil moves the bullets and not just the view.
    // They must therefore be set before this line.
    Muzzle m = muzzle_of(ent, client->v_angle + client->weapon_kick_angles, {0, 8, 0});
    fire_bullet(ent, m.start, m.forward, quad_scaled(8), quad_scaled(2), 300, 500, MOD_MACHINEGUN);
    send_muzzle_flash(ent, flash_machinegun | is_silenced);
    PlayerNoise(ent, m.start, PNOISE_WEAPON);
    take_ammo(ent, 1);
}

void Chaingun_Fire(Edict* ent) {
    Client* client = ent->client;
    int damage = in_deathmatch() ? 6 : 8;
    int kick = 2;

    if (client->gunframe == 5) weapon_sound_at(ent, channel_any, "weapons/chngnu1a.wav", falloff_idle);

    bool attack = attack_held(ent);
    int ammo = client->pers.inventory[client->ammo_index];
    bool spinning_down = false;
    // Releasing the button by the end of spin-up jumps straight to frame 32 and stops the loop
    // sound, skipping the sustained-fire frames and this call's shots.
    if (client->gunframe == 14 && !attack) {
        client->gunframe = 32;
        client->weapon_sound = 0;
        return;
    }
    // Frames 15 to 21 repeat while the button is held and ammunition remains. Otherwise frame 21
    // leads to 22, where the loop sound gives way to the wind-down sound.
    if (client->gunframe == 21 && attack && ammo > 0) {
        client->gunframe = 15;
    } else if (client->gunframe == 21) {
        client->gunframe = 22;
        client->weapon_sound = 0;
        weapon_sound_at(ent, channel_any, "weapons/chngnd1a.wav", falloff_idle);
        spinning_down = true;
    } else {
        client->gunframe++;
    }
    // The flag keeps this line from restarting the loop sound that the wind-down branch has just
    // cleared.
    if (!spinning_down) client->weapon_sound = gi.soundindex("weapons/chngnl1a.wav");

    int shots;
    // Judged on the frame after it was advanced above. A call entering at frame 9 counts as frame
    // 10 and fires two shots if the button is held; one entering at 14 with it held becomes 15 and
    // fires three.
    if (client->gunframe <= 9)
        shots = 1;
    else if (client->gunframe <= 14)
        shots = attack ? 2 : 1;
    else
        shots = 3;
    // The burst is cut to the rounds left, so 2 rounds at full speed give 2 shots. The return for
    // zero also guarantees that the loop below runs and sets start before PlayerNoise uses it.
    if (shots > ammo) shots = ammo;
    if (shots <= 0) {
        NoAmmoClick(ent);
        NoAmmoWeaponChange(ent);
        return;
    }

    damage = quad_scaled(damage);
    kick = quad_scaled(kick);
    for (int axis = 0; axis < 3; ++axis) {
        client->weapon_kick_origin[axis] = random_signed() * 0.35f;
        client->weapon_kick_angles[axis] = random_signed() * 0.7f;
    }

    vec3 start;
    for (int i = 0; i < shots; ++i) {
        // Each bullet gets its own jittered muzzle point, but the direction is the plain view
        // angle: unlike the machinegun, the kick does not turn the aim.
        float side = 7 + random_signed() * 4;
        float up = random_signed() * 4;
        Muzzle m = muzzle_of(ent, client->v_angle, {0, side, up});
        start = m.start;
        fire_bullet(ent, m.start, m.forward, damage, kick, 300, 500, MOD_CHAINGUN);
    }
    // Relies on the chaingun flashes being three consecutive numbers: 1 shot gives
    // flash_chaingun1, 3 shots give flash_chaingun1 + 2.
    send_muzzle_flash(ent, (flash_chaingun1 - 1 + shots) | is_silenced);
    PlayerNoise(ent, start, PNOISE_WEAPON);
    take_ammo(ent, shots);
}

// ---- hyperblaster ----

void Weapon_HyperBlaster_Fire(Edict* ent) {
    Client* client = ent->client;
    client->weapon_sound = gi.soundindex("weapons/hyprbl1a.wav");

    if (!attack_held(ent)) {
        client->gunframe++;
    } else {
        if (client->pers.inventory[client->ammo_index] < 1) {
            NoAmmoClick(ent);
            NoAmmoWeaponChange(ent);
        } else {
            // The six barrels turn: the muzzle walks round a circle of 4 units.
            double rotation = (client->gunframe - 5) * 2 * M_PI / 6;
            // Each frame turns the offset by 60 degrees. At frame 8 the rotation is 180 degrees,
            // giving (0, 0, -4), and Blaster_Fire adds its base to make (12, 6, -4).
            vec3 offset{float(-4 * std::sin(rotation)), 0, float(4 * std::cos(rotation))};
            int effect = (client->gunframe == 6 || client->gunframe == 10) ? int(effect_bolt_glow) : 0;
            Blaster_Fire(ent, offset, 15, true, effect);
            take_ammo(ent, 1);
            body_attack_animation(ent, 168, 53);
        }
        client->gunframe++;
        // Frames 6 to 11 form the loop. The stock is read after this shot was paid for, so
        // spending the last cell lets frame 12 stand and the gun winds down.
        if (client->gunframe == 12 && client->pers.inventory[client->ammo_index] > 0) client->gunframe = 6;
    }

    // Reached only when the loop did not wrap, that is after a release or with no ammunition left,
    // so the stop sound does not play during sustained fire.
    if (client->gunframe == 12) {
        weapon_sound_at(ent, channel_any, "weapons/hyprbd1a.wav", falloff_normal);
        client->weapon_sound = 0;
    }
}

// ---- railgun, launchers, BFG ----

void weapon_railgun_fire(Edict* ent) {
    int damage = quad_scaled(in_deathmatch() ? 100 : 150);
    int kick = quad_scaled(in_deathmatch() ? 200 : 250);
    Muzzle m = muzzle_of(ent, ent->client->v_angle, {0, 7, 0});
    view_kick(ent, m.forward, -3, -3);
    fire_rail(ent, m.start, m.forward, damage, kick);
    finish_shot(ent, flash_railgun, m.start, 1);
}

void Weapon_RocketLauncher_Fire(Edict* ent) {
    // The random part is cut to a whole number and added before the quad factor: a roll of 0.5
    // gives 110, which is then scaled.
    int damage = quad_scaled(100 + int(random_unit() * 20.0f));
    int radius_damage = quad_scaled(120);
    Muzzle m = muzzle_of(ent, ent->client->v_angle, {8, 8, 0});
    view_kick(ent, m.forward, -2, -1);
    fire_rocket(ent, m.start, m.forward, damage, 800, 120, radius_damage);
    finish_shot(ent, flash_rocket, m.start, 1);
}

void weapon_grenadelauncher_fire(Edict* ent) {
    Muzzle m = muzzle_of(ent, ent->client->v_angle, {8, 8, 0});
    view_kick(ent, m.forward, -2, -1);
    fire_grenade(ent, m.start, m.forward, quad_scaled(160), 600, 2.5f, 200);
    finish_shot(ent, flash_grenade, m.start, 1);
}

void weapon_bfg_fire(Edict* ent) {
    Client* client = ent->client;
    if (client->gunframe == 9) {
        // The charge-up: flash and noise only.
        send_muzzle_flash(ent, flash_bfg | is_silenced);
        client->gunframe++;
        PlayerNoise(ent, ent->origin, PNOISE_WEAPON);
        return;
    }
    // The stock is checked again at the shot because the charge-up took nothing. With fewer than
    // 50 the frame still advances, so the animation runs on without a shot.
    if (client->pers.inventory[client->ammo_index] < 50) {
        client->gunframe++;
        return;
    }
    int damage = quad_scaled(in_deathmatch() ? 200 : 500);
    Muzzle m = muzzle_of(ent, client->v_angle, {8, 8, 0});
    client->weapon_kick_origin = m.forward * -2;
    // The heavy jolt goes through the timed v_dmg fields, ending half a second from now, rather
    // than through weapon_kick_angles.
    client->v_dmg_pitch = -40;
    client->v_dmg_roll = random_signed() * 8;
    client->v_dmg_time = level.time + 0.5f;
    fire_bfg(ent, m.start, m.forward, damage, 400, 1000);
    client->gunframe++;
    PlayerNoise(ent, m.start, PNOISE_WEAPON);
    take_ammo(ent, 50);
}

// ---- hand grenades ----

// Level times are sums of tenths in floats; a timer counts as reached within
// a thousandth of a second, as entity thinks do.
static bool time_reached(float when) { return level.time + 0.001f >= when; }

// Shared launch for hand-thrown projectiles. Damage must already be scaled by the caller, and
// grenade_time must hold the moment the fuse ends, since both fuse and speed come from it.
void throw_hand_grenade(Edict* ent, bool held, HandGrenadeFn projectile, int damage, float damage_radius) {
    Client* client = ent->client;
    Muzzle m = muzzle_of(ent, client->v_angle, {8, 8, 0});
    float timer = client->grenade_time - level.time;
    if (timer < 0.001f) timer = 0;
    // Longer holding throws harder: 3 seconds left gives 400, 1.5 gives 600, and a spent fuse
    // gives 800. The clamp above keeps an overdue fuse from raising the speed further.
    int speed = int(400 + (3 - timer) * (400.0 / 3.0));
    projectile(ent, m.start, m.forward, damage, speed, timer, damage_radius, held);

    // Checked after the projectile is launched, so a thrower who is dead by then does not have its
    // frame overwritten by a throwing pose.
    if (ent->health > 0 && ent->deadflag == DEAD_NO) {
        if (client->pm_flags & moveflag_ducked) {
            client->anim_priority = ANIM_ATTACK;
            ent->frame = 159;
            client->anim_end = 162;
        } else {
            // The standing throw plays backwards, from frame 119 down to 112, while the ducked one
            // runs forward from 159 to 162.
            client->anim_priority = ANIM_REVERSE;
            ent->frame = 119;
            client->anim_end = 112;
        }
    }
    take_ammo(ent, 1);
    // From here grenade_time no longer means the fuse but the end of a one-second pause, which
    // Weapon_HandHeld waits for. It must be set after the timer was computed from the old value.
    client->grenade_time = level.time + 1;
}

void weapon_grenade_fire(Edict* ent, bool held) { throw_hand_grenade(ent, held, fire_grenade2, quad_scaled(160), 200); }

// Handles the states outside firing and returns true when the caller has nothing more to do; false
// means WEAPON_FIRING, so the throw frames should run. A pending weapon change is taken up only in
// WEAPON_READY, so it waits until a throw has finished.
bool hand_weapon_idle(Edict* ent) {
    Client* client = ent->client;
    if (client->newweapon && client->weaponstate == WEAPON_READY) {
        ChangeWeapon(ent);
        return true;
    }
    if (client->weaponstate == WEAPON_ACTIVATING) {
        client->weaponstate = WEAPON_READY;
        client->gunframe = hand_idle_first;
        return true;
    }

    if (client->weaponstate == WEAPON_READY) {
        // The latched bit catches a tap already released by now; clearing it keeps one tap from
        // starting a second throw later.
        if ((client->buttons | client->latched_buttons) & button_attack) {
            client->latched_buttons &= ~button_attack;
            if (client->pers.inventory[client->ammo_index] > 0) {
                client->gunframe = 1;
                client->weaponstate = WEAPON_FIRING;
                // Zero marks the fuse as not yet started; the primed frame tests for it.
                client->grenade_time = 0;
            } else {
                NoAmmoClick(ent);
                NoAmmoWeaponChange(ent);
            }
            return true;
        }
        int frame = client->gunframe;
        // On these four frames the animation moves on only when the low four random bits are all
        // zero, one call in sixteen on average, which makes pauses of varying length.
        if ((frame == 29 || frame == 34 || frame == 39 || frame == 48) && (std::rand() & 15)) return true;
        if (++client->gunframe > hand_idle_last) client->gunframe = hand_idle_first;
        return true;
    }

    return client->weaponstate != WEAPON_FIRING;
}

// The frames of everything thrown or placed by hand. A primed hand grenade
// (primes) hisses and goes off in the hand when its fuse runs out; vortex
// and turrets are only put down when the button is let go.
void Weapon_HandHeld(Edict* ent, void (*throw_fn)(Edict* ent, bool held), bool primes) {
    Client* client = ent->client;
    if (!client) return;

    if (hand_weapon_idle(ent)) return;

    // From frame 1 the default case steps forward one frame per call. The primed frame holds until
    // release, the released frame throws on the following call, and 13 and 14 lead to the wait at
    // 15.
    switch (client->gunframe) {
        case 5:
            if (primes) weapon_sound_at(ent, channel_weapon, "weapons/hgrena1b.wav", falloff_normal);
            client->gunframe++;
            return;
        case hand_primed_frame:
            // The fuse starts once, on the first call at this frame; later calls see a nonzero
            // time and leave it alone.
            if (client->grenade_time == 0) {
                client->grenade_time = level.time + hand_fuse_seconds;
                if (primes) client->weapon_sound = gi.soundindex("weapons/hgrenc1b.wav");
            }
            // A grenade left over from a hand grenade that went off in the
            // hand is waited out by every hand-held weapon.
            if (primes && !client->grenade_blew_up && time_reached(client->grenade_time)) {
                client->weapon_sound = 0;
                throw_fn(ent, true);
                // Set after the throw, which for hand grenades has moved grenade_time a second
                // ahead. The flag stops a second explosion while the button stays down.
                client->grenade_blew_up = 1;
            }
            // While the button is held the frame does not change. After an explosion in the hand,
            // this also delays the return to idle until release, even if the pause is already
            // over.
            if (attack_held(ent)) return;
            if (client->grenade_blew_up) {
                if (time_reached(client->grenade_time)) {
                    client->grenade_blew_up = 0;
                    client->gunframe = hand_idle_first;
                    client->weaponstate = WEAPON_READY;
                    client->grenade_time = 0;
                }
                return;
            }
            client->gunframe = hand_released_frame;
            return;
        case hand_released_frame:
            client->weapon_sound = 0;
            throw_fn(ent, false);
            client->gunframe = 13;
            return;
        case 15:
            // Waits out the pause set by the throw: a hand grenade thrown at level time 10 leaves
            // grenade_time at 11, and the weapon is ready again about then.
            if (time_reached(client->grenade_time)) {
                client->gunframe = hand_idle_first;
                client->weaponstate = WEAPON_READY;
                client->grenade_time = 0;
            }
            return;
        default:
            client->gunframe++;
            return;
    }
}

void Weapon_HandThrown(Edict* ent, void (*throw_fn)(Edict* ent, bool held)) { Weapon_HandHeld(ent, throw_fn, true); }

void Weapon_Grenade(Edict* ent) { Weapon_HandThrown(ent, weapon_grenade_fire); }
