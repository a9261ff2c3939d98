// The module's spine: the entry point, start-up and shutdown, the frame loop
// and the end of a level.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>

#include "bots/bots.h"
#include "core/core.h"
#include "items/items.h"
#include "log/log.h"
#include "player/player.h"
#include "shared/shared.h"
#include "teams/teams.h"
#include "weapons/weapons.h"
#include "world/world.h"

HostImports gi;
GameExports globals;
GameState game;
LevelState level;
SpawnTemps st;
Edict* g_edicts;

ConsoleVar* gun_x;
ConsoleVar* gun_y;
ConsoleVar* gun_z;
ConsoleVar* sv_rollspeed;
ConsoleVar* sv_rollangle;
ConsoleVar* sv_maxvelocity;
ConsoleVar* sv_gravity;
ConsoleVar* dedicated;
ConsoleVar* sv_cheats;
ConsoleVar* maxclients;
ConsoleVar* deathmatch;
ConsoleVar* coop;
ConsoleVar* skill;
ConsoleVar* maxentities;
ConsoleVar* dmflags;
ConsoleVar* fraglimit;
ConsoleVar* timelimit;
ConsoleVar* capturelimit;
ConsoleVar* password;
ConsoleVar* g_select_empty;
ConsoleVar* run_pitch;
ConsoleVar* run_roll;
ConsoleVar* bob_up;
ConsoleVar* bob_pitch;
ConsoleVar* bob_roll;

namespace {

struct CoreSetting {
    ConsoleVar** ref;  // null: created but not kept
    const char* name;
    const char* value;
    int flags;
};

// Created by InitGame before the game flags, in this order.
const CoreSetting core_settings[] = {
    {&gun_x, "gun_x", "0", 0},
    {&gun_y, "gun_y", "0", 0},
    {&gun_z, "gun_z", "0", 0},
    {&sv_rollspeed, "sv_rollspeed", "200", 0},
    {&sv_rollangle, "sv_rollangle", "2", 0},
    {&sv_maxvelocity, "sv_maxvelocity", "2000", 0},
    {&sv_gravity, "sv_gravity", "800", 0},
    {&dedicated, "dedicated", "0", setting_read_only},
    {&sv_cheats, "cheats", "0", setting_server_info | setting_latched},
    {nullptr, "gamename", "Ravok Deathmatch v1.1", setting_server_info | setting_latched},
    {nullptr, "gamedate", __DATE__, setting_server_info | setting_latched},
    {&maxclients, "maxclients", "8", setting_server_info | setting_latched},
    {&deathmatch, "deathmatch", "1", setting_latched},
    {&coop, "coop", "0", setting_latched},
    {&skill, "skill", "1", setting_latched},
    {&maxentities, "maxentities", "1024", setting_latched},
};

// Created after deathmatch has been forced on.
const CoreSetting game_settings[] = {
    {&dmflags, "dmflags", "0", setting_server_info},
    {&fraglimit, "fraglimit", "0", setting_server_info},
    {&timelimit, "timelimit", "0", setting_server_info},
    {&capturelimit, "capturelimit", "0", setting_server_info},
    {&password, "password", "", setting_user_info},
    {&g_select_empty, "g_select_empty", "0", setting_saved},
    {&run_pitch, "run_pitch", "0.002", 0},
    {&run_roll, "run_roll", "0.005", 0},
    {&bob_up, "bob_up", "0.005", 0},
    {&bob_pitch, "bob_pitch", "0.002", 0},
    {&bob_roll, "bob_roll", "0.002", 0},
};

template <size_t N>
void create_settings(const CoreSetting (&rows)[N]) {
    for (const CoreSetting& row : rows) {
        ConsoleVar* var = gi.cvar(row.name, row.value, row.flags);
        if (row.ref) *row.ref = var;
    }
}

// Client slots run this frame: the "maxclients" setting, never more than
// the client records allocated at start-up.
int client_slot_limit() {
    return maxclients ? clamped_int(double(maxclients->value), 0, game.maxclients, 0) : 0;
}

// Only a person's key ends an intermission (after its first 5 s). With no
// person in the game nobody can press one: the intermission then ends by
// itself once those 5 s have passed, as if a key had been pressed.
void end_intermission_without_humans() {
    if (level.exitintermission || !(level.time - level.intermissiontime > 5.001f)) return;
    int limit = client_slot_limit();
    for (int i = 1; i <= limit; i++) {
        Edict* ent = g_edicts + i;
        if (ent->inuse && ent->client && !(ent->classname && Q_stricmp(ent->classname, "bot") == 0)) return;
    }
    level.exitintermission = 1;
}

// Copies text into level memory, which lives until the next level starts.
char* level_string(const char* text) {
    size_t len = strlen(text) + 1;
    char* copy = static_cast<char*>(gi.tag_malloc(int(len), tag_level));
    memcpy(copy, text, len);
    return copy;
}

// A fresh changelevel target naming the next map.
Edict* create_target_changelevel(const char* map) {
    Edict* ent = G_Spawn();
    ent->classname = level_string("target_changelevel");
    ent->map = level_string(map);
    return ent;
}

// A start-up size from a setting: not a number gives the default, anything
// else is kept within [lo, hi]. A change is noted on the console and written
// back, so that the setting (read again every frame, and by the host) says
// what is used.
int startup_size(const char* name, const ConsoleVar* var, int fallback, int lo, int hi) {
    double value = var->value;
    int size = clamped_int(value, lo, hi, fallback);
    bool not_a_number = std::isnan(value);
    if (!not_a_number && double(size) == std::trunc(value)) return size;
    if (not_a_number)
        gi.debug_printf("%s is not a number, %d is used\n", name, size);
    else
        gi.debug_printf("%s %s is out of range, %d is used\n", name, printable(var->string), size);
    char text[16];
    std::snprintf(text, sizeof text, "%d", size);
    gi.cvar_forceset(name, text);
    return size;
}

void reset_module_counters() {
    numbots = 0;
    numplayers = 0;
    numred = 0;
    numblue = 0;
    vortexstate = 0;
    numturrets = 0;
    vortex_pointer = nullptr;
    red_base = -1;
    blue_base = -1;
}

}  // namespace

void InitGame() {
    sl_Logging(&gi, "ravok");

    gi.debug_printf("====          InitGame          ====\n");
    gi.debug_printf("====   Ravok Deathmatch v1.14 Beta 4  ====\n");

    create_settings(core_settings);
    reset_module_counters();

    ClearMaplist();
    GetSettings();

    for (int& entry : path_buffer) entry = -1;

    if (deathmatch->value == 0) {
        gi.debug_printf("Forcing deathmatch.");
        gi.cvar_set("deathmatch", "1");
    }
    if (coop->value != 0) gi.cvar_set("coop", "0");

    create_settings(game_settings);

    InitItems();

    game.helpmessage1[0] = 0;
    game.helpmessage2[0] = 0;

    // The host's allocator takes an int byte count: the arrays stay within
    // it. The world and every client slot must fit in the entity array.
    constexpr int most_edicts = INT_MAX / int(sizeof(Edict));
    constexpr int most_clients = INT_MAX / int(sizeof(Client));
    game.maxentities = startup_size("maxentities", maxentities, 1024, 1, most_edicts);
    g_edicts = static_cast<Edict*>(gi.tag_malloc(game.maxentities * int(sizeof(Edict)), tag_game));
    globals.edicts = g_edicts;
    globals.max_edicts = game.maxentities;

    game.maxclients = startup_size("maxclients", maxclients, 8, 0, std::min(most_clients, game.maxentities - 1));
    game.clients = static_cast<Client*>(gi.tag_malloc(game.maxclients * int(sizeof(Client)), tag_game));
    globals.num_edicts = game.maxclients + 1;

    CTFInit();
}

void ShutdownGame() {
    gi.debug_printf("==== Shutdown Ravok Deathmatch ====\n");
    // Open menus live on the standard heap, not in tagged memory.
    for (int i = 1; i <= game.maxclients && g_edicts; i++)
        if (g_edicts[i].client && g_edicts[i].client->menu) PMenu_Close(g_edicts + i);
    sl_GameEnd(&gi, level);
    // The host's settings go away with the module: forget the log's
    // references to them even when no file was open.
    sl_CloseLogFile(&gi);
    gi.free_tags(tag_level);
    gi.free_tags(tag_game);
    if (cosg && cosg->value > 0) {
        // The operator asked for the whole server to end with the module.
        std::fflush(nullptr);
        std::_Exit(EXIT_FAILURE);
    }
}

void ClientEndServerFrames() {
    int limit = client_slot_limit();
    for (int i = 1; i <= limit; i++) {
        Edict* ent = g_edicts + i;
        if (!ent->inuse || !ent->client) continue;
        ClientEndServerFrame(ent);
    }
}

void G_RunFrame() {
    level.framenum++;
    level.time = float(double(level.framenum) * 0.1);

    if (level.exitintermission) {
        ExitLevel();
        return;
    }

    // num_edicts is read again on every pass: entities spawned into higher
    // slots during the loop run in this same frame.
    for (int i = 0; i < globals.num_edicts; i++) {
        Edict* ent = g_edicts + i;
        if (!ent->inuse) continue;

        level.current_entity = ent;
        ent->old_origin = ent->origin;

        if (ent->groundentity && ent->groundentity->linkcount != ent->groundentity_linkcount)
            ent->groundentity = nullptr;

        if (i >= 1 && i <= game.maxclients) {
            // A client slot is never run as an ordinary entity: one above a
            // lowered "maxclients" is not run at all.
            if (i > client_slot_limit()) continue;
            ClientBeginServerFrame(ent);
            if (ent->classname && Q_stricmp(ent->classname, "bot") == 0) G_RunEntity(ent);
            continue;
        }
        G_RunEntity(ent);
    }

    CheckDMRules();
    ClientEndServerFrames();
}

void CheckDMRules() {
    if (level.intermission_running) {
        end_intermission_without_humans();
        return;
    }

    if (timelimit->value != 0 && level.time >= timelimit->value * 60) {
        bprintf2(print_high, "Timelimit hit.\n");
        EndDMLevel();
        return;
    }

    if (fraglimit->value == 0) return;

    ConsoleVar* ctf = gi.cvar("ctf", "0", setting_server_info);
    if (ctf->value != 0 && CTFCheckRules()) {
        EndDMLevel();
        return;
    }

    int limit = client_slot_limit();
    for (int i = 1; i <= limit; i++) {
        Edict* ent = g_edicts + i;
        if (!ent->inuse || !ent->client) continue;
        if (float(ent->client->resp.score) >= fraglimit->value) {
            bprintf2(print_high, "Fraglimit hit.\n");
            EndDMLevel();
            return;
        }
    }
}

void EndDMLevel() {
    // The level is already ending towards a chosen map: stepping the rotation
    // again (a "nextmap" typed during the intermission) would set "ctf" and
    // "lightsoff" for a map that is not the one loaded next.
    if (level.intermission_running) return;

    if (dmflags_value() & DF_SAME_LEVEL) {
        BeginIntermission(create_target_changelevel(level.mapname));
        return;
    }

    if (maplist.mode == 0) {
        if (level.nextmap[0]) {
            BeginIntermission(create_target_changelevel(level.nextmap));
            return;
        }
        Edict* target = G_Find(nullptr, FOFS(classname), "target_changelevel");
        if (target) {
            BeginIntermission(target);
            return;
        }
        BeginIntermission(create_target_changelevel(level.mapname));
        return;
    }

    int index = maplist.current;
    if (maplist.count > 0) {
        if (maplist.mode == 1) {
            index = (maplist.current + 1) % maplist.count;
            if (maplist.current < 0) index = 0;
        } else if (maplist.mode == 2) {
            index = int(float(maplist.count) * random_unit());
            if (index >= maplist.count) index = maplist.count - 1;
        }
    }
    if (index < 0 || index >= maplist.count) {
        // Nothing listed to play: the same map again.
        BeginIntermission(create_target_changelevel(level.mapname));
        return;
    }
    maplist.current = index;

    gi.cvar_set("ctf", maplist.ctf[index] == '1' ? "1" : "0");
    char lights = maplist.lightsoff[index];
    gi.cvar_set("lightsoff", lights == '1' ? "1" : (lights == '2' ? "2" : "0"));
    BeginIntermission(create_target_changelevel(maplist.names[index]));
}

void ExitLevel() {
    char command[256];
    const char* map = level.changemap ? level.changemap : "";
    if (!is_plain_map_name(map)) {
        gi.debug_printf("ExitLevel: \"%s\" is not a plain map name, replaying %s\n", printable(map), level.mapname);
        map = level.mapname;
    }
    snprintf(command, sizeof(command), "gamemap \"%s\"\n", map);
    gi.add_command_string(command);

    level.intermissiontime = 0;
    level.intermission_running = 0;
    level.changemap = nullptr;
    level.exitintermission = 0;

    ClientEndServerFrames();

    int limit = client_slot_limit();
    for (int i = 1; i <= limit; i++) {
        Edict* ent = g_edicts + i;
        if (!ent->inuse || !ent->client) continue;
        if (ent->health > ent->client->pers.saved_max_health) ent->health = ent->client->pers.saved_max_health;
    }

    CTFInit();
}

void Com_Printf(const char* fmt, ...) {
    char text[1024];
    va_list args;
    va_start(args, fmt);
    vsnprintf(text, sizeof(text), fmt, args);
    va_end(args);
    gi.debug_printf("%s", text);
}

void Sys_Error(const char* fmt, ...) {
    char text[1024];
    va_list args;
    va_start(args, fmt);
    vsnprintf(text, sizeof(text), fmt, args);
    va_end(args);
    gi.error("%s", text);
    std::abort();  // the host's error slot does not return
}

void game_error(const char* fmt, ...) {
    char text[1024];
    va_list args;
    va_start(args, fmt);
    vsnprintf(text, sizeof(text), fmt, args);
    va_end(args);
    gi.error("%s", text);
    std::abort();
}

int dmflags_value() { return dmflags ? clamped_int(double(dmflags->value), INT_MIN, INT_MAX, 0) : 0; }

bool is_plain_map_name(const char* name) {
    if (!name || !name[0]) return false;
    size_t len = strlen(name);
    if (len > 63) return false;
    if (strstr(name, "..")) return false;
    for (const char* p = name; *p; ++p) {
        unsigned char c = static_cast<unsigned char>(*p);
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                  c == '-' || c == '+' || c == '.' || c == '$' || c == '*';
        if (!ok) return false;
    }
    return true;
}
