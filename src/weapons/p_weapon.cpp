// The weapon framework: the per-frame dispatch, the shared state machine that
// raises, idles, fires and lowers a weapon by stepping the first-person frame,
// weapon changes and the automatic change when ammunition runs out, pickup,
// use and drop of weapons, the class keys, the weapon shown on the body, the
// muzzle point and the noise markers bots hear.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "bots/bots.h"
#include "core/core.h"
#include "items/items.h"
#include "player/player.h"
#include "shared/shared.h"
#include "teams/teams.h"
#include "weapons/weapons.h"
#include "weapons/weapons_internal.h"
#include "world/world.h"

// Set before each weapon routine runs: the shooter has quad damage / a silencer.
bool is_quad;
// Holds the flash_silenced value itself or 0, not a plain yes or no. Think_Weapon sets it from the
// silencer shots of the player whose weapon is about to run.
int is_silenced;

// ---- small helpers shared by the weapon files ----

int inventory_of(const Edict* ent, const ItemDef* item) {
    // An entity without a client and an unknown item both count as holding none, so tables can
    // pass item pointers that were not found.
    if (!ent->client || !item) return 0;
    return ent->client->pers.inventory[item_index(item)];
}

void weapon_sound_at(Edict* ent, int channel, const char* name, float attenuation) {
    gi.sound(ent, channel, gi.soundindex(name), 1, attenuation, 0);
}

void NoAmmoClick(Edict* ent) {
    // Lets the click sound at most once a second while the trigger is held. The time is kept in
    // the field for pain sounds, so the two hold each other back.
    if (level.time >= ent->pain_debounce_time) {
        weapon_sound_at(ent, channel_voice, "weapons/noammo.wav", falloff_normal);
        ent->pain_debounce_time = level.time + 1;
    }
}

// The first frame is fixed here for each stance and the caller gives just the last one. The shared
// machine passes 168 for crouching and 53 for standing, so a standing shot runs from 45 to 53.
void body_attack_animation(Edict* ent, int crouched_end, int standing_end) {
    Client* client = ent->client;
    client->anim_priority = ANIM_ATTACK;
    if (client->pm_flags & moveflag_ducked) {
        ent->frame = 159;
        client->anim_end = crouched_end;
    } else {
        ent->frame = 45;
        client->anim_end = standing_end;
    }
}

static bool is_bot(const Edict* ent) { return ent->classname && std::strcmp(ent->classname, "bot") == 0; }

// The lists end with 0, so frame 0 cannot be listed. A null list counts as empty.
static bool in_frame_list(const int* frames, int frame) {
    for (; frames && *frames; ++frames)
        if (*frames == frame) return true;
    return false;
}

// ---- muzzle point and noise ----

void P_ProjectSource(Client* client, vec3 point, vec3 distance, vec3 forward, vec3 right, vec3& result) {
    // hand comes from userinfo: only the two known values change anything.
    if (client && client->pers.hand == 1)
        distance.y = -distance.y;
    else if (client && client->pers.hand == 2)
        distance.y = 0;
    // The offset is a local copy, so the caller's stays unchanged. A sideways offset of 8 becomes
    // -8 for hand 1 and 0 for hand 2.
    G_ProjectSource(point, distance, forward, right, result);
}

// A marker reference counts only while it still names a live marker.
static bool live_marker(const Edict* marker) {
    // Freed entities can be used again for something else, so being in use is not enough: the
    // class name must match as well.
    return marker && marker->inuse && marker->classname && std::strcmp(marker->classname, "player_noise") == 0;
}

static void FreeNoise1(Edict* self) {
    // The owner's reference is cleared just when it still names this marker, so a newer one stored
    // there meanwhile is kept. This has to come before the entity is freed.
    if (self->owner && self->owner->noise_entity == self) self->owner->noise_entity = nullptr;
    G_FreeEdict(self);
}

static void FreeNoise2(Edict* self) {
    if (self->owner && self->owner->noise_entity2 == self) self->owner->noise_entity2 = nullptr;
    G_FreeEdict(self);
}

// The release function must belong to the field the caller stores the result in, FreeNoise1 for
// noise_entity and FreeNoise2 for noise_entity2, or the owner's reference is not cleared.
static Edict* make_noise_marker(Edict* who, vec3 where, void (*release)(Edict*)) {
    Edict* noise = G_Spawn();
    noise->classname = const_cast<char*>("player_noise");
    noise->owner = who;
    noise->svflags = SVF_NOCLIENT;
    noise->mins = {-8, -8, -8};
    noise->maxs = {8, 8, 8};
    noise->origin = where;
    noise->absmin = where + noise->mins;
    noise->absmax = where + noise->maxs;
    noise->think = release;
    // A marker lasts a tenth of a second and then frees itself through its release function.
    noise->nextthink = level.time + 0.1f;
    gi.linkentity(noise);
    return noise;
}

void PlayerNoise(Edict* who, vec3 where, int type) {
    if (!who) return;
    // A silenced shot uses up one silencer charge and leaves no marker. Other kinds of noise
    // neither use the charge nor are muffled by it.
    if (type == PNOISE_WEAPON && who->client && who->client->silencer_shots > 0) {
        who->client->silencer_shots--;
        return;
    }
    // References to markers that are gone are dropped first, otherwise they would keep a slot
    // taken and swallow new noises.
    if (!live_marker(who->noise_entity)) who->noise_entity = nullptr;
    if (!live_marker(who->noise_entity2)) who->noise_entity2 = nullptr;

    // The player's own noises take whichever slot is free, the first one before the second. When
    // both are taken the new noise is dropped, and the existing markers are not moved.
    if (type == PNOISE_SELF || type == PNOISE_WEAPON) {
        if (!who->noise_entity)
            who->noise_entity = make_noise_marker(who, where, FreeNoise1);
        else if (!who->noise_entity2)
            who->noise_entity2 = make_noise_marker(who, where, FreeNoise2);
    } else if (type == PNOISE_IMPACT) {
        // Impacts use the second slot alone, leaving the first for noises made at the player's
        // position.
        if (!who->noise_entity2) who->noise_entity2 = make_noise_marker(who, where, FreeNoise2);
    }
}

// ---- the weapon on the body ----

struct VisibleWeapon {
    // The icon name is the key because it is a fixed string in the item table. Several icons share
    // a number, so those weapons look the same on the body.
    const char* icon;
    int number;
};
static const VisibleWeapon visible_weapons[] = {
    {"w_ak42", 1},       {"w_sword", 2},      {"w_chainsaw", 3},     {"w_sshotgun", 4},   {"w_esshotgun", 4},
    {"w_bow", 5},        {"w_pbow", 5},       {"w_ebow", 5},         {"w_airfist", 6},    {"a_grenades1", 7},
    {"a_fgrenades", 7},  {"a_pgrenades", 7},  {"a_lmines", 7},       {"w_glauncher1", 8}, {"w_flauncher", 8},
    {"w_plauncher", 8},  {"w_xlauncher", 9},  {"w_rlauncher", 10},   {"w_grlauncher", 10}, {"w_hyperblaster", 11},
    {"w_railgun", 12},   {"w_buzzsaw", 13},   {"w_bfg", 14},         {"a_vortex", 15},    {"a_rturret", 16},
    {"a_lturret", 16},
};

// Returns 0 for no weapon, no icon or an icon that is not listed, so a new weapon needs a row here
// before it gets a number of its own.
int visible_weapon_number(const ItemDef* weapon) {
    if (!weapon || !weapon->icon) return 0;
    for (const VisibleWeapon& row : visible_weapons)
        if (std::strcmp(row.icon, weapon->icon) == 0) return row.number;
    return 0;
}

void ShowGun(Edict* ent) {
    if (!ent->client) return;
    const ItemDef* weapon = ent->client->pers.weapon;
    if (!weapon) {
        ent->modelindex2 = 0;
        return;
    }
    // 255 makes the client pick the weapon model from the player's own model and skin number,
    // which is why the number is packed in below.
    ent->modelindex2 = 255;
    // The low byte keeps the player's skin and the next one carries the weapon. Skin 3 with the
    // railgun, number 12, gives 3 + 12 * 256 = 3075.
    ent->skinnum = (ent->skinnum & 0xff) | (visible_weapon_number(weapon) << 8);
}

// ---- changing weapons ----

// The throw of a primed hand weapon released by a weapon change. The four
// grenade kinds leave as their own kind; the others as a hand grenade.
static void release_primed_throwable(Edict* ent) {
    // This is still the old weapon, because ChangeWeapon calls here before it replaces
    // pers.weapon.
    const ItemDef* weapon = ent->client->pers.weapon;
    void (*throw_fn)(Edict*, bool) = weapon_grenade_fire;
    if (weapon && weapon == it_flashgrenades)
        throw_fn = weapon_flashgrenade_fire;
    else if (weapon && weapon == it_lasermines)
        throw_fn = weapon_lasergrenade_fire;
    else if (weapon && weapon == it_poisongrenades)
        throw_fn = weapon_poisongrenade_fire;
    throw_fn(ent, false);
}

// True only while a throwable sits primed in the hand: firing, held on the
// primed frame or just let go and not yet thrown, and not gone off. The count
// is not asked: a dying player's inventory is already cleared, yet the primed
// grenade still leaves the hand. grenade_time also times the wait after a
// throw, which must not release anything.
static bool throwable_primed(const Edict* ent) {
    const Client* client = ent->client;
    return client->weaponstate == WEAPON_FIRING && !client->grenade_blew_up &&
           (client->gunframe == hand_primed_frame || client->gunframe == hand_released_frame);
}

// Completes a change that was asked for through newweapon. A null newweapon is valid and leaves
// the hands empty, which is how Think_Weapon disarms the dead.
void ChangeWeapon(Edict* ent) {
    Client* client = ent->client;
    if (!client) return;

    if (client->grenade_time != 0) {
        // Must be settled before the weapon is replaced, since the kind of grenade, the state and
        // the frame all belong to the old one.
        if (throwable_primed(ent)) {
            client->grenade_time = level.time;
            client->weapon_sound = 0;
            release_primed_throwable(ent);
        }
        // Cleared even when nothing was thrown, so the wait after an earlier throw is not carried
        // over to the new weapon.
        client->grenade_time = 0;
    }

    client->pers.lastweapon = client->pers.weapon;
    client->pers.weapon = client->newweapon;
    client->newweapon = nullptr;
    client->machinegun_shots = 0;

    const ItemDef* weapon = client->pers.weapon;
    const ItemDef* ammo = weapon && weapon->ammo ? FindItem(weapon->ammo) : nullptr;
    // Index 0 stands for a weapon that needs no ammunition, and the state machine skips its
    // ammunition test for it.
    client->ammo_index = ammo ? item_index(ammo) : 0;

    // Without a weapon, or while the player is shown as some other model and is not invisible, no
    // first-person gun is drawn. The weapon is still changed, but its raising is not started.
    if (!weapon || (ent->modelindex != 255 && !client->invisible)) {
        client->gunindex = 0;
        return;
    }

    // Starts the raising from frame 0; weapon_generic_step takes it from here.
    client->weaponstate = WEAPON_ACTIVATING;
    client->gunframe = 0;
    client->gunindex = weapon->view_model ? gi.modelindex(weapon->view_model) : 0;
    ShowGun(ent);

    if (ent->classname && Q_stricmp(ent->classname, "bot") == 0) client->bot_weapon_ready_time = level.time + 5;
}

// A bot picks by the distance to its enemy.
static void bot_choose_weapon(Edict* ent) {
    // A freed enemy counts as none, and then the far weapon is chosen. With an enemy, less than 80
    // units means close, 80 to 200 middle and more than 200 far.
    Edict* enemy = ent->enemy && ent->enemy->inuse ? ent->enemy : nullptr;
    float distance = enemy ? VectorLength(enemy->origin - ent->origin) : 0;
    if (!enemy || distance > 200)
        Bot_BestFarWeapon(ent);
    else if (distance < 80)
        Bot_BestCloseWeapon(ent);
    else
        Bot_BestMidWeapon(ent);
}

// The fall-back order of players; a weapon qualifies when held and, if it
// names an ammunition, with more than `more_than` of it.
struct FallbackRow {
    // Points at the global item pointer and not at the item, because the globals may be filled or
    // replaced after this table is built. Reading through it gives the current item, which can be
    // null.
    const ItemDef* const* weapon;
    const ItemDef* const* ammo;
    int more_than;
};
// The order is the order of preference. The shotgun rows ask for more than 1 shell, so a single
// one left is not enough and the search moves on.
static const FallbackRow fallback_order[] = {
    {&it_buzzsaw, &it_buzzes, 0},
    {&it_railgun, &it_slugs, 0},
    {&it_hyperblaster, &it_cells, 0},
    {&it_airfist, nullptr, 0},
    {&it_explosivecrossbow, &it_explosivearrows, 0},
    {&it_poisoncrossbow, &it_poisonarrows, 0},
    {&it_crossbow, &it_arrows, 0},
    {&it_esupershotgun, &it_eshells, 1},
    {&it_supershotgun, &it_shells, 1},
    {&it_sword, nullptr, 0},
};

// Chooses a successor but does not swap it in: newweapon is a request, and the state machine
// lowers the old weapon before ChangeWeapon runs.
void NoAmmoWeaponChange(Edict* ent) {
    Client* client = ent->client;
    if (!client) return;

    if (is_bot(ent)) {
        bot_choose_weapon(ent);
        // Bots leave before the players' list is searched, with this time set 0.8 seconds ahead.
        client->bot_weapon_time = level.time + 0.8f;
        return;
    }

    if (!it_airfist) it_airfist = FindItem("airgun");
    for (const FallbackRow& row : fallback_order) {
        const ItemDef* weapon = *row.weapon;
        if (!weapon || inventory_of(ent, weapon) <= 0) continue;
        // Rows without an ammunition qualify by being held. For the others the count must be above
        // the limit, not equal to it.
        if (row.ammo && inventory_of(ent, *row.ammo) <= row.more_than) continue;
        client->newweapon = weapon;
        return;
    }
    // The last resort is set without looking at the inventory.
    client->newweapon = FindItem("AK42 Assault Pistol");
}

// ---- use, drop, pickup ----

void Use_Weapon(Edict* ent, const ItemDef* item) {
    Client* client = ent->client;
    if (!client || !item || item == client->pers.weapon) return;

    // Ammunition is not asked for when the server allows empty weapons to be selected, nor for
    // items that are ammunition themselves, such as grenades.
    if (item->ammo && !(g_select_empty && g_select_empty->value) && !(item->flags & IT_AMMO)) {
        const ItemDef* ammo = FindItem(item->ammo);
        if (ammo) {
            int have = inventory_of(ent, ammo);
            if (have == 0) {
                cprintf2(ent, print_high, "No %s for %s.\n", ammo->pickup_name, item->pickup_name);
                return;
            }
            // The item's quantity is what one shot costs, so having some ammunition may still be
            // too little: with a cost of 2 and 1 left the change is refused.
            if (have < item->quantity) {
                cprintf2(ent, print_high, "Not enough %s for %s.\n", ammo->pickup_name, item->pickup_name);
                return;
            }
        }
    }
    // Just a request: the machine lowers the current weapon first, and waits for a shot in
    // progress to end.
    client->newweapon = item;
}

// Weapons that are one physical weapon fed by different ammunition; the first
// member is what a drop leaves on the floor.
struct LinkedGroup {
    // Unused places hold null, and a used one may point at an item that was not found. Users of
    // the table have to test both levels.
    const ItemDef* const* members[3];
};
static const LinkedGroup linked_groups[] = {
    {{&it_supershotgun, &it_esupershotgun, nullptr}},
    {{&it_rocketlauncher, &it_hominglauncher, nullptr}},
    {{&it_grenadelauncher, &it_flashgrenadelauncher, &it_poisongrenadelauncher}},
    {{&it_crossbow, &it_poisoncrossbow, &it_explosivecrossbow}},
};

// Returns null for a weapon that stands alone.
static const LinkedGroup* linked_group_of(const ItemDef* item) {
    for (const LinkedGroup& group : linked_groups)
        for (const ItemDef* const* member : group.members)
            if (member && *member && *member == item) return &group;
    return nullptr;
}

void Drop_Weapon(Edict* ent, const ItemDef* item) {
    Client* client = ent->client;
    if (!client || !item) return;
    // When weapons stay on the map after pickup, dropping is refused altogether, or players could
    // multiply them.
    if (dmflags_value() & DF_WEAPONS_STAY) return;

    const LinkedGroup* group = linked_group_of(item);
    const ItemDef* members[3] = {item, nullptr, nullptr};
    // In a group the first place is no longer the item asked for but the group's main weapon,
    // which is what gets dropped at the end.
    if (group)
        for (int i = 0; i < 3; ++i) members[i] = group->members[i] ? *group->members[i] : nullptr;

    // Every member leaves the inventory, so the last copy of any of them in
    // hand (or about to be) keeps the whole group.
    for (const ItemDef* member : members) {
        if (!member) continue;
        // This loop finishes before anything is taken away, so a refusal leaves the inventory
        // untouched.
        if ((member == client->pers.weapon || member == client->newweapon) && inventory_of(ent, member) == 1) {
            cprintf2(ent, print_high, "Can't drop current weapon\n");
            return;
        }
    }

    // Members with a count of 0 are skipped, so a group that is only partly held does not go
    // negative.
    for (const ItemDef* member : members)
        if (member && client->pers.inventory[item_index(member)] > 0) client->pers.inventory[item_index(member)]--;
    // Dropping the poison crossbow therefore leaves a plain crossbow on the floor, and whoever
    // takes it gets the other two back through linked_gifts.
    Drop_Item(ent, members[0]);
}

// Picking up one member of these gives the others too.
struct LinkedGift {
    // The gifts go one way from the picked item. The rocket and homing launchers have a row each
    // and give one another, while the explosive shotgun has no row and gives nothing.
    const ItemDef* const* picked;
    const ItemDef* const* gifts[2];
};
static const LinkedGift linked_gifts[] = {
    {&it_supershotgun, {&it_esupershotgun, nullptr}},
    {&it_rocketlauncher, {&it_hominglauncher, nullptr}},
    {&it_hominglauncher, {&it_rocketlauncher, nullptr}},
    {&it_grenadelauncher, {&it_flashgrenadelauncher, &it_poisongrenadelauncher}},
    {&it_crossbow, {&it_poisoncrossbow, &it_explosivecrossbow}},
};

// The setting may not be registered yet, so a null pointer reads as off.
static bool in_coop() { return coop && coop->value != 0; }
static bool in_deathmatch() { return deathmatch && deathmatch->value != 0; }

// Steps shared by both weapon pickups; `with_ammo` selects the full form.
static bool pickup_weapon_common(Edict* ent, Edict* other, bool with_ammo) {
    const ItemDef* item = ent->item;
    Client* client = other->client;
    if (!item || !client) return false;
    int index = item_index(item);
    int dropped = ent->spawnflags & (DROPPED_ITEM | DROPPED_PLAYER_ITEM);

    // Where weapons stay for others, someone who already has this one may not take it again for
    // its ammunition. Dropped weapons are exempt because they are there once. Returning false
    // tells the caller that nothing was taken.
    if (((dmflags_value() & DF_WEAPONS_STAY) || in_coop()) && client->pers.inventory[index] && !dropped)
        return false;

    // Counted before the tests below, which rely on it: a count of 1 further down means this is
    // the first copy.
    client->pers.inventory[index]++;

    if (with_ammo) {
        for (const LinkedGift& gift : linked_gifts) {
            if (!*gift.picked || *gift.picked != item) continue;
            for (const ItemDef* const* extra : gift.gifts)
                if (extra && *extra) client->pers.inventory[item_index(*extra)]++;
        }
    }

    bool mark_respawn = with_ammo ? !(ent->spawnflags & DROPPED_ITEM) && !(ent->spawnflags & DROPPED_PLAYER_ITEM)
                                  : !dropped;
    // A weapon thrown down by its user brings no ammunition, or dropping and retaking it would
    // make some. One carrying just the dead player's mark still does.
    if (with_ammo && !(ent->spawnflags & DROPPED_ITEM)) {
        const ItemDef* ammo = item->ammo ? FindItem(item->ammo) : nullptr;
        if (ammo) Add_Ammo(other, ammo, (dmflags_value() & DF_INFINITE_AMMO) ? 1000 : ammo->quantity);
    }
    // Only weapons placed by the map come back. In deathmatch they are marked as staying or are
    // set to return after 30 seconds.
    if (mark_respawn) {
        if (in_deathmatch()) {
            if (dmflags_value() & DF_WEAPONS_STAY)
                ent->flags |= FL_RESPAWN;
            else
                SetRespawn(ent, 30);
        }
        if (in_coop()) ent->flags |= FL_RESPAWN;
    }

    // Raises the new weapon by itself on the first copy. In deathmatch that happens only when the
    // AK42 is in hand, so a better weapon is not lowered in the middle of a fight.
    if (client->pers.weapon != item && client->pers.inventory[index] == 1) {
        if (!in_deathmatch())
            client->newweapon = item;
        else if (client->pers.weapon && client->pers.weapon == it_ak42)
            client->newweapon = item;
    }

    if (is_bot(other)) {
        const ItemDef* current = client->pers.weapon;
        // A bot holding a turret or the mine launcher keeps it so that it can be placed. Otherwise
        // the choice by distance replaces the request made above.
        bool keeps = with_ammo && current &&
                     (current == it_lturret || current == it_rturret || current == it_proxyminelauncher);
        if (!keeps) bot_choose_weapon(other);
    }
    return true;
}

bool Pickup_Weapon(Edict* ent, Edict* other) { return pickup_weapon_common(ent, other, true); }
// Differs from Pickup_Weapon in giving neither ammunition nor linked weapons.
bool Pickup_NoAmmoWeapon(Edict* ent, Edict* other) { return pickup_weapon_common(ent, other, false); }

// ---- class keys ----

// A member qualifies when its row is held and, if it has an ammunition, with
// at least `at_least` of it.
struct ClassMember {
    // The limit is the smallest amount that will do, unlike in the fall-back table, where it must
    // be exceeded: 2 here and 1 there both mean two shells.
    const ItemDef* const* weapon;
    const ItemDef* const* ammo;
    int at_least;
};

// Each press of a class key moves to the next usable member of its group. When none qualifies
// nothing happens, and no message is shown.
static void use_class(Edict* ent, const ClassMember* members, int count) {
    Client* client = ent->client;
    if (!client) return;
    int start = 0;
    for (int i = 0; i < count; ++i) {
        if (*members[i].weapon && *members[i].weapon == client->pers.weapon) {
            // One past the current weapon, so 0 is left to mean that the current weapon is not in
            // this group.
            start = i + 1;
            break;
        }
    }
    // With the current weapon in the group, try the others after it in
    // cycle order; otherwise every member from the first.
    int candidates = start ? count - 1 : count;
    for (int n = 0; n < candidates; ++n) {
        // Wraps round at the end of the group. With four members and the second in hand, start is
        // 2 and three candidates are tried: the third, the fourth and the first.
        const ClassMember& member = members[(start + n) % count];
        const ItemDef* weapon = *member.weapon;
        if (!weapon || inventory_of(ent, weapon) < 1) continue;
        if (member.ammo && inventory_of(ent, *member.ammo) < member.at_least) continue;
        client->newweapon = weapon;
        return;
    }
}

// The order within these tables is the order of the cycle, and its first usable member is what the
// key gives when coming from another group.
static const ClassMember class2[] = {{&it_sword, nullptr, 0}, {&it_chainsaw, nullptr, 0}};
static const ClassMember class3[] = {{&it_supershotgun, &it_shells, 2}, {&it_esupershotgun, &it_eshells, 2}};
static const ClassMember class4[] = {{&it_crossbow, &it_arrows, 1},
                                     {&it_poisoncrossbow, &it_poisonarrows, 1},
                                     {&it_explosivecrossbow, &it_explosivearrows, 1}};
static const ClassMember class5[] = {{&it_airfist, nullptr, 0}};
static const ClassMember class6[] = {{&it_grenadelauncher, &it_grenades, 1},
                                     {&it_flashgrenadelauncher, &it_flashgrenades, 1},
                                     {&it_poisongrenadelauncher, &it_poisongrenades, 1},
                                     {&it_proxyminelauncher, &it_proxymines, 1}};
static const ClassMember class7[] = {{&it_rocketlauncher, &it_rockets, 1}, {&it_hominglauncher, &it_homings, 1}};
// No ammunition is named, so this key selects the weapon even without cells, while the fall-back
// order asks for some.
static const ClassMember class8[] = {{&it_hyperblaster, nullptr, 0}};
static const ClassMember class9[] = {{&it_railgun, &it_slugs, 1}, {&it_buzzsaw, &it_buzzes, 1}};
static const ClassMember class0[] = {
    {&it_bfg, &it_cells, 1}, {&it_vortex, nullptr, 0}, {&it_rturret, nullptr, 0}, {&it_lturret, nullptr, 0}};
// Grenades are their own ammunition, so holding at least one is the whole test.
static const ClassMember grenade_class[] = {{&it_grenades, nullptr, 0},
                                            {&it_flashgrenades, nullptr, 0},
                                            {&it_lasermines, nullptr, 0},
                                            {&it_poisongrenades, nullptr, 0}};

// The length is taken from the array itself, so a table can grow without a count to keep in step.
template <int N>
static void use_class(Edict* ent, const ClassMember (&members)[N]) {
    use_class(ent, members, N);
}

void Use_Class2(Edict* ent) { use_class(ent, class2); }
void Use_Class3(Edict* ent) { use_class(ent, class3); }
void Use_Class4(Edict* ent) { use_class(ent, class4); }
void Use_Class5(Edict* ent) { use_class(ent, class5); }
void Use_Class6(Edict* ent) { use_class(ent, class6); }
void Use_Class7(Edict* ent) { use_class(ent, class7); }
void Use_Class8(Edict* ent) { use_class(ent, class8); }
void Use_Class9(Edict* ent) { use_class(ent, class9); }
void Use_Class0(Edict* ent) {
    // Looked up on each press, before the table is read, because class0 reaches the turret through
    // this pointer. If the name is not found the old value stays.
    if (const ItemDef* turret = FindItem("automatic defence turret")) it_lturret = turret;
    use_class(ent, class0);
}
void Use_Grenades(Edict* ent) { use_class(ent, grenade_class); }

// ---- the state machine ----

void Think_Weapon(Edict* ent) {
    Client* client = ent->client;
    if (!client) return;
    // With no successor set, this empties the hands of the dead and lets a primed grenade go. It
    // comes before the faked-death test, so a real death is still handled.
    if (ent->health < 1) {
        client->newweapon = nullptr;
        ChangeWeapon(ent);
    }
    // A player faking death lies still: no weapon may fire from the "corpse".
    if (client->fakedeath_on && ent->health > 0) return;

    // Read after the possible change above, so a dead player has no weapon here and nothing runs.
    const ItemDef* weapon = client->pers.weapon;
    if (weapon && weapon->weapon_think) {
        // These are shared by all players and must be set right before the call, or the weapon
        // would use the values of whoever ran before.
        is_quad = client->quad_framenum > level.framenum;
        is_silenced = client->silencer_shots ? flash_silenced : 0;
        weapon->weapon_think(ent);
    }
}

// The opposite of the test ChangeWeapon uses to hide the gun. Both must agree, or a weapon that
// was not raised would start to run.
static bool gun_shown(const Edict* ent) { return ent->modelindex == 255 || ent->client->invisible; }

static void weapon_generic_step(Edict* ent, int activate_last, int fire_last, int idle_last, int deactivate_last,
                                const int* pause_frames, const int* fire_frames, void (*fire)(Edict* ent)) {
    Client* client = ent->client;
    // The four ranges follow one another without gaps, so the last frame of each is enough. For
    // the AK42, with 4, 8, 52 and 55, raising is 0 to 4, firing 5 to 8, idling 9 to 52 and
    // lowering 53 to 55.
    int fire_first = activate_last + 1;
    int idle_first = fire_last + 1;
    int deactivate_first = idle_last + 1;

    // Lowering goes one frame per step. At its last frame ChangeWeapon puts in the new weapon and
    // starts the raising, which is why nothing else may be done in this step.
    if (client->weaponstate == WEAPON_DROPPING) {
        if (client->gunframe == deactivate_last)
            ChangeWeapon(ent);
        else
            client->gunframe++;
        return;
    }

    if (client->weaponstate == WEAPON_ACTIVATING) {
        if (client->gunframe == activate_last) {
            client->gunframe = idle_first;
            client->weaponstate = WEAPON_READY;
        } else {
            client->gunframe++;
        }
        return;
    }

    // A change waits until firing is over, so a shot cannot be cut short by switching.
    if (client->newweapon && client->weaponstate != WEAPON_FIRING) {
        client->gunframe = deactivate_first;
        client->weaponstate = WEAPON_DROPPING;
        return;
    }

    if (client->weaponstate == WEAPON_READY) {
        // The latched buttons catch a tap that was already released before this step. The bit is
        // cleared once used, so one tap starts one shot.
        if ((client->buttons | client->latched_buttons) & button_attack) {
            client->latched_buttons &= ~button_attack;
            int needed = client->pers.weapon ? client->pers.weapon->quantity : 0;
            if (!client->ammo_index || client->pers.inventory[client->ammo_index] >= needed) {
                // No return here: the firing block below runs in the same step. The AK42's first
                // firing frame, 5, is also its fire frame, so the shot leaves at once.
                client->gunframe = fire_first;
                client->weaponstate = WEAPON_FIRING;
                body_attack_animation(ent, 168, 53);
            } else {
                // The state stays ready, so on the next step the requested weapon makes this one
                // go down.
                NoAmmoClick(ent);
                NoAmmoWeaponChange(ent);
                return;
            }
        } else {
            if (client->gunframe == idle_last) {
                client->gunframe = idle_first;
                return;
            }
            // On a pause frame the gun moves on with a chance of 1 in 16, so it rests there for
            // about 16 steps on average and the idle motion looks less regular.
            if (in_frame_list(pause_frames, client->gunframe) && (std::rand() & 15)) return;
            client->gunframe++;
            return;
        }
    }

    if (client->weaponstate == WEAPON_FIRING) {
        if (in_frame_list(fire_frames, client->gunframe)) {
            if (!CTFApplyStrengthSound(ent) && is_quad)
                weapon_sound_at(ent, channel_item, "items/damage3.wav", falloff_normal);
            // On a fire frame the machine does not move the frame on; the fire function has to do
            // it, otherwise the same frame fires again on the next step.
            fire(ent);
        } else {
            client->gunframe++;
        }
        // Firing ends one frame into the idle range, for the AK42 at frame 10 with fire_last 8.
        // Until then a requested change has to wait.
        if (client->gunframe == fire_last + 2) client->weaponstate = WEAPON_READY;
    }
}

// Runs one step of the machine, and a second one under haste, which doubles the speed of raising,
// firing and lowering alike.
void Weapon_Generic(Edict* ent, int activate_last, int fire_last, int idle_last, int deactivate_last,
                    const int* pause_frames, const int* fire_frames, void (*fire)(Edict* ent)) {
    Client* client = ent->client;
    if (!client || !gun_shown(ent)) return;

    weapon_generic_step(ent, activate_last, fire_last, idle_last, deactivate_last, pause_frames, fire_frames, fire);

    // Read after the step, because the step may have changed the weapon.
    const ItemDef* weapon = client->pers.weapon;
    if (weapon && (weapon == it_chainsaw || weapon == it_sword || weapon == it_hyperblaster) &&
        client->weaponstate == WEAPON_FIRING)
        return;
    // The gun is tested again since the first step may have fired or changed the weapon and
    // altered the player.
    if (CTFApplyHaste(ent) && gun_shown(ent))
        weapon_generic_step(ent, activate_last, fire_last, idle_last, deactivate_last, pause_frames, fire_frames,
                            fire);
}

// ---- frame descriptions of the weapons that use the shared machine ----

struct FrameRow {
    // These are last frames; weapon_generic_step derives the first ones. Values must rise from
    // left to right, or a range would be empty and its last frame would be missed.
    int activate_last, fire_last, idle_last, deactivate_last;
    const int* pause_frames;
    const int* fire_frames;
    void (*fire)(Edict* ent);
};

// Pause lists hold idle frames and fire lists hold firing frames, and both need the closing 0,
// since in_frame_list has no other way to find the end.
static constexpr int pause_ak42[] = {19, 32, 0};
static constexpr int fire_ak42[] = {5, 0};
static constexpr int pause_shotgun[] = {22, 28, 34, 0};
static constexpr int fire_shotgun_frames[] = {8, 9, 0};
static constexpr int pause_sshotgun[] = {29, 42, 57, 0};
static constexpr int fire_sshotgun[] = {7, 0};
static constexpr int pause_machinegun[] = {23, 45, 0};
static constexpr int fire_machinegun[] = {4, 5, 0};
static constexpr int pause_chaingun[] = {38, 43, 51, 61, 0};
// Being listed in a row, these frames call the fire function on one step after another, which
// gives continuous fire.
static constexpr int fire_chaingun[] = {5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 0};
// Holds just the closing 0, so the idle motion runs without resting.
static constexpr int pause_none[] = {0};
static constexpr int fire_hyperblaster[] = {6, 7, 8, 9, 10, 11, 0};
static constexpr int pause_railgun[] = {56, 0};
static constexpr int fire_railgun[] = {4, 0};
static constexpr int pause_bfg[] = {39, 45, 50, 55, 0};
// The fire function is called on two separate frames, 9 and 17, and the steps between them pass
// without a call.
static constexpr int fire_bfg_frames[] = {9, 17, 0};
static constexpr int pause_launcher[] = {25, 33, 42, 50, 0};
static constexpr int fire_launcher[] = {5, 0};
static constexpr int pause_glauncher[] = {34, 51, 59, 0};
static constexpr int fire_glauncher[] = {6, 0};

// Each name is the index of its row in frame_rows. The two lists must keep the same order, because
// the compiler does not notice a mismatch and a weapon would run with another's frames.
enum FrameRowId {
    row_ak42,
    row_shotgun,
    row_supershotgun,
    row_esupershotgun,
    row_machinegun,
    row_chaingun,
    row_hyperblaster,
    row_railgun,
    row_bfg,
    row_rocketlauncher,
    row_hominglauncher,
    row_crossbow,
    row_poisoncrossbow,
    row_explosivecrossbow,
    row_buzzsaw,
    row_airfist,
    row_grenadelauncher,
    row_flashgrenadelauncher,
    row_poisongrenadelauncher,
    row_proxyminelauncher,
};

static const FrameRow frame_rows[] = {
    {4, 8, 52, 55, pause_ak42, fire_ak42, Weapon_AK42_Fire},
    {7, 18, 36, 39, pause_shotgun, fire_shotgun_frames, weapon_shotgun_fire},
    {6, 17, 57, 61, pause_sshotgun, fire_sshotgun, weapon_supershotgun_fire},
    {6, 17, 57, 61, pause_sshotgun, fire_sshotgun, weapon_esupershotgun_fire},
    {3, 5, 45, 49, pause_machinegun, fire_machinegun, Machinegun_Fire},
    {4, 31, 61, 64, pause_chaingun, fire_chaingun, Chaingun_Fire},
    {5, 20, 49, 53, pause_none, fire_hyperblaster, Weapon_HyperBlaster_Fire},
    {3, 18, 56, 61, pause_railgun, fire_railgun, weapon_railgun_fire},
    {8, 32, 55, 58, pause_bfg, fire_bfg_frames, weapon_bfg_fire},
    {4, 12, 50, 54, pause_launcher, fire_launcher, Weapon_RocketLauncher_Fire},
    {4, 12, 50, 54, pause_launcher, fire_launcher, Weapon_HomingLauncher_Fire},
    {4, 12, 50, 54, pause_launcher, fire_launcher, Weapon_Crossbow_Fire},
    {4, 12, 50, 54, pause_launcher, fire_launcher, Weapon_PoisonCrossbow_Fire},
    {4, 12, 50, 54, pause_launcher, fire_launcher, Weapon_ExplosiveCrossbow_Fire},
    {4, 12, 50, 54, pause_launcher, fire_launcher, Weapon_Buzzsaw_Fire},
    {4, 12, 50, 54, pause_launcher, fire_launcher, Weapon_Airfist_Fire},
    {5, 16, 59, 64, pause_glauncher, fire_glauncher, weapon_grenadelauncher_fire},
    {5, 16, 59, 64, pause_glauncher, fire_glauncher, weapon_flashgrenadelauncher_fire},
    {5, 16, 59, 64, pause_glauncher, fire_glauncher, weapon_poisongrenadelauncher_fire},
    {5, 16, 59, 64, pause_glauncher, fire_glauncher, weapon_proxyminelauncher_fire},
};

// Unpacks a row into the arguments of Weapon_Generic, so a weapon is described by its data alone.
static void run_frame_row(Edict* ent, FrameRowId id) {
    const FrameRow& row = frame_rows[id];
    Weapon_Generic(ent, row.activate_last, row.fire_last, row.idle_last, row.deactivate_last, row.pause_frames,
                   row.fire_frames, row.fire);
}

// This and the functions below take just the entity, the form in which Think_Weapon calls a
// weapon's routine, and differ only in the row they name.
void Weapon_AK42(Edict* ent) { run_frame_row(ent, row_ak42); }
void Weapon_Shotgun(Edict* ent) { run_frame_row(ent, row_shotgun); }
void Weapon_SuperShotgun(Edict* ent) { run_frame_row(ent, row_supershotgun); }
void Weapon_ExplosiveSuperShotgun(Edict* ent) { run_frame_row(ent, row_esupershotgun); }
void Weapon_Machinegun(Edict* ent) { run_frame_row(ent, row_machinegun); }
void Weapon_Chaingun(Edict* ent) { run_frame_row(ent, row_chaingun); }
void Weapon_HyperBlaster(Edict* ent) { run_frame_row(ent, row_hyperblaster); }
void Weapon_Railgun(Edict* ent) { run_frame_row(ent, row_railgun); }
void Weapon_BFG(Edict* ent) { run_frame_row(ent, row_bfg); }
void Weapon_RocketLauncher(Edict* ent) { run_frame_row(ent, row_rocketlauncher); }
void Weapon_HomingLauncher(Edict* ent) { run_frame_row(ent, row_hominglauncher); }
void Weapon_Crossbow(Edict* ent) { run_frame_row(ent, row_crossbow); }
void Weapon_PoisonCrossbow(Edict* ent) { run_frame_row(ent, row_poisoncrossbow); }
void Weapon_ExplosiveCrossbow(Edict* ent) { run_frame_row(ent, row_explosivecrossbow); }
void Weapon_Buzzsaw(Edict* ent) { run_frame_row(ent, row_buzzsaw); }
void Weapon_Airfist(Edict* ent) { run_frame_row(ent, row_airfist); }
void Weapon_GrenadeLauncher(Edict* ent) { run_frame_row(ent, row_grenadelauncher); }
void Weapon_FlashGrenadeLauncher(Edict* ent) { run_frame_row(ent, row_flashgrenadelauncher); }
void Weapon_PoisonGrenadeLauncher(Edict* ent) { run_frame_row(ent, row_poisongrenadelauncher); }
void Weapon_ProxyMineLauncher(Edict* ent) { run_frame_row(ent, row_proxyminelauncher); }
