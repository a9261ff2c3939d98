// The status bar values, the deathmatch scoreboard, the help computer and
// the intermission at the end of a level.
#include <cstring>

#include "bots/bots.h"
#include "core/core.h"
#include "gadgets/gadgets.h"
#include "items/items.h"
#include "player/player.h"
#include "shared/shared.h"
#include "teams/teams.h"
#include "weapons/weapons.h"
#include "world/world.h"

// The deathmatch status bar program, evaluated by clients against the stats.
const char dm_statusbar[] =
    "yb -24 "
    "xv 0 hnum "
    "xv 50 pic 0 "
    "if 2 xv 100 anum xv 150 pic 2 endif "
    "if 4 xv 200 rnum xv 250 pic 4 endif "
    "if 6 xv 296 pic 6 endif "
    "yb -50 "
    "if 7 xv 0 pic 7 xv 26 yb -42 stat_string 8 yb -50 endif "
    "if 9 xv 246 num 2 10 xv 296 pic 9 endif "
    "if 11 xv 148 pic 11 endif "
    "yt 146 xr -50 num 3 14 "
    "yt 120 if 26 xr -26 pic 26 endif "
    "if 27 xv 0 yb -58 string \"Viewing\" xv 64 stat_string 27 endif ";

// The scoreboard's own entries stop here; the scanner may fill the rest.
constexpr int scoreboard_max_length = 1024;
constexpr int scoreboard_max_entries = 12;

static bool is_bot_slot(const Edict* ent) { return ent->classname && Q_stricmp(ent->classname, "bot") == 0; }
static bool deathmatch_on() { return deathmatch && deathmatch->value != 0; }
static bool coop_on() { return coop && coop->value != 0; }
static bool ctf_on() { return ctf && ctf->value != 0; }
static int hud_client_slots() { return game.maxclients; }

// ==== status bar values ====

static int icon_of(int index) {
    const ItemDef* item = GetItemByIndex(index);
    return item && item->icon ? gi.imageindex(item->icon) : 0;
}

static void set_armor_stats(Edict* ent) {
    Client* client = ent->client;
    int cells_index = it_cells ? item_index(it_cells) : 0;
    int cells = cells_index ? client->pers.inventory[cells_index] : 0;

    int power = PowerArmorType(ent);
    if (power != power_armor_none && cells == 0) {
        // Out of cells: the power armor gives out.
        ent->flags &= ~FL_POWER_ARMOR;
        gi.sound(ent, channel_item, gi.soundindex("misc/power2.wav"), 1, falloff_normal, 0);
        power = power_armor_none;
    }

    int armor = ArmorIndex(ent);
    if (power != power_armor_none && (armor == 0 || !(level.framenum & 8))) {
        client->stats[stat_armor_icon] = int16_t(gi.imageindex("i_powershield"));
        client->stats[stat_armor] = int16_t(cells);
    } else if (armor) {
        client->stats[stat_armor_icon] = int16_t(icon_of(armor));
        client->stats[stat_armor] = int16_t(client->pers.inventory[armor]);
    } else {
        client->stats[stat_armor_icon] = 0;
        client->stats[stat_armor] = 0;
    }
}

// Power-up timers shown in the timer slots, in the order they win.
struct PowerTimer {
    const char* picture;
    float ClientFields::*end_frame;
};
static const PowerTimer power_timers[] = {
    {"p_invis", &ClientFields::invisible_framenum},     {"p_quad", &ClientFields::quad_framenum},
    {"p_invulnerability", &ClientFields::invincible_framenum}, {"p_envirosuit", &ClientFields::enviro_framenum},
    {"p_rebreather", &ClientFields::breather_framenum},
};

static void set_timer_stats(Edict* ent) {
    Client* client = ent->client;
    int16_t& picture = client->stats[stat_timer_icon];
    int16_t& value = client->stats[stat_timer];

    if (Jet_Active(ent)) {
        picture = int16_t(gi.imageindex("p_jet"));
        value = int16_t(client->jet_fuel * 0.1f);
        return;
    }
    if (client->kamikaze_countdown > 0) {
        picture = int16_t(gi.imageindex("p_kamikaze"));
        value = int16_t(client->kamikaze_countdown * 0.1f);
        return;
    }
    for (const PowerTimer& timer : power_timers) {
        float end = client->*timer.end_frame;
        if (end > float(level.framenum)) {
            picture = int16_t(gi.imageindex(timer.picture));
            value = int16_t((end - float(level.framenum)) * 0.1f);
            return;
        }
    }
    picture = 0;
    value = 0;
}

static int layout_flags(const Client* client) {
    if (deathmatch_on()) {
        if (client->pers.saved_health < 1) return 1;
        if (level.intermission_running || client->showscores || client->scanner_on)
            return client->showinventory ? 3 : 1;
        return client->showinventory ? 2 : 0;
    }
    int flags = (client->showscores || client->showhelp) ? 1 : 0;
    if (client->showinventory && client->pers.saved_health > 0) flags |= 2;
    return flags;
}

void G_SetStats(Edict* ent) {
    Client* client = ent->client;
    if (!client) return;
    int16_t* stats = client->stats;

    stats[stat_health_icon] = int16_t(level.pic_health);
    stats[stat_health] = int16_t(ent->health);

    if (client->ammo_index) {
        stats[stat_ammo_icon] = int16_t(icon_of(client->ammo_index));
        stats[stat_ammo] = int16_t(client->pers.inventory[client->ammo_index]);
    } else {
        stats[stat_ammo_icon] = 0;
    }

    set_armor_stats(ent);

    if (level.time > client->pickup_msg_time) {
        stats[stat_pickup_icon] = 0;
        stats[stat_pickup_string] = 0;
    }

    set_timer_stats(ent);

    // A selection of no item (or out of the catalogue) shows nothing.
    stats[stat_selected_icon] = int16_t(icon_of(client->pers.selected_item));
    stats[stat_selected_item] = int16_t(client->pers.selected_item);

    stats[stat_layouts] = int16_t(layout_flags(client));
    stats[stat_frags] = int16_t(client->resp.score);

    const ItemDef* weapon = client->pers.weapon;
    if (client->resp.helpchanged && (level.framenum & 8))
        stats[stat_help_icon] = int16_t(gi.imageindex("i_help"));
    else if (weapon && weapon->icon && (client->pers.hand == 2 || client->fov > 91))
        stats[stat_help_icon] = int16_t(gi.imageindex(weapon->icon));
    else
        stats[stat_help_icon] = 0;

    SetCTFStats(ent);
}

// ==== scoreboard ====

static void add_scoreboard_entries(LayoutText* layout, Edict* ent, Edict* killer) {
    int sorted[max_client_slots];
    int sorted_scores[max_client_slots];
    int total = 0;

    // Highest score first; a later slot goes after earlier ones with the same score.
    for (int i = 0; i < hud_client_slots() && total < max_client_slots; i++) {
        Edict* cl_ent = g_edicts + 1 + i;
        if (!cl_ent->inuse) continue;
        int score = game.clients[i].resp.score;
        int at = total;
        while (at > 0 && sorted_scores[at - 1] < score) {
            sorted[at] = sorted[at - 1];
            sorted_scores[at] = sorted_scores[at - 1];
            at--;
        }
        sorted[at] = i;
        sorted_scores[at] = score;
        total++;
    }
    if (total > scoreboard_max_entries) total = scoreboard_max_entries;

    for (int l = 0; l < total; l++) {
        int slot = sorted[l];
        Client* cl = &game.clients[slot];
        Edict* cl_ent = g_edicts + 1 + slot;

        gi.imageindex("i_fixme");
        int x = l >= 6 ? 160 : 0;
        int y = 32 * (l % 6 + 1);

        if (cl_ent == ent && !Layout_Append(layout, scoreboard_max_length, "xv %i yv %i picn %s ", x + 32, y, "tag1"))
            return;
        if (cl_ent == killer && !Layout_Append(layout, scoreboard_max_length, "xv %i yv %i picn %s ", x + 32, y, "tag2"))
            return;
        if (!Layout_Append(layout, scoreboard_max_length, "client %i %i %i %i %i %i ", x, y, slot, cl->resp.score,
                           cl->ping, (level.framenum - cl->resp.enterframe) / 600))
            return;
    }
}

void DeathmatchScoreboardMessage(Edict* ent, Edict* killer) {
    Client* client = ent->client;
    if (!client) return;

    LayoutText layout;
    Layout_Clear(&layout);

    if (client->showscores) {
        client->scanner_on = 0;
        if (ctf_on()) {
            CTFScoreboardMessage(ent, killer);
            return;
        }
        add_scoreboard_entries(&layout, ent, killer);
    } else if (client->showinventory) {
        client->scanner_on = 0;
    } else if (client->scanner_on) {
        ShowScanner(ent, layout.text, sizeof layout.text);
        Layout_Resync(&layout);
    }

    Layout_Write(&layout);
}

void DeathmatchScoreboard(Edict* ent) {
    DeathmatchScoreboardMessage(ent, ent->enemy);
    gi.unicast(ent, 1);
}

void Cmd_Score_f(Edict* ent) {
    Client* client = ent->client;
    if (!client) return;
    client->showinventory = 0;
    if (client->menu) PMenu_Close(ent);
    if (!deathmatch_on() && !coop_on()) return;
    client->showscores = !client->showscores;
    if (client->showscores) DeathmatchScoreboard(ent);
}

// ==== help ====

static const char* skill_name() {
    int level_of_skill = skill ? clamped_int(double(skill->value)) : 0;
    switch (level_of_skill) {
    case 0: return "easy";
    case 1: return "medium";
    case 2: return "hard";
    default: return "hard+";
    }
}

void HelpComputer(Edict* ent) {
    LayoutText layout;
    Layout_Clear(&layout);
    Layout_Append(&layout, layout_max_length, "xv 32 yv 8 picn help ");
    Layout_AppendText(&layout, layout_max_length, "xv 202 yv 12 string2", skill_name());
    Layout_AppendText(&layout, layout_max_length, "xv 0 yv 24 cstring2", level.level_name);
    Layout_AppendText(&layout, layout_max_length, "xv 0 yv 54 cstring2", game.helpmessage1);
    Layout_AppendText(&layout, layout_max_length, "xv 0 yv 110 cstring2", game.helpmessage2);
    Layout_AppendText(&layout, layout_max_length, "xv 50 yv 164 string2", " kills     goals    secrets");
    Layout_Append(&layout, layout_max_length, "xv 50 yv 172 string2 \"%3i/%3i     %i/%i       %i/%i\" ",
                  level.killed_monsters, level.total_monsters, level.found_goals, level.total_goals,
                  level.found_secrets, level.total_secrets);
    Layout_Write(&layout);
    gi.unicast(ent, 1);
}

void Cmd_Help_f(Edict* ent) {
    if (!ent->classname || is_bot_slot(ent) || !ent->client) return;
    if (deathmatch_on()) {
        Cmd_Score_f(ent);
        return;
    }
    Client* client = ent->client;
    client->showinventory = 0;
    client->showscores = 0;
    if (client->showhelp && client->resp.helpchanged_seen == game.helpchanged) {
        client->showhelp = 0;
        return;
    }
    client->showhelp = 1;
    client->resp.helpchanged = 0;
    HelpComputer(ent);
}

// ==== intermission ====

void RevertCameraToPlayer(Edict* ent) {
    Client* client = ent->client;
    if (!client) return;

    // A copy: reconnecting clears the persistent part the userinfo lives in.
    char userinfo[sizeof client->pers.userinfo];
    Q_strncpyz(userinfo, client->pers.userinfo, sizeof userinfo);
    char name[64];
    char skin[64];
    Q_strncpyz(name, Info_ValueForKey(userinfo, "name"), sizeof name);
    Q_strncpyz(skin, Info_ValueForKey(userinfo, "skin"), sizeof skin);
    int hand = client->pers.hand;

    ClientDisconnect(ent);
    if (!ClientConnect(ent, userinfo)) {
        gi.debug_printf("%s could not rejoin as a player\n", name);
        return;
    }
    Info_SetValueForKey(client->pers.userinfo, "name", name);
    Info_SetValueForKey(client->pers.userinfo, "skin", skin);
    client->pers.hand = hand;
    ClientBegin(ent);
}

static Edict* intermission_spot() {
    Edict* spot = G_Find(nullptr, FOFS(classname), "info_player_intermission");
    if (!spot) {
        spot = G_Find(nullptr, FOFS(classname), "info_player_start");
        if (!spot) spot = G_Find(nullptr, FOFS(classname), "info_player_deathmatch");
        return spot;
    }
    for (int skip = random_raw() & 3; skip > 0; skip--) {
        spot = G_Find(spot, FOFS(classname), "info_player_intermission");
        if (!spot) spot = G_Find(nullptr, FOFS(classname), "info_player_intermission");
    }
    return spot;
}

static void remove_keys(Client* client) {
    for (int i = 1; i < game.num_items; i++)
        if (itemlist[i].flags & IT_KEY) client->pers.inventory[i] = 0;
}

void BeginIntermission(Edict* targ) {
    if (level.intermission_running) return;

    if (deathmatch_on() && ctf_on()) CTFCalcScores();

    // Marked before the dead are brought back, so that their respawn kills
    // and scores nothing.
    level.intermissiontime = level.time;
    level.intermission_running = 1;
    for (int i = 1; i <= hud_client_slots(); i++) {
        Edict* client_ent = g_edicts + i;
        if (!client_ent->inuse || !client_ent->client) continue;
        if (client_ent->client->is_camera)
            RevertCameraToPlayer(client_ent);
        else if (client_ent->health <= 0)
            is_bot_slot(client_ent) ? Bot_Respawn(client_ent) : respawn(client_ent);
    }

    level.intermissiontime = level.time;
    level.changemap = targ ? targ->map : nullptr;
    const char* map = level.changemap ? level.changemap : "";

    if (std::strchr(map, '*')) {
        if (coop_on())
            for (int i = 0; i < hud_client_slots(); i++)
                if (g_edicts[1 + i].inuse) remove_keys(&game.clients[i]);
    } else if (!deathmatch_on()) {
        level.exitintermission = 1;
        return;
    }
    level.exitintermission = 0;

    if (Edict* spot = intermission_spot()) {
        level.intermission_origin = spot->origin;
        level.intermission_angle = spot->angles;
    }

    for (int i = 1; i <= hud_client_slots(); i++) {
        Edict* client_ent = g_edicts + i;
        if (!client_ent->inuse || !client_ent->client) continue;
        MoveClientToIntermission(client_ent);
    }

    numturrets = 0;
    vortexstate = 0;
    numplayers = 0;
    numred = 0;
    numblue = 0;
    numbots = 0;
    red_base = -1;
    blue_base = -1;
    vortex_pointer = nullptr;
}

void MoveClientToIntermission(Edict* ent) {
    Client* client = ent->client;
    if (!client) return;
    bool human = !is_bot_slot(ent);
    if (human) client->showscores = 1;

    ent->origin = level.intermission_origin;
    for (int i = 0; i < 3; i++) client->pm_origin[i] = to_eighths(level.intermission_origin[i]);
    client->viewangles = level.intermission_angle;
    client->pm_type = move_frozen;
    client->gunindex = 0;
    client->blend[3] = 0;
    client->rdflags &= ~view_underwater;

    client->quad_framenum = 0;
    client->invincible_framenum = 0;
    client->enviro_framenum = 0;
    client->grenade_blew_up = 0;
    client->grenade_time = 0;

    ent->viewheight = 0;
    ent->modelindex = 0;
    ent->modelindex2 = 0;
    ent->modelindex3 = 0;
    ent->effects = 0;
    ent->sound = 0;
    ent->solid = SOLID_NOT;
    gi.linkentity(ent);

    if (human && (deathmatch_on() || coop_on())) {
        DeathmatchScoreboardMessage(ent, nullptr);
        gi.unicast(ent, 1);
    }
}
