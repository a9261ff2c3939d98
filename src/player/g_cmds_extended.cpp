// The extended game's client commands: gadgets, weapon class keys, the
// spectator camera, zoom, the navigation node tools, numbered teams and the
// debug listings. A word no table knows is said as chat.
#include <cstdio>
#include <iterator>
#include <cstdlib>
#include <cstring>

#include "bots/bots.h"
#include "camera/camera.h"
#include "core/core.h"
#include "gadgets/gadgets.h"
#include "items/items.h"
#include "player/g_cmds_local.h"
#include "player/player.h"
#include "shared/shared.h"
#include "teams/teams.h"
#include "weapons/weapons.h"
#include "world/world.h"

namespace {

// The value "zoom" falls back to. cmd_zoom tests for the literal 90 when it starts its steps, so a
// change here has to be made there as well.
constexpr float default_fov = 90;
// The price of placing a self teleporter. The refusal text in cmd_teleport spells out the same
// 100.
constexpr int teleporter_cells = 100;
constexpr int kamikaze_min_ammo = 10;
// Start value of kamikaze_countdown. While the countdown is above zero, cmd_kamikaze takes no
// second order.
constexpr float kamikaze_commands = 50;
constexpr float kick_radius = 100;
constexpr float kick_speed = 400;
constexpr float flashlight_reach = 100;
constexpr int max_team_number = 99;

// A null item counts as zero owned, so a check such as "at least 10 rockets" fails cleanly when
// the catalogue has no such row.
int count_of(const Edict* ent, const ItemDef* it) { return it ? ent->client->pers.inventory[item_index(it)] : 0; }

int cells_of(const Edict* ent) { return count_of(ent, it_cells); }

// Subtracts without looking at the balance, so the caller must compare cells_of with the amount
// first or the count goes negative.
void take_cells(Edict* ent, int amount) {
    if (it_cells) ent->client->pers.inventory[item_index(it_cells)] -= amount;
}

// Ignores case, and an entity without a classname matches no name.
bool is_class(const Edict* ent, const char* name) { return ent->classname && Q_stricmp(ent->classname, name) == 0; }

// ---- gadgets ----

void cmd_grapple(Edict* ent) {
    if (count_of(ent, it_grapple) > 0) {
        Cmd_Hook_f(ent);
        return;
    }
    // Bots run the same command but get no centre print.
    if (!is_bot_entity(ent)) gi.center_printf(ent, "\nYou don't have a grappling hook!\n");
}

void cmd_throwup(Edict* ent) {
    Client* cl = ent->client;
    // One throw-up a second: used at time 20, it sets vomit_time to 21, and a repeat at exactly 21
    // is still ignored.
    if (level.time <= cl->vomit_time) return;
    ThrowUpNow(ent);
    cl->vomit_time = level.time + 1;
}

void cmd_belt(Edict* ent) {
    Client* cl = ent->client;
    // Switching off comes before the cell check, so a player who has run out of cells can still
    // turn the belt off.
    if (cl->antigrav_on) {
        cprintf2(ent, print_high, "Anti gravity belt OFF\n");
        cl->antigrav_on = 0;
        cl->antigrav_drain_time = level.time;
        return;
    }
    if (cells_of(ent) < 1) {
        cprintf2(ent, print_high, "You don't have enough cells to run your anti gravity belt!\n");
        return;
    }
    cprintf2(ent, print_high, "Anti gravity belt ON\n");
    cl->antigrav_on = 1;
    // The drain time is set two seconds ahead and no cell is taken here; the check above just
    // demands that one is there.
    cl->antigrav_drain_time = level.time + 2;
}

void cmd_flashlight(Edict* ent) {
    Client* cl = ent->client;
    if (cl->flashlight_on) {
        // The pointer is cleared together with the flag, because a freed entity's slot can be
        // handed out again and a stale pointer would then free someone else's entity.
        if (cl->flashlight) G_FreeEdict(cl->flashlight);
        cl->flashlight = nullptr;
        cl->flashlight_on = 0;
        cprintf2(ent, print_high, "Flashlight OFF\n");
        return;
    }
    // Returns null when the spawning reserve is reached. Leaving before any client field is
    // touched keeps the light plainly off, so the player can simply try again.
    Edict* spot = spawn_for_command();
    if (!spot) return;
    vec3 forward;
    AngleVectors(cl->v_angle, &forward, nullptr, nullptr);
    spot->classname = const_cast<char*>("flashlight");
    spot->movetype = MOVETYPE_NOCLIP;
    spot->solid = SOLID_NOT;
    spot->effects = effect_bolt_glow;
    spot->owner = ent;
    // Starts 100 units along the view direction, with no trace for walls here. FlashLightThink
    // takes over a tenth of a second later.
    spot->origin = ent->origin + forward * flashlight_reach;
    gi.setmodel(spot, "models/objects/dummy/tris.md2");
    spot->think = FlashLightThink;
    spot->nextthink = level.time + 0.1f;
    // Linking comes after the origin and model are set, so the engine files the entity under its
    // final position and bounds.
    gi.linkentity(spot);
    cl->flashlight = spot;
    cl->flashlight_on = 1;
    cprintf2(ent, print_high, "Flashlight ON\n");
}

void cmd_teleport(Edict* ent) {
    // An existing marker makes the command a free jump. Without one the player pays first and the
    // same Teleport call does the placing: with 150 cells, 50 remain afterwards.
    if (ent->client->teleporter_marker) {
        Teleport(ent);
        return;
    }
    if (cells_of(ent) < teleporter_cells) {
        cprintf2(ent, print_high, "You need 100 cells to place a self teleporter!\n");
        return;
    }
    take_cells(ent, teleporter_cells);
    Teleport(ent);
    cprintf2(ent, print_high, "Self Teleporter placed! Use cmd teleport again to use it.\n");
}

void cmd_kamikaze(Edict* ent) {
    Client* cl = ent->client;
    if (cl->kamikaze_countdown > 0) return;
    if (ent->flags & FL_GODMODE) {
        cprintf2(ent, print_medium, "You can't go kamikaze in god mode, cheater!\n");
        return;
    }
    // The three kinds are added up, so 4 rockets, 3 grenades and 3 homings are enough. The check
    // takes none of them away.
    if (count_of(ent, it_rockets) + count_of(ent, it_grenades) + count_of(ent, it_homings) < kamikaze_min_ammo) {
        cprintf2(ent, print_medium, "You need at least 10 rockets or grenades to go kamikaze!\n");
        return;
    }
    cl->kamikaze_countdown = kamikaze_commands;
    ent->effects = effect_rocket_trail;
    gi.sound(ent, channel_voice, gi.soundindex("misc/kamikaze.wav"), 1, falloff_normal, 0);
}

void cmd_togglegrenades(Edict* ent) {
    Client* cl = ent->client;
    if (cl->grenades_on == 1) {
        cl->grenades_on = 0;
        cprintf2(ent, print_high, "Grenades OFF\n");
    } else {
        cprintf2(ent, print_high, "Grenades ON\n");
        cl->grenades_on = 1;
    }
}

// ---- kick ----

constexpr const char* kickable_classes[] = {"bolt",     "arrow",         "grenade",   "hgrenade", "flashgrenade",
                                            "lasermine", "poisongrenade", "proxymine", "rocket",   "homing",
                                            "buzz",     "bfg blast",     "bodyque"};
// These names overrule the tests for what can be kicked. A flag that carries an item would
// otherwise pass through the e->item test in kickable.
constexpr const char* unkickable_classes[] = {"laser_turret_base", "rocket_turret_base", "laser_turret",
                                              "rocket_turret",     "item_flag_team1",    "item_flag_team2"};

// The count is passed along because an array handed over as a pointer no longer knows its length;
// callers supply it with std::size.
bool in_list(const Edict* e, const char* const* names, size_t count) {
    for (size_t i = 0; i < count; i++)
        if (is_class(e, names[i])) return true;
    return false;
}

// Decides by kind first: players, bots, anything carrying an item, and the listed classes, minus
// the unkickable ones. Sight and facing are tested last, for entities whose kind already
// qualified.
bool kickable(Edict* kicker, Edict* e) {
    if (e == kicker || !e->classname) return false;
    bool kind = is_class(e, "player") || is_class(e, "bot") || e->item ||
                in_list(e, kickable_classes, std::size(kickable_classes));
    if (!kind || in_list(e, unkickable_classes, std::size(unkickable_classes))) return false;
    return visible(kicker, e) && infront(kicker, e);
}

void cmd_kick(Edict* ent) {
    Edict* target = nullptr;
    // Each call resumes the search after the previous target, and null both starts and ends it.
    // The first match is kicked, which need not be the nearest one.
    while ((target = findradius2(target, ent->origin, kick_radius)))
        if (kickable(ent, target)) break;
    if (!target) return;
    vec3 forward;
    AngleVectors(ent->client->v_angle, &forward, nullptr, nullptr);
    // The kick replaces the target's velocity instead of adding to it, and the next line
    // overwrites the vertical part. Looking level along x gives (400, 0, 400); looking straight
    // down gives just the upward 400.
    target->velocity = forward * kick_speed;
    target->velocity.z = kick_speed;
    gi.sound(ent, channel_item, gi.soundindex("misc/kick.wav"), 1, falloff_normal, 0);
}

// ---- view, camera and debugging ----

void cmd_zoom(Edict* ent) {
    Client* cl = ent->client;
    const char* arg = gi.argv(1);
    // Text that is not a number parses as 0 and resets the view like "zoom 0". Numbers other than
    // 0 and 1 change nothing.
    int n = std::atoi(arg);
    if (n == 0) {
        cl->fov = default_fov;
    } else if (n == 1) {
        // Repeated "zoom 1" steps through 90, 40, 20, 10 and back to 90. A player with another
        // field of view, say 110, lands on 90 first and zooms in on the next press.
        if (cl->fov == 90)
            cl->fov = 40;
        else if (cl->fov == 40)
            cl->fov = 20;
        else if (cl->fov == 20)
            cl->fov = 10;
        else
            cl->fov = default_fov;
    }
}

// Indexed by the mode digit minus one, so the entries must stay in step with the '1' to '4' range
// in cmd_camera.
constexpr const char* camera_mode_messages[] = {"DorevodUzi Mode!\n", "ChaseCam Mode!\n",
                                                "Birdview ChaseCam Mode!\n", "TV-Cam Mode!\n"};

// Turns a camera back into a player: the client leaves and comes back with
// its own userinfo, keeping its name, skin and hand.
void leave_camera(Edict* ent) {
    char userinfo[MAX_INFO_STRING];
    char name[MAX_INFO_STRING], skin[MAX_INFO_STRING], hand[MAX_INFO_STRING];
    // Everything needed later is copied out before ClientDisconnect, which may change the client's
    // record. Each looked-up value gets its own buffer too, since Info_ValueForKey returns storage
    // that later lookups reuse.
    Q_strncpyz(userinfo, ent->client->pers.userinfo, sizeof userinfo);
    Q_strncpyz(name, Info_ValueForKey(userinfo, "name"), sizeof name);
    Q_strncpyz(skin, Info_ValueForKey(userinfo, "skin"), sizeof skin);
    Q_strncpyz(hand, Info_ValueForKey(userinfo, "hand"), sizeof hand);
    ClientDisconnect(ent);
    // The reconnect gets its own copy: admission rewrites the slot's record.
    char admitted[MAX_INFO_STRING];
    Q_strncpyz(admitted, userinfo, sizeof admitted);
    // A refusal comes after the disconnect, so the client stays out of the game: it is not begun
    // and gets no "Camera OFF!" message.
    if (!ClientConnect(ent, admitted)) {
        gi.debug_printf("%s could not rejoin after the camera\n", name);
        return;
    }
    // Puts the saved values back over whatever admission left in the copy. ClientUserinfoChanged
    // then applies them before ClientBegin brings the player in.
    Info_SetValueForKey(admitted, "name", name);
    Info_SetValueForKey(admitted, "skin", skin);
    Info_SetValueForKey(admitted, "hand", hand);
    ClientUserinfoChanged(ent, admitted);
    ClientBegin(ent);
    cprintf2(ent, print_high, "Camera OFF!\n");
}

void cmd_camera(Edict* ent) {
    Client* cl = ent->client;
    const char* arg = gi.argv(1);
    // Accepts exactly one character, so an empty argument and "12" are both ignored.
    if (!arg || !arg[0] || arg[1]) return;
    if (arg[0] >= '1' && arg[0] <= '4') {
        // Created once: going from mode 1 to mode 3 keeps the camera and changes just the mode.
        // For '3' the mode becomes 3 and the message index 2.
        if (!cl->is_camera) CreateCamera(ent);
        cl->camera_mode = arg[0] - '0';
        cprintf2(ent, print_high, "%s", camera_mode_messages[arg[0] - '1']);
    } else if (arg[0] == '0' && cl->is_camera) {
        leave_camera(ent);
    }
}

void cmd_pathdebug(Edict* ent) {
    Client* cl = ent->client;
    // The marker pointer doubles as the on/off state, so it must be null whenever no marker
    // exists.
    if (cl->path_debug_target) {
        G_FreeEdict(cl->path_debug_target);
        cl->path_debug_target = nullptr;
        cprintf2(ent, print_high, "Pathdebug OFF!\n");
        return;
    }
    Edict* marker = spawn_for_command();
    if (!marker) return;
    marker->classname = const_cast<char*>("pathdebug");
    marker->solid = SOLID_NOT;
    marker->movetype = MOVETYPE_NONE;
    marker->origin = ent->origin;
    gi.setmodel(marker, "models/objects/gibs/skull/tris.md2");
    gi.linkentity(marker);
    cl->path_debug_target = marker;
    cprintf2(ent, print_high, "Pathdebug ON!\n");
}

void cmd_placenode(Edict* ent) {
    // Placing by hand depends on this setting, while load_nodes and save_nodes do not ask for it.
    if (setting_value(dntg) == 0) {
        cprintf2(ent, print_high, "Dynamic Node Table Generation is off activate it with <set dntg 1>!\n");
        return;
    }
    Bot_PlaceNodeHere(ent);
}

void cmd_nums(Edict* ent) {
    cprintf2(ent, print_high, "numplayers=%d\n", numplayers);
    cprintf2(ent, print_high, "numbots=%d\n", numbots);
    cprintf2(ent, print_high, "numred=%d\n", numred);
    cprintf2(ent, print_high, "numblue=%d\n", numblue);
    cprintf2(ent, print_high, "red_base=%d\n", red_base);
    cprintf2(ent, print_high, "blue_base=%d\n", blue_base);
    cprintf2(ent, print_high, "numturrets=%d\n", numturrets);
}

void cmd_join_team(Edict* ent) {
    int n = std::atoi(gi.argv(1));
    // Accepts 0 to 99. A missing number or plain text parses as 0, which takes the player out of
    // any team.
    if (n > max_team_number || n < 0) {
        cprintf2(ent, print_high, "\nPlease select a team between 1 and 99!\nSelect 0 for no team!\n");
        return;
    }
    if (n == 0)
        cprintf2(ent, print_high, "\nYou have joined team 0 that means you are in NO team!\n");
    else
        cprintf2(ent, print_high, "\nYou have joined team %d!\n", n);
    ent->client->resp.team_number = n;
}

// Only the players that have begun and are still here: the list keeps
// entries past its count and slots of players who left.
void cmd_playerlist(Edict* ent) {
    // Clamped so that a count larger than the array never reads past it. The number printed is the
    // list position, so skipped entries leave gaps: 0 and 2 when entry 1 has left.
    int count = numplayers < max_player_list ? numplayers : max_player_list;
    for (int i = 0; i < count; i++) {
        Edict* p = players[i];
        if (!p || !p->inuse || !p->client) continue;
        cprintf2(ent, print_high, "%d: %s\n", i, p->client->pers.netname);
    }
}

void cmd_turretlist(Edict* ent) {
    int count = numturrets < max_turrets ? numturrets : max_turrets;
    for (int i = 0; i < count; i++)
        if (turrets[i] && turrets[i]->inuse) cprintf2(ent, print_high, "turret %d active\n", i);
}

void print_item_list(Edict* ent, Edict* first) {
    // Bounded by the entity count, so a damaged chain cannot loop forever.
    int steps = game.maxentities;
    // All four item lists are chained through the same item_list_next field, so one walk serves
    // each of them. An entry without a classname prints as an empty line.
    for (Edict* e = first; e && steps-- > 0; e = e->item_list_next)
        cprintf2(ent, print_high, "%s\n", e->classname ? e->classname : "");
}

// The table's handlers take an entity, which the node functions have no use for; these two
// wrappers fit them to that signature.
void cmd_load_nodes(Edict*) { Bot_LoadNodes(); }
void cmd_save_nodes(Edict*) { Bot_SaveNodes(); }

// ---- the table ----

enum Requirement : int { need_nothing, need_alive, need_alive_not_faking };

struct ExtendedCommand {
    const char* name;
    Requirement need;
    void (*run)(Edict* ent);
};

// ClientCommand tries its own tables first, so a word repeated here would not be reached from
// there. That function also returns before this table during the intermission, even for rows
// marked need_nothing.
constexpr ExtendedCommand extended_commands[] = {
    {"grapple", need_alive_not_faking, cmd_grapple},
    {"class2", need_alive_not_faking, Use_Class2},
    {"class3", need_alive_not_faking, Use_Class3},
    {"class4", need_alive_not_faking, Use_Class4},
    {"class5", need_alive_not_faking, Use_Class5},
    {"class6", need_alive_not_faking, Use_Class6},
    {"class7", need_alive_not_faking, Use_Class7},
    {"class8", need_alive_not_faking, Use_Class8},
    {"class9", need_alive_not_faking, Use_Class9},
    {"class0", need_alive_not_faking, Use_Class0},
    {"grenades", need_alive_not_faking, Use_Grenades},
    {"throwup", need_alive_not_faking, cmd_throwup},
    {"zoom", need_alive, cmd_zoom},
    {"camera", need_nothing, cmd_camera},
    {"pathdebug", need_nothing, cmd_pathdebug},
    {"scanner", need_nothing, Toggle_Scanner},
    {"placenode", need_nothing, cmd_placenode},
    {"belt", need_alive_not_faking, cmd_belt},
    {"flashlight", need_alive_not_faking, cmd_flashlight},
    {"teleport", need_alive_not_faking, cmd_teleport},
    {"kamikaze", need_alive, cmd_kamikaze},
    {"togglegrenades", need_nothing, cmd_togglegrenades},
    {"fakedeath", need_alive, FakeDeath},
    {"kick", need_alive_not_faking, cmd_kick},
    {"load_nodes", need_nothing, cmd_load_nodes},
    {"save_nodes", need_nothing, cmd_save_nodes},
    {"nums", need_nothing, cmd_nums},
    {"join_team", need_nothing, cmd_join_team},
    {"playerlist", need_nothing, cmd_playerlist},
    {"turretlist", need_nothing, cmd_turretlist},
    {"weaponlist", need_nothing, [](Edict* ent) { print_item_list(ent, weapon_list); }},
    {"healthlist", need_nothing, [](Edict* ent) { print_item_list(ent, health_list); }},
    {"ammolist", need_nothing, [](Edict* ent) { print_item_list(ent, ammo_list); }},
    {"poweruplist", need_nothing, [](Edict* ent) { print_item_list(ent, powerup_list); }},
};

// The two living states differ for a player feigning death: "fakedeath", "zoom" and "kamikaze"
// still run then, while "kick" or "belt" do not.
bool requirement_met(const Edict* ent, Requirement need) {
    switch (need) {
    case need_alive: return ent->health > 0;
    case need_alive_not_faking: return alive_and_present(ent);
    case need_nothing: break;
    }
    return true;
}

// Words that carry a secret (a remote console or join password typed at the
// wrong prompt) are never repeated to everybody as chat.
bool carries_secret(const char* word) {
    // Compares just the first 4 or 8 letters, ignoring case, so longer words such as
    // "rcon_password" are caught too.
    return Q_strncasecmp(word, "rcon", 4) == 0 || Q_strncasecmp(word, "password", 8) == 0;
}

}  // namespace

// Takes the words that ClientCommand's tables did not match. The first row with the same name
// settles the matter; a word without a row ends up as chat.
void ClientCommand2(Edict* ent) {
    if (!ent || !ent->client) return;
    const char* word = gi.argv(0);
    if (!word) return;
    for (const ExtendedCommand& row : extended_commands) {
        if (Q_stricmp(word, row.name) != 0) continue;
        // A known word is used up even when its requirement fails, so a dead player typing "kick"
        // does not say "kick" to everyone.
        if (requirement_met(ent, row.need)) row.run(ent);
        return;
    }
    if (carries_secret(word)) return;
    // Passing true for whole_line keeps the first word in the text: typing "hello all" is said as
    // "hello all", not "all".
    Cmd_Say_f(ent, false, true);
}

// Appends without clearing, so the words gathered by the caller stay in front. The pointers refer
// to string literals and remain valid for the life of the program.
void AppendExtendedCommandWords(std::vector<const char*>& words) {
    for (const ExtendedCommand& row : extended_commands) words.push_back(row.name);
}
