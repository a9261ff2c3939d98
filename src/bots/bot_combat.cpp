// Bot combat: whom a bot fights, how it turns and aims, when it pulls the
// trigger, and which weapon it holds for the distance to its enemy.
#include <cmath>

#include "bots/bots.h"
#include "core/core.h"
#include "items/items.h"
#include "player/player.h"
#include "shared/shared.h"
#include "teams/teams.h"
#include "weapons/weapons.h"
#include "world/world.h"

namespace {

constexpr float unseen_enemy_range = 200;  // nearer than this a bot notices anyone in sight
constexpr float hearing_range = 1000;

// A null classname matches nothing, so callers may pass an entity's or item's name unchecked; case
// is ignored.
bool is_class(const char* classname, const char* wanted) { return classname && Q_stricmp(classname, wanted) == 0; }

// A turret in play: its death handler marks it, and it must still stand.
bool is_live_turret(const Edict* e) { return e && e->inuse && e->health > 0 && e->die == Turret_Die; }

// Measured from origin to origin, so the size of either box does not count.
float distance_between(const Edict* a, const Edict* b) { return VectorLength(b->origin - a->origin); }

// Degrees reduced to 0..360.
float wrap_360(float angle) {
    // fmod keeps the sign of its argument, so a negative remainder is lifted by a full turn: -30
    // becomes 330, while 725 becomes 5.
    angle = std::fmod(angle, 360.0f);
    if (angle < 0) angle += 360.0f;
    return angle;
}

// (rand() & 0x7fff) * 16 / 32767 - 8: -8..8 degrees of shaky aim.
float aim_wobble() { return float(random_raw()) * 16.0f / 32767.0f - 8.0f; }

// The lightsoff setting picks which facing test decides whether the bot sees someone: exactly 1
// uses infront2, anything above 1 uses infront3, and the rest, 0 included, uses infront.
bool in_view_for_lights(Edict* bot, Edict* other) {
    float lights = setting_value(lightsoff);
    if (lights == 1) return infront2(bot, other);
    if (lights > 1) return infront3(bot, other);
    return infront(bot, other);
}

// Filter that a player must pass before Bot_FindEnemy weighs distance or hearing. It demands
// visibility, so even a player who is heard or standing close must be in sight to become an enemy.
bool acceptable_player(Edict* bot, Edict* other) {
    if (!other || !other->client || other == bot) return false;
    Client* client = other->client;
    // The field holds the frame at which the protection ends, so a value above the current frame
    // means it is still running.
    if (client->invincible_framenum > float(level.framenum)) return false;
    if (!other->inuse || !visible(bot, other)) return false;
    if (other->health <= 0) return false;
    if (client->is_camera) return false;
    if (TeamMembers(bot, other)) return false;
    // The roll is made afresh on each call, so an invisible player is rejected most of the time
    // but can still be picked up now and then by a bot that keeps looking.
    if (client->invisible_framenum > float(level.framenum) && random_unit() > 0.01f) return false;
    return true;
}

// ---- time between trigger pulls ----

struct FireInterval {
    // Matched against the held weapon's classname by Bot_Fire_Freq.
    const char* classname;
    float seconds;
};
// Seconds to wait after one trigger pull before the next. An entry of 0 sets no wait, so the bot
// may press the trigger again on its next Bot_Attack call.
const FireInterval fire_intervals[] = {
    {"weapon_ak42", 0.6f},
    {"weapon_supershotgun", 1.0f},
    {"weapon_explosivesupershotgun", 1.0f},
    {"weapon_crossbow", 1.0f},
    {"weapon_poisoncrossbow", 1.0f},
    {"weapon_explosivecrossbow", 1.0f},
    {"weapon_airfist", 1.0f},
    {"ammo_grenades", 0.5f},
    {"ammo_flashgrenades", 0.5f},
    {"ammo_lasermines", 0.5f},
    {"ammo_poisongrenades", 0.5f},
    {"ammo_proxymines", 0.5f},
    {"weapon_grenadelauncher", 0.9f},
    {"weapon_flashgrenadelauncher", 0.9f},
    {"weapon_poisongrenadelauncher", 0.9f},
    {"weapon_proxyminelauncher", 0.9f},
    {"weapon_rocketlauncher", 0.8f},
    {"weapon_hominglauncher", 0.8f},
    {"weapon_hyperblaster", 0.0f},
    {"weapon_railgun", 1.5f},
    {"weapon_buzzsaw", 1.0f},
    {"weapon_bfg", 2.8f},
    {"ammo_vortex", 1.0f},
    {"weapon_sword", 0.0f},
    {"weapon_chainsaw", 0.0f},
    {"ammo_rocketturret", 3.0f},
    {"ammo_laserturret", 3.0f},
};
// Used when the bot holds nothing or its weapon has no entry in the table.
constexpr float default_fire_interval = 1.0f;

// ---- weapon choice by range ----

// Catalogue rows the choice lists name, resolved once by classname.
enum Row : int {
    // Kept at -1 so that r_sword is 0 and the real rows can index the arrays directly; it also
    // marks "no ammunition needed" in a Choice and "nothing chosen" in a result.
    r_none = -1,
    r_sword,
    r_chainsaw,
    r_ak42,
    r_airfist,
    r_buzzsaw,
    r_railgun,
    r_rocketlauncher,
    r_hyperblaster,
    r_bfg,
    r_crossbow,
    r_poisoncrossbow,
    r_explosivecrossbow,
    r_hominglauncher,
    r_proxyminelauncher,
    r_supershotgun,
    r_esupershotgun,
    r_grenadelauncher,
    r_flashlauncher,
    r_poisonlauncher,
    r_buzzes,
    r_slugs,
    r_rockets,
    r_cells,
    r_arrows,
    r_poisonarrows,
    r_explosivearrows,
    r_homing,
    r_proxymines,
    r_shells,
    r_eshells,
    r_grenades,
    r_flashgrenades,
    r_poisongrenades,
    r_rturret,
    r_lturret,
    r_vortex,
    // Sizes the name and pointer tables, so it must stay last.
    row_count
};
// Indexed by Row, so the order here must match the enum exactly. A row added to one has to be
// added at the same place in the other, or the choice lists will silently name the wrong items.
const char* const row_classnames[row_count] = {
    "weapon_sword", "weapon_chainsaw", "weapon_ak42", "weapon_airfist", "weapon_buzzsaw", "weapon_railgun",
    "weapon_rocketlauncher", "weapon_hyperblaster", "weapon_bfg", "weapon_crossbow", "weapon_poisoncrossbow",
    "weapon_explosivecrossbow", "weapon_hominglauncher", "weapon_proxyminelauncher", "weapon_supershotgun",
    "weapon_explosivesupershotgun", "weapon_grenadelauncher", "weapon_flashgrenadelauncher",
    "weapon_poisongrenadelauncher", "ammo_buzzes", "ammo_slugs", "ammo_rockets", "ammo_cells", "ammo_arrows",
    "ammo_poisonarrows", "ammo_explosivearrows", "ammo_homing", "ammo_proxymines", "ammo_shells",
    "ammo_explosiveshells", "ammo_grenades", "ammo_flashgrenades", "ammo_poisongrenades", "ammo_rocketturret",
    "ammo_laserturret", "ammo_vortex",
};

// Turns a Row into its catalogue entry. The names are looked up on the first call and the pointers
// are kept from then on, so later calls cost only an array read.
const ItemDef* row_of(Row r) {
    static const ItemDef* rows[row_count];
    static bool resolved = false;
    if (!resolved) {
        for (int i = 0; i < row_count; ++i) rows[i] = FindItemByClassname(row_classnames[i]);
        resolved = true;
    }
    // r_none must be caught before indexing, since it is -1.
    return r == r_none ? nullptr : rows[r];
}

// A row whose classname the catalogue lacks counts as zero owned, so its steps are passed over.
// The bot must have a client; choose_weapon and Bot_BestFarWeapon check this before they get here.
int count_of(Edict* bot, Row r) {
    const ItemDef* item = row_of(r);
    return item ? bot->client->pers.inventory[item_index(item)] : 0;
}
bool has(Edict* bot, Row r) { return count_of(bot, r) > 0; }

// One step of a choice list.
enum Rule : int {
    rule_item,         // the row when owned (and its ammunition above more_than)
    rule_cells,        // hyperblaster, vortex or BFG by the cell count
    rule_close_tail,   // the grenade and AK42 fall-backs of close range
    rule_common_tail,  // the grenade and AK42 fall-backs of mid and far range
};
// Only rule_item reads weapon, ammo and more_than; the other rules work out their own row from the
// inventory. The ammunition count must exceed more_than, so the default of 0 asks for at least one
// round and 49 asks for at least 50.
struct Choice {
    Rule rule;
    Row weapon = r_none;
    Row ammo = r_none;
    int more_than = 0;
    bool not_against_turret = false;
};

// Without an ammo row, owning the item is enough, as with the blades and the turrets that are
// their own supply.
constexpr Choice item(Row weapon, Row ammo = r_none, int more_than = 0) { return {rule_item, weapon, ammo, more_than}; }
// The step is passed over while the bot's enemy is a live turret.
constexpr Choice not_vs_turret(Row weapon, Row ammo = r_none) { return {rule_item, weapon, ammo, 0, true}; }
constexpr Choice cell_rule{rule_cells};
constexpr Choice close_tail{rule_close_tail};
constexpr Choice common_tail{rule_common_tail};

// Order is priority: the first step that fits wins. At close range the blades lead, so a bot that
// owns the sword picks it whatever else it carries.
const Choice close_choices[] = {
    item(r_sword),
    item(r_chainsaw),
    item(r_buzzsaw, r_buzzes),
    item(r_railgun, r_slugs),
    item(r_rocketlauncher, r_rockets),
    cell_rule,
    item(r_poisoncrossbow, r_poisonarrows),
    item(r_crossbow, r_arrows),
    item(r_rturret),
    item(r_lturret),
    item(r_proxyminelauncher, r_proxymines),
    item(r_hominglauncher, r_homing),
    item(r_explosivecrossbow, r_explosivearrows),
    item(r_esupershotgun, r_eshells),
    item(r_supershotgun, r_shells),
    item(r_grenadelauncher, r_grenades),
    not_vs_turret(r_airfist),
    close_tail,
};
// Here the turrets come first and the blades drop to just above the tail, to be used only when no
// step before them fits.
const Choice mid_choices[] = {
    item(r_rturret),
    item(r_lturret),
    item(r_buzzsaw, r_buzzes),
    item(r_railgun, r_slugs),
    item(r_rocketlauncher, r_rockets),
    cell_rule,
    item(r_explosivecrossbow, r_explosivearrows),
    item(r_proxyminelauncher, r_proxymines),
    item(r_hominglauncher, r_homing),
    item(r_poisoncrossbow, r_poisonarrows),
    item(r_crossbow, r_arrows),
    item(r_esupershotgun, r_eshells),
    item(r_supershotgun, r_shells),
    item(r_grenadelauncher, r_grenades),
    not_vs_turret(r_airfist),
    not_vs_turret(r_flashlauncher, r_flashgrenades),
    not_vs_turret(r_poisonlauncher, r_poisongrenades),
    item(r_sword),
    item(r_chainsaw),
    common_tail,
};
// The BFG and hyperblaster have their own steps here instead of cell_rule, so other weapons can
// rank between them. With 30 cells the BFG step fails, as it needs 50, but the hyperblaster step
// passes, as it needs 11. The vortex needs no cells and stands further down.
const Choice far_choices[] = {
    item(r_railgun, r_slugs),
    item(r_buzzsaw, r_buzzes),
    item(r_bfg, r_cells, 49),
    item(r_explosivecrossbow, r_explosivearrows),
    item(r_hominglauncher, r_homing),
    item(r_hyperblaster, r_cells, 10),
    item(r_rocketlauncher, r_rockets),
    item(r_poisoncrossbow, r_poisonarrows),
    item(r_crossbow, r_arrows),
    item(r_rturret),
    item(r_lturret),
    item(r_esupershotgun, r_eshells),
    item(r_supershotgun, r_shells),
    item(r_vortex),
    item(r_proxyminelauncher, r_proxymines),
    item(r_grenadelauncher, r_grenades),
    not_vs_turret(r_airfist),
    not_vs_turret(r_flashlauncher, r_flashgrenades),
    not_vs_turret(r_poisonlauncher, r_poisongrenades),
    item(r_sword),
    item(r_chainsaw),
    common_tail,
};

// Above 10 cells the order is hyperblaster, vortex, then BFG, which also needs at least 50 cells:
// with 30 cells and only a BFG the result is r_none and the list moves on. At 10 cells or fewer
// just the vortex is left, since it is tested by ownership alone.
Row cell_choice(Edict* bot) {
    if (count_of(bot, r_cells) > 10) {
        if (has(bot, r_hyperblaster)) return r_hyperblaster;
        if (has(bot, r_vortex)) return r_vortex;
        if (has(bot, r_bfg) && count_of(bot, r_cells) > 49) return r_bfg;
        return r_none;
    }
    return has(bot, r_vortex) ? r_vortex : r_none;
}

// Against a turret each path ends at the AK42. Otherwise a launcher is preferred to throwing by
// hand: a bot with both grenade kinds but only the poison launcher gets that launcher, not the
// flash grenades. The AK42 is returned without looking in the inventory.
Row close_tail_choice(Edict* bot, bool turret) {
    if (has(bot, r_flashgrenades)) {
        if (has(bot, r_flashlauncher) && !turret) return r_flashlauncher;
        if (has(bot, r_poisongrenades) && has(bot, r_poisonlauncher)) return turret ? r_ak42 : r_poisonlauncher;
        return turret ? r_ak42 : r_flashgrenades;
    }
    if (has(bot, r_poisongrenades)) {
        if (has(bot, r_poisonlauncher)) return turret ? r_ak42 : r_poisonlauncher;
        return turret ? r_ak42 : r_poisongrenades;
    }
    return r_ak42;
}

// Launchers are not considered here because the mid and far lists have already tried them. Against
// a turret the answer is the AK42 whatever grenades are held.
Row common_tail_choice(Edict* bot, bool turret) {
    if (has(bot, r_flashgrenades)) return turret ? r_ak42 : r_flashgrenades;
    if (has(bot, r_poisongrenades) && !turret) return r_poisongrenades;
    return r_ak42;
}

// The first step of the list the bot satisfies, or none.
Row first_choice(Edict* bot, const Choice* choices, int count) {
    // Worked out once for the whole walk, because both the skipped steps and the tails depend on
    // it.
    bool turret = is_live_turret(bot->enemy);
    for (int i = 0; i < count; ++i) {
        const Choice& c = choices[i];
        if (c.not_against_turret && turret) continue;
        switch (c.rule) {
            case rule_item:
                // These breaks leave the switch, not the loop, so a step that fails passes control
                // to the next one.
                if (!has(bot, c.weapon)) break;
                if (c.ammo != r_none && count_of(bot, c.ammo) <= c.more_than) break;
                return c.weapon;
            case rule_cells: {
                Row r = cell_choice(bot);
                if (r != r_none) return r;
                break;
            }
            case rule_close_tail:
                // A tail always yields a row, so steps placed after one in a list would not be
                // reached.
                return close_tail_choice(bot, turret);
            case rule_common_tail:
                return common_tail_choice(bot, turret);
        }
    }
    return r_none;
}

// Taking the array by reference lets N follow the length of the list, so steps can be added
// without updating a count.
template <int N>
void choose_weapon(Edict* bot, const Choice (&choices)[N]) {
    if (!bot || !bot->client) return;
    const ItemDef* wanted = row_of(first_choice(bot, choices, N));
    // Only requests the change through newweapon, and only when it differs from the weapon in
    // hand, so a bot already holding the right one is left alone.
    if (wanted && wanted != bot->client->pers.weapon) bot->client->newweapon = wanted;
}

}  // namespace

// ---- enemies ----

void Bot_FindEnemy(Edict* bot) {
    // Picks the nearest acceptable target, turrets first and then players, and stores it in
    // bot->enemy. Both passes share best and candidate, so a turret found in the first competes
    // with the players in the second.
    if (!bot || !bot->client) return;
    // Also the outer limit: a target at this distance or beyond is not chosen.
    float best = 9999;
    Edict* candidate = nullptr;

    // The counter is capped at the array size so the loop cannot run past the end of turrets.
    int turret_count = numturrets < max_turrets ? numturrets : max_turrets;
    for (int i = 0; i < turret_count; ++i) {
        Edict* turret = turrets[i];
        // Slots may be empty or stale, and a bot does not fight the turret it set down itself.
        if (!turret || !turret->inuse || turret->owner == bot) continue;
        if (!visible(bot, turret) || turret->health <= 0) continue;
        if (TeamMembers(turret->owner, bot)) continue;
        float d = distance_between(bot, turret);
        if (d < best) {
            best = d;
            candidate = turret;
        }
    }
    // Most of the time a turret wins outright, even with a player nearer. When the roll fails it
    // stays the candidate at its distance: with a turret at 500, a player at 600 is ignored and
    // one at 400 replaces it.
    if (candidate && random_unit() < 0.8f) {
        bot->enemy = candidate;
        return;
    }

    int count = numplayers < max_player_list ? numplayers : max_player_list;
    for (int i = 0; i < count; ++i) {
        Edict* other = players[i];
        if (!acceptable_player(bot, other)) continue;
        float d = distance_between(bot, other);
        // Beyond the close range the bot must either hear the player or have them in its field of
        // view. Hearing is tried first because it does not depend on which way the bot faces.
        if (d >= unseen_enemy_range) {
            bool noticed = false;
            if (Bot_CanHearClient(bot, other)) {
                nprintf(print_high, "%s heard %s!\n", bot->client->pers.netname, other->client->pers.netname);
                noticed = true;
            } else {
                noticed = in_view_for_lights(bot, other);
            }
            if (!noticed) continue;
        }
        if (d < best) {
            best = d;
            candidate = other;
        }
    }
    // Assigned even when nothing was found, so an enemy that no longer qualifies is forgotten.
    bot->enemy = candidate;
}

// A player makes noise when one of the two noise entities is set. The first needs a clear line of
// sight, the second only that the positions can hear each other, and the second is not consulted
// when the first is set. Either way the player must be within hearing_range and in the same or a
// connected area.
bool Bot_CanHearClient(Edict* bot, Edict* other) {
    if (!bot || !other) return false;
    if (other->noise_entity) {
        if (!visible(bot, other)) return false;
    } else if (other->noise_entity2) {
        if (!gi.in_phs(&bot->origin, &other->origin)) return false;
    } else {
        return false;
    }
    if (distance_between(bot, other) > hearing_range) return false;
    return bot->areanum == other->areanum || gi.areas_connected(bot->areanum, other->areanum);
}

// ---- aiming and firing ----

void Bot_Aim(Edict* bot, vec3 point, vec3& angles) {
    // Writes the view angles for facing point. Pitch and roll are taken over at once, while yaw
    // moves from the client's present view angle by at most 90 degrees a call, so a full
    // about-turn takes more than one.
    if (!bot || !bot->client) return;
    Client* client = bot->client;
    vec3 v = point - bot->origin;
    // A walking bot never looks down.
    if (v.z < 0 && bot->waterlevel == 0) v.z = 0;
    vec3 wanted;
    vectoangles(v, wanted);
    angles.x = wanted.x;
    angles.z = wanted.z;

    float current = wrap_360(client->v_angle.y);
    float target = wrap_360(wanted.y);
    if (current == target) return;
    float turn = target - current;
    // Takes the shorter way round. From 350 to 20 the difference is -330, which becomes 30; the
    // sum of 380 is then wrapped to 20. From 10 to 170 the difference of 160 is cut to 90, giving
    // 100.
    if (turn > 180) turn -= 360;
    if (turn < -180) turn += 360;
    if (turn > 90) turn = 90;
    if (turn < -90) turn = -90;
    angles.y = wrap_360(current + turn);

    // Blindness and poison each add their own wobble, scaled by their strength. This comes after
    // the wrap, so the yaw can end slightly outside 0..360.
    if (client->blind_amount > 0) angles.y += aim_wobble() * client->blind_amount;
    if (client->poison_amount > 0) angles.y += aim_wobble() * client->poison_amount;
}

// Presses the trigger if the weapon is ready and adds the aiming error. Yaw is only nudged here,
// so the caller must already have set it, as Bot_Aim does; pitch is worked out again from point.
void Bot_Attack(Edict* bot, UserCmd* cmd, vec3& angles, vec3 point) {
    if (!bot || !bot->client || !cmd) return;
    Client* client = bot->client;
    // A dead enemy is dropped before anything else, and no shot is fired on that call.
    if (bot->enemy && bot->enemy->deadflag == DEAD_DEAD) {
        bot->enemy = nullptr;
        return;
    }
    const ItemDef* weapon = client->pers.weapon;
    // bot_weapon_time is the earliest moment of the next shot, set at the end of this function.
    if (level.time < client->bot_weapon_time || !weapon) return;

    // Rockets go for the feet.
    if (is_class(weapon->classname, "weapon_rocketlauncher")) point.z -= 10;
    vec3 toward;
    vectoangles(point - bot->origin, toward);
    // Replaces the pitch from Bot_Aim, which does not look down while the bot is out of water, so
    // that shots can still go at targets below.
    angles.x = toward.x;

    // The full width of the random error in degrees. For weapons other than the hyperblaster it
    // shrinks as skill rises: skill 1 gives 5 * 0.4 = 2.0, skill 5 gives 1 * 0.4 = 0.4.
    // Subtracting 0.5 from the random number below centres the error on the true aim.
    float spread = is_class(weapon->classname, "weapon_hyperblaster") ? float(client->bot_skill)
                                                                       : float(6 - client->bot_skill) * 0.4f;
    angles.y += (random_unit() - 0.5f) * spread;
    angles.x += (random_unit() - 0.5f) * spread;

    cmd->buttons = button_attack;

    float interval = Bot_Fire_Freq(bot);
    // Haste halves the wait, so a rocket launcher's 0.8 seconds become 0.4.
    if (CTFApplyHaste(bot)) interval = interval * 0.5f > 0 ? interval * 0.5f : 0;
    client->bot_weapon_time = level.time + interval;
}

// Despite the name the result is a wait in seconds, not a rate, so larger values mean slower fire.
float Bot_Fire_Freq(Edict* bot) {
    if (!bot || !bot->client || !bot->client->pers.weapon) return default_fire_interval;
    const char* classname = bot->client->pers.weapon->classname;
    for (const FireInterval& row : fire_intervals)
        if (is_class(classname, row.classname)) return row.seconds;
    return default_fire_interval;
}

// ---- weapon choice ----

void Bot_BestCloseWeapon(Edict* bot) { choose_weapon(bot, close_choices); }

void Bot_BestMidWeapon(Edict* bot) { choose_weapon(bot, mid_choices); }

void Bot_BestFarWeapon(Edict* bot) {
    if (!bot || !bot->client) return;
    if (!bot->enemy) {
        // Turrets and mines are set down, not fired: a bot with nobody to fight keeps them in hand.
        const ItemDef* held = bot->client->pers.weapon;
        // The count is checked as well as the weapon in hand, so once the last one has been placed
        // the bot goes on to the normal far choice. Testing held first keeps an empty hand from
        // matching a row the catalogue lacks.
        if (held && held == row_of(r_rturret) && has(bot, r_rturret)) return;
        if (held && held == row_of(r_lturret) && has(bot, r_lturret)) return;
        if (held && held == row_of(r_proxyminelauncher) && has(bot, r_proxyminelauncher) && has(bot, r_proxymines))
            return;
    }
    choose_weapon(bot, far_choices);
}

// ---- pain ----

void bot_pain(Edict* self, Edict* other, float kick, int damage) {
    // A hit from another client makes that client the new enemy, replacing the current one. An
    // invisible attacker is noticed on only some hits. Damage from the bot itself or from
    // something without a client leaves the enemy as it was.
    if (!self || !self->client) return;
    if (other && other != self && other->client) {
        bool invisible = other->client->invisible_framenum > float(level.framenum);
        if (!invisible || random_unit() < 0.3f) self->enemy = other;
    }
    // Clears the time set by Bot_Wave, so being hurt cuts short the wait for a gesture.
    self->client->bot_gesture_time = 0;
    player_pain(self, other, kick, damage);
}
