// Hit-scan shots and projectiles of the standard weapons: bullets and pellets
// with their liquid handling, blaster bolts, launched and hand grenades,
// rockets, the rail and the BFG blast with its lasers.
#include <cmath>
#include <cstring>

#include "core/core.h"
#include "items/items.h"
#include "shared/shared.h"
#include "weapons/weapons.h"
#include "weapons/weapons_internal.h"
#include "world/world.h"

namespace {

// Pass-through traces (rail, BFG laser) stop after this many entities, so
// overlapping bodies cannot keep a trace alternating between them for ever.
constexpr int max_pass_through = 32;

// The points are taken by value because the engine's write calls want addresses, so what goes out
// is the address of a local copy. The message is sent around `at`, which need not be either drawn
// point: the rail is drawn from the muzzle but sent around the shooter.
void effect_two_pos(int code, vec3 a, vec3 b, vec3 at, int to) {
    gi.write_byte(msg_temp_effect);
    gi.write_byte(code);
    gi.write_position(&a);
    gi.write_position(&b);
    gi.multicast(&at, to);
}

// The order of the writes is the message layout: count, position, direction and then colour. The
// receiver reads the fields back in the same order, so swapping two writes garbles this effect and
// whatever follows it.
void effect_count_pos_dir_colour(int code, int count, vec3 pos, vec3 dir, int colour, vec3 at, int to) {
    gi.write_byte(msg_temp_effect);
    gi.write_byte(code);
    gi.write_byte(count);
    gi.write_position(&pos);
    gi.write_dir(&dir);
    gi.write_byte(colour);
    gi.multicast(&at, to);
}

// Water is tested first and therefore wins when several liquid bits are set. What is neither water
// nor slime counts as lava, so the caller must already know that the trace hit a liquid, as
// trace_lead does by testing mask_liquid.
int splash_colour(const TraceResult& tr) {
    if (tr.contents & contents_water)
        return tr.surface && std::strcmp(tr.surface->name, "*brwater") == 0 ? splash_brown_water : splash_water;
    if (tr.contents & contents_slime) return splash_slime;
    return splash_lava;
}

}  // namespace

// A null surface counts as no sky. That matters because fire_blaster calls the touch function by
// hand without a surface.
bool is_sky(const Surface* surf) { return surf && (surf->flags & surface_sky); }
bool player_owned(const Edict* ent) { return ent->owner && ent->owner->client; }
// Gives the zero vector when there is no plane, so touch functions can pass the result on to
// damage and effects without a test of their own.
vec3 normal_of(const Plane* plane) { return plane ? plane->normal : vec3_origin; }

// The direction goes out through write_dir, and the receiver expects it after the position.
// Callers pass a surface normal, so the effect faces away from what was hit.
void effect_pos_dir(int code, vec3 pos, vec3 dir, vec3 at, int to) {
    gi.write_byte(msg_temp_effect);
    gi.write_byte(code);
    gi.write_position(&pos);
    gi.write_dir(&dir);
    gi.multicast(&at, to);
}

void effect_pos(int code, vec3 pos, vec3 at, int to) {
    gi.write_byte(msg_temp_effect);
    gi.write_byte(code);
    gi.write_position(&pos);
    gi.multicast(&at, to);
}

// Reads the flag that Think_Weapon sets just before a weapon routine runs, so the result belongs
// to that shooter and should be taken inside the routine. With quad on, 100 becomes 400.
int quad_scaled(int value) { return is_quad ? value * 4 : value; }

// Tells a touch function whether to carry on with its impact. After false the caller must return
// at once without using self, because a hit on the sky has already freed it, while a hit on the
// owner leaves it flying.
bool projectile_hit_starts(Edict* self, Edict* other, Surface* surf) {
    if (other == self->owner) return false;
    if (is_sky(surf)) {
        G_FreeEdict(self);
        return false;
    }
    // Impact noise is left for projectiles of players. It must come before the caller's effects
    // and damage, while self still exists and holds its place of impact.
    if (player_owned(self)) PlayerNoise(self->owner, self->origin, PNOISE_IMPACT);
    return true;
}

// Gives a point-sized entity that is not yet linked into the world. The caller still has to set
// velocity, touch and think and then call linkentity, or the projectile has no place in collision
// tests. The class name is cast from a literal, so nothing may write through it.
Edict* spawn_projectile(Edict* owner, vec3 start, const char* classname, int movetype, const char* model) {
    Edict* ent = G_Spawn();
    ent->classname = const_cast<char*>(classname);
    ent->origin = start;
    ent->old_origin = start;
    ent->movetype = movetype;
    ent->clipmask = mask_shot;
    ent->solid = SOLID_BBOX;
    ent->mins = vec3_origin;
    ent->maxs = vec3_origin;
    ent->modelindex = gi.modelindex(model);
    ent->owner = owner;
    return ent;
}

// ---- bullets and pellets ----

LeadPath trace_lead(Edict* self, vec3 start, vec3 aimdir, int hspread, int vspread) {
    LeadPath path;
    TraceResult& tr = path.tr;
    // The first trace runs from the shooter's origin to the muzzle. If something stands between
    // them, the shot ends there, with no spread and no liquid handling, so a gun poked through a
    // thin wall cannot shoot on the far side.
    tr = gi.trace(&self->origin, nullptr, nullptr, &start, self, mask_shot);
    if (!(tr.fraction < 1.0f)) {
        vec3 dir, forward, right, up;
        vectoangles(aimdir, dir);
        AngleVectors(dir, &forward, &right, &up);
        float r = random_signed() * float(hspread);
        float u = random_signed() * float(vspread);
        // Spread is a sideways offset at the far end of the 8192-unit line, not an angle. An
        // offset of 300 there is about 2 degrees, or roughly 37 units at a distance of 1000.
        vec3 end = start + forward * 8192 + right * r + up * u;

        int mask = mask_shot_liquid;
        // A shot that starts inside liquid must not look for liquid, or the trace would stop on
        // the spot. The bubble trail then begins at the muzzle, and there is no splash.
        if (gi.pointcontents(&start) & mask_liquid) {
            path.under_water = true;
            path.water_start = start;
            mask = mask_shot;
        }
        tr = gi.trace(&start, nullptr, nullptr, &end, self, mask);

        // The trace stopped at a liquid surface. That point is kept as the start of the trail,
        // since tr is overwritten by the second trace below.
        if (tr.contents & mask_liquid) {
            path.under_water = true;
            path.water_start = tr.endpos;
            if (!(start == tr.endpos)) {
                effect_count_pos_dir_colour(fx_splash, 8, tr.endpos, tr.plane.normal, splash_colour(tr), tr.endpos,
                                            dest_visible);
                // Water bends the shot and doubles its spread.
                vec3 bent = end - start;
                // The bend is built around the direction already spread in the air, so the second
                // offset adds to the first. The new line is again 8192 units long, measured from
                // the liquid surface.
                vectoangles(bent, dir);
                AngleVectors(dir, &forward, &right, &up);
                r = random_signed() * float(hspread) * 2;
                u = random_signed() * float(vspread) * 2;
                end = path.water_start + forward * 8192 + right * r + up * u;
            }
            // Liquid is left out of the mask this time, so the shot goes on to something solid.
            // Callers therefore see the final hit in tr, and learn of the liquid from under_water
            // and water_start.
            tr = gi.trace(&path.water_start, nullptr, nullptr, &end, self, mask_shot);
        }
    }
    return path;
}

// Draws from where the shot entered the liquid to where it stopped or came out again. A shot that
// stayed dry draws nothing.
void lead_bubble_trail(const LeadPath& path) {
    if (!path.under_water) return;
    const TraceResult& tr = path.tr;
    vec3 dir = tr.endpos - path.water_start;
    VectorNormalize(dir);
    // Two units back from the impact, so that the contents test looks at the space in front of the
    // surface and not at the inside of what was hit.
    vec3 pos = tr.endpos - dir * 2;
    vec3 trail_end;
    if (gi.pointcontents(&pos) & mask_liquid) {
        trail_end = pos;
    } else {
        // The end of the shot is out of the liquid, so it must have left it on the way. Tracing
        // backwards with the liquid mask finds the surface where it came out, and the trail stops
        // there.
        TraceResult back = gi.trace(&pos, nullptr, nullptr, &path.water_start, tr.ent, mask_liquid);
        trail_end = back.endpos;
    }
    // Sent around the middle of the trail, so that who receives it does not depend on one end
    // alone.
    vec3 middle = (path.water_start + trail_end) * 0.5f;
    effect_two_pos(fx_bubble_trail, path.water_start, trail_end, middle, dest_visible);
}

// The common path of bullets and pellets: trace, then damage or a mark on the wall, then bubbles.
// Damage is pushed along aimdir, the direction before spread, so pellets that scatter still shove
// their target the same way.
void fire_lead(Edict* self, vec3 start, vec3 aimdir, int damage, int kick, int te_impact, int hspread, int vspread,
               int mod) {
    LeadPath path = trace_lead(self, start, aimdir, hspread, vspread);
    const TraceResult& tr = path.tr;
    // A shot into the sky or one that ran its whole length leaves neither damage nor mark. The
    // bubble trail below is still drawn for it.
    if (!is_sky(tr.surface) && tr.fraction < 1.0f && tr.ent) {
        if (tr.ent->takedamage) {
            T_Damage(tr.ent, self, self, aimdir, tr.endpos, tr.plane.normal, damage, kick, DAMAGE_BULLET, mod);
        } else if (!tr.surface || std::strncmp(tr.surface->name, "sky", 3) != 0) {
            effect_pos_dir(te_impact, tr.endpos, tr.plane.normal, tr.endpos, dest_visible);
            if (self->client) PlayerNoise(self, tr.endpos, PNOISE_IMPACT);
        }
    }
    // Stands outside the hit test because a shot that meets nothing may still have passed through
    // liquid.
    lead_bubble_trail(path);
}

void fire_bullet(Edict* self, vec3 start, vec3 aimdir, int damage, int kick, int hspread, int vspread, int mod) {
    fire_lead(self, start, aimdir, damage, kick, fx_bullet_impact, hspread, vspread, mod);
}

// Each pellet is a full shot with its own random spread and its own damage call, so damage and
// kick are per pellet: 12 pellets of 4 do at most 48 before scaling. A count of zero or less fires
// nothing.
void fire_shotgun(Edict* self, vec3 start, vec3 aimdir, int damage, int kick, int hspread, int vspread, int count,
                  int mod) {
    for (int i = 0; i < count; ++i)
        fire_lead(self, start, aimdir, damage, kick, fx_pellet_impact, hspread, vspread, mod);
}

// ---- blaster bolts ----

void blaster_touch(Edict* self, Edict* other, Plane* plane, Surface* surf) {
    // Must come first: after false the bolt may already be freed.
    if (!projectile_hit_starts(self, other, surf)) return;

    if (other && other->takedamage) {
        int mod = (self->spawnflags & 1) ? MOD_HYPERBLASTER : MOD_BLASTER;
        // A raised sword turns most bolts away.
        if (other->client && it_sword && other->client->pers.weapon == it_sword && infront(other, self) &&
            random_unit() < 0.6f) {
            // The turned bolt is kept alive with its owner, damage and touch function, so it can
            // still strike someone else. The time set at launch keeps running and removes it.
            self->movetype = MOVETYPE_BOUNCE;
            // With random numbers from 0 to 1, the sideways speeds change by up to 300 either way
            // and the vertical one by up to 500. The angles are worked out afterwards so the model
            // points along the new path.
            self->velocity.x += (random_unit() - 0.5f) * 600;
            self->velocity.y += (random_unit() - 0.5f) * 600;
            self->velocity.z += (random_unit() - 0.5f) * 1000;
            vectoangles(self->velocity, self->angles);
            weapon_sound_at(other, channel_voice, "weapons/sword/bblock.wav", falloff_normal);
            return;
        }
        T_Damage(other, self, self->owner, self->velocity, self->origin, normal_of(plane), self->dmg, 1,
                 DAMAGE_ENERGY, mod);
    } else {
        effect_pos_dir(fx_bolt_impact, self->origin, normal_of(plane), self->origin, dest_visible);
    }
    G_FreeEdict(self);
}

void fire_blaster(Edict* self, vec3 start, vec3 dir, int damage, int speed, int effect, bool hyper) {
    // Normalised here so that speed is the true speed whatever length the caller's direction had.
    // The copy is local, so the caller's vector stays as it was.
    VectorNormalize(dir);
    Edict* bolt = spawn_projectile(self, start, "bolt", MOVETYPE_FLYMISSILE, "models/objects/laser/tris.md2");
    vectoangles(dir, bolt->angles);
    bolt->velocity = dir * float(speed);
    bolt->effects |= unsigned(effect);
    bolt->sound = gi.soundindex("misc/lasfly.wav");
    bolt->touch = blaster_touch;
    // The bolt removes itself after two seconds if it meets nothing. At speed 1000 that is a reach
    // of 2000 units.
    bolt->nextthink = level.time + 2;
    bolt->think = G_FreeEdict;
    bolt->dmg = damage;
    // blaster_touch reads this bit to name the cause of death.
    if (hyper) bolt->spawnflags = 1;
    gi.linkentity(bolt);

    // Fired with the muzzle already inside something: hit it at once.
    TraceResult tr = gi.trace(&self->origin, nullptr, nullptr, &bolt->origin, bolt, mask_shot);
    if (tr.fraction < 1.0f) {
        // Moved back 10 units along its path, so the impact shows in front of the obstacle. The
        // entity has to be linked again because its origin changed.
        bolt->origin = bolt->origin + dir * -10;
        gi.linkentity(bolt);
        // Called by hand, without plane or surface, so blaster_touch works with a zero normal.
        // When the trace names no entity the hit goes to entity 0, the world. The bolt may be
        // freed by this call and must not be used after it.
        bolt->touch(bolt, tr.ent ? tr.ent : g_edicts, nullptr, nullptr);
    }
}

// ---- grenades ----

void Grenade_Explode(Edict* ent) {
    // Reached in three ways: when the fuse runs out, from Grenade_Touch on a direct hit, and from
    // fire_grenade2 when no time is left. Only the direct hit sets enemy.
    if (player_owned(ent)) PlayerNoise(ent->owner, ent->origin, PNOISE_IMPACT);

    Edict* enemy = ent->enemy && ent->enemy->inuse ? ent->enemy : nullptr;
    if (enemy) {
        vec3 centre = enemy->origin + (enemy->mins + enemy->maxs) * 0.5f;
        // The struck target loses half a point for each unit between the grenade and the centre of
        // its box. With damage 120 and a distance of 40 it takes 100, and the kick is the same
        // number.
        float points = float(ent->dmg) - 0.5f * VectorLength(ent->origin - centre);
        vec3 dir = enemy->origin - ent->origin;
        int mod = (ent->spawnflags & 1) ? MOD_HANDGRENADE : MOD_GRENADE;
        T_Damage(enemy, ent, ent->owner, dir, ent->origin, vec3_origin, int(points), int(points), DAMAGE_RADIUS, mod);
    }

    // The held bit is tested before the hand grenade bit because a held grenade carries both.
    int mod = (ent->spawnflags & 2) ? MOD_HELD_GRENADE : (ent->spawnflags & 1) ? MOD_HG_SPLASH : MOD_G_SPLASH;
    // The target damaged above is passed along to be left out of the blast, otherwise it would be
    // hurt twice.
    T_RadiusDamage(ent, ent->owner, float(ent->dmg), enemy, ent->dmg_radius, mod);

    // The effect is drawn where the grenade was 0.02 seconds earlier, which keeps it out of the
    // surface. At speed 600 that is 12 units back.
    vec3 origin = ent->origin - ent->velocity * 0.02f;
    int code;
    if (ent->waterlevel > 0)
        code = ent->groundentity ? fx_water_grenade_explosion : fx_water_explosion;
    else
        code = ent->groundentity ? fx_grenade_explosion : fx_rocket_explosion;
    effect_pos(code, origin, ent->origin, dest_hearable);
    G_FreeEdict(ent);
}

void Grenade_Touch(Edict* ent, Edict* other, Plane*, Surface* surf) {
    if (other == ent->owner) return;
    // A grenade that reaches the sky vanishes without exploding.
    if (is_sky(surf)) {
        G_FreeEdict(ent);
        return;
    }
    // Against anything that takes no damage there is just a sound. The bounce itself comes from
    // the movement type, and the fuse runs on.
    if (!other || !other->takedamage) {
        const char* bounce = "weapons/grenlb1b.wav";
        if (ent->spawnflags & 1) bounce = random_unit() > 0.5f ? "weapons/hgrenb1a.wav" : "weapons/hgrenb2a.wav";
        weapon_sound_at(ent, channel_voice, bounce, falloff_normal);
        return;
    }
    // Must be set before the explosion, which uses it to tell a direct hit from a plain timeout.
    ent->enemy = other;
    Grenade_Explode(ent);
}

Edict* launch_lobbed(Edict* owner, vec3 start, vec3 aimdir, int speed, const char* classname, int movetype,
                    const char* model) {
    vec3 angles, forward, right, up;
    vectoangles(aimdir, angles);
    AngleVectors(angles, &forward, &right, &up);

    Edict* ent = spawn_projectile(owner, start, classname, movetype, model);
    // The direction is not normalised here, so its length scales the speed. The lift of 190 to 210
    // along the aim's own up axis, for random numbers from -1 to 1, makes the throw arc even when
    // aimed level.
    ent->velocity = aimdir * float(speed);
    ent->velocity += up * (200 + random_signed() * 10.0f);
    ent->velocity += right * (random_signed() * 10.0f);
    ent->avelocity = {300, 300, 300};
    ent->effects = 0;
    return ent;
}

// Sets what both grenade kinds share. The timer is counted in seconds from now, and the entity is
// returned unlinked so that the caller can still change it or set it off at once.
static Edict* launch_grenade(Edict* self, vec3 start, vec3 aimdir, int damage, int speed, float timer,
                             float damage_radius, const char* classname, const char* model) {
    Edict* grenade = launch_lobbed(self, start, aimdir, speed, classname, MOVETYPE_BOUNCE, model);
    grenade->touch = Grenade_Touch;
    grenade->nextthink = level.time + timer;
    grenade->think = Grenade_Explode;
    grenade->dmg = damage;
    grenade->dmg_radius = damage_radius;
    return grenade;
}

void fire_grenade(Edict* self, vec3 start, vec3 aimdir, int damage, int speed, float timer, float damage_radius) {
    Edict* grenade = launch_grenade(self, start, aimdir, damage, speed, timer, damage_radius, "grenade",
                                    "models/objects/grenade/tris.md2");
    gi.linkentity(grenade);
}

void fire_grenade2(Edict* self, vec3 start, vec3 aimdir, int damage, int speed, float timer, float damage_radius,
                   bool held) {
    Edict* grenade = launch_grenade(self, start, aimdir, damage, speed, timer, damage_radius, "hgrenade",
                                    "models/objects/grenade2/tris.md2");
    // Bit 1 marks a hand grenade and bit 2 one that went off in the hand, so held gives 3. They
    // are set before the explosion below, which picks its cause of death from them.
    grenade->spawnflags = held ? 3 : 1;
    grenade->sound = gi.soundindex("weapons/hgrenc1b.wav");
    // No fuse left: it explodes at the starting point, without a throw sound and without being
    // linked. Grenade_Explode frees it, so the function must return here.
    if (timer <= 0.0f) {
        Grenade_Explode(grenade);
        return;
    }
    weapon_sound_at(self, channel_weapon, "weapons/hgrent1a.wav", falloff_normal);
    gi.linkentity(grenade);
}

// ---- rockets ----

void rocket_touch(Edict* ent, Edict* other, Plane* plane, Surface* surf) {
    if (!projectile_hit_starts(ent, other, surf)) return;

    // Taken before the damage calls and used just for the effect, so the explosion shows slightly
    // in front of the wall. At speed 650 the step back is 13 units.
    vec3 origin = ent->origin - ent->velocity * 0.02f;
    if (other && other->takedamage)
        T_Damage(other, ent, ent->owner, ent->velocity, ent->origin, normal_of(plane), ent->dmg, 0, 0, MOD_ROCKET);
    // The entity hit directly is left out of the splash, since it has already taken the full
    // direct damage.
    T_RadiusDamage(ent, ent->owner, float(ent->radius_dmg), other, ent->dmg_radius, MOD_R_SPLASH);

    effect_pos(ent->waterlevel ? fx_water_explosion : fx_rocket_explosion, origin, ent->origin, dest_hearable);
    G_FreeEdict(ent);
}

void fire_rocket(Edict* self, vec3 start, vec3 dir, int damage, int speed, float damage_radius, int radius_damage) {
    Edict* rocket = spawn_projectile(self, start, "rocket", MOVETYPE_FLYMISSILE, "models/objects/rocket/tris.md2");
    rocket->movedir = dir;
    vectoangles(dir, rocket->angles);
    rocket->velocity = dir * float(speed);
    rocket->effects |= effect_rocket_trail;
    rocket->touch = rocket_touch;
    // Dies of old age after 8000 / speed whole seconds.
    rocket->nextthink = level.time + float(speed > 0 ? 8000 / speed : 8000);
    // The lifetime is an integer division, so speed 650 gives 12 seconds and a reach of 7800
    // units. The test for a positive speed keeps zero from being a divisor.
    rocket->think = G_FreeEdict;
    rocket->dmg = damage;
    rocket->radius_dmg = radius_damage;
    rocket->dmg_radius = damage_radius;
    rocket->sound = gi.soundindex("weapons/rockfly.wav");
    gi.linkentity(rocket);
}

// ---- the rail ----

void fire_rail(Edict* self, vec3 start, vec3 aimdir, int damage, int kick) {
    vec3 end = start + aimdir * 8192;
    vec3 from = start;
    Edict* ignore = self;
    // Slime and lava stop the first trace so that entering them can be noticed. Plain water is not
    // looked for in the loop below.
    int mask = mask_shot_lava;
    bool entered_liquid = false;
    Edict* pierced[max_pass_through] = {};
    int num_pierced = 0;
    TraceResult tr{};

    // The bound is twice the number of bodies that can be pierced, which leaves room for the extra
    // pass spent on entering a liquid.
    for (int pass = 0; pass < 2 * max_pass_through; ++pass) {
        tr = gi.trace(&from, nullptr, nullptr, &end, ignore, mask);
        if (tr.contents & (contents_slime | contents_lava)) {
            // With these bits gone the trace cannot stop at the same liquid again. It carries on
            // from the surface towards the original end, and no entity is handled in this pass.
            mask &= ~(contents_slime | contents_lava);
            entered_liquid = true;
            from = tr.endpos;
            continue;
        }
        Edict* hit = tr.ent;
        if (!hit || tr.fraction >= 1.0f) break;

        bool seen = false;
        for (int i = 0; i < num_pierced; ++i) seen = seen || pierced[i] == hit;
        // Only the body hit last is ignored by the trace, so two overlapping ones can be reported
        // in turn. Meeting one again ends the rail before it is damaged a second time.
        if (seen) break;

        if (hit != self && hit->takedamage)
            T_Damage(hit, self, self, aimdir, tr.endpos, tr.plane.normal, damage, kick, 0, MOD_RAILGUN);
        // Monsters and other players let the rail through. Anything else stops it, even if it
        // takes damage: a breakable object is hurt, but shields what stands behind it.
        bool passes = (hit->svflags & SVF_MONSTER) || (hit->client && hit != self);
        if (!passes || num_pierced == max_pass_through) break;
        pierced[num_pierced++] = hit;
        ignore = hit;
        from = tr.endpos;
    }

    effect_two_pos(fx_rail_trail, start, tr.endpos, self->origin, dest_hearable);
    // The second message goes out around the far end, since those near it may be out of reach of
    // the one sent around the shooter.
    if (entered_liquid) effect_two_pos(fx_rail_trail, start, tr.endpos, tr.endpos, dest_hearable);
    if (self->client) PlayerNoise(self, tr.endpos, PNOISE_IMPACT);
}

// ---- the BFG ----

void bfg_explode(Edict* self) {
    // The damage falls on the first call alone; the later ones just step the sprite. bfg_touch
    // sets the frame to 0 to start this.
    if (self->frame == 0) {
        Edict* ent = nullptr;
        while ((ent = findradius(ent, self->origin, self->dmg_radius))) {
            if (!ent->takedamage || ent == self->owner) continue;
            if (!CanDamage(ent, self)) continue;
            // A victim must be reachable both from the blast and from the shooter, so cover from
            // either one protects it.
            if (self->owner && !CanDamage(ent, self->owner)) continue;

            vec3 centre = ent->origin + (ent->mins + ent->maxs) * 0.5f;
            float distance = VectorLength(self->origin - centre);
            // Falls off with the square root of the distance, so it drops fastest near the centre.
            // With damage 500 and radius 1000, a target 250 units away takes 500 * (1 - 0.5) =
            // 250.
            float points = float(self->radius_dmg) * (1.0f - std::sqrt(distance / self->dmg_radius));
            effect_pos(fx_big_blast, ent->origin, ent->origin, dest_hearable);
            T_Damage(ent, self, self->owner, self->velocity, ent->origin, vec3_origin, int(points), 0, DAMAGE_ENERGY,
                     MOD_BFG_EFFECT);
        }
    }
    self->nextthink = level.time + 0.1f;
    self->frame++;
    // The fifth call raises the frame from 4 to 5 and hands over to the freeing function, which
    // runs 0.1 seconds later.
    if (self->frame == 5) self->think = G_FreeEdict;
}

void bfg_touch(Edict* self, Edict* other, Plane* plane, Surface* surf) {
    if (!projectile_hit_starts(self, other, surf)) return;

    if (other && other->takedamage)
        T_Damage(other, self, self->owner, self->velocity, self->origin, normal_of(plane), 200, 0, 0, MOD_BFG_BLAST);
    // The impact uses fixed numbers, 200 damage within 100 units. The damage given to fire_bfg is
    // kept in radius_dmg for bfg_explode.
    T_RadiusDamage(self, self->owner, 200, other, 100, MOD_BFG_BLAST);
    weapon_sound_at(self, channel_voice, "weapons/bfg__x1b.wav", falloff_normal);

    // The entity lives on as the explosion sprite. Without a solid box or a touch function it can
    // neither block anyone nor hit a second time.
    self->solid = SOLID_NOT;
    self->touch = nullptr;
    // Steps back a tenth of a second of flight, 40 units at speed 400, so that the blast's lines
    // of sight do not start in a wall. This has to happen before the velocity is cleared.
    self->origin = self->origin + self->velocity * -0.1f;
    self->velocity = vec3_origin;
    self->modelindex = gi.modelindex("sprites/s_bfg3.sp2");
    self->frame = 0;
    self->sound = 0;
    self->effects &= ~effect_anim_all_fast;
    self->enemy = other;
    self->think = bfg_explode;
    self->nextthink = level.time + 0.1f;
    gi.linkentity(self);

    effect_pos(fx_big_blast_large, self->origin, self->origin, dest_visible);
}

void bfg_think(Edict* self) {
    // Dealt on each think, ten times a second, so a target that stays in the beam loses up to 50
    // points a second before scaling.
    constexpr int laser_damage = 5;
    Edict* ent = nullptr;
    while ((ent = findradius(ent, self->origin, 256))) {
        if (ent == self || ent == self->owner || !ent->takedamage) continue;
        bool body = (ent->svflags & SVF_MONSTER) || ent->client;
        // Besides bodies, the exploding box is a target. The class name is tested for null before
        // it is compared.
        if (!body && !(ent->classname && std::strcmp(ent->classname, "misc_explobox") == 0)) continue;

        vec3 point = ent->absmin + ent->size * 0.5f;
        vec3 dir = point - self->origin;
        VectorNormalize(dir);
        vec3 start = self->origin;
        // The beam aims at the centre of the target but runs 2048 units, so it also burns bodies
        // standing behind it.
        vec3 end = start + dir * 2048;
        Edict* ignore = self;
        Edict* pierced[max_pass_through] = {};
        TraceResult tr{};
        for (int pass = 0; pass < max_pass_through; ++pass) {
            tr = gi.trace(&start, nullptr, nullptr, &end, ignore, mask_laser);
            Edict* hit = tr.ent;
            if (!hit) break;
            // Overlapping bodies would hand the trace back and forth.
            bool seen = false;
            // Each earlier pass that went on stored exactly one entity, so the entries below pass
            // are the ones filled.
            for (int i = 0; i < pass; ++i) seen = seen || pierced[i] == hit;
            if (seen) break;
            pierced[pass] = hit;
            // The owner is spared but does not stop the beam, and neither does a body that is
            // immune to lasers.
            if (hit->takedamage && !(hit->flags & FL_IMMUNE_LASER) && hit != self->owner)
                T_Damage(hit, self, self->owner, dir, tr.endpos, vec3_origin, laser_damage, 1, DAMAGE_ENERGY,
                         MOD_BFG_LASER);
            // The first thing that is neither monster nor player ends the beam in sparks.
            if (!(hit->svflags & SVF_MONSTER) && !hit->client) {
                effect_count_pos_dir_colour(fx_laser_sparks, 4, tr.endpos, tr.plane.normal, self->skinnum,
                                            tr.endpos, dest_visible);
                break;
            }
            ignore = hit;
            start = tr.endpos;
        }
        effect_two_pos(fx_beam, self->origin, tr.endpos, self->origin, dest_hearable);
    }
    // Keeps the lasers going until bfg_touch puts bfg_explode in place of this function.
    self->nextthink = level.time + 0.1f;
}

void bfgball_think(Edict* self) {
    // Steps through frames 0 to 9 and starts over, one full round a second.
    self->frame = self->frame >= 9 ? 0 : self->frame + 1;
    self->nextthink = level.time + 0.1f;
}

void bfgball_touch(Edict* self, Edict* other, Plane*, Surface*) {
    if (other == self->owner) return;
    // The ball is for show: it vanishes on contact and leaves the damage to the blast entity.
    G_FreeEdict(self);
}

// Launches two separate entities from the same point. The blast carries the lasers, the impact and
// the explosion, while the ball is a translucent model flying with it.
void fire_bfg(Edict* self, vec3 start, vec3 dir, int damage, int speed, float damage_radius) {
    Edict* blast = spawn_projectile(self, start, "bfg blast", MOVETYPE_FLYMISSILE, "sprites/s_bfg1.sp2");
    blast->movedir = dir;
    vectoangles(dir, blast->angles);
    blast->velocity = dir * float(speed);
    blast->effects |= 0x2080;
    blast->touch = bfg_touch;
    blast->think = bfg_think;
    blast->nextthink = level.time + 0.1f;
    // Stored for bfg_explode, which runs after the impact.
    blast->radius_dmg = damage;
    blast->dmg_radius = damage_radius;
    blast->sound = gi.soundindex("weapons/bfg__l1a.wav");
    blast->teammaster = blast;
    blast->teamchain = nullptr;
    gi.linkentity(blast);

    Edict* ball = spawn_projectile(self, start, "bfg ball", MOVETYPE_FLYMISSILE, "models/objects/bfgball/tris.md2");
    ball->movedir = dir;
    ball->angles = blast->angles;
    // Copied from the blast so that both stay together in flight. Neither steers the other, so a
    // change to the speed of one must be made to both.
    ball->velocity = blast->velocity;
    ball->frame = 0;
    ball->renderfx = render_translucent;
    ball->radius_dmg = damage;
    ball->dmg_radius = damage_radius;
    ball->touch = bfgball_touch;
    ball->think = bfgball_think;
    ball->nextthink = level.time + 0.1f;
    ball->teammaster = ball;
    ball->teamchain = nullptr;
    gi.linkentity(ball);
}
