// Item entities meeting players: touching and picking up, using from the
// inventory and dropping back into the world.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "bots/bots.h"
#include "core/core.h"
#include "gadgets/gadgets.h"
#include "items/items.h"
#include "player/player.h"
#include "shared/shared.h"
#include "teams/teams.h"
#include "world/world.h"

// Touch_Item calls the item's own pickup function, which changes the player's inventory or health
// and reports whether it took anything. A pickup that wants its entity back later leaves
// FL_RESPAWN set; Touch_Item then clears the flag and keeps the entity, and otherwise frees it
// unless coop leaves it lying. Uses turn inventory counts into end frames on the client, and drops
// turn counts back into entities that can be touched again. The variable below hands the remaining
// frames of a dropped quad from Pickup_Powerup to Use_Quad, so it has to be set just before that
// use.
int quad_drop_timeout_hack;

namespace {

// Applies only to pickups of more than 25 points; smaller ones are not held to it.
constexpr int mega_health_cap = 250;
// Serves both as the fuel amount and as the number of frames added to jet_framenum.
constexpr int jetpack_full_fuel = 600;
// At the ten frames a second that Pickup_Powerup reckons with, this is 30 seconds.
constexpr int powerup_frames = 300;

// Either flag counts here, while respawn_unless_dropped looks at DROPPED_ITEM alone.
bool is_dropped(const Edict* ent) { return (ent->spawnflags & (DROPPED_ITEM | DROPPED_PLAYER_ITEM)) != 0; }
bool in_deathmatch() { return setting_value(deathmatch) != 0; }
bool in_coop() { return setting_value(coop) != 0; }

// Returns a reference into the inventory, so writing to the result changes what the player
// carries. The entity must have a client.
int& count_of(Edict* player, const ItemDef* item) { return player->client->pers.inventory[item_index(item)]; }

// SetRespawn raises FL_RESPAWN, which is what makes Touch_Item keep the entity. Outside deathmatch
// nothing is scheduled here and the taken item is freed.
void respawn_unless_dropped(Edict* ent, float delay) {
    if (!(ent->spawnflags & DROPPED_ITEM) && in_deathmatch()) SetRespawn(ent, delay);
}

// The entity leaves the item list first, so the list is not left pointing at a slot that can be
// reused.
void free_item(Edict* ent) {
    RemoveFromList(ent);
    G_FreeEdict(ent);
}

// Whole percent of a protection share: the armor figures are exact in percent
// and would round one point off in floating point.
int percent(float share) { return int(std::lround(share * 100.0f)); }

// A bot takes a better weapon for the distance to its enemy after collecting ammunition.
void bot_rechoose_weapon(Edict* bot) {
    // Bots are told apart by their classname alone; human players keep the weapon they hold.
    if (!bot->classname || std::strcmp(bot->classname, "bot") != 0) return;
    const ItemDef* weapon = bot->client->pers.weapon;
    // A bot holding one of these keeps it. The null test stops a bot without a weapon from
    // matching an it_ pointer that is itself null.
    if (weapon && (weapon == it_lturret || weapon == it_rturret || weapon == it_proxyminelauncher)) return;
    // With no enemy there is no distance to judge by, so the long-range choice is taken.
    if (!bot->enemy) {
        Bot_BestFarWeapon(bot);
        return;
    }
    // Exactly 80 and exactly 200 units both fall in the middle band.
    float distance = VectorLength(bot->enemy->origin - bot->origin);
    if (distance > 200)
        Bot_BestFarWeapon(bot);
    else if (distance < 80)
        Bot_BestCloseWeapon(bot);
    else
        Bot_BestMidWeapon(bot);
}

// Adds up to a limit without lowering a count already past it.
void add_capped(int& count, int amount, int limit) {
    // A count past the limit stays as it is, and a zero or negative amount changes nothing.
    if (count >= limit || amount <= 0) return;
    // The sum is made in 64 bits because a map can supply a huge amount. With 190 held, 50 added
    // and a limit of 200, the result is 200.
    count = int(std::min<int64_t>(int64_t(count) + amount, limit));
}

// One carry limit: an index into max_ammo and the lowest value it should have afterwards.
struct AmmoLimit {
    int kind;
    int at_least;
};

// Raises the carry limits and gives one pickup of each named ammunition.
void fill_ammo_bag(Edict* other, std::initializer_list<AmmoLimit> limits, std::initializer_list<const char*> gifts) {
    Client* client = other->client;
    // Limits only go up: a bandolier asking for 250 bullets after a pack gave 300 leaves 300. This
    // runs before the gifts so that they are capped by the new limits.
    for (const AmmoLimit& limit : limits)
        client->pers.max_ammo[limit.kind] = std::max(client->pers.max_ammo[limit.kind], limit.at_least);
    for (const char* name : gifts) {
        const ItemDef* ammo = FindItem(name);
        // A name that is unknown, or whose row is not ammunition, is skipped. The range test
        // protects the max_ammo index on the next line.
        if (!ammo || !(ammo->flags & IT_AMMO) || ammo->kind < 0 || ammo->kind >= num_ammo_kinds) continue;
        add_capped(count_of(other, ammo), ammo->quantity, client->pers.max_ammo[ammo->kind]);
    }
}

// Matches exact amounts, so an odd count set on an entity gets the same sound as the mega health's
// 100.
const char* health_pickup_sound(int amount) {
    switch (amount) {
        case 2: return "items/s_health.wav";
        case 10: return "items/n_health.wav";
        case 25: return "items/l_health.wav";
        default: return "items/m_health.wav";
    }
}

// Timed power-ups: the count drops by one and the end frame moves on.
void use_timed_powerup(Edict* ent, const ItemDef* item, float Client::*end_frame, int frames, const char* sound) {
    int& count = count_of(ent, item);
    if (count <= 0) return;
    // The count is lowered before ValidateSelectedItem runs, so the selection is checked against
    // what is really left.
    --count;
    ValidateSelectedItem(ent);
    float& end = ent->client->*end_frame;
    // Uses stack while one is running. At frame 1000 with an end of 1100, 300 more frames give
    // 1400; with an end already past, they give 1300.
    if (end > level.framenum)
        end += frames;
    else
        end = float(level.framenum + frames);
    // A null sound means the power-up starts silently.
    if (sound) gi.sound(ent, channel_item, gi.soundindex(sound), 1, falloff_normal, 0);
}

}  // namespace

// ---- touching ----

void Touch_Item(Edict* ent, Edict* other, Plane*, Surface*) {
    // The dead pick up nothing, and the code below relies on the client being there.
    if (!other || !other->client || other->health < 1) return;
    // Spectators, cameras and hidden players take nothing.
    if (other->movetype == MOVETYPE_NOCLIP || (other->svflags & SVF_NOCLIENT) || other->client->is_camera) return;
    const ItemDef* item = ent->item;
    if (!item || !item->pickup) return;

    // The amount decides the health sound; read it before the pickup changes the entity.
    const char* sound = item->pickup == Pickup_Health ? health_pickup_sound(ent->count) : item->pickup_sound;
    // A pickup can free the entity (a returned flag) and its slot can be taken
    // again at once: only the very entity touched is marked afterwards.
    uint32_t serial = ent->spawn_serial;
    // The pickup may also hide the entity and schedule its return, which is read from FL_RESPAWN
    // further down.
    bool taken = item->pickup(ent, other);
    if (taken) {
        Client* client = other->client;
        int index = item_index(item);
        client->bonus_alpha = 0.25f;
        client->stats[stat_pickup_icon] = int16_t(item->icon ? gi.imageindex(item->icon) : 0);
        // The string slot is the item's index offset by the start of the item names.
        client->stats[stat_pickup_string] = int16_t(slot_item_names + index);
        client->pickup_msg_time = level.time + 3.0f;
        // Only items that can be used become the selected one; armor or ammunition without a use
        // leaves the selection alone.
        if (item->use) {
            client->pers.selected_item = index;
            client->stats[stat_selected_item] = int16_t(index);
        }
        if (sound) gi.sound(other, channel_item, gi.soundindex(sound), 1, falloff_normal, 0);
    }

    if (!same_entity(ent, serial)) return;
    // Targets fire on the first touch even if the player could not take the item, and the flag
    // stops later touches from firing them again.
    if (!(ent->spawnflags & ITEM_TARGETS_USED)) {
        G_UseTargets(ent, other);
        ent->spawnflags |= ITEM_TARGETS_USED;
    }
    // The targets just fired may have freed this entity, so its identity is checked a second time.
    if (!taken || !same_entity(ent, serial)) return;

    // In coop such an item stays for the other players, but a dropped one is a single copy and
    // goes.
    if (in_coop() && (item->flags & IT_STAY_COOP) && !is_dropped(ent)) return;
    // The flag has done its work once read here; SetRespawn raises it again at the next pickup.
    if (ent->flags & FL_RESPAWN)
        ent->flags &= ~FL_RESPAWN;
    else
        free_item(ent);
}

// In force for the first second after a drop, so the thrower does not catch the item again at
// once; others may take it.
void drop_temp_touch(Edict* ent, Edict* other, Plane* plane, Surface* surf) {
    if (other == ent->owner) return;
    Touch_Item(ent, other, plane, surf);
}

// From now on the thrower may take it too. In deathmatch it vanishes after 29 more seconds, 30
// from the drop; elsewhere no removal is scheduled.
void drop_make_touchable(Edict* ent) {
    ent->touch = Touch_Item;
    if (in_deathmatch()) {
        ent->nextthink = level.time + 29;
        ent->think = free_item;
    }
}

// ---- pickups ----

bool Add_Ammo(Edict* ent, const ItemDef* item, int count) {
    // False tells the caller that nothing was taken, which leaves the item in the world.
    if (!ent || !ent->client || !item) return false;
    if (!(item->flags & IT_AMMO) || item->kind < 0 || item->kind >= num_ammo_kinds) return false;
    int limit = ent->client->pers.max_ammo[item->kind];
    int& held = count_of(ent, item);
    // A full player is refused, but a partial fill counts as taken: with 190 of 200 held, a box of
    // 50 gives 10 and the rest is lost.
    if (held >= limit) return false;
    add_capped(held, count, limit);
    return true;
}

// A shard adds to whatever is worn, a first armor is taken whole, and a second one is converted at
// the ratio of the two protection values.
bool Pickup_Armor(Edict* ent, Edict* other) {
    const ItemDef* item = ent->item;
    int* inventory = other->client->pers.inventory;
    int old_index = ArmorIndex(other);

    // Shards add 2 points with no upper limit. A player without armor gets them as jacket armor.
    if (item->kind == armor_shard) {
        if (old_index)
            inventory[old_index] += 2;
        else
            inventory[jacket_armor_index] = 2;
    } else {
        const ArmorInfo* info = item->armor_record;
        if (!info) return false;
        int new_index = item_index(item);
        // Index 0 stands for no armor worn.
        const ItemDef* old_row = old_index ? GetItemByIndex(old_index) : nullptr;
        const ArmorInfo* old_info = old_row ? old_row->armor_record : nullptr;
        if (!old_info) {
            inventory[new_index] = info->base_count;
        } else {
            int old_pct = percent(old_info->normal_protection);
            int new_pct = percent(info->normal_protection);
            int old_count = inventory[old_index];
            // Strictly better armor replaces the old. For example, 50 points at 30 percent are
            // worth 50 * 30 / 60 = 25 points at 60 percent, added to the new base count up to its
            // maximum.
            if (old_pct < new_pct) {
                // The better armor salvages what the old one was worth.
                int salvage = int(int64_t(old_count) * old_pct / new_pct);
                // Zeroed so that only the new armor remains in the inventory.
                inventory[old_index] = 0;
                inventory[new_index] = std::min(info->base_count + salvage, info->max_count);
            } else {
                // Equal or weaker armor is converted into points of the worn one: a base of 100 at
                // 30 percent adds 50 to armor of 60 percent. The test avoids dividing by zero.
                int gained = old_pct > 0 ? int(int64_t(info->base_count) * new_pct / old_pct) : 0;
                int new_count = std::min(old_count + gained, old_info->max_count);
                // Shards can lift the old count past its maximum, and the cap would then lower it;
                // refusing keeps the points and leaves the item.
                if (new_count <= old_count) return false;
                inventory[old_index] = new_count;
            }
        }
    }
    respawn_unless_dropped(ent, 20);
    return true;
}

bool Pickup_PowerArmor(Edict* ent, Edict* other) {
    int& count = count_of(other, ent->item);
    // Saved now because count is a reference and changes on the next line.
    int before = count;
    ++count;
    if (in_deathmatch()) {
        respawn_unless_dropped(ent, float(ent->item->quantity));
        // Only the first one is switched on. Use_PowerArmor is a toggle, so using it again for a
        // second pickup could switch the armor off.
        if (before == 0 && ent->item->use) ent->item->use(other, ent->item);
    }
    return true;
}

bool Pickup_Ammo(Edict* ent, Edict* other) {
    const ItemDef* item = ent->item;
    bool weapon = (item->flags & IT_WEAPON) != 0;
    int count;
    // Add_Ammo still cuts this down to the carry limit.
    if (weapon && (dmflags_value() & DF_INFINITE_AMMO))
        count = 1000;
    else if (ent->count > 0)  // a map's count of 0 or less means one ordinary pickup
        count = ent->count;
    else
        count = item->quantity;

    // Read before the ammunition is added; afterwards a first pickup could no longer be
    // recognised.
    int before = count_of(other, item);
    if (!Add_Ammo(other, item, count)) return false;

    Client* client = other->client;
    // A weapon that is its own ammunition is drawn on the first pickup only. In deathmatch that
    // happens just for a player still holding it_ak42.
    if (weapon && before == 0 && client->pers.weapon != item) {
        if (!in_deathmatch() || client->pers.weapon == it_ak42) client->newweapon = item;
    }
    bot_rechoose_weapon(other);

    if (!is_dropped(ent) && in_deathmatch()) SetRespawn(ent, 30);
    return true;
}

bool Pickup_Powerup(Edict* ent, Edict* other) {
    const ItemDef* item = ent->item;
    Client* client = other->client;
    // A reference, so the branches below write straight into the inventory.
    int& count = count_of(other, item);

    int level_of_skill = clamped_int(double(setting_value(skill)));
    // Skill 1 allows two of a kind. Skill 2 and above, and coop items that stay, allow one.
    if (level_of_skill == 1 && count >= 2) return false;
    if ((level_of_skill >= 2 || (in_coop() && (item->flags & IT_STAY_COOP))) && count > 0) return false;

    // One grapple is enough. This branch and the jetpack's return before any respawn is scheduled.
    if (item == it_grapple) {
        if (count > 0) return false;
        count = 1;
        return true;
    }
    if (item == it_jetpack) {
        // Where the skill test lets an owner through, a jetpack is still taken if fuel has been
        // burnt, and it refills the tank.
        if (count > 0 && client->jet_fuel == jetpack_full_fuel) return false;
        count = 1;
        client->jet_fuel = jetpack_full_fuel;
        // Asked before jet_framenum is overwritten below. A jetpack in flight gets a new end
        // frame, and one that is off stays at 0 unless the autostart flag is set.
        bool running = Jet_Active(other);
        client->jet_framenum =
            running || (dmflags_value() & DF_JETPACK_AUTOSTART) ? float(level.framenum + jetpack_full_fuel) : 0.0f;
        return true;
    }

    ++count;
    if (in_deathmatch()) respawn_unless_dropped(ent, float(item->quantity));
    // Such a quad is used at once with its remaining time: 12.5 seconds before its next think
    // become 125 frames.
    bool dropped_quad = item->use == Use_Quad && (ent->spawnflags & DROPPED_PLAYER_ITEM);
    if (((dmflags_value() & DF_INSTANT_ITEMS) || dropped_quad) && item->use) {
        // The quad carries the frames it had left; rounding keeps a whole
        // number of seconds from losing a frame.
        if (dropped_quad) quad_drop_timeout_hack = int(std::lround((ent->nextthink - level.time) * 10));
        // The use spends the count added above, so a quad used here does not also stay in the
        // inventory.
        item->use(other, item);
    }
    return true;
}

// Heals up to the maximum and leaves higher health alone. It is taken even when there is nothing
// to heal.
bool Pickup_Adrenaline(Edict* ent, Edict* other) {
    if (other->health < other->max_health) other->health = other->max_health;
    respawn_unless_dropped(ent, float(ent->item->quantity));
    return true;
}

// Raises the maximum by 2 but leaves current health as it is.
bool Pickup_AncientHead(Edict* ent, Edict* other) {
    other->max_health += 2;
    respawn_unless_dropped(ent, float(ent->item->quantity));
    return true;
}

// Taken even by a player who gains nothing, since the result of filling the bag is not checked.
bool Pickup_Bandolier(Edict* ent, Edict* other) {
    fill_ammo_bag(other,
                  {{ammo_bullets, 250}, {ammo_shells, 150}, {ammo_cells, 250}, {ammo_slugs, 75},
                   {ammo_explosive_shells, 150}, {ammo_arrows, 100}, {ammo_poison_arrows, 100},
                   {ammo_explosive_arrows, 100}},
                  {"Shells", "Cells", "Explosive Shells", "Slugs", "Arrows"});
    bot_rechoose_weapon(other);
    respawn_unless_dropped(ent, float(ent->item->quantity));
    return true;
}

// Works like the bandolier with higher limits and more kinds of ammunition.
bool Pickup_Pack(Edict* ent, Edict* other) {
    fill_ammo_bag(other,
                  {{ammo_bullets, 300}, {ammo_shells, 200}, {ammo_rockets, 100}, {ammo_grenades, 100},
                   {ammo_cells, 300}, {ammo_slugs, 100}, {ammo_explosive_shells, 200}, {ammo_arrows, 150},
                   {ammo_poison_arrows, 150}, {ammo_explosive_arrows, 150}, {ammo_flash_grenades, 100},
                   {ammo_laser_mines, 100}, {ammo_poison_grenades, 100}, {ammo_proximity_mines, 100},
                   {ammo_homing_missiles, 100}, {ammo_buzzes, 100}},
                  {"Shells", "Cells", "Grenades", "Rockets", "Slugs", "Explosive Shells", "Arrows", "Flash Grenades",
                   "Laser Mines", "Poison Grenades", "Proximity Mines", "Homing Missiles", "Buzzes"});
    bot_rechoose_weapon(other);
    respawn_unless_dropped(ent, float(ent->item->quantity));
    return true;
}

bool Pickup_Key(Edict* ent, Edict* other) {
    int& count = count_of(other, ent->item);
    if (in_coop()) {
        // Bits 8 to 15 of the spawn flags tell the cubes apart: 0x0200 becomes bit 2. A player who
        // already has that bit is refused, so one cube cannot be counted twice.
        if (ent->classname && std::strcmp(ent->classname, "key_power_cube") == 0) {
            int bit = (ent->spawnflags & 0xff00) >> 8;
            if (other->client->pers.power_cubes & bit) return false;
            ++count;
            other->client->pers.power_cubes |= bit;
        } else {
            // Any other key is held once per player in coop.
            if (count) return false;
            count = 1;
        }
        return true;
    }
    ++count;
    return true;
}

// Style bit 1 lets health pass the maximum, and bit 2 starts the slow wearing down.
bool Pickup_Health(Edict* ent, Edict* other) {
    bool ignores_max = (ent->style & 1) != 0;
    if (!ignores_max && other->health >= other->max_health) return false;

    int amount = ent->count;
    // A player already at the cap leaves the big ones for others.
    if (other->health >= mega_health_cap && amount > 25) return false;
    // At 200 health, a pickup of 100 ends at 250. The sum is made in 64 bits so that a large count
    // cannot overflow.
    if (amount > 25 && int64_t(other->health) + amount > mega_health_cap)
        other->health = mega_health_cap;
    else
        other->health = int(std::clamp<int64_t>(int64_t(other->health) + amount, INT32_MIN, INT32_MAX));

    // An ordinary pack is trimmed back to the maximum: 95 plus 10 gives 100 when the maximum is
    // 100.
    if (!ignores_max && other->health > other->max_health) other->health = other->max_health;

    if (ent->style & 2) {
        // The mega health stays hidden while it wears the taker's health down.
        ent->svflags |= SVF_NOCLIENT;
        ent->solid = SOLID_NOT;
        ent->owner = other;
        // Set by hand, so Touch_Item keeps the entity in every game mode; it is needed to run the
        // think.
        ent->flags |= FL_RESPAWN;
        ent->think = MegaHealth_think;
        ent->nextthink = level.time + 1;
        gi.linkentity(ent);
    } else {
        respawn_unless_dropped(ent, 30);
    }
    return true;
}

// Takes one point a second until the owner is down to maximum health or no longer in use.
// Regeneration ends it at 150, where the health would otherwise go on falling.
void MegaHealth_think(Edict* self) {
    Edict* owner = self->owner;
    if (owner && owner->inuse && owner->health > owner->max_health &&
        !(CTFHasRegeneration(owner) && owner->health <= 150)) {
        --owner->health;
        self->nextthink = level.time + 1;
        return;
    }
    self->owner = nullptr;
    // A map's own mega health returns after 20 seconds, counted from the end of the wearing down
    // and not from the pickup.
    if (self->spawnflags & DROPPED_ITEM)
        free_item(self);
    else
        SetRespawn(self, 20);
}

// ---- uses ----

void Use_Quad(Edict* ent, const ItemDef* item) {
    int frames = powerup_frames;
    // Left by Pickup_Powerup for a dropped quad. It is cleared once read, or the next ordinary
    // quad would get the same shortened time.
    if (quad_drop_timeout_hack) {
        frames = quad_drop_timeout_hack;
        quad_drop_timeout_hack = 0;
    }
    use_timed_powerup(ent, item, &Client::quad_framenum, frames, "items/damage.wav");
}

// Passes no sound, as the envirosuit does.
void Use_Breather(Edict* ent, const ItemDef* item) {
    use_timed_powerup(ent, item, &Client::breather_framenum, powerup_frames, nullptr);
}

void Use_Envirosuit(Edict* ent, const ItemDef* item) {
    use_timed_powerup(ent, item, &Client::enviro_framenum, powerup_frames, nullptr);
}

void Use_Invulnerability(Edict* ent, const ItemDef* item) {
    use_timed_powerup(ent, item, &Client::invincible_framenum, powerup_frames, "items/protect.wav");
}

void Use_Silencer(Edict* ent, const ItemDef* item) {
    int& count = count_of(ent, item);
    if (count <= 0) return;
    --count;
    ValidateSelectedItem(ent);
    // Shots add up, so two silencers used in a row give 60.
    ent->client->silencer_shots += 30;
}

// A toggle: switching off always works, while switching on needs at least one cell. A refusal
// changes nothing.
void Use_PowerArmor(Edict* ent, const ItemDef*) {
    if (ent->flags & FL_POWER_ARMOR) {
        ent->flags &= ~FL_POWER_ARMOR;
        gi.sound(ent, channel_any, gi.soundindex("misc/power2.wav"), 1, falloff_normal, 0);
        return;
    }
    const ItemDef* cells = FindItem("cells");
    if (!cells || !ent->client->pers.inventory[item_index(cells)]) {
        cprintf2(ent, print_high, "No cells for power armor.\n");
        return;
    }
    ent->flags |= FL_POWER_ARMOR;
    gi.sound(ent, channel_any, gi.soundindex("misc/power1.wav"), 1, falloff_normal, 0);
}

// ---- drops ----

Edict* Drop_Item(Edict* ent, const ItemDef* item) {
    Edict* dropped = G_Spawn();
    dropped->classname = const_cast<char*>(item->classname);
    dropped->item = item;
    CTFNoteFlagEntity(dropped);
    // Marks the entity as a single copy that is freed after pickup instead of respawning.
    dropped->spawnflags = DROPPED_ITEM;
    dropped->effects = unsigned(item->world_model_flags);
    dropped->renderfx = render_glow;
    dropped->mins = {-15, -15, -15};
    dropped->maxs = {15, 15, 15};
    if (item->world_model) gi.setmodel(dropped, item->world_model);
    dropped->solid = SOLID_TRIGGER;
    dropped->movetype = MOVETYPE_TOSS;
    // Works together with the owner set on the next line, which is the player it turns away.
    dropped->touch = drop_temp_touch;
    dropped->owner = ent;

    vec3 forward, right;
    if (ent->client) {
        AngleVectors(ent->client->v_angle, &forward, &right, nullptr);
        vec3 start;
        G_ProjectSource(ent->origin, vec3{24, 0, -16}, forward, right, start);
        // The box is traced from the player to the drop point, so an item thrown against a wall
        // stops in front of it.
        TraceResult tr = gi.trace(&ent->origin, &dropped->mins, &dropped->maxs, &start, ent, mask_solid);
        dropped->origin = tr.endpos;
    } else {
        AngleVectors(ent->angles, &forward, &right, nullptr);
        dropped->origin = ent->origin;
    }
    dropped->velocity = forward * 100;
    // The upward speed is replaced, not added to, so looking up or down does not change how high
    // the item is thrown.
    dropped->velocity.z = 300;

    dropped->think = drop_make_touchable;
    // After one second the ordinary touch takes over.
    dropped->nextthink = level.time + 1;
    gi.linkentity(dropped);
    return dropped;
}

// Drops a single unit and does nothing when none is held.
void Drop_General(Edict* ent, const ItemDef* item) {
    int& count = count_of(ent, item);
    if (count <= 0) return;
    Drop_Item(ent, item);
    --count;
    ValidateSelectedItem(ent);
}

void Drop_Ammo(Edict* ent, const ItemDef* item) {
    int& count = count_of(ent, item);
    // An empty drop would carry a full pickup (a count of 0 means the row's quantity).
    if (count <= 0) return;
    Edict* dropped = Drop_Item(ent, item);
    // The drop carries no more than the player has: with a quantity of 50 and 20 held it carries
    // 20, and Pickup_Ammo later gives exactly that count.
    dropped->count = std::min(item->quantity, count);
    count -= dropped->count;
    ValidateSelectedItem(ent);
}

void Drop_PowerArmor(Edict* ent, const ItemDef* item) {
    // Dropping the last one while it is on switches it off first. The flag must be tested, since
    // the same call would switch an idle one on.
    if ((ent->flags & FL_POWER_ARMOR) && count_of(ent, item) == 1) Use_PowerArmor(ent, item);
    Drop_General(ent, item);
}
