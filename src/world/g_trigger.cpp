// Trigger volumes: brush entities that fire their targets when touched or
// used, and the push, hurt, gravity and jump volumes.
#include <cstdlib>
#include <cstring>

#include "core/core.h"
#include "items/items.h"
#include "shared/shared.h"
#include "world/world.h"

namespace {

// Each spawn function at the end sets up one map entity and installs the touch or use callbacks
// that do its work later. Volumes are first checked for an inline brush model and are linked last,
// once their solidity is settled. Touches and uses of the multiple, once and counter triggers meet
// in multi_trigger, which fires through G_UseTargets and then either waits or schedules the
// removal of the trigger. The nextthink field doubles as the "still waiting" mark. Firing can free
// the trigger itself, so inuse is tested before the entity is touched again.
constexpr int multi_monster = 1;      // also fired by walkers (server flag 4)
constexpr int multi_not_player = 2;   // never fired by players
constexpr int multi_triggered = 4;    // starts off until used

constexpr int counter_no_message = 1;

constexpr int push_once = 1;

constexpr int hurt_start_off = 1;
constexpr int hurt_toggle = 2;
constexpr int hurt_silent = 4;
constexpr int hurt_no_protection = 8;
constexpr int hurt_slow = 16;

// Sound index of "misc/windfly.wav", registered by the push triggers.
int windsound = 0;

bool is_bot(const Edict* ent) { return ent && ent->classname && std::strcmp(ent->classname, "bot") == 0; }

// A trigger needs its own brush from the map: an inline model "*N".
bool has_brush_model(Edict* ent) {
    // On false the entity has already been freed, so callers must return at once without using it.
    if (ent->model && ent->model[0] == '*') return true;
    gi.debug_printf("%s without a brush model at %s\n", ent->classname, vtos(ent->origin));
    G_FreeEdict(ent);
    return false;
}

// The common set-up of trigger volumes; false when the entity was refused.
bool InitTrigger(Edict* self) {
    if (!has_brush_model(self)) return false;
    // With zero angles movedir stays zero, which Touch_Multi reads as "no direction". G_SetMovedir
    // also clears the angles once it has used them.
    if (!VectorCompare(self->angles, vec3_origin)) G_SetMovedir(self->angles, self->movedir);
    self->solid = SOLID_TRIGGER;
    self->movetype = MOVETYPE_NONE;
    gi.setmodel(self, self->model);
    // InitTrigger does not link the entity; each caller does so after its own changes to solid and
    // touch.
    self->svflags = SVF_NOCLIENT;
    return true;
}

// A zero nextthink is what lets multi_trigger fire again.
void multi_wait(Edict* ent) { ent->nextthink = 0; }

// Fires the targets, then waits for the next firing or goes away for good.
void multi_trigger(Edict* ent) {
    if (ent->nextthink) return;  // still waiting
    G_UseTargets(ent, ent->activator);
    if (!ent->inuse) return;  // a kill target removed the trigger itself
    if (ent->wait > 0) {
        ent->think = multi_wait;
        ent->nextthink = level.time + ent->wait;
    } else {
        // Freed in the next frame: this touch may still be running in a
        // loop over the triggers the toucher overlaps.
        ent->touch = nullptr;
        // The nonzero nextthink also blocks any further firing until the trigger is freed.
        ent->nextthink = level.time + 0.1f;
        ent->think = G_FreeEdict;
    }
}

// A use skips the player, monster and facing tests that Touch_Multi makes.
void Use_Multi(Edict* ent, Edict*, Edict* activator) {
    ent->activator = activator;
    multi_trigger(ent);
}

void Touch_Multi(Edict* self, Edict* other, Plane*, Surface*) {
    if (other->client) {
        if (self->spawnflags & multi_not_player) return;
    } else if (other->svflags & SVF_MONSTER) {
        if (!(self->spawnflags & multi_monster)) return;
    } else {
        return;
    }
    // A directed trigger refuses those who face away from its direction. With movedir (1, 0, 0), a
    // toucher at yaw 60 gives about 0.5 and fires it; at yaw 120 the result is about -0.5 and the
    // touch is ignored.
    if (!VectorCompare(self->movedir, vec3_origin)) {
        vec3 forward;
        AngleVectors(other->angles, &forward, nullptr, nullptr);
        if (DotProduct(forward, self->movedir) < 0) return;
    }
    self->activator = other;
    multi_trigger(self);
}

// The first use only arms the volume; it fires nothing. Later uses go to Use_Multi and do fire.
void trigger_enable(Edict* self, Edict*, Edict*) {
    self->solid = SOLID_TRIGGER;
    self->use = Use_Multi;
    gi.linkentity(self);
}

void trigger_relay_use(Edict* self, Edict*, Edict* activator) { G_UseTargets(self, activator); }

// With a count of 2, the first use leaves 1 and says "1 more to go...", and the second reaches 0,
// reports completion and fires.
void trigger_counter_use(Edict* self, Edict*, Edict* activator) {
    // A spent counter stays at 0, so uses that arrive before it is freed do nothing.
    if (self->count == 0) return;
    self->count--;
    bool tell = !(self->spawnflags & counter_no_message) && activator;
    if (self->count) {
        if (tell) {
            // Bots get no text, but the sound is still played on them.
            if (activator->client && !is_bot(activator)) gi.center_printf(activator, "%i more to go...", self->count);
            gi.sound(activator, channel_any, gi.soundindex("misc/talk1.wav"), 1, falloff_normal, 0);
        }
        return;
    }
    if (tell) {
        if (activator->client && !is_bot(activator)) gi.center_printf(activator, "%s", "Sequence completed!");
        gi.sound(activator, channel_any, gi.soundindex("misc/talk1.wav"), 1, falloff_normal, 0);
    }
    self->activator = activator;
    multi_trigger(self);
}

// Takes the key (or the power cube) from a holder.
void take_key(Client* client, int index, int cube) {
    if (cube) {
        client->pers.power_cubes &= ~cube;
        // Cubes are tracked twice, as a bit for each cube and as an inventory count, and both have
        // to change together.
        if (client->pers.inventory[index] > 0) client->pers.inventory[index]--;
    } else {
        client->pers.inventory[index] = 0;
    }
}

void trigger_key_use(Edict* self, Edict*, Edict* activator) {
    if (!self->item || !activator || !activator->client) return;
    int index = item_index(self->item);
    Client* client = activator->client;
    if (client->pers.inventory[index] <= 0) {
        // The five-second pause belongs to the trigger, not to the player: a second player without
        // the key hears nothing during it.
        if (level.time < self->touch_debounce_time) return;
        self->touch_debounce_time = level.time + 5.0f;
        if (!is_bot(activator)) gi.center_printf(activator, "You need the %s", self->item->pickup_name);
        gi.sound(activator, channel_any, gi.soundindex("misc/keytry.wav"), 1, falloff_normal, 0);
        return;
    }
    gi.sound(activator, channel_any, gi.soundindex("misc/keyuse.wav"), 1, falloff_normal, 0);

    // In coop the key is taken from all players in the game, not just from the one who used it.
    if (coop && coop->value) {
        bool power_cube = std::strcmp(self->item->classname, "key_power_cube") == 0;
        int cube = 0;
        if (power_cube) {
            int cubes = client->pers.power_cubes;
            // Negation keeps only the lowest set bit in common: for cubes 6 (binary 110), 6 & -6
            // is 2.
            cube = cubes & -cubes;  // the lowest cube the activator holds
        }
        // Slot 0 is not a client; the clients are 1 to maxclients.
        for (int i = 1; i <= game.maxclients; i++) {
            Edict* player = g_edicts + i;
            if (!player->inuse || !player->client) continue;
            if (power_cube) {
                // Players who don't hold this very cube keep their cubes and their count.
                if (player->client->pers.power_cubes & cube) take_key(player->client, index, cube);
            } else {
                take_key(player->client, index, 0);
            }
        }
    } else {
        client->pers.inventory[index]--;
    }

    G_UseTargets(self, activator);
    // The lock works once. A kill target may have freed the trigger during the firing, and then
    // its slot must be left alone.
    if (self->inuse) self->use = nullptr;
}

void trigger_push_touch(Edict* self, Edict* other, Plane*, Surface*) {
    bool grenade = other->classname && std::strcmp(other->classname, "grenade") == 0;
    if (grenade || other->health > 0) {
        // The push replaces the old velocity instead of adding to it. At the default speed of
        // 1000, an upward movedir gives (0, 0, 10000).
        other->velocity = self->movedir * (self->speed * 10.0f);
        if (other->client) {
            // No landing impact from the push.
            other->client->oldvelocity = other->velocity;
            // The toucher is pushed on each touch, so the wind sound is held to one start per 1.5
            // seconds.
            if (other->fly_sound_debounce_time < level.time) {
                other->fly_sound_debounce_time = level.time + 1.5f;
                gi.sound(other, channel_any, windsound, 1, falloff_normal, 0);
            }
        }
    }
    if (self->spawnflags & push_once) G_FreeEdict(self);
}

void hurt_use(Edict* self, Edict*, Edict*) {
    // Solidity is the on/off switch, and relinking lets the area lookup see the change.
    self->solid = self->solid == SOLID_NOT ? SOLID_TRIGGER : SOLID_NOT;
    gi.linkentity(self);
    if (!(self->spawnflags & hurt_toggle)) self->use = nullptr;
}

void hurt_touch(Edict* self, Edict* other, Plane*, Surface*) {
    if (!other->takedamage) return;
    // The level clock is a float: level time + 0.1 can round past the next
    // frame's time, so the wait ends within the think tolerance.
    if (self->timestamp > level.time + 0.001f) return;
    // One timer serves the whole volume, so a hit on one entity also delays damage to the others.
    self->timestamp = level.time + ((self->spawnflags & hurt_slow) ? 1.0f : 0.1f);
    // The noise is limited to frames whose number divides by ten, while damage may come every 0.1
    // seconds.
    if (!(self->spawnflags & hurt_silent) && level.framenum % 10 == 0)
        gi.sound(other, channel_any, self->noise_index, 1, falloff_normal, 0);
    int dflags = (self->spawnflags & hurt_no_protection) ? DAMAGE_NO_PROTECTION : 0;
    T_Damage(other, self, self, vec3_origin, other->origin, vec3_origin, self->dmg, self->dmg, dflags,
             MOD_TRIGGER_HURT);
}

// The value stays on the entity after it leaves the volume, until something else sets it.
void trigger_gravity_touch(Edict* self, Edict* other, Plane*, Surface*) { other->gravity = self->gravity; }

void trigger_monsterjump_touch(Edict* self, Edict* other, Plane*, Surface*) {
    if (other->flags & (FL_FLY | FL_SWIM)) return;
    if (other->svflags & SVF_DEADMONSTER) return;
    if (!(other->svflags & SVF_MONSTER)) return;
    // The horizontal speed is renewed on every touch, even in the air. The lift is given only from
    // the ground, and clearing groundentity keeps the next touch from lifting again.
    other->velocity.x = self->movedir.x * self->speed;
    other->velocity.y = self->movedir.y * self->speed;
    if (!other->groundentity) return;
    other->groundentity = nullptr;
    other->velocity.z = self->movedir.z;
}

}  // namespace

void SP_trigger_multiple(Edict* ent) {
    if (!has_brush_model(ent)) return;
    // fire_targets_now plays this sound along with the trigger's message; an index of 0 falls back
    // to misc/talk1.wav.
    if (ent->sounds == 1)
        ent->noise_index = gi.soundindex("misc/secret.wav");
    else if (ent->sounds == 2)
        ent->noise_index = gi.soundindex("misc/talk.wav");
    else if (ent->sounds == 3)
        ent->noise_index = gi.soundindex("misc/trigger1.wav");

    // Only an unset wait gets the default, so the -1 from SP_trigger_once survives.
    if (!ent->wait) ent->wait = 0.2f;
    ent->touch = Touch_Multi;
    ent->movetype = MOVETYPE_NONE;
    ent->svflags |= SVF_NOCLIENT;

    if (ent->spawnflags & multi_triggered) {
        ent->solid = SOLID_NOT;
        ent->use = trigger_enable;
    } else {
        ent->solid = SOLID_TRIGGER;
        ent->use = Use_Multi;
    }
    if (!VectorCompare(ent->angles, vec3_origin)) G_SetMovedir(ent->angles, ent->movedir);
    gi.setmodel(ent, ent->model);
    gi.linkentity(ent);
}

void SP_trigger_once(Edict* ent) {
    if (!has_brush_model(ent)) return;
    // Maps that set the monster bit here meant "triggered".
    if (ent->spawnflags & multi_monster) {
        gi.setmodel(ent, ent->model);  // the brush bounds, for the note
        // The bit is moved, not copied: flags 1 become 4. Walkers therefore can't fire a
        // trigger_once by touch.
        ent->spawnflags &= ~multi_monster;
        ent->spawnflags |= multi_triggered;
        vec3 centre = ent->mins + (ent->maxs - ent->mins) * 0.5f;
        gi.debug_printf("fixed TRIGGERED flag on %s at %s\n", ent->classname, vtos(centre));
    }
    // A negative wait leads multi_trigger to its removal branch; 0 would be turned into 0.2 and
    // make the trigger repeat.
    ent->wait = -1;
    SP_trigger_multiple(ent);
}

// A relay has no volume and answers only to use; any delay is handled by G_UseTargets.
void SP_trigger_relay(Edict* self) { self->use = trigger_relay_use; }

void SP_trigger_always(Edict* ent) {
    // A nonzero delay makes G_UseTargets hand the firing to a separate entity. Targets are looked
    // up when that one thinks, so entities spawned in the meantime are found.
    if (ent->delay < 0.2f) ent->delay = 0.2f;
    G_UseTargets(ent, ent);
}

void SP_trigger_counter(Edict* self) {
    // As with trigger_once, the counter is removed after it has fired.
    self->wait = -1;
    if (!self->count) self->count = 2;
    self->use = trigger_counter_use;
}

// Each refusal below leaves the entity in place but without a use callback, so it stays inert.
void SP_trigger_key(Edict* self) {
    if (!st.item) {
        gi.debug_printf("no key item for trigger_key at %s\n", vtos(self->origin));
        return;
    }
    self->item = FindItemByClassname(st.item);
    if (!self->item) {
        gi.debug_printf("item %s not found for trigger_key at %s\n", printable(st.item), vtos(self->origin));
        return;
    }
    if (!self->target) {
        gi.debug_printf("%s at %s has no target\n", self->classname, vtos(self->origin));
        self->item = nullptr;
        return;
    }
    // Looking up the indexes here registers both sounds before the first use.
    gi.soundindex("misc/keytry.wav");
    gi.soundindex("misc/keyuse.wav");
    self->use = trigger_key_use;
}

void SP_trigger_push(Edict* self) {
    if (!InitTrigger(self)) return;
    windsound = gi.soundindex("misc/windfly.wav");
    self->touch = trigger_push_touch;
    if (!self->speed) self->speed = 1000;
    gi.linkentity(self);
}

void SP_trigger_hurt(Edict* self) {
    if (!InitTrigger(self)) return;
    self->noise_index = gi.soundindex("world/electro.wav");
    self->touch = hurt_touch;
    if (!self->dmg) self->dmg = 5;
    // This overrides the SOLID_TRIGGER from InitTrigger, so it has to come after that call and
    // before linking.
    self->solid = (self->spawnflags & hurt_start_off) ? SOLID_NOT : SOLID_TRIGGER;
    if (self->spawnflags & hurt_toggle) self->use = hurt_use;
    gi.linkentity(self);
}

void SP_trigger_gravity(Edict* self) {
    // The key is text: a missing one is null and refused, while "0" is accepted as zero gravity.
    if (!st.gravity) {
        gi.debug_printf("trigger_gravity without gravity set at %s\n", vtos(self->origin));
        G_FreeEdict(self);
        return;
    }
    if (!InitTrigger(self)) return;
    self->gravity = float(std::atoi(st.gravity));
    self->touch = trigger_gravity_touch;
    gi.linkentity(self);
}

void SP_trigger_monsterjump(Edict* self) {
    if (!self->speed) self->speed = 200;
    if (!st.height) st.height = 200;
    // Yaw 0 would look like "no direction" to InitTrigger; 360 points the same way and passes its
    // test.
    if (self->angles.y == 0) self->angles.y = 360;
    if (!InitTrigger(self)) return;
    self->touch = trigger_monsterjump_touch;
    // This must follow InitTrigger, because G_SetMovedir overwrites the whole movedir. The z part
    // then holds the upward speed, 200 by default, and is not scaled by speed.
    self->movedir.z = float(st.height);
    gi.linkentity(self);
}
