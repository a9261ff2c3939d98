// Item entities in the world: spawning from the map (spawn flags, dmflags,
// bans and the load-time substitutions of the base classes), settling on the
// floor, and respawning with the periodic re-roll within a family.
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <initializer_list>

#include "bots/bots.h"
#include "core/core.h"
#include "items/items.h"
#include "shared/shared.h"
#include "teams/teams.h"
#include "world/world.h"

namespace {

// ---- random choices ----

// One roll: the raw value and the same value in [0, 1].
struct Roll {
    // Some tables compare this raw value directly: 16383.5 is half of 32767 and 24575.25 is three
    // quarters.
    int r;
    float u;
};
// Both members come from one draw, so a row may mix tests on r and u and still cut up a single
// range.
Roll roll() {
    int r = random_raw();
    return {r, float(r) / 32767.0f};
}

// A null name matches nothing, not even another null.
bool same_class(const char* a, const char* b) { return a && b && std::strcmp(a, b) == 0; }
bool in_list(const char* classname, std::initializer_list<const char*> list) {
    for (const char* name : list)
        if (same_class(classname, name)) return true;
    return false;
}

const char* const powerup_family[] = {"item_quad", "item_silencer", "item_adrenaline",
                                      "item_invisibility", "item_jet", "item_grapple"};

// The tests run upwards, so each names only the upper end of its band: 10 percent each for the
// first three, then 20, 25 and 25. A raw 20000 is past 16383.5 and below 24575.25, so it gives the
// jet.
const char* roll_powerup(Roll x) {
    if (x.u < 0.1f) return "item_quad";
    if (x.u < 0.2f) return "item_silencer";
    if (x.u < 0.3f) return "item_adrenaline";
    if (x.r < 16383.5f) return "item_invisibility";
    if (x.r < 24575.25f) return "item_jet";
    return "item_grapple";
}

// A row of a roll table: the classes that roll this way, and the roll.
struct RollRow {
    // The list only refers to its names; the array behind it lives as long as the static table row
    // it was written in.
    std::initializer_list<const char*> classes;
    // The names returned are string literals, so callers may keep the pointer.
    const char* (*choose)(Roll x);
};

// What the base classes of a map become when the level loads.
const RollRow load_substitutions[] = {
    {{"ammo_shells"}, [](Roll x) { return x.u < 0.3f ? "ammo_explosiveshells" : "ammo_shells"; }},
    {{"ammo_bullets"},
     [](Roll x) {
         // Bullets on a map always become one of the three arrow kinds: 40 percent plain, 30
         // explosive, and the 30 between them poison.
         if (x.u < 0.4f) return "ammo_arrows";
         if (x.u >= 0.7f) return "ammo_explosivearrows";
         return "ammo_poisonarrows";
     }},
    {{"ammo_grenades"},
     [](Roll x) {
         // Five equal bands, with each upper edge belonging to the lower band.
         if (x.u <= 0.2f) return "ammo_lasermines";
         if (x.u <= 0.4f) return "ammo_flashgrenades";
         if (x.u <= 0.6f) return "ammo_poisongrenades";
         if (x.u <= 0.8f) return "ammo_proxymines";
         return "ammo_grenades";
     }},
    {{"ammo_rockets"}, [](Roll x) { return x.u < 0.3f ? "ammo_homing" : "ammo_rockets"; }},
    {{"ammo_slugs"}, [](Roll x) { return x.r < 16383.5f ? "ammo_buzzes" : "ammo_slugs"; }},
    {{"weapon_shotgun"}, [](Roll x) { return x.r <= 16383.5f ? "weapon_sword" : "weapon_chainsaw"; }},
    {{"weapon_machinegun"}, [](Roll) { return "weapon_crossbow"; }},
    {{"weapon_chaingun"}, [](Roll) { return "weapon_airfist"; }},
    {{"weapon_grenadelauncher"},
     [](Roll x) { return x.u < 0.3f ? "weapon_proxyminelauncher" : "weapon_grenadelauncher"; }},
    {{"weapon_railgun"}, [](Roll x) { return x.r < 16383.5f ? "weapon_buzzsaw" : "weapon_railgun"; }},
    {{"weapon_bfg"}, [](Roll x) { return x.u <= 0.4f ? "ammo_vortex" : "weapon_bfg"; }},
    {{"item_quad", "item_silencer", "item_adrenaline", "item_invisibility", "item_jet", "item_grapple"},
     roll_powerup},
};

// The families an item re-rolls within whenever it respawns.
const RollRow respawn_families[] = {
    {{"ammo_shells", "ammo_explosiveshells"},
     [](Roll x) { return x.u < 0.3f ? "ammo_explosiveshells" : "ammo_shells"; }},
    {{"ammo_arrows", "ammo_poisonarrows", "ammo_explosivearrows"},
     [](Roll x) {
         // The same split as at load, now entered from any of the three arrow kinds.
         if (x.u < 0.4f) return "ammo_arrows";
         if (x.u >= 0.7f) return "ammo_explosivearrows";
         return "ammo_poisonarrows";
     }},
    {{"item_quad", "item_silencer", "item_adrenaline", "item_invisibility", "item_jet", "item_grapple"},
     roll_powerup},
    {{"ammo_grenades", "ammo_flashgrenades", "ammo_lasermines", "ammo_poisongrenades", "ammo_proxymines"},
     [](Roll x) {
         // Bots cannot handle laser mines.
         if (x.u <= 0.2f) return numbots > 0 ? "ammo_grenades" : "ammo_lasermines";
         // While bots play, the lowest fifth gives grenades as well as the highest, so grenades
         // come up about 40 percent of the time.
         if (x.u <= 0.4f) return "ammo_flashgrenades";
         if (x.u <= 0.6f) return "ammo_poisongrenades";
         if (x.u > 0.8f) return "ammo_grenades";
         return "ammo_proxymines";
     }},
    {{"ammo_rockets", "ammo_homing"}, [](Roll x) { return x.u < 0.3f ? "ammo_homing" : "ammo_rockets"; }},
    {{"weapon_sword", "weapon_chainsaw"},
     [](Roll x) { return x.r > 16383.5f ? "weapon_chainsaw" : "weapon_sword"; }},
    {{"ammo_slugs", "ammo_buzzes"}, [](Roll x) { return x.r >= 16383.5f ? "ammo_slugs" : "ammo_buzzes"; }},
    {{"weapon_grenadelauncher", "weapon_proxyminelauncher"},
     [](Roll x) { return x.u < 0.3f ? "weapon_proxyminelauncher" : "weapon_grenadelauncher"; }},
    {{"weapon_railgun", "weapon_buzzsaw"},
     [](Roll x) { return x.r >= 16383.5f ? "weapon_railgun" : "weapon_buzzsaw"; }},
    {{"weapon_bfg", "ammo_vortex", "ammo_laserturret", "ammo_rocketturret"},
     [](Roll x) {
         // Vortex gets 30 percent, the rocket turret 20, the big weapon 30 and the laser turret
         // the rest. A roll of 0.6 fails all three tests and gives the laser turret.
         if (x.u <= 0.3f) return "ammo_vortex";
         if (x.r <= 16383.5f) return "ammo_rocketturret";
         if (x.u > 0.7f) return "weapon_bfg";
         return "ammo_laserturret";
     }},
};

// Finds the first row that lists the class, in a table of any length. Null means the class does
// not roll and stays what it is.
template <size_t N>
const RollRow* roll_row_of(const RollRow (&table)[N], const char* classname) {
    for (const RollRow& row : table)
        if (in_list(classname, row.classes)) return &row;
    return nullptr;
}

// ---- bans ----

bool setting_bans(const char* setting) { return setting_value(FindSetting(setting)) > 0; }
// Stricter than the opposite of setting_bans: a negative value does not ban a class there, yet it
// rules the class out as a fallback here.
bool setting_allows(const char* setting) { return setting_value(FindSetting(setting)) == 0; }

// A fallback: the class taken when `setting` is exactly 0.
struct Fallback {
    const char* classname;
    // Looked up by name at each test, so no pointer to the setting is stored in the tables.
    const char* setting;
};
using Fallbacks = std::initializer_list<Fallback>;

// These pairs serve both as the banned class of a row and as candidates in other rows, which keeps
// each class tied to one setting name.
constexpr Fallback sword{"weapon_sword", "ban_sword"};
constexpr Fallback chainsaw{"weapon_chainsaw", "ban_chainsaw"};
constexpr Fallback grenadelauncher{"weapon_grenadelauncher", "ban_grenadelauncher"};
constexpr Fallback proxylauncher{"weapon_proxyminelauncher", "ban_proxylauncher"};
constexpr Fallback railgun{"weapon_railgun", "ban_railgun"};
constexpr Fallback buzzsaw{"weapon_buzzsaw", "ban_buzzsaw"};
constexpr Fallback bfg{"weapon_bfg", "ban_bfg"};
constexpr Fallback vortex{"ammo_vortex", "ban_vortex"};
// The setting name does not follow the class name here, nor for the laser mines below.
constexpr Fallback lturret{"ammo_laserturret", "ban_defenceturret"};
constexpr Fallback rturret{"ammo_rocketturret", "ban_rocketturret"};
constexpr Fallback grenades{"ammo_grenades", "ban_ammo_grenades"};
constexpr Fallback flashgrenades{"ammo_flashgrenades", "ban_ammo_flashgrenades"};
constexpr Fallback lasermines{"ammo_lasermines", "ban_ammo_lasergrenades"};
constexpr Fallback poisongrenades{"ammo_poisongrenades", "ban_ammo_poisongrenades"};
constexpr Fallback proxymines{"ammo_proxymines", "ban_ammo_proximitymines"};
constexpr Fallback shells{"ammo_shells", "ban_ammo_shells"};
constexpr Fallback eshells{"ammo_explosiveshells", "ban_ammo_explosiveshells"};
constexpr Fallback rockets{"ammo_rockets", "ban_ammo_rockets"};
constexpr Fallback homings{"ammo_homing", "ban_ammo_homingmissiles"};
constexpr Fallback slugs{"ammo_slugs", "ban_ammo_slugs"};
constexpr Fallback buzzes{"ammo_buzzes", "ban_ammo_buzzes"};
constexpr Fallback arrows{"ammo_arrows", "ban_ammo_arrows"};
constexpr Fallback parrows{"ammo_poisonarrows", "ban_ammo_poisonarrows"};
constexpr Fallback earrows{"ammo_explosivearrows", "ban_ammo_explosivearrows"};
constexpr Fallback quad{"item_quad", "ban_quaddamage"};
constexpr Fallback jet{"item_jet", "ban_jetpack"};
constexpr Fallback grapple{"item_grapple", "ban_grapple"};
constexpr Fallback invisibility{"item_invisibility", "ban_invisibility"};
constexpr Fallback adrenaline{"item_adrenaline", "ban_adrenaline"};
constexpr Fallback silencer{"item_silencer", "ban_silencer"};

// Candidates are tried in list order and the first allowed one wins, so the order is a preference.
// A candidate is judged by its setting alone and its own row is not followed, so bans cannot chase
// each other in a circle.
struct BanRow {
    Fallback banned;           // the class and the setting that bans it
    bool checked_at_load;      // some classes are only banned when they respawn
    bool any_nonzero_at_respawn;  // negative values ban too when the item respawns
    Fallbacks at_load;
    Fallbacks at_respawn;
};

// With ban_railgun at 1 and ban_buzzsaw at 0 a railgun becomes a buzzsaw; with both at 1 it is
// removed.
const BanRow ban_rows[] = {
    {sword, true, true, {chainsaw}, {chainsaw}},
    {chainsaw, false, false, {}, {sword}},
    {grenadelauncher, true, false, {proxylauncher}, {proxylauncher}},
    {proxylauncher, false, false, {}, {grenadelauncher}},
    {railgun, true, false, {buzzsaw}, {buzzsaw}},
    {buzzsaw, true, false, {railgun}, {railgun}},
    {bfg, true, false, {vortex, lturret, rturret}, {vortex, lturret, rturret}},
    {vortex, true, false, {lturret, rturret, bfg}, {bfg, lturret, rturret}},
    {lturret, true, false, {rturret, bfg, vortex}, {bfg, vortex, rturret}},
    {rturret, true, false, {bfg, vortex, lturret}, {bfg, lturret, vortex}},
    {grenades, true, false, {flashgrenades, lasermines, poisongrenades, proxymines},
     {flashgrenades, lasermines, poisongrenades, proxymines}},
    {flashgrenades, true, false, {lasermines, poisongrenades, proxymines, grenades},
     {lasermines, poisongrenades, proxymines, grenades}},
    {lasermines, true, false, {poisongrenades, proxymines, grenades, flashgrenades},
     {poisongrenades, proxymines, grenades, flashgrenades}},
    {poisongrenades, true, false, {proxymines, grenades, flashgrenades, lasermines},
     {proxymines, grenades, flashgrenades, lasermines}},
    {proxymines, true, false, {grenades, flashgrenades, lasermines, poisongrenades},
     {grenades, flashgrenades, lasermines, poisongrenades}},
    {shells, true, false, {eshells}, {eshells}},
    {eshells, true, false, {shells}, {shells}},
    {rockets, true, false, {homings}, {homings}},
    {homings, true, false, {rockets}, {rockets}},
    {slugs, true, false, {buzzes}, {buzzes}},
    {buzzes, true, false, {slugs}, {slugs}},
    {arrows, true, false, {parrows, earrows}, {parrows, earrows}},
    {parrows, true, false, {earrows, arrows}, {earrows, arrows}},
    {earrows, true, false, {arrows, parrows}, {arrows, parrows}},
    {quad, true, false, {jet, grapple, invisibility, adrenaline, silencer},
     {jet, grapple, invisibility, adrenaline, silencer}},
    {jet, true, false, {grapple, invisibility, adrenaline, silencer, quad},
     {grapple, invisibility, adrenaline, silencer, quad}},
    {grapple, true, false, {invisibility, adrenaline, silencer, quad, jet},
     {invisibility, adrenaline, silencer, quad, jet}},
    {invisibility, true, false, {adrenaline, silencer, quad, jet}, {adrenaline, silencer, quad, jet}},
    // The last two steps of these rows look at another item's setting.
    {adrenaline, true, false, {silencer, quad, jet, {"item_grapple", "ban_invisibility"}},
     {silencer, quad, jet, {"item_grapple", "ban_invisibility"}}},
    {silencer, true, false,
     {quad, jet, {"item_grapple", "ban_invisibility"}, {"item_invisibility", "ban_adrenaline"}},
     {quad, jet, {"item_grapple", "ban_invisibility"}, {"item_invisibility", "ban_adrenaline"}}},
};

// Classes that are simply removed when banned.
const Fallback removed_when_banned[] = {
    {"weapon_supershotgun", "ban_supershotgun"},
    {"weapon_crossbow", "ban_crossbow"},
    {"weapon_airfist", "ban_airgun"},
    {"weapon_rocketlauncher", "ban_rocketlauncher"},
    {"weapon_hyperblaster", "ban_hyperblaster"},  // at load only
};
// Counts the leading rows of the table above that also apply at respawn. A row to be checked at
// respawn must go before the last one, and this number must grow with it.
constexpr int removed_at_respawn = 4;

// Items removed outright by their ban setting at load.
const Fallback load_bans[] = {
    {"item_armor_body", "ban_bodyarmor"},
    {"item_armor_combat", "ban_combatarmor"},
    {"item_armor_jacket", "ban_jacketarmor"},
    {"item_armor_shard", "ban_armorshard "},
    {"item_power_screen", "ban_powerscreen"},
    {"item_power_shield", "ban_powershield"},
    {"ammo_cells", "ban_ammo_cells"},
    {"item_invulnerability", "ban_invulnerability"},
    {"item_breather", "ban_rebreather"},
    {"item_enviro", "ban_environmentsuit"},
};

// Null means the class has no replacement rule.
const BanRow* ban_row_of(const char* classname) {
    for (const BanRow& row : ban_rows)
        if (same_class(classname, row.banned.classname)) return &row;
    return nullptr;
}

// The class a spot holds after the bans: the class itself, its first allowed
// fallback, or null when the item is to be removed.
const char* apply_bans(const char* classname, bool respawning) {
    // The respawn check stops short of the load-only row at the end of the table.
    int direct = respawning ? removed_at_respawn : int(std::size(removed_when_banned));
    for (int i = 0; i < direct; ++i)
        if (same_class(classname, removed_when_banned[i].classname) &&
            setting_bans(removed_when_banned[i].setting))
            return nullptr;

    // A class without a row passes through with its pointer unchanged, null included.
    const BanRow* row = ban_row_of(classname);
    if (!row) return classname;
    if (!respawning && !row->checked_at_load) return classname;
    float value = setting_value(FindSetting(row->banned.setting));
    // For the sword a setting of -1 bans at respawn but not at load; the other rows need a value
    // above 0 both times.
    bool banned = respawning && row->any_nonzero_at_respawn ? value != 0 : value > 0;
    if (!banned) return classname;
    // The list depends on the moment as well as the class: a banned vortex tries the laser turret
    // first at load but the bfg first at respawn.
    for (const Fallback& candidate : respawning ? row->at_respawn : row->at_load)
        if (setting_allows(candidate.setting)) return candidate.classname;
    // Not one candidate is set to exactly 0, so the spot loses its item.
    return nullptr;
}

// Looked up by item name, not by classname. It runs at each spawn and respawn, so the pointers are
// set before the items come into play.
void resolve_late_references() {
    it_lturret = FindItem("automatic defence turret");
    it_airfist = FindItem("airgun");
}

// Everything a spot can turn into when it respawns is registered while the
// level loads, so no model or sound is first named in the middle of a game.
void precache_outcomes(const char* classname) {
    const RollRow* family = roll_row_of(respawn_families, classname);
    // Only the respawn fallbacks are walked, since the load-time choice has already been made when
    // this runs.
    auto precache_with_fallbacks = [](const char* member) {
        PrecacheItem(FindItemByClassname(member));
        if (const BanRow* row = ban_row_of(member))
            for (const Fallback& candidate : row->at_respawn) PrecacheItem(FindItemByClassname(candidate.classname));
    };
    // A class that never re-rolls can still be replaced by a ban, so its fallbacks count too.
    if (!family) {
        precache_with_fallbacks(classname);
        return;
    }
    // A respawn can pick any member and a ban can then swap it, so the fallbacks of each member
    // are covered, not only those of the current class.
    for (const char* member : family->classes) precache_with_fallbacks(member);
}

// Catalogue classnames are static text, so an entity may point at them.
void set_class(Edict* ent, const ItemDef* item) {
    // The two fields change together: re-rolls and bans go by the classname, while pickups go by
    // the item.
    ent->classname = const_cast<char*>(item->classname);
    ent->item = item;
}

// For entities that may already be in the item list. The early exits of spawn_item come before the
// listing and free the entity directly.
void free_item(Edict* ent) {
    RemoveFromList(ent);
    G_FreeEdict(ent);
}

// Goes by the pickup function, so each flag covers all items that share one, whatever their class.
bool removed_by_dmflags(const ItemDef* item) {
    int flags = dmflags_value();
    if ((flags & DF_NO_ARMOR) && (item->pickup == Pickup_Armor || item->pickup == Pickup_PowerArmor)) return true;
    if ((flags & DF_NO_ITEMS) && item->pickup == Pickup_Powerup) return true;
    if ((flags & DF_NO_HEALTH) &&
        (item->pickup == Pickup_Adrenaline || item->pickup == Pickup_Health || item->pickup == Pickup_AncientHead))
        return true;
    // The comparison is exact: ammunition that carries a further flag, such as IT_WEAPON, is kept.
    if ((flags & DF_INFINITE_AMMO) && (item->flags == IT_AMMO || same_class(item->classname, "weapon_bfg")))
        return true;
    return false;
}

bool is_flag_class(const char* classname) { return in_list(classname, {"item_flag_team1", "item_flag_team2"}); }

// The steps run from the item the map named, through the roll, to the bans on the rolled class.
// Any of them may free the entity, so nothing may use it after a return.
void spawn_item(Edict* ent, const ItemDef* item, bool listed_for_bots) {
    resolve_late_references();
    PrecacheItem(item);

    // The power cube keeps its flags because Pickup_Key reads the cube's bit from them.
    if (ent->spawnflags && !same_class(ent->classname, "key_power_cube")) {
        ent->spawnflags = 0;
        gi.debug_printf("%s at %s has invalid spawnflags set\n", ent->classname, vtos(ent->origin));
    }

    // Judged on the item the map named, before any roll.
    if (removed_by_dmflags(item)) {
        G_FreeEdict(ent);
        return;
    }

    // Flags exist only while ctf is on.
    if (is_flag_class(ent->classname)) {
        if (setting_value(ctf) == 0) {
            G_FreeEdict(ent);
            return;
        }
        if (setting_value(dntg) != 0) Bot_PlaceFlagBaseNode(ent);
    }

    // These classes have no fallback, so a ban simply removes the entity.
    for (const Fallback& ban : load_bans) {
        if (same_class(ent->classname, ban.classname) && setting_bans(ban.setting)) {
            G_FreeEdict(ent);
            return;
        }
    }

    if (const RollRow* substitution = roll_row_of(load_substitutions, ent->classname)) {
        const ItemDef* rolled = FindItemByClassname(substitution->choose(roll()));
        // If the rolled class is not in the catalogue, the item the map named stays.
        if (rolled) item = rolled;
        set_class(ent, item);
    }

    // Comes after the roll, so a substitute is subject to its own ban. Ammo_shells rolled into
    // ammo_explosiveshells, for example, is checked against ban_ammo_explosiveshells.
    const char* allowed = apply_bans(ent->classname, false);
    if (!allowed) {
        G_FreeEdict(ent);
        return;
    }
    // Equal pointers settle the usual case without comparing text; different pointers may still
    // name the same class.
    if (allowed != ent->classname && !same_class(allowed, ent->classname)) {
        const ItemDef* fallback = FindItemByClassname(allowed);
        if (!fallback) {
            G_FreeEdict(ent);
            return;
        }
        item = fallback;
        set_class(ent, item);
    }
    // Also covers entities that went through neither change above. Health relies on this: it gets
    // the shared row but keeps the classname from the map.
    ent->item = item;
    // A row without a classname has no family or fallbacks to look up.
    if (item->classname) precache_outcomes(item->classname);

    // Remembered before the item settles, since each respawn starts from this point again and not
    // from the floor below it.
    ent->spawn_origin = ent->origin;
    ent->effects = unsigned(item->world_model_flags);
    ent->renderfx = render_glow;
    // The short wait lets the rest of the level spawn before the item looks for a floor.
    ent->nextthink = level.time + 0.2f;
    // Flags have a set-up of their own and skip the ordinary settling.
    ent->think = is_flag_class(ent->classname) ? CTFFlagSetup : droptofloor;
    // Registers a model set on the entity itself, as the health classes do.
    if (ent->model) gi.modelindex(ent->model);
    // Done last, so that an entity freed by the checks above never enters the list.
    if (listed_for_bots) AddItemToList(ent);
}

// Steps shared by the first settling and every settling after a respawn.
// False when the entity was freed.
bool settle(Edict* ent) {
    ent->mins = {-15, -15, -15};
    ent->maxs = {15, 15, 15};
    // The entity's own model wins over the item's. Health needs this, because its classes share
    // one row but look different.
    const char* model = ent->model ? ent->model : (ent->item ? ent->item->world_model : nullptr);
    if (model) gi.setmodel(ent, model);
    ent->solid = SOLID_TRIGGER;
    ent->movetype = MOVETYPE_TOSS;
    ent->touch = Touch_Item;

    // Looks for a floor up to 128 units down. If there is none, the item starts at the end of the
    // trace and toss movement takes it on from there.
    vec3 dest = ent->origin + vec3{0, 0, -128};
    TraceResult tr = gi.trace(&ent->origin, &ent->mins, &ent->maxs, &dest, ent, mask_solid);
    // An item stuck in solid matter is removed, and callers must stop on the false result because
    // the entity is gone.
    if (tr.startsolid) {
        gi.debug_printf("droptofloor: %s startsolid at %s\n", ent->classname, vtos(ent->origin));
        free_item(ent);
        return false;
    }
    ent->origin = tr.endpos;
    return true;
}

// Has to run after the other solid and touch changes of the settling, because it overrides them.
void finish_settle(Edict* ent) {
    if (ent->spawnflags & ITEM_NO_TOUCH) {
        ent->solid = SOLID_BBOX;
        ent->touch = nullptr;
        ent->effects &= ~effect_rotate;
        ent->renderfx &= ~render_glow;
    }
}

// Comes due 60 to 140 seconds from now, so items placed together do not all change at once. A
// random value of 0.5 gives 100 seconds.
void schedule_reroll(Edict* ent) {
    ent->think = DoRespawn;
    ent->nextthink = level.time + 60 + 80 * random_unit();
}

// The settling a respawn schedules. The team and trigger set-up of the first
// settling is not repeated: it would hide the member a respawn just showed.
void settle_again(Edict* ent) {
    // The entity has been freed when this is false.
    if (!settle(ent)) return;
    finish_settle(ent);
    schedule_reroll(ent);
    gi.linkentity(ent);
}

const char* reroll(const char* classname) {
    const RollRow* family = roll_row_of(respawn_families, classname);
    // A class without a family comes back as the same pointer, so the caller sees no change.
    return family ? family->choose(roll()) : classname;
}

}  // namespace

// Puts the item on the bots' list; the health classes call spawn_item themselves to choose that.
void SpawnItem(Edict* ent, const ItemDef* item) {
    if (!ent || !item) return;
    spawn_item(ent, item, true);
}

void droptofloor(Edict* ent) {
    if (!settle(ent)) return;

    if (ent->team) {
        ent->flags &= ~FL_TEAMSLAVE;
        // The links move from teamchain to chain, which is the list DoRespawn walks to choose a
        // member.
        ent->chain = ent->teamchain;
        ent->teamchain = nullptr;
        // Each member hides itself as it settles, so a group does not appear stacked in one place.
        ent->svflags |= SVF_NOCLIENT;
        ent->solid = SOLID_NOT;
    }
    finish_settle(ent);
    if (ent->spawnflags & ITEM_TRIGGER_SPAWN) {
        ent->svflags |= SVF_NOCLIENT;
        ent->solid = SOLID_NOT;
        // The item stays hidden until something triggers it, and Use_Item then undoes both changes
        // above.
        ent->use = Use_Item;
    }
    // Hidden team members wait: only the master shows one of the group.
    if (ent->team && ent->teammaster && ent->teammaster != ent) {
        // Without a think, a hidden member cannot bring itself back beside the one on show.
        ent->think = nullptr;
        ent->nextthink = 0;
    } else {
        // An item that nobody takes gets a DoRespawn too, which is how untouched spots change over
        // time.
        schedule_reroll(ent);
    }
    gi.linkentity(ent);
}

// Hides the entity and makes it untouchable until DoRespawn runs. The flag is for Touch_Item,
// which would otherwise free the entity right after the pickup.
void SetRespawn(Edict* ent, float delay) {
    ent->flags |= FL_RESPAWN;
    ent->svflags |= SVF_NOCLIENT;
    ent->solid = SOLID_NOT;
    ent->nextthink = level.time + delay;
    ent->think = DoRespawn;
    // Linking again makes the server take up the changed solid state.
    gi.linkentity(ent);
}

// Runs both after a pickup and as the periodic re-roll. It picks a team member, rolls within the
// family, applies the bans and shows the result, then hands over to settle_again, which schedules
// the next call.
void DoRespawn(Edict* ent) {
    resolve_late_references();

    if (ent->team && ent->teammaster) {
        Edict* master = ent->teammaster;
        // With weapons staying in a ctf game, a team led by a weapon always shows its master.
        if (setting_value(ctf) != 0 && (dmflags_value() & DF_WEAPONS_STAY) && master->item &&
            (master->item->flags & IT_WEAPON)) {
            ent = master;
        } else {
            int count = 0;
            for (Edict* member = master; member; member = member->chain) ++count;
            // The count is at least 1 because it starts with the master, so the remainder is
            // defined. With three members, a random 7 gives 1, the second member.
            int choice = std::rand() % count;
            // From here on ent is the chosen member, which need not be the one whose think is
            // running.
            ent = master;
            for (int i = 0; i < choice && ent->chain; ++i) ent = ent->chain;
        }
        // One member of a group shows at a time; the others wait hidden.
        for (Edict* member = master; member; member = member->chain) {
            if (member == ent) continue;
            member->svflags |= SVF_NOCLIENT;
            member->solid = SOLID_NOT;
            // Clears any think still waiting, including that of the member just replaced.
            member->think = nullptr;
            member->nextthink = 0;
            gi.linkentity(member);
        }
    }

    if (ent->item) {
        // Rolls from the current class, which is in the same family as before unless a ban moved
        // it to another.
        const char* classname = reroll(ent->classname);
        // Comes after the roll so that a banned result is swapped or dropped. Null fails both
        // tests below and ends in the removal.
        classname = apply_bans(classname, true);
        // Classes outside the catalogue (the health classes) keep their row.
        const ItemDef* item = nullptr;
        if (same_class(classname, ent->classname)) item = ent->item;
        else if (classname) item = FindItemByClassname(classname);
        if (!item) {
            free_item(ent);
            return;
        }
        // An unchanged item keeps its effects and model, which leaves the health classes with
        // their own.
        if (item != ent->item) {
            set_class(ent, item);
            ent->effects = unsigned(item->world_model_flags);
            if (item->world_model) gi.setmodel(ent, item->world_model);
        }
        // A different item may have another height to fall, so it starts again from the place the
        // map gave it.
        ent->origin = ent->spawn_origin;
        ent->think = settle_again;
        // The item is shown at once and drops to the floor a tenth of a second later.
        ent->nextthink = level.time + 0.1f;
    }

    ent->svflags &= ~SVF_NOCLIENT;
    ent->solid = SOLID_TRIGGER;
    gi.linkentity(ent);
    // Lets clients show the respawn effect for this entity.
    ent->event = event_item_respawn;
}

void Use_Item(Edict* ent, Edict*, Edict*) {
    ent->svflags &= ~SVF_NOCLIENT;
    // Works once; a second trigger finds no use function.
    ent->use = nullptr;
    // Repeats the no-touch rule of finish_settle, since the hiding in droptofloor overwrote the
    // solid state.
    if (ent->spawnflags & ITEM_NO_TOUCH) {
        ent->solid = SOLID_BBOX;
        ent->touch = nullptr;
    } else {
        ent->solid = SOLID_TRIGGER;
        ent->touch = Touch_Item;
    }
    gi.linkentity(ent);
}

// ---- health classes ----

namespace {

// What sets one health class apart from another, as they all share a single catalogue row.
struct HealthClass {
    const char* ban;
    const char* model;
    // Also picks the pickup sound in Touch_Item, so a new amount may need a case there.
    int count;
    // Bit 1 ignores the health maximum and bit 2 wears the gain down again; 3 means both.
    int style;
    const char* sound;
    bool listed_for_bots;
};

// Fills the entity before handing it to spawn_item, which registers the model and can start the
// settling that uses it.
void spawn_health(Edict* ent, const HealthClass& health) {
    // Both reasons for leaving health out are tested before anything is registered.
    if ((dmflags_value() & DF_NO_HEALTH) || setting_bans(health.ban)) {
        G_FreeEdict(ent);
        return;
    }
    ent->model = const_cast<char*>(health.model);
    ent->count = health.count;
    ent->style = health.style;
    // Registered at load, so the first pickup does not have to do it.
    gi.soundindex(health.sound);
    // The row is found by item name; without it the entity has nothing to give and is freed.
    const ItemDef* row = FindItem("Health");
    if (!row) {
        G_FreeEdict(ent);
        return;
    }
    spawn_item(ent, row, health.listed_for_bots);
}

}  // namespace

void SP_item_health(Edict* ent) {
    spawn_health(ent, {"ban_health", "models/items/healing/medium/tris.md2", 10, 0, "items/n_health.wav", true});
}
// Style 1 lets these 2 points go over the maximum, and bots are not told about them.
void SP_item_health_small(Edict* ent) {
    spawn_health(ent,
                 {"ban_health_small", "models/items/healing/stimpack/tris.md2", 2, 1, "items/s_health.wav", false});
}
void SP_item_health_large(Edict* ent) {
    spawn_health(ent, {"ban_health_large", "models/items/healing/large/tris.md2", 25, 0, "items/l_health.wav", true});
}
// Style 3 takes the player past the maximum, up to 250, and MegaHealth_think then wears it down.
void SP_item_health_mega(Edict* ent) {
    spawn_health(ent, {"ban_health_mega", "models/items/mega_h/tris.md2", 100, 3, "items/m_health.wav", true});
}
