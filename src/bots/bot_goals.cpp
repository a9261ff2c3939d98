// Bot goals: the four lists of the level's item entities, the long-range goal
// chosen from them by route length, short detours to items beside the way,
// and whether a bot can use an item at all.
#include <initializer_list>
#include <iterator>

#include "bots/bots.h"
#include "core/core.h"
#include "items/items.h"
#include "shared/shared.h"
#include "weapons/weapons.h"
#include "world/world.h"

// Item entities hang on singly linked chains through item_list_next, one chain per head below, and
// an entity's class name and pickup function decide its chain. The Bot_FindBest... searches walk a
// chain through best_of, which runs Bot_FindPath for a candidate and then reads first_pathnode as
// its cost. Bot_FindBestItem chooses the order of those searches from the bot's health and weapon,
// then has the route to the winner computed again. Detours do not use the chains: they scan the
// entities around the bot and are rechecked with Bot_ValidCloseItem.
Edict* weapon_list;
Edict* health_list;
Edict* ammo_list;
Edict* powerup_list;

namespace {

constexpr float detour_radius = 90;
constexpr float nearby_radius = 500;
constexpr int no_score = 999;  // a route scoring this or more is never a goal
constexpr int low_health = 40;
constexpr int health_missing_for_health = 20;

// Ignores case; a null classname matches nothing, so callers need not test for it.
bool is_class(const char* classname, const char* wanted) { return classname && Q_stricmp(classname, wanted) == 0; }

bool is_one_of(const char* text, std::initializer_list<const char*> names) {
    for (const char* name : names)
        if (is_class(text, name)) return true;
    return false;
}

// A walk along a list never takes more steps than there are entities, so a
// damaged chain cannot hold a bot for ever.
int walk_limit() { return game.maxentities > 0 ? game.maxentities : 1024; }

const char* const tech_names[] = {"Power Amplifier", "Time Accel", "Autodoc", "Disruptor Shield"};

bool is_tech(const ItemDef* item) {
    if (!item) return false;
    for (const char* name : tech_names)
        if (is_class(item->pickup_name, name)) return true;
    return false;
}

// True when the inventory holds any one of the four techs. The bot must have a client; a name the
// catalogue does not know is skipped.
bool carries_tech(Edict* bot) {
    for (const char* name : tech_names) {
        const ItemDef* tech = FindItem(name);
        if (tech && bot->client->pers.inventory[item_index(tech)] > 0) return true;
    }
    return false;
}

// The list an item entity is filed on, or null when bots never go for it.
Edict** list_for(Edict* ent) {
    // Without a pickup function there is nothing to sort by, so such an entity is never filed.
    if (!ent || !ent->item || !ent->item->pickup) return nullptr;
    if (is_one_of(ent->classname,
                  {"item_armor_shard", "item_flag_team1", "item_flag_team2", "freed", "item_health_small"}))
        return nullptr;
    auto pickup = ent->item->pickup;
    // The three ammo_ classes are named here, ahead of the Pickup_Ammo test, so they compete with
    // the guns whatever their pickup function is.
    if (pickup == Pickup_Weapon || pickup == Pickup_NoAmmoWeapon ||
        is_one_of(ent->classname, {"ammo_vortex", "ammo_laserturret", "ammo_rocketturret"}))
        return &weapon_list;
    if (pickup == Pickup_Health) return &health_list;
    if (pickup == Pickup_Ammo) return &ammo_list;
    // Everything left over lands here, armor included. Bot_FindBestPowerup later ignores entries
    // that have no row in powerup_bonuses.
    return &powerup_list;
}

// What a bot holds that makes it want a better gun.
bool holds_weak_weapon(Edict* bot) {
    const ItemDef* weapon = bot->client->pers.weapon;
    if (!weapon) return true;  // empty hands are the weakest weapon of all
    return is_one_of(weapon->classname,
                     {"weapon_ak42", "ammo_grenades", "ammo_flashgrenades", "ammo_poisongrenades", "ammo_lasermines"});
}

// An entry a bot may go for now: not ignored, present and a catalogue item.
bool available(Edict* entry) {
    if (!entry->inuse || !entry->item) return false;
    if (level.time < entry->bot_ignore_until) return false;
    // An item that is not a touch trigger at the moment is passed over but stays on its list, so a
    // later search can still choose it.
    return entry->solid == SOLID_TRIGGER;
}

// The lowest-scoring entry of a list; score_of gives false to pass an entry over.
template <typename ScoreOf>
Edict* best_of(Edict* bot, Edict* list, ScoreOf score_of) {
    if (!bot || !bot->client) return nullptr;
    Edict* best = nullptr;
    int best_score = no_score;
    int steps = walk_limit();
    for (Edict* e = list; e && steps-- > 0; e = e->item_list_next) {
        int bonus = 0;
        if (!available(e) || !score_of(e, bonus)) continue;
        // The route search comes after the other filters, so only real candidates cost one. It
        // must also directly precede the read of first_pathnode, which holds the result of the
        // latest search.
        if (!Bot_FindPath(bot, e->origin, bot->origin)) continue;
        // Points shorten the route on paper: a length of 20 with a bonus of 6 scores 14 and beats
        // a plain item at 15.
        int score = first_pathnode - bonus;
        // The comparison is strict, so on a tie the entry nearer the head of the list wins.
        if (score < best_score) {
            best_score = score;
            best = e;
        }
    }
    return best;
}

// Points are subtracted from the route length, so a higher figure makes a bot travel further for
// the item.
struct Bonus {
    const char* classname;
    int points;
};
const Bonus weapon_bonuses[] = {
    {"ammo_rocketturret", 6},      {"ammo_laserturret", 6},       {"ammo_vortex", 6},
    {"weapon_bfg", 6},             {"weapon_buzzsaw", 4},         {"weapon_railgun", 4},
    {"weapon_rocketlauncher", 4},  {"weapon_proxyminelauncher", 4}, {"weapon_sword", 4},
    {"weapon_hyperblaster", 2},    {"weapon_supershotgun", 2},    {"weapon_grenadelauncher", 2},
    {"weapon_chainsaw", 0},        {"weapon_airfist", 0},
};
// A gun without a row is still eligible but looks two steps further away: a route of 10 scores 12,
// while a row with 0 points leaves it at 10.
constexpr int other_weapon_bonus = -2;

const Bonus powerup_bonuses[] = {
    {"item_quad", 6},          {"item_invulnerability", 6}, {"item_invisibility", 6},  {"item_tech1", 6},
    {"item_tech2", 6},         {"item_tech3", 6},           {"item_tech4", 6},         {"item_power_shield", 4},
    {"item_armor_body", 4},    {"item_armor_jacket", 4},    {"item_armor_combat", 4},  {"item_adrenaline", 2},
};

// Null means "no row", which callers must tell apart from a row worth 0 points.
const Bonus* bonus_row(const Bonus* rows, int count, const char* classname) {
    for (int i = 0; i < count; ++i)
        if (is_class(classname, rows[i].classname)) return &rows[i];
    return nullptr;
}

int count_of_item(Edict* bot, const ItemDef* item) { return bot->client->pers.inventory[item_index(item)]; }

// The nearest entity within `radius` a bot would pick up on the way.
Edict* nearest_usable(Edict* bot, float radius, bool skip_goal, bool sometimes_pass) {
    if (!bot || !bot->client) return nullptr;
    Edict* best = nullptr;
    float best_distance = radius + 1;
    Edict* e = nullptr;
    while ((e = findradius(e, bot->origin, radius)) != nullptr) {
        if (!e->item) continue;
        // A detour to the goal itself would be no detour.
        if (skip_goal && e == bot->client->bot_goal) continue;
        if (!visible(bot, e)) continue;
        if (!Bot_CanPickupItem(bot, e)) continue;
        if (gi.pointcontents(&e->origin) & (contents_lava | contents_slime)) continue;
        if (level.time < e->bot_ignore_until) continue;
        // About one candidate in ten is dropped at random, so repeated calls from the same place
        // can give different answers.
        if (sometimes_pass && random_unit() < 0.1f) continue;
        // Straight-line distance, not route length: these items are in sight and no path is
        // searched for them.
        float distance = VectorLength(e->origin - bot->origin);
        if (!best || distance < best_distance) {
            best = e;
            best_distance = distance;
        }
    }
    return best;
}

}  // namespace

// ---- the item lists ----

void AddItemToList(Edict* ent) {
    Edict** list = list_for(ent);
    if (!list) return;
    // Holding the address of the link, not the entry, lets an empty list and the tail of a long
    // one be handled by the same final store.
    Edict** link = list;
    int steps = walk_limit();
    while (*link && steps-- > 0) {
        // Filing an entity twice would cut off or loop the chain, so a second call changes
        // nothing.
        if (*link == ent) return;
        link = &(*link)->item_list_next;
    }
    if (*link) return;  // damaged chain: leave it as it is
    // The entity may still carry a successor from an earlier stay on a list; it becomes the tail,
    // so that must go.
    ent->item_list_next = nullptr;
    *link = ent;
}

// Call this while the entity still has the class name, item and pickup function it was filed
// under. The list is worked out afresh here, and a class name of "freed", for one, maps to no list
// and would leave the entity linked.
void RemoveFromList(Edict* ent) {
    Edict** list = list_for(ent);
    if (!list) return;
    int steps = walk_limit();
    for (Edict** link = list; *link && steps-- > 0; link = &(*link)->item_list_next) {
        if (*link == ent) {
            *link = ent->item_list_next;
            // The removed entity keeps its own item_list_next; AddItemToList clears it if the
            // entity is filed again.
            return;
        }
    }
}

// ---- usability ----

bool Bot_CanPickupAmmo(Edict* bot, Edict* item) {
    // True here means only that no ammo limit stands in the way, so missing arguments and items
    // that are not ammo pass as well.
    if (!bot || !bot->client || !item || !item->item) return true;
    const ItemDef* row = item->item;
    if (!(row->flags & IT_AMMO)) return true;
    int kind = row->kind;
    // Also keeps the index into max_ammo within bounds.
    if (kind < 1 || kind >= num_ammo_kinds) return true;
    return count_of_item(bot, row) < bot->client->pers.max_ammo[kind];
}

bool Bot_CanPickupArmor(Edict* bot, Edict* item) {
    if (!bot || !bot->client) return false;
    if (!item || !item->item) return false;
    const ItemDef* row = item->item;
    int worn_index = ArmorIndex(bot);
    // With no armor worn there is nothing to compare against, and shards are accepted whatever is
    // worn.
    if (!worn_index || row->kind == armor_shard) return true;
    const ArmorInfo* fresh = row->armor_record;
    const ArmorInfo* worn = GetItemByIndex(worn_index) ? GetItemByIndex(worn_index)->armor_record : nullptr;
    if (!fresh || !worn) return true;
    // Stronger armor is taken whatever its count; the sum below is only for equal or weaker armor.
    if (fresh->normal_protection > worn->normal_protection) return true;
    int current = bot->client->pers.inventory[worn_index];
    // Whole percents: the protection figures are exact in percent.
    int fresh_percent = int(fresh->normal_protection * 100 + 0.5f);
    int worn_percent = int(worn->normal_protection * 100 + 0.5f);
    if (worn_percent <= 0) return true;
    // Weaker armor is worth its count scaled by the ratio of protections. With 100 points worn at
    // 60 percent, a fresh 25 at 30 percent adds 25 * 30 / 60 = 12, giving 112. Multiplying first
    // matters: 30 / 60 alone would truncate to 0.
    int salvaged = current + fresh->base_count * fresh_percent / worn_percent;
    if (salvaged > worn->max_count) salvaged = worn->max_count;
    // At the maximum the cap brings the sum back to the current count, so the item is refused as
    // useless.
    return salvaged > current;
}

bool Bot_CanPickupItem(Edict* bot, Edict* item) {
    if (!bot || !bot->client || !item || !item->item) return false;
    const ItemDef* row = item->item;
    if (is_class(row->pickup_name, "Red Flag") || is_class(row->pickup_name, "Blue Flag")) return false;
    if (is_class(row->pickup_name, "Health") && bot->health >= bot->max_health) return false;
    // One tech at a time: carrying any of the four rules out the others too.
    if (is_tech(row) && carries_tech(bot)) return false;
    // Lets everything but ammo through, so the armor test below is still reached.
    if (!Bot_CanPickupAmmo(bot, item)) return false;
    if (is_one_of(row->classname, {"item_armor_body", "item_armor_jacket", "item_armor_combat"}))
        return Bot_CanPickupArmor(bot, item);
    return true;
}

// ---- best entries ----

Edict* Bot_FindBestWeapon(Edict* bot) {
    return best_of(bot, weapon_list, [bot](Edict* e, int& bonus) {
        const char* classname = e->item->classname;
        // These three are carried as counted ammo, so a bot already at its limit passes them over.
        if (is_one_of(classname, {"ammo_rocketturret", "ammo_laserturret", "ammo_vortex"})) {
            int kind = e->item->kind;
            if (kind >= 0 && kind < num_ammo_kinds &&
                count_of_item(bot, e->item) >= bot->client->pers.max_ammo[kind])
                return false;
        }
        const Bonus* row = bonus_row(weapon_bonuses, int(std::size(weapon_bonuses)), classname);
        bonus = row ? row->points : other_weapon_bonus;
        return true;
    });
}

Edict* Bot_FindBestHealth(Edict* bot) {
    // Route length alone decides. Whether the bot is hurt enough is left to the caller.
    return best_of(bot, health_list, [](Edict*, int& bonus) {
        bonus = 0;
        return true;
    });
}

Edict* Bot_FindBestPowerup(Edict* bot) {
    if (!bot || !bot->client) return nullptr;
    // A bot more than 20 points short gets no powerup goal: with a maximum of 100, health 79
    // returns null here and 80 goes on.
    if (bot->health < bot->max_health - health_missing_for_health) return nullptr;
    bool has_tech = carries_tech(bot);
    return best_of(bot, powerup_list, [has_tech](Edict* e, int& bonus) {
        const Bonus* row = bonus_row(powerup_bonuses, int(std::size(powerup_bonuses)), e->item->classname);
        if (!row) return false;
        if (has_tech && is_tech(e->item)) return false;
        bonus = row->points;
        return true;
    });
}

Edict* Bot_FindBestAmmo(Edict* bot) {
    return best_of(bot, ammo_list, [bot](Edict* e, int& bonus) {
        int kind = e->item->kind;
        // These four kinds are never worth a long trip, though nearest_usable can still offer them
        // as a nearby pickup.
        if (kind == ammo_bullets || kind == ammo_shells || kind == ammo_explosive_shells || kind == ammo_laser_mines)
            return false;
        bonus = 0;
        return Bot_CanPickupAmmo(bot, e);
    });
}

// ---- goals ----

Edict* Bot_FindBestItem(Edict* bot) {
    if (!bot || !bot->client) return nullptr;
    const char* name = bot->client->pers.netname;
    Edict* goal = nullptr;
    bool tried_health = false;

    // Low health outranks even a weak weapon; the other needs are looked at only if no health
    // entry can be reached.
    if (bot->health <= low_health) {
        nprintf(print_high, "%s needs some health!\n", name);
        goal = Bot_FindBestHealth(bot);
        tried_health = true;
    }
    if (!goal) {
        if (holds_weak_weapon(bot)) {
            nprintf(print_high, "%s needs a better weapon!\n", name);
            goal = Bot_FindBestWeapon(bot);
            // With no weapon to be had, a powerup is tried roughly seven times in ten; otherwise
            // the choice falls through to health or ammo.
            if (!goal && random_unit() > 0.3f) goal = Bot_FindBestPowerup(bot);
        } else if (random_unit() > 0.3f) {
            // This gives null for a hurt bot, which then looks for a weapon instead.
            goal = Bot_FindBestPowerup(bot);
            if (!goal) goal = Bot_FindBestWeapon(bot);
        } else {
            goal = Bot_FindBestWeapon(bot);
        }
    }
    // Moderate damage counts only once weapon and powerup have failed. tried_health prevents
    // repeating a health search that already found nothing.
    if (!goal && !tried_health && bot->health < bot->max_health - health_missing_for_health)
        goal = Bot_FindBestHealth(bot);
    if (!goal) goal = Bot_FindBestAmmo(bot);
    if (!goal) return nullptr;

    nprintf(print_high, "%s is going for %s!\n", name, goal->classname ? goal->classname : "");
    // Every search overwrote the route buffer: route to the winner afresh.
    Bot_CalcPath(bot, goal->origin, bot->origin);
    return goal;
}

Edict* Bot_FindCloseItem(Edict* bot) {
    Edict* item = nearest_usable(bot, detour_radius, true, false);
    if (item)
        nprintf(print_high, "%s is going for the %s close to his/her way.\n", bot->client->pers.netname,
                item->classname ? item->classname : "");
    return item;
}

// Unlike the detour search, this one may return the bot's current goal.
Edict* Bot_FindItem(Edict* bot) { return nearest_usable(bot, nearby_radius, false, true); }

// Rechecks a detour chosen earlier, since the item may since have been taken, gone out of sight or
// become useless to the bot.
bool Bot_ValidCloseItem(Edict* bot) {
    if (!bot || !bot->client) return false;
    Edict* item = bot->client->bot_close_item;
    if (!item || !item->inuse || !item->item) return false;
    if (item == bot->client->bot_goal) return false;
    if (item->solid != SOLID_TRIGGER) return false;
    if (!visible(bot, item)) return false;
    // A detour has no computed route, so being visible is not enough: the spot must be reachable
    // in a straight line.
    if (!Bot_CanReachSpotDirectly(bot, item->origin)) return false;
    return Bot_CanPickupItem(bot, item);
}
