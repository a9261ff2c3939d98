// The end of every server frame for a player: what the frame's events look
// and sound like to him - liquids and drowning, falls, damage feedback, view
// bob and roll, the gun's sway, screen blends, entity effects, footsteps,
// looping sounds, the body's animation frame, the status values and the
// scoreboard refresh.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/core.h"
#include "gadgets/gadgets.h"
#include "items/items.h"
#include "player/player.h"
#include "shared/shared.h"
#include "teams/teams.h"
#include "weapons/weapons.h"
#include "world/world.h"

namespace {

// The player being processed and the values of his frame.
Edict* current_player;
// ClientEndServerFrame fills these in for one player at a time, and the steps below read them
// instead of taking parameters. Calling a step from elsewhere would work on the values of the last
// player processed.
Client* current_client;
vec3 forward, right, up;
float xyspeed;
float bobmove;
int bobcycle;
float bobfracsin;

// Pulsing blends kept from frame to frame.
float poison_strength = 0.4f;
bool poison_rising = true;
float kamikaze_red = 0;
bool kamikaze_rising = true;

constexpr vec3 power_armor_colour{0, 1, 0};
constexpr vec3 armor_colour{1, 1, 1};
constexpr vec3 blood_colour{1, 0, 0};

void play(Edict* ent, int channel, const char* sound, float volume = 1, float attenuation = falloff_normal) {
    gi.sound(ent, channel, gi.soundindex(sound), volume, attenuation, 0);
}

// Entity 0 is the world.
Edict* world() { return g_edicts; }

bool is_bot(const Edict* ent) { return ent->classname && std::strcmp(ent->classname, "bot") == 0; }

bool ducked(const Client* client) { return client->pm_flags & moveflag_ducked; }

bool god_or_invulnerable(const Edict* ent) {
    return (ent->flags & FL_GODMODE) || ent->client->invincible_framenum > float(level.framenum);
}

// A power shows while more than 30 frames remain, and blinks in its last 30.
bool power_shows(float end_frame) {
    // Bit 4 makes the blink four frames on and four off: 28 to 30 show, 24 to 27 do not, 20 to 23
    // show again. Callers check first that the power has not run out.
    int remaining = int(end_frame - float(level.framenum));
    return remaining > 30 || (remaining & 4);
}

void damage_from_world(Edict* ent, vec3 dir, int damage, int dflags, int mod) {
    T_Damage(ent, world(), world(), dir, ent->origin, vec3_origin, damage, 0, dflags, mod);
}

// gl_polyblend is the renderer's switch for full-screen blends; with it off, the blindness, poison
// and kamikaze colours would not be drawn.
void set_polyblend() { gi.cvar_set("gl_polyblend", "1"); }

// Moves a pulsing strength by a random step, turning at its ends.
void pulse(float& strength, bool& rising, float step, float low, float high) {
    if (rising) {
        strength += step;
        if (strength >= high) {
            strength = high;
            rising = false;
        }
    } else {
        strength -= step;
        if (strength <= low) {
            strength = low;
            rising = true;
        }
    }
}

}  // namespace

float SV_CalcRoll(vec3, vec3 velocity) {
    // Uses the shared right vector, not the angles passed in, so AngleVectors must have run for
    // this player.
    float side = DotProduct(velocity, right);
    float sign = side < 0 ? -1.0f : 1.0f;
    side = std::fabs(side);
    float angle = sv_rollangle ? sv_rollangle->value : 0;
    float speed = sv_rollspeed ? sv_rollspeed->value : 0;
    // Grows evenly up to the limit: with an angle of 2 and a speed of 200, a sideways speed of 100
    // rolls by 1 degree. A speed of 0 fails this test, so there is no division by zero.
    if (side < speed)
        side = side * angle / speed;
    else
        side = angle;
    return side * sign;
}

void SV_AddBlend(float* blend, float r, float g, float b, float a) {
    // Also keeps the division below from meeting an alpha of 0.
    if (a <= 0) return;
    // Lays the new colour over the old one: 0.5 over 0.5 gives an alpha of 0.75, of which the old
    // colour keeps two thirds.
    float alpha = blend[3] + (1 - blend[3]) * a;
    float keep = blend[3] / alpha;
    blend[0] = blend[0] * keep + r * (1 - keep);
    blend[1] = blend[1] * keep + g * (1 - keep);
    blend[2] = blend[2] * keep + b * (1 - keep);
    blend[3] = alpha;
}

static void P_WorldEffects() {
    Edict* ent = current_player;
    Client* client = current_client;
    if (ent->movetype == MOVETYPE_NOCLIP) {
        // Air is topped up while he flies through walls, so he does not start to drown the moment
        // he leaves that mode in water.
        ent->air_finished = level.time + 12;
        return;
    }

    int waterlevel = ent->waterlevel;
    // The old level must be read before the next line replaces it; the checks below compare the
    // two to find entering, leaving, submerging and surfacing.
    int old_waterlevel = client->old_waterlevel;
    client->old_waterlevel = waterlevel;
    bool breather = client->breather_framenum > float(level.framenum);
    bool envirosuit = client->enviro_framenum > float(level.framenum);

    if (!old_waterlevel && waterlevel) {
        PlayerNoise(ent, ent->origin, PNOISE_SELF);
        if (ent->watertype & contents_lava)
            play(ent, channel_body, "player/lava_in.wav");
        else if (ent->watertype & (contents_slime | contents_water))
            play(ent, channel_body, "player/watr_in.wav");
        ent->flags |= FL_INWATER;
        ent->damage_debounce_time = level.time - 1;
    }
    if (old_waterlevel && !waterlevel) {
        PlayerNoise(ent, ent->origin, PNOISE_SELF);
        play(ent, channel_body, "player/watr_out.wav");
        ent->flags &= ~FL_INWATER;
    }
    if (old_waterlevel != 3 && waterlevel == 3) play(ent, channel_body, "player/watr_un.wav");
    if (old_waterlevel == 3 && waterlevel != 3) {
        if (ent->air_finished < level.time) {
            play(ent, channel_voice, "player/gasp1.wav");
            // Gasping for air is a noise that others can notice, unlike the milder breath in the
            // next branch.
            PlayerNoise(ent, ent->origin, PNOISE_SELF);
        } else if (ent->air_finished < level.time + 11) {
            play(ent, channel_voice, "player/gasp2.wav");
        }
    }

    if (waterlevel == 3) {
        // A running jetpack is fatal under water: the damage is one more than his health and
        // bypasses armour.
        if (Jet_Active(ent)) damage_from_world(ent, vec3_origin, ent->health + 1, DAMAGE_NO_ARMOR, MOD_SUICIDE);
        if (breather || envirosuit) {
            // Renewed in each frame of protection, so he has ten seconds of air left when it ends.
            ent->air_finished = level.time + 10;
            // Breathes every 25 frames, with the two sounds taking turns through the flipped
            // breather_sound.
            if (int(client->breather_framenum - float(level.framenum)) % 25 == 0) {
                play(ent, channel_any, client->breather_sound ? "player/u_breath2.wav" : "player/u_breath1.wav");
                client->breather_sound ^= 1;
                PlayerNoise(ent, ent->origin, PNOISE_SELF);
            }
        }
        // Drowning hurts once a second, on the second.
        if (ent->air_finished < level.time + 0.001f && client->next_drown_time < level.time + 0.001f &&
            ent->health > 0) {
            client->next_drown_time = level.time + 1;
            // The damage starts from 2 and grows before each hit: 4, 6, 8 and so on to 14, then 15
            // from there on. A head above water resets it.
            ent->dmg += 2;
            if (ent->dmg > 15) ent->dmg = 15;
            if (ent->dmg < ent->health)
                play(ent, channel_voice, (random_raw() & 1) ? "*gurp1.wav" : "*gurp2.wav");
            else
                play(ent, channel_voice, "player/drown1.wav");
            // P_DamageFeedback wants a time later than this one, so no pain sound covers the
            // gurgle in this frame.
            ent->pain_debounce_time = level.time;
            damage_from_world(ent, vec3_origin, ent->dmg, DAMAGE_NO_ARMOR, MOD_WATER);
        }
    } else {
        ent->air_finished = level.time + 12;
        ent->dmg = 2;
    }

    if (waterlevel && (ent->watertype & (contents_lava | contents_slime))) {
        if (ent->watertype & contents_lava) {
            if (ent->health > 0 && ent->pain_debounce_time < level.time &&
                !(client->invincible_framenum > float(level.framenum))) {
                play(ent, channel_voice, (random_raw() & 1) ? "player/burn1.wav" : "player/burn2.wav");
                // Limits the burn sound to one a second and holds back the ordinary pain sound for
                // the same time.
                ent->pain_debounce_time = level.time + 1;
            }
            // Applied in every frame: fully submerged costs 9, or 3 with the suit. Slime costs 3
            // at that depth and nothing with the suit.
            damage_from_world(ent, vec3_origin, (envirosuit ? 1 : 3) * waterlevel, 0, MOD_LAVA);
        }
        if ((ent->watertype & contents_slime) && !envirosuit)
            damage_from_world(ent, vec3_origin, waterlevel, 0, MOD_SLIME);
    }
}

static void P_FallingDamage() {
    Edict* ent = current_player;
    Client* client = current_client;
    if (ent->modelindex != 255 && !client->invisible) return;  // a head does not feel falls
    if (ent->movetype == MOVETYPE_NOCLIP) return;

    float delta;
    // He was falling and now falls slower or rises without standing on anything, so he has bounced
    // within the frame; the whole old speed counts as the impact.
    if (client->oldvelocity.z < 0 && ent->velocity.z > client->oldvelocity.z && !ent->groundentity) {
        delta = client->oldvelocity.z;
    } else {
        if (!ent->groundentity) return;
        delta = ent->velocity.z - client->oldvelocity.z;
    }
    // The impact grows with the square of the speed change: stopping from 500 gives 25, from 1000
    // gives 100.
    delta = delta * delta * 0.0001f;

    if (ent->waterlevel == 3) return;
    if (!(client->pm_flags & moveflag_on_ground)) return;
    // Water softens the landing: waist-deep leaves a quarter of the impact, ankle-deep half.
    if (ent->waterlevel == 2) delta *= 0.25f;
    if (ent->waterlevel == 1) delta *= 0.5f;

    if (delta < 1) return;
    if (delta < 15) {
        ent->event = event_footstep;
        return;
    }
    // Sets how far landing_dip lowers the view: an impact of 50 gives 25, and impacts above 80 are
    // held at 40.
    client->fall_value = delta > 80 ? 40 : delta * 0.5f;
    client->fall_time = level.time + 0.3f;
    if (delta <= 30) {
        ent->event = event_fall_short;
        return;
    }
    if (ent->health > 0) ent->event = delta >= 55 ? event_fall_far : event_fall;
    // Keeps P_DamageFeedback from adding a pain sound to the fall event in this frame.
    ent->pain_debounce_time = level.time;
    // Checked late so that the server flag removes just the damage; the event and the view dip
    // remain.
    if (deathmatch && deathmatch->value != 0 && (dmflags_value() & DF_NO_FALLING)) return;
    // An impact of 50 costs (50 - 30) / 2 = 10 health, and one barely above 30 still costs 1.
    int damage = clamped_int(double((delta - 30) * 0.5f));
    if (damage < 1) damage = 1;
    damage_from_world(ent, vec3{0, 0, 1}, damage, 0, MOD_FALLING);
}

static void P_DamageFeedback() {
    Edict* ent = current_player;
    Client* client = current_client;

    int flashes = 0;
    // Bit 1 flashes for lost health and bit 2 for armour hits; god mode and invulnerability
    // suppress the second.
    if (client->damage_blood) flashes |= 1;
    if (client->damage_armor && !god_or_invulnerable(ent)) flashes |= 2;
    client->stats[15] = int16_t(flashes);

    // The totals cover all hits since the last feedback, so several hits in one frame give a
    // single reaction.
    int count = client->damage_armor + client->damage_parmor + client->damage_blood;
    if (count == 0) {
        client->damage_knockback = 0;
        return;
    }

    // The three standing pains take turns, in this order, across all players.
    static int pain_rotation;
    // An animation of pain priority or higher is not interrupted, and a bare head has no pain
    // frames.
    if (client->anim_priority < ANIM_PAIN && ent->modelindex == 255) {
        static constexpr int pain_frames[3][2] = {{57, 61}, {61, 65}, {53, 57}};
        client->anim_priority = ANIM_PAIN;
        // Crouching has its own single sequence and leaves the rotation where it was.
        if (ducked(client)) {
            ent->frame = 168;
            client->anim_end = 172;
        } else {
            ent->frame = pain_frames[pain_rotation][0];
            client->anim_end = pain_frames[pain_rotation][1];
            pain_rotation = (pain_rotation + 1) % 3;
        }
    }

    if (level.time > ent->pain_debounce_time && !god_or_invulnerable(ent)) {
        // Rounds health up to the next recorded level: 60 picks the 75 set, for instance
        // *pain75_1.wav. The asterisk makes the client use the sound of the player's own model.
        int bucket = ent->health < 25 ? 25 : ent->health < 50 ? 50 : ent->health < 75 ? 75 : 100;
        char sound[32];
        std::snprintf(sound, sizeof sound, "*pain%i_%i.wav", bucket, 1 + (random_raw() & 1));
        play(ent, channel_voice, sound);
        ent->pain_debounce_time = level.time + 0.7f;
    }

    // A new hit adds to what is left of the last flash: 30 damage adds 0.3. The total is kept
    // between 0.2 and 0.6, so weak hits are visible and heavy ones do not hide the view.
    float weight = float(count < 10 ? 10 : count);
    client->damage_alpha = (client->damage_alpha < 0 ? 0 : client->damage_alpha) + weight * 0.01f;
    if (client->damage_alpha < 0.2f) client->damage_alpha = 0.2f;
    if (client->damage_alpha > 0.6f) client->damage_alpha = 0.6f;
    // Each kind of damage colours the flash by its share: 30 blood and 10 armour give red 1 and
    // green and blue 0.25.
    vec3 colour{};
    if (client->damage_parmor) colour += power_armor_colour * (float(client->damage_parmor) / float(count));
    if (client->damage_armor) colour += armor_colour * (float(client->damage_armor) / float(count));
    if (client->damage_blood) colour += blood_colour * (float(client->damage_blood) / float(count));
    client->damage_blend = colour;

    int knockback = client->damage_knockback < 0 ? -client->damage_knockback : client->damage_knockback;
    // Needing health above 0 also protects the division below.
    if (knockback && ent->health > 0) {
        // The weaker he is, the harder the kick: a knockback of 20 at health 50 gives 40. The cap
        // of 50 limits the turn to 15 degrees on each axis.
        float kick = float(knockback) * 100.0f / float(ent->health);
        if (kick < weight * 0.5f) kick = weight * 0.5f;
        if (kick > 50) kick = 50;
        // Points towards the source of the damage; its part along right becomes roll and its part
        // along forward becomes pitch.
        vec3 dir = client->damage_from - ent->origin;
        VectorNormalize(dir);
        client->v_dmg_roll = kick * DotProduct(dir, right) * 0.3f;
        client->v_dmg_pitch = -kick * DotProduct(dir, forward) * 0.3f;
        client->v_dmg_time = level.time + 0.5f;
    }

    // Emptied so that the next frame does not show the same hits again.
    client->damage_blood = 0;
    client->damage_armor = 0;
    client->damage_parmor = 0;
    client->damage_knockback = 0;
}

static float landing_dip(const Client* client) {
    // Falls evenly from 1 to 0 over the 0.3 seconds after a landing, so halfway through half of
    // fall_value remains.
    float ratio = (client->fall_time - level.time) / 0.3f;
    return ratio > 0 ? ratio * client->fall_value : 0;
}

static void SV_CalcViewOffset() {
    Edict* ent = current_player;
    Client* client = current_client;

    if (ent->deadflag) {
        // The dead see no kicks or bob; the view lies tilted and turned towards killer_yaw.
        client->kick_angles = vec3_origin;
        client->viewangles = {-15, client->killer_yaw, 40};
    } else {
        vec3 angles = client->weapon_kick_angles;
        // The damage kick fades out over half a second; once it is over, the stored values are
        // dropped.
        float ratio = (client->v_dmg_time - level.time) / 0.5f;
        if (ratio < 0) {
            ratio = 0;
            client->v_dmg_pitch = 0;
            client->v_dmg_roll = 0;
        }
        angles.x += ratio * client->v_dmg_pitch;
        angles.z += ratio * client->v_dmg_roll;
        angles.x += landing_dip(client);

        angles.x += DotProduct(ent->velocity, forward) * (run_pitch ? run_pitch->value : 0);
        angles.z += DotProduct(ent->velocity, right) * (run_roll ? run_roll->value : 0);

        // The bob tilts the view six times as strongly while crouched.
        float bob_scale = ducked(client) ? 6.0f : 1.0f;
        angles.x += bobfracsin * xyspeed * (bob_pitch ? bob_pitch->value : 0) * bob_scale;
        float roll = bobfracsin * xyspeed * (bob_roll ? bob_roll->value : 0) * bob_scale;
        // Mirrors every second step, so the view rocks left and right instead of to one side.
        if (bobcycle & 1) roll = -roll;
        angles.z += roll;
        client->kick_angles = angles;
    }

    vec3 offset = client->weapon_kick_origin;
    float bob = bobfracsin * xyspeed * (bob_up ? bob_up->value : 0);
    if (bob > 6) bob = 6;
    // The dip also lowers the eye: the largest fall_value of 40 takes off up to 16 units. The
    // limits below hold the sum of kick, height and bob near the body.
    offset.z += float(ent->viewheight) - landing_dip(client) * 0.4f + bob;
    auto clamp = [](float v, float low, float high) { return v < low ? low : (v > high ? high : v); };
    offset.x = clamp(offset.x, -14, 14);
    offset.y = clamp(offset.y, -14, 14);
    offset.z = clamp(offset.z, -22, 30);
    // SV_CalcBlend finds the eye from this offset, so it has to run later.
    client->viewoffset = offset;
}

static void SV_CalcGunOffset() {
    Client* client = current_client;
    vec3 angles{};
    angles.z = xyspeed * bobfracsin * 0.005f;
    angles.y = xyspeed * bobfracsin * 0.01f;
    // Odd steps swing the gun the other way, in time with the roll of the view.
    if (bobcycle & 1) {
        angles.z = -angles.z;
        angles.y = -angles.y;
    }
    for (int i = 0; i < 3; i++) {
        float change = client->viewangles[i] - client->oldviewangles[i];
        // Takes the short way round: from 350 to 10 degrees is -340, which becomes 20 and turns
        // the gun by 4. The limit of 45 allows at most 9 degrees of lag.
        if (change > 180) change -= 360;
        if (change < -180) change += 360;
        if (change > 45) change = 45;
        if (change < -45) change = -45;
        angles[i] += 0.2f * change;
    }
    client->gunangles = angles;

    float gx = gun_x ? gun_x->value : 0, gy = gun_y ? gun_y->value : 0, gz = gun_z ? gun_z->value : 0;
    client->gunoffset = right * gx + forward * gy - up * gz;
}

static void SV_CalcBlend() {
    Edict* ent = current_player;
    Client* client = current_client;
    float* blend = client->blend;
    // The blend is rebuilt from nothing in each frame, and later colours are laid over earlier
    // ones.
    blend[0] = blend[1] = blend[2] = blend[3] = 0;
    bool human = !is_bot(ent);

    // Tests the eye and not the body, so wading does not tint the view.
    vec3 eye = ent->origin + client->viewoffset;
    int contents = gi.pointcontents(&eye);
    if (contents & (contents_lava | contents_slime | contents_water))
        client->rdflags |= view_underwater;
    else
        client->rdflags &= ~view_underwater;
    if (contents & (contents_solid | contents_lava))
        SV_AddBlend(blend, 1, 0.3f, 0, 0.6f);
    else if (contents & contents_slime)
        SV_AddBlend(blend, 0, 0.1f, 0.05f, 0.6f);
    else if (contents & contents_water)
        SV_AddBlend(blend, 0.5f, 0.3f, 0.2f, 0.4f);

    if (client->blind_amount > 0) {
        if (human) {
            // Fades as the amount runs down: 2 left of 5 gives 0.4. Bots skip the colour but their
            // amount still counts down.
            float strength = client->blind_total != 0 ? client->blind_amount / client->blind_total : 0;
            SV_AddBlend(blend, 1, 1, 1, strength > 1 ? 1 : strength);
        }
        client->blind_amount -= 0.1f;
        if (client->blind_amount < 0.001f) client->blind_amount = 0;  // no residue of the steps
        set_polyblend();
    }

    if (client->poison_amount >= 1) {
        if (human) {
            pulse(poison_strength, poison_rising, random_unit() * 0.1f, 0.4f, 0.8f);
            SV_AddBlend(blend, 0, 0.8f, 0, poison_strength);
            // Borrows the damage kick to make the view sway. SV_CalcViewOffset has already run, so
            // the sway is seen from the next frame on.
            client->v_dmg_roll = (random_unit() - 0.5f) * 40 + (poison_strength - 0.6f) * 150;
            client->v_dmg_pitch = (random_unit() - 0.5f) * 40 + (poison_strength - 0.6f) * 150;
            client->v_dmg_time = level.time + 0.5f;
        }
        if (random_unit() < 0.05f) ThrowUpNow(ent);
        set_polyblend();
        // Loses 0.1 a frame; once less than 1 is left, the branch below ends the poison and stops
        // a human player's horizontal motion.
        client->poison_amount -= 0.1f;
    } else if (client->poison_amount > 0) {
        client->poison_amount = 0;
        if (human) ent->velocity.x = ent->velocity.y = 0;
    }

    if (client->kamikaze_countdown > 1) {
        pulse(kamikaze_red, kamikaze_rising, random_unit() * 0.5f, 0, 1);
        SV_AddBlend(blend, kamikaze_red, 0, 0, 0.6f);
        set_polyblend();
    }

    // A jetpack never started has no fuel to burn.
    if (client->jet_framenum > 0 && Jet_Active(ent)) {
        // Fuel is the number of frames left until jet_framenum.
        client->jet_fuel = client->jet_framenum - float(level.framenum);
        int fuel = int(client->jet_fuel);
        // Running dry uses up one jetpack from the inventory.
        if (fuel <= 0 && it_jetpack && client->pers.inventory[item_index(it_jetpack)] > 0)
            client->pers.inventory[item_index(it_jetpack)]--;
        if (fuel % 6 == 0) play(ent, channel_any, "misc/jetpack.wav", 0.9f);
    }

    float frame = float(level.framenum);
    // The first running power in this order supplies the tint, so quad hides invulnerability.
    // Except for invisibility, a sound warns at exactly 30 frames left, just as the blinking
    // starts.
    if (client->invisible_framenum > frame) {
        if (power_shows(client->invisible_framenum)) SV_AddBlend(blend, 1, 1, 1, 0.08f);
    } else if (client->quad_framenum > frame) {
        if (int(client->quad_framenum - frame) == 30) play(ent, channel_item, "items/damage2.wav");
        if (power_shows(client->quad_framenum)) SV_AddBlend(blend, 0, 0, 1, 0.08f);
    } else if (client->invincible_framenum > frame) {
        if (int(client->invincible_framenum - frame) == 30) play(ent, channel_item, "items/protect2.wav");
        if (power_shows(client->invincible_framenum)) SV_AddBlend(blend, 1, 1, 0, 0.08f);
    } else if (client->enviro_framenum > frame) {
        if (int(client->enviro_framenum - frame) == 30) play(ent, channel_item, "items/airout.wav");
        if (power_shows(client->enviro_framenum)) SV_AddBlend(blend, 0, 1, 0, 0.08f);
    } else if (client->breather_framenum > frame) {
        if (int(client->breather_framenum - frame) == 30) play(ent, channel_item, "items/airout.wav");
        if (power_shows(client->breather_framenum)) SV_AddBlend(blend, 0.4f, 1, 0.4f, 0.04f);
    }

    if (client->damage_alpha > 0)
        SV_AddBlend(blend, client->damage_blend.x, client->damage_blend.y, client->damage_blend.z,
                    client->damage_alpha);
    if (client->bonus_alpha > 0) SV_AddBlend(blend, 0.85f, 0.7f, 0.3f, client->bonus_alpha);
    // Fading after the blend is built lets a new flash appear at full strength once. A damage
    // flash of 0.6 is gone after ten frames.
    client->bonus_alpha -= 0.1f;
    if (client->bonus_alpha < 0) client->bonus_alpha = 0;
    client->damage_alpha -= 0.06f;
    if (client->damage_alpha < 0) client->damage_alpha = 0;
}

static void G_SetClientEffects() {
    Edict* ent = current_player;
    Client* client = current_client;
    // Effects are built anew in each frame, so a power that has ended needs no clearing; the dead
    // and the intermission show none.
    ent->effects = 0;
    ent->renderfx = 0;
    if (ent->health <= 0 || ent->deadflag || level.intermission_running) return;

    if (ent->powerarmor_time > level.time) {
        int kind = PowerArmorType(ent);
        if (kind == power_armor_screen) {
            ent->effects |= effect_power_screen;
        } else if (kind == power_armor_shield) {
            ent->effects |= effect_color_shell;
            ent->renderfx |= render_shell_green;
        }
    }
    CTFEffects(ent);

    float frame = float(level.framenum);
    // Quad and invulnerability appear for eight frames and vanish for eight: 8 to 15 on, 16 to 23
    // off.
    if (level.framenum & 8) {
        if (client->quad_framenum > frame && power_shows(client->quad_framenum)) ent->effects |= effect_quad;
        if (client->invincible_framenum > frame && power_shows(client->invincible_framenum))
            ent->effects |= effect_invulnerable;
    }
    if (ent->flags & FL_GODMODE) {
        ent->effects |= effect_color_shell;
        ent->renderfx |= render_shell_red | render_shell_green | render_shell_blue;
    }
}

static void G_SetClientEvent() {
    Edict* ent = current_player;
    // A fall event set earlier in the frame must not be replaced by a footstep.
    if (ent->event) return;
    // Steps when the next advance of the bob crosses a whole number: from 2.75, adding 0.25 gives
    // 3 against a cycle of 2. At running speed that is every fourth frame.
    if (ent->groundentity && xyspeed > 225 && int(current_client->bobtime + bobmove) != bobcycle)
        ent->event = event_footstep;
}

static void G_SetClientSound() {
    Edict* ent = current_player;
    Client* client = current_client;
    // A changed help counter restarts the reminder; it stops when the count below passes 3.
    if (client->resp.helpchanged_seen != game.helpchanged) {
        client->resp.helpchanged_seen = game.helpchanged;
        client->resp.helpchanged = 1;
    }
    // The help reminder beeps three times, 64 frames apart.
    if (client->resp.helpchanged >= 1 && client->resp.helpchanged <= 3 && !(level.framenum & 63)) {
        client->resp.helpchanged++;
        play(ent, channel_voice, "misc/pc_up.wav", 1, falloff_static);
    }

    const ItemDef* weapon = client->pers.weapon;
    // One looping sound fits on an entity, so burning outranks the weapon hums, and these outrank
    // weapon_sound.
    if (ent->waterlevel && (ent->watertype & (contents_lava | contents_slime)))
        ent->sound = snd_fry;
    else if (weapon && weapon == it_railgun)
        ent->sound = gi.soundindex("weapons/rg_hum.wav");
    else if (weapon && weapon == it_bfg)
        ent->sound = gi.soundindex("weapons/bfg_hum.wav");
    else
        ent->sound = client->weapon_sound;
}

static void start_animation(Edict* ent, Client* client, int first, int last, int priority) {
    ent->frame = first;
    client->anim_end = last;
    client->anim_priority = priority;
}

static void G_SetClientFrame() {
    Edict* ent = current_player;
    Client* client = current_client;
    // The frame numbers below belong to the full player model, so other models are left alone.
    if (ent->modelindex != 255) return;

    bool duck = is_bot(ent) ? client->bot_crouch != 0 : ducked(client);
    bool run = xyspeed > 0;
    bool on_ground = ent->groundentity != nullptr;

    // Death runs to its last frame and stays there, whatever he does.
    if (client->anim_priority == ANIM_DEATH) {
        if (ent->frame < client->anim_end) ent->frame++;
        return;
    }

    // Basic movement gives way as soon as crouching or running changes, while higher priorities
    // play out first.
    bool restart = client->anim_priority <= ANIM_BASIC && (duck != bool(client->anim_duck) || run != bool(client->anim_run));
    if (!on_ground && client->anim_priority <= ANIM_WAVE) restart = true;

    if (!restart) {
        // Reverse animations count down towards anim_end.
        if (client->anim_priority == ANIM_REVERSE) {
            if (ent->frame > client->anim_end) {
                ent->frame--;
                return;
            }
        } else if (ent->frame < client->anim_end) {
            ent->frame++;  // pain, attack, landing and the basic loop run on
            return;
        }
        if (client->anim_priority == ANIM_JUMP) {
            if (!on_ground) return;  // hold the jump frames until the landing
            // The landing frames follow once the ground is reached.
            start_animation(ent, client, 68, 71, ANIM_WAVE);
            return;
        }
    }

    // Reached after a change of state or when an animation has run out; starting again at the
    // first frame is what makes standing and running loop.
    client->anim_duck = duck;
    client->anim_run = run;
    if (!on_ground) {
        // A jump already at frame 67 stays there, so the take-off is not replayed in the air.
        start_animation(ent, client, ent->frame == 67 ? 67 : 66, 67, ANIM_JUMP);
    } else if (run) {
        if (duck)
            start_animation(ent, client, 154, 159, ANIM_BASIC);
        else
            start_animation(ent, client, 40, 45, ANIM_BASIC);
    } else {
        if (duck)
            start_animation(ent, client, 135, 153, ANIM_BASIC);
        else
            start_animation(ent, client, 0, 39, ANIM_BASIC);
    }
}

void ClientEndServerFrame(Edict* ent) {
    current_player = ent;
    current_client = ent->client;
    Client* client = current_client;

    // The body may have been pushed since its last command, so the movement state sent to the
    // client is refreshed from the entity.
    for (int i = 0; i < 3; i++) {
        client->pm_origin[i] = to_eighths(ent->origin[i]);
        client->pm_velocity[i] = to_eighths(ent->velocity[i]);
    }

    // The intermission needs a clear view and current stats; the remaining steps are skipped.
    if (level.intermission_running) {
        client->blend[3] = 0;
        client->fov = 90;
        G_SetStats(ent);
        return;
    }

    // Must come first: the roll, damage kick, view and gun steps all use these vectors.
    AngleVectors(client->v_angle, &forward, &right, &up);
    P_WorldEffects();

    float pitch = client->v_angle.x;
    // Makes looking up negative, 350 becoming -10, before the body takes a third of the pitch.
    if (pitch > 180) pitch -= 360;
    ent->angles.x = pitch / 3;
    ent->angles.y = client->v_angle.y;
    ent->angles.z = SV_CalcRoll(ent->angles, ent->velocity) * 4;

    xyspeed = std::sqrt(ent->velocity.x * ent->velocity.x + ent->velocity.y * ent->velocity.y);
    // Below this speed the bob starts over, so a standing player's view rests level.
    if (xyspeed < 5) {
        bobmove = 0;
        client->bobtime = 0;
    } else if (ent->groundentity) {
        bobmove = xyspeed > 210 ? 0.25f : (xyspeed > 100 ? 0.125f : 0.0625f);
    }
    client->bobtime += bobmove;
    float phase = client->bobtime;
    // Crouching runs through the bob four times as fast.
    if (ducked(client)) phase *= 4;
    bobcycle = int(phase);
    // Zero at each whole phase and highest halfway, so one bobcycle makes one step.
    bobfracsin = std::fabs(std::sin(phase * float(M_PI)));

    bool bot = is_bot(ent);
    // Falls come before the feedback so that their damage is shown in the same frame, and before
    // the client event so that they win over footsteps.
    P_FallingDamage();
    if (!bot) P_DamageFeedback();
    SV_CalcViewOffset();
    SV_CalcGunOffset();
    SV_CalcBlend();
    if (!bot) G_SetStats(ent);
    G_SetClientEvent();
    G_SetClientEffects();
    G_SetClientSound();
    G_SetClientFrame();

    // The next frame compares against these: oldvelocity to find a landing, oldviewangles for the
    // lag of the gun.
    client->oldvelocity = ent->velocity;
    client->oldviewangles = client->viewangles;
    // Weapon kicks last a single frame unless the weapon sets them again.
    client->weapon_kick_angles = vec3_origin;
    client->weapon_kick_origin = vec3_origin;

    // Refreshes every fourth frame, which also repairs a lost update, as this unicast is not sent
    // reliably.
    if (!bot && (client->showscores || client->scanner_on) && !(level.framenum & 3)) {
        if (client->menu)
            PMenu_Update(ent);
        else
            DeathmatchScoreboardMessage(ent, ent->enemy);
        gi.unicast(ent, 0);
    }
}
