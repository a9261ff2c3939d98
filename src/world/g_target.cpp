// Point targets: entities that do something when fired — effects, sounds,
// explosions, spawners, blasters, lasers, light ramps, earthquakes, help
// texts, level exits and the cross-level flags.
#include <cstdio>
#include <cstring>

#include "core/core.h"
#include "items/items.h"
#include "player/player.h"
#include "shared/shared.h"
#include "weapons/weapons.h"
#include "world/world.h"

namespace {

// Runs the point entities that act when another entity fires them. The SP_ functions check the map
// keys, fill in defaults and install callbacks; the use callbacks then act at once or hand the
// work to a think callback by setting nextthink. Entities whose keys cannot work are mostly logged
// and freed at spawn, which lets the callbacks rely on those keys later. Several fields change
// meaning by class, movedir above all, so a callback has to be read together with its spawn
// function. The laser routines also drive the beam of a laser mine, which they recognise by its
// classname.
constexpr int speaker_looped_on = 1;
constexpr int speaker_looped_off = 2;
constexpr int speaker_reliable = 4;

constexpr int help_first_message = 1;

constexpr int laser_start_on = 1;
constexpr int laser_red = 2;
constexpr int laser_green = 4;
constexpr int laser_blue = 8;
constexpr int laser_yellow = 16;
constexpr int laser_orange = 32;
constexpr int laser_fat = 64;
// State set while the game runs, kept in the top bit of spawnflags away from the option bits 1 to
// 64.
constexpr int laser_aim_changed = int(0x80000000u);

constexpr int lightramp_toggle = 1;

constexpr int renderfx_beam_translucent = 0xa0;
constexpr float laser_reach = 2048;

// The setting's pointer is tested first, so a missing setting counts as off.
bool deathmatch_on() { return deathmatch && deathmatch->value; }

// Clients read the bytes in this fixed order: message type, effect code, position. The position
// also serves multicast as the point from which destination selects the receivers.
void send_temp_effect_at(int code, vec3 origin, int destination) {
    gi.write_byte(msg_temp_effect);
    gi.write_byte(code);
    gi.write_position(&origin);
    gi.multicast(&origin, destination);
}

// ---- target_temp_entity ----

// The effects whose message is the code and one position; any other code
// would send a message the clients cannot read.
bool is_single_position_effect(int code) {
    switch (code) {
    case fx_explosion:
    case fx_explosion_b:
    case fx_rocket_explosion:
    case fx_grenade_explosion:
    case fx_water_explosion:
    case fx_water_grenade_explosion:
    case fx_big_blast:
    case fx_big_blast_large:
        return true;
    default:
        return false;
    }
}

// The style needs no test here because SP_target_temp_entity frees entities with an unsuitable
// one.
void Use_Target_Tent(Edict* ent, Edict*, Edict*) { send_temp_effect_at(ent->style, ent->origin, dest_visible); }

// ---- target_speaker ----

void Use_Target_Speaker(Edict* ent, Edict*, Edict*) {
    // Both loop flags make each use toggle the sound; they differ only at spawn, where looped_on
    // starts it playing. The entity's sound field is the on/off state: 0 is silent, noise_index is
    // playing.
    if (ent->spawnflags & (speaker_looped_on | speaker_looped_off)) {
        ent->sound = ent->sound ? 0 : ent->noise_index;
        return;
    }
    int channel = channel_voice | ((ent->spawnflags & speaker_reliable) ? channel_reliable : 0);
    gi.positioned_sound(&ent->origin, ent, channel, ent->noise_index, ent->volume, ent->attenuation, 0);
}

// ---- target_help ----

void Use_Target_Help(Edict* ent, Edict*, Edict*) {
    char* dest = (ent->spawnflags & help_first_message) ? game.helpmessage1 : game.helpmessage2;
    // The size of helpmessage1 is used for both destinations, so the two buffers must stay equally
    // large.
    Q_strncpyz(dest, ent->message, int(sizeof game.helpmessage1));
    game.helpchanged++;
}

// ---- target_explosion ----

void target_explosion_explode(Edict* self) {
    send_temp_effect_at(fx_explosion, self->origin, dest_hearable);
    Edict* attacker = self->activator ? self->activator : self;
    // The blast reaches 40 units further than its damage value: dmg 100 gives a radius of 140.
    // Without a known activator the entity itself counts as the attacker.
    T_RadiusDamage(self, attacker, float(self->dmg), nullptr, float(self->dmg + 40), MOD_EXPLOSIVE);
    float save = self->delay;
    // G_UseTargets would apply the delay to the targets as well, although it has already been
    // waited out before the blast. It is cleared for the call and put back for the next use.
    self->delay = 0;
    G_UseTargets(self, self->activator);
    // Firing the targets can remove this very entity, and a freed slot must not be written to.
    if (self->inuse) self->delay = save;
}

// With a delay of 2, a use at time 10 explodes at 12. A second use at 11 moves that to 13 and
// replaces the activator, since there is only one pending think.
void use_target_explosion(Edict* self, Edict*, Edict* activator) {
    self->activator = activator;
    if (!self->delay) {
        target_explosion_explode(self);
        return;
    }
    self->think = target_explosion_explode;
    self->nextthink = level.time + self->delay;
}

// ---- target_changelevel ----

void use_target_changelevel(Edict* self, Edict* other, Edict* activator) {
    if (level.intermission_running) return;  // already leaving

    if (deathmatch_on()) {
        // A use that passes the world as other gets through even when exits are closed.
        if (!(dmflags_value() & DF_ALLOW_EXIT) && other != g_edicts) {
            // Exits are closed: whoever walked in pays for trying.
            if (activator && activator->inuse)
                T_Damage(activator, self, self, vec3_origin, activator->origin, vec3_origin,
                         10 * activator->max_health, 1000, 0, MOD_EXIT);
            return;
        }
        if (activator && activator->client)
            bprintf2(print_high, "%s exited the level.\n", activator->client->pers.netname);
    }
    // A map name with "*" starts a new unit: the cross-level flags go.
    if (std::strchr(self->map, '*')) game.serverflags &= ~0xff;
    // Reached only when the exit is allowed; self carries the name of the map to go to.
    BeginIntermission(self);
}

// ---- target_splash ----

void use_target_splash(Edict* self, Edict*, Edict* activator) {
    gi.write_byte(msg_temp_effect);
    gi.write_byte(fx_splash);
    gi.write_byte(self->count);
    gi.write_position(&self->origin);
    gi.write_dir(&self->movedir);
    // The "sounds" key travels as the last byte of the splash message and plays no sound here.
    gi.write_byte(self->sounds);
    gi.multicast(&self->origin, dest_visible);
    // Without dmg the splash is only a visual effect.
    if (self->dmg) {
        Edict* attacker = activator ? activator : self;
        T_RadiusDamage(self, attacker, float(self->dmg), nullptr, float(self->dmg + 40), MOD_SPLASH);
    }
}

// ---- target_spawner ----

void use_target_spawner(Edict* self, Edict*, Edict*) {
    // For this class target holds the classname to create, not the targetname of an entity to
    // fire.
    if (!self->target) return;
    // A spawner used over and over (a timer, a delayed cycle) must not fill
    // the entity slots: it stops while a quarter of them is all that is left.
    if (!G_SpareSlots()) {
        if (level.time >= self->touch_debounce_time) {  // noted at most every 10 s
            gi.debug_printf("%s at %s: too few free entity slots, nothing spawned\n", self->classname,
                            vtos(self->origin));
            self->touch_debounce_time = level.time + 10;
        }
        return;
    }
    Edict* ent = G_Spawn();
    // The string is shared, not copied. Map strings live until the level ends, so the name stays
    // valid even if the spawner is removed.
    ent->classname = self->target;
    ent->origin = self->origin;
    ent->angles = self->angles;
    st = SpawnTemps{};  // the new entity has no map keys of its own
    ED_CallSpawn(ent);
    if (!ent->inuse) return;  // its class removed it (banned or refused)
    // Taken out of the world while KillBox clears the space, so that the new entity is not found
    // as an occupant of its own box.
    gi.unlinkentity(ent);
    KillBox(ent);
    gi.linkentity(ent);
    // SP_target_spawner has already multiplied movedir by speed, so it is a full velocity: speed
    // 300 along x is (300, 0, 0).
    if (self->speed) ent->velocity = self->movedir;
}

// ---- target_blaster ----

void use_target_blaster(Edict* self, Edict*, Edict*) {
    // speed is a float map value and the shot takes a whole number, so it is clamped on
    // conversion.
    fire_blaster(self, self->origin, self->movedir, self->dmg, clamped_int(double(self->speed)), 8, true);
    gi.sound(self, channel_voice, self->noise_index, 1, falloff_normal, 0);
}

// ---- cross-level flags ----

void trigger_crosslevel_trigger_use(Edict* self, Edict*, Edict*) {
    // Flags accumulate in game, which SpawnEntities does not reset, so they are still there on the
    // next map. Triggers with flags 1 and 2 leave 3. Freeing the entity makes it work once.
    game.serverflags |= self->spawnflags;
    G_FreeEdict(self);
}

// Runs once per map load: if a flag is missing nothing is rescheduled, and the targets stay
// unfired until the map is entered again.
void target_crosslevel_target_think(Edict* self) {
    int wanted = self->spawnflags & 0xff;
    // Each wanted bit must be set, while extra ones do no harm: with serverflags 3, a target
    // asking for 1 or 3 fires and one asking for 4 does not.
    if (wanted != (game.serverflags & wanted)) return;
    // Fired now: the wait was this entity's own delay, and the entity goes
    // away, so it must not be left as the activator of a later firing.
    self->delay = 0;
    G_UseTargets(self, self);
    // The targets fired above may already have removed this entity.
    if (self->inuse) G_FreeEdict(self);
}

// ---- target_laser ----

bool is_laser_mine_beam(const Edict* self) { return self->classname && std::strcmp(self->classname, "ravoklaser") == 0; }

// A laser mine's beam blows up: blast, the mine goes 0.1 s later, the beam now.
void laser_mine_beam_blow(Edict* self) {
    T_RadiusDamage(self, self, 60, nullptr, 60, MOD_TARGET_LASER);
    // The mine may be gone already, so its slot is checked before its think is replaced.
    if (Edict* mine = self->owner; mine && mine->inuse) {
        mine->think = G_FreeEdict;
        mine->nextthink = level.time + 0.1f;
    }
    send_temp_effect_at(fx_explosion, self->origin, dest_visible);
    // The beam is gone after this, so both calls in target_laser_think return at once without
    // touching it.
    G_FreeEdict(self);
}

// Toggles the beam. The start_on bit doubles as the current state, which the on and off routines
// keep up to date. The activator is stored first because turning on fires a trace at once and may
// deal damage in that name.
void target_laser_use(Edict* self, Edict*, Edict* activator) {
    self->activator = activator;
    if (self->spawnflags & laser_start_on)
        target_laser_off(self);
    else
        target_laser_on(self);
}

void target_laser_start(Edict* self) {
    self->movetype = MOVETYPE_NONE;
    self->solid = SOLID_NOT;
    self->renderfx |= renderfx_beam_translucent;
    self->modelindex = 1;  // the beam is drawn, not a model
    self->frame = (self->spawnflags & laser_fat) ? 16 : 4;

    // The first flag in this order wins: red and blue together (2 + 8) give red. Without a colour
    // flag skinnum keeps its value.
    if (self->spawnflags & laser_red)
        self->skinnum = int(0xf2f2f0f0u);
    else if (self->spawnflags & laser_green)
        self->skinnum = int(0xd0d1d2d3u);
    else if (self->spawnflags & laser_blue)
        self->skinnum = int(0xf3f3f1f1u);
    else if (self->spawnflags & laser_yellow)
        self->skinnum = int(0xdcdddedfu);
    else if (self->spawnflags & laser_orange)
        self->skinnum = int(0xe0e1e2e3u);

    // An aim entity that is already set is kept. Otherwise target is searched by name, and only a
    // laser without a target takes its direction from its angles.
    if (!self->enemy) {
        if (self->target) {
            Edict* aim = G_Find(nullptr, FOFS(targetname), self->target);
            if (!aim)
                gi.debug_printf("%s at %s: %s is a bad target\n", self->classname, vtos(self->origin), printable(self->target));
            self->enemy = aim;
        } else {
            G_SetMovedir(self->angles, self->movedir);
        }
    }
    self->use = target_laser_use;
    self->think = target_laser_think;
    // Unset and 0 read the same, so the least damage a map laser deals per hit is 1 unless the key
    // is negative.
    if (!self->dmg) self->dmg = 1;
    self->mins = {-8, -8, -8};
    self->maxs = {8, 8, 8};
    gi.linkentity(self);

    // Either branch brings the visibility flag and the next think into line with the starting
    // state.
    if (self->spawnflags & laser_start_on)
        target_laser_on(self);
    else
        target_laser_off(self);
}

// ---- target_lightramp ----

void target_lightramp_think(Edict* self) {
    // movedir is no direction here: x is the first letter's offset from 'a', y the last one's, and
    // z the step per tenth of a second. For the ramp "az" over 5 s these are 0, 25 and 0.5, so
    // after 2 s the offset is 0 + 2 * 10 * 0.5 = 10, the letter 'k'.
    float elapsed = level.time - self->timestamp;
    char style[2] = {char('a' + int(self->movedir.x + elapsed * 10.0f * self->movedir.z)), 0};
    if (self->enemy) gi.configstring(slot_light_styles + self->enemy->style, style);

    if (elapsed < self->speed) {
        self->nextthink = level.time + 0.1f;
    } else if (self->spawnflags & lightramp_toggle) {
        // The next use runs the ramp back.
        float first = self->movedir.x;
        // Ends are swapped and the step changes sign: 0, 25, 0.5 becomes 25, 0, -0.5.
        self->movedir.x = self->movedir.y;
        self->movedir.y = first;
        self->movedir.z = -self->movedir.z;
    }
}

void target_lightramp_use(Edict* self, Edict*, Edict*) {
    // The search runs on first use, when the lights have spawned, and its result is kept in enemy.
    // If several suitable lights share the name, the last one found is used.
    if (!self->enemy) {
        Edict* light = nullptr;
        Edict* e = nullptr;
        while ((e = G_Find(e, FOFS(targetname), self->target))) {
            if (std::strcmp(e->classname, "light") != 0) {
                gi.debug_printf("%s at %s ", self->classname, vtos(self->origin));
                gi.debug_printf("target %s (%s at %s) is not a light\n", printable(self->target), printable(e->classname),
                                vtos(e->origin));
            } else if (e->style < 0 || e->style >= max_light_styles) {
                // The style is added to slot_light_styles, so one outside the range would
                // overwrite a config string that belongs to something else.
                gi.debug_printf("%s at %s: light style %i is out of range\n", self->classname,
                                vtos(self->origin), e->style);
            } else {
                light = e;
            }
        }
        if (!light) {
            gi.debug_printf("%s target %s not found at %s\n", self->classname, printable(self->target), vtos(self->origin));
            G_FreeEdict(self);
            return;
        }
        self->enemy = light;
    }
    // A use during a running ramp starts it again from the first letter.
    self->timestamp = level.time;
    target_lightramp_think(self);
}

// ---- target_earthquake ----

void target_earthquake_think(Edict* self) {
    // The rumble is repeated every half second while the shaking below runs each tenth.
    if (self->next_event_time < level.time) {
        gi.positioned_sound(&self->origin, self, channel_any, self->noise_index, 1.0f, falloff_none, 0);
        self->next_event_time = level.time + 0.5f;
    }
    for (int i = 1; i <= game.maxclients; i++) {
        Edict* player = g_edicts + i;
        // Only players standing on something are thrown; one still in the air from the last jolt
        // is left alone until landing.
        if (!player->inuse || !player->client || !player->groundentity) continue;
        // The player has to count as airborne, or the upward speed set below would be treated as
        // that of someone standing.
        player->groundentity = nullptr;
        player->velocity.x += random_signed() * 150.0f;
        player->velocity.y += random_signed() * 150.0f;
        float mass = player->mass > 0 ? float(player->mass) : 200.0f;
        // Heavier players are lifted less: with the default speed 200, mass 200 gives 200 * (100 /
        // 200) = 100 and mass 400 gives 50. A mass of 0 or less counts as 200, which also avoids a
        // division by zero.
        player->velocity.z = self->speed * (100.0f / mass);
    }
    if (level.time < self->timestamp) self->nextthink = level.time + 0.1f;
}

// count is the duration in seconds: fired at time 20 with count 5, the quake lasts until 25.
// Clearing next_event_time makes the first think play the sound straight away.
void target_earthquake_use(Edict* self, Edict*, Edict* activator) {
    self->timestamp = level.time + float(self->count);
    self->nextthink = level.time + 0.1f;
    self->activator = activator;
    self->next_event_time = 0;
}

}  // namespace

// ---- laser routines shared with the laser mine beam ----

void target_laser_on(Edict* self) {
    // The damage call needs an attacker, and a laser that starts switched on has not been used by
    // anyone yet.
    if (!self->activator) self->activator = self;
    self->spawnflags |= laser_aim_changed | laser_start_on;
    self->svflags &= ~SVF_NOCLIENT;
    // Called directly so the beam has an end point at once; it also schedules its own next run.
    target_laser_think(self);
}

void target_laser_off(Edict* self) {
    self->spawnflags &= ~laser_start_on;
    self->svflags |= SVF_NOCLIENT;
    // A nextthink of 0 stops the repeated traces, and with them the damage.
    self->nextthink = 0;
}

// Traces the beam, hurts what it meets and schedules itself again 0.1 s later, so a target that
// stays in the beam takes dmg about ten times a second.
void target_laser_think(Edict* self) {
    bool mine_beam = is_laser_mine_beam(self);
    // On a mine's beam delay is a point in level time at which it blows up, not a length of time.
    if (mine_beam && level.time > self->delay) {
        laser_mine_beam_blow(self);
        return;
    }

    int count = (self->spawnflags & laser_aim_changed) ? 8 : 4;

    if (self->enemy) {
        vec3 last_movedir = self->movedir;
        // Aims at the middle of the target's box. This is worked out again on each run, so the
        // beam follows a moving target.
        vec3 point = self->enemy->absmin + self->enemy->size * 0.5f;
        self->movedir = point - self->origin;
        VectorNormalize(self->movedir);
        if (!VectorCompare(self->movedir, last_movedir)) self->spawnflags |= laser_aim_changed;
    }

    Edict* ignore = self;
    vec3 start = self->origin;
    vec3 end = start + self->movedir * laser_reach;
    TraceResult tr{};
    // Players are passed through; each pass ignores one, so the passes are
    // bounded in case player boxes overlap at a hit point.
    for (int pass = 0; pass <= game.maxclients + 1; pass++) {
        tr = gi.trace(&start, nullptr, nullptr, &end, ignore, mask_laser);
        if (!tr.ent) break;
        if (tr.ent->takedamage && !(tr.ent->flags & FL_IMMUNE_LASER)) {
            T_Damage(tr.ent, self, self->activator, self->movedir, tr.endpos, vec3_origin, self->dmg, 1,
                     DAMAGE_ENERGY, MOD_TARGET_LASER);
            // A mine's beam is spent on the first thing it damages. It frees itself, so the loop
            // must not go on.
            if (mine_beam) {
                laser_mine_beam_blow(self);
                return;
            }
        }
        // Anything that is not a player ends the beam, whether or not it was hurt.
        if (!tr.ent->client) break;
        ignore = tr.ent;
        start = tr.endpos;
    }
    // Sparks belong to the surface that stopped the beam, so none are sent if the last pass still
    // ended on a player.
    if (!tr.ent || !tr.ent->client) {
        gi.write_byte(msg_temp_effect);
        gi.write_byte(fx_laser_sparks);
        gi.write_byte(count);
        gi.write_position(&tr.endpos);
        gi.write_dir(&tr.plane.normal);
        gi.write_byte(self->skinnum);
        gi.multicast(&tr.endpos, dest_visible);
    }

    // A beam is drawn from origin to old_origin, so this field carries its far end.
    self->old_origin = tr.endpos;
    self->nextthink = level.time + 0.1f;
}

// ---- spawn functions ----

void SP_target_temp_entity(Edict* ent) {
    if (!is_single_position_effect(ent->style)) {
        gi.debug_printf("%s at %s: effect %i is not a positioned effect\n", ent->classname, vtos(ent->origin),
                        ent->style);
        G_FreeEdict(ent);
        return;
    }
    ent->use = Use_Target_Tent;
}

void SP_target_speaker(Edict* ent) {
    // A speaker without a noise stays in the map but gets no use callback, so firing it plays
    // nothing.
    if (!st.noise) {
        gi.debug_printf("target_speaker with no noise set at %s\n", vtos(ent->origin));
        return;
    }
    char buffer[64];
    // The extension is optional in the map: "world/amb" becomes "world/amb.wav".
    int written = std::strstr(st.noise, ".wav") ? std::snprintf(buffer, sizeof buffer, "%s", st.noise)
                                                : std::snprintf(buffer, sizeof buffer, "%s.wav", st.noise);
    // snprintf returns the length it wanted to write, so 64 or more means the name was cut. Up to
    // 63 characters fit, extension included.
    if (written < 0 || written >= int(sizeof buffer) || !is_plain_resource_name(buffer)) {
        gi.debug_printf("target_speaker at %s: bad noise name\n", vtos(ent->origin));
        G_FreeEdict(ent);
        return;
    }
    ent->noise_index = gi.soundindex(buffer);

    if (!ent->volume) ent->volume = 1.0f;
    // An unset key reads as 0, so 0 has to mean the default of 1; a map asks for no falloff with
    // -1.
    if (!ent->attenuation)
        ent->attenuation = 1.0f;
    else if (ent->attenuation == -1)
        ent->attenuation = 0;  // heard everywhere

    if (ent->spawnflags & speaker_looped_on) ent->sound = ent->noise_index;
    ent->use = Use_Target_Speaker;
    // Linked so that the host plays its looping sound.
    gi.linkentity(ent);
}

void SP_target_help(Edict* ent) {
    if (deathmatch_on()) {
        G_FreeEdict(ent);
        return;
    }
    // Use_Target_Help copies the message without testing it, so an entity without one must not
    // survive the spawn.
    if (!ent->message) {
        gi.debug_printf("%s with no message at %s\n", ent->classname, vtos(ent->origin));
        G_FreeEdict(ent);
        return;
    }
    ent->use = Use_Target_Help;
}

void SP_target_explosion(Edict* ent) {
    ent->use = use_target_explosion;
    ent->svflags = SVF_NOCLIENT;
}

void SP_target_changelevel(Edict* ent) {
    // use_target_changelevel searches the map name for "*" without a null test and depends on this
    // check.
    if (!ent->map) {
        gi.debug_printf("target_changelevel with no map at %s\n", vtos(ent->origin));
        G_FreeEdict(ent);
        return;
    }
    // The name goes into a console command and a file path.
    if (!is_plain_map_name(ent->map)) {
        gi.debug_printf("%s at %s: \"%s\" is not a plain map name\n", ent->classname, vtos(ent->origin), printable(ent->map));
        G_FreeEdict(ent);
        return;
    }
    // The secret exit of that unit.
    if (Q_stricmp(level.mapname, "fact1") == 0 && Q_stricmp(ent->map, "fact3") == 0)
        ent->map = ED_NewString("fact3$secret1");

    ent->use = use_target_changelevel;
    ent->svflags = SVF_NOCLIENT;
}

// Removed as it spawns, so nothing remains for other entities to fire.
void SP_target_secret(Edict* ent) { G_FreeEdict(ent); }

void SP_target_goal(Edict* ent) { G_FreeEdict(ent); }

void SP_target_splash(Edict* self) {
    self->use = use_target_splash;
    G_SetMovedir(self->angles, self->movedir);
    if (!self->count) self->count = 32;
    self->svflags = SVF_NOCLIENT;
}

void SP_target_spawner(Edict* self) {
    self->use = use_target_spawner;
    self->svflags = SVF_NOCLIENT;
    // Scaled once here, so movedir holds a velocity from now on. With no speed the spawned entity
    // gets none.
    if (self->speed) {
        vec3 angles = self->angles;  // the spawned entity keeps the spawner's angles
        G_SetMovedir(angles, self->movedir);
        self->movedir = self->movedir * self->speed;
    }
}

void SP_target_blaster(Edict* self) {
    self->use = use_target_blaster;
    G_SetMovedir(self->angles, self->movedir);
    self->noise_index = gi.soundindex("weapons/laser2.wav");
    // Zero counts as unset for damage and speed alike.
    if (!self->dmg) self->dmg = 15;
    if (!self->speed) self->speed = 1000;
    self->svflags = SVF_NOCLIENT;
}

void SP_target_crosslevel_trigger(Edict* self) {
    self->svflags = SVF_NOCLIENT;
    self->use = trigger_crosslevel_trigger_use;
}

void SP_target_crosslevel_target(Edict* self) {
    // The wait lets the rest of the map spawn first, so that the targets exist when they are
    // fired.
    if (!self->delay) self->delay = 1;
    self->svflags = SVF_NOCLIENT;
    self->think = target_crosslevel_target_think;
    self->nextthink = level.time + self->delay;
}

void SP_target_laser(Edict* self) {
    // Started a second later, when the entity it aims at has spawned.
    self->think = target_laser_start;
    self->nextthink = level.time + 1;
}

void SP_target_lightramp(Edict* self) {
    const char* ramp = self->message;
    // The ramp must be two different lowercase letters, such as "az"; the null test comes first
    // because the other tests read the text.
    if (!ramp || std::strlen(ramp) != 2 || ramp[0] < 'a' || ramp[0] > 'z' || ramp[1] < 'a' || ramp[1] > 'z' ||
        ramp[0] == ramp[1]) {
        gi.debug_printf("target_lightramp has bad ramp (%s) at %s\n", printable(ramp), vtos(self->origin));
        G_FreeEdict(self);
        return;
    }
    if (deathmatch_on()) {
        G_FreeEdict(self);
        return;
    }
    if (!self->target) {
        gi.debug_printf("%s with no target at %s\n", self->classname, vtos(self->origin));
        G_FreeEdict(self);
        return;
    }
    // speed is the length of the ramp in seconds and the divisor of the step below, so 0 or less
    // cannot be used.
    if (self->speed <= 0) {
        gi.debug_printf("%s at %s: the ramp needs a speed above 0\n", self->classname, vtos(self->origin));
        G_FreeEdict(self);
        return;
    }
    self->svflags |= SVF_NOCLIENT;
    self->use = target_lightramp_use;
    self->think = target_lightramp_think;
    self->movedir.x = float(ramp[0] - 'a');
    self->movedir.y = float(ramp[1] - 'a');
    // The think multiplies this by ten times the elapsed seconds, so after speed seconds exactly y
    // - x has been added.
    self->movedir.z = (self->movedir.y - self->movedir.x) * 0.1f / self->speed;
}

void SP_target_earthquake(Edict* self) {
    // Only logged: the entity stays, though nothing can fire it by name.
    if (!self->targetname) gi.debug_printf("untargeted %s at %s\n", self->classname, vtos(self->origin));
    if (!self->count) self->count = 5;
    if (!self->speed) self->speed = 200;
    self->svflags |= SVF_NOCLIENT;
    self->think = target_earthquake_think;
    self->use = target_earthquake_use;
    self->noise_index = gi.soundindex("world/quake.wav");
}
