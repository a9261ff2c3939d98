// The module core: entry points, the frame loop and the end of a level,
// console settings, map rotation, the message of the day, server commands,
// and console output helpers.
#pragma once

#include "core/records.h"

// ---- settings created at start-up (references kept for the module's life) ----
extern ConsoleVar* gun_x;
extern ConsoleVar* gun_y;
extern ConsoleVar* gun_z;
extern ConsoleVar* sv_rollspeed;
extern ConsoleVar* sv_rollangle;
extern ConsoleVar* sv_maxvelocity;
extern ConsoleVar* sv_gravity;
extern ConsoleVar* dedicated;
extern ConsoleVar* sv_cheats;
extern ConsoleVar* maxclients;
extern ConsoleVar* deathmatch;
extern ConsoleVar* coop;
extern ConsoleVar* skill;
extern ConsoleVar* maxentities;
extern ConsoleVar* dmflags;
extern ConsoleVar* fraglimit;
extern ConsoleVar* timelimit;
extern ConsoleVar* capturelimit;
extern ConsoleVar* password;
extern ConsoleVar* g_select_empty;
extern ConsoleVar* run_pitch;
extern ConsoleVar* run_roll;
extern ConsoleVar* bob_up;
extern ConsoleVar* bob_pitch;
extern ConsoleVar* bob_roll;

// Server settings (GetSettings).
extern ConsoleVar* node_debug;
extern ConsoleVar* blindtime;
extern ConsoleVar* poisontime;
extern ConsoleVar* lasertime;
extern ConsoleVar* proxytime;  // the same "lasertime" setting, kept again for the proximity mines
extern ConsoleVar* defence_turret_ammo;
extern ConsoleVar* rocket_turret_ammo;
extern ConsoleVar* lasermine_health;
extern ConsoleVar* ex_arrow_damage;
extern ConsoleVar* ex_arrow_radius;
extern ConsoleVar* dntg;
extern ConsoleVar* autonodes;
extern ConsoleVar* cosg;
extern ConsoleVar* start_invulnerable_time;
extern ConsoleVar* lightsoff;
extern ConsoleVar* botchat;

// The ban and start settings, by row. Each row names the setting and keeps its
// reference; rows are looked up by setting name.
struct SettingRow {
    const char* name;
    ConsoleVar* var;
};
constexpr int num_ban_settings = 49;
constexpr int num_start_settings = 43;
extern SettingRow ban_settings[num_ban_settings];
extern SettingRow start_settings[num_start_settings];
// The reference of a ban_ or start_ setting by its full name, or null.
ConsoleVar* FindSetting(const char* name);
// Value of a setting reference, 0 when it does not exist.
inline float setting_value(const ConsoleVar* var) { return var ? var->value : 0.0f; }
// The game flags; a value that is not a number counts as no flags.
int dmflags_value();

// dmflags bits.
constexpr int DF_NO_HEALTH = 1;
constexpr int DF_NO_ITEMS = 2;
constexpr int DF_WEAPONS_STAY = 4;
constexpr int DF_NO_FALLING = 8;
constexpr int DF_INSTANT_ITEMS = 16;
constexpr int DF_SAME_LEVEL = 32;
constexpr int DF_SKINTEAMS = 64;
constexpr int DF_MODELTEAMS = 128;
constexpr int DF_NO_FRIENDLY_FIRE = 256;
constexpr int DF_SPAWN_FARTHEST = 512;
constexpr int DF_FORCE_RESPAWN = 1024;
constexpr int DF_NO_ARMOR = 2048;
constexpr int DF_ALLOW_EXIT = 4096;
constexpr int DF_INFINITE_AMMO = 8192;
constexpr int DF_QUAD_DROP = 16384;
constexpr int DF_FIXED_FOV = 32768;
constexpr int DF_JETPACK_AUTOSTART = 65536;
constexpr int DF_CTF_FORCEJOIN = 131072;
constexpr int DF_ARMOR_PROTECT = 262144;
constexpr int DF_CTF_NO_TECH = 524288;

// ---- map rotation and message of the day ----
constexpr int max_maplist_maps = 64;
struct MapList {
    int32_t count;
    char names[max_maplist_maps][32];
    char ctf[max_maplist_maps];
    char lightsoff[max_maplist_maps];
    int32_t mode;     // 0 off, 1 sequential, 2 random
    int32_t current;  // -1 before the first choice
};
extern MapList maplist;
constexpr int motd_size = 570;
extern char motd[motd_size];

void ClearMaplist();
void LoadMaplist(const char* listname);
void GetSettings();
void LoadMOTD();
void Svcmd_Test_f();
void Svcmd_nextmap_f();

// A map name that may be put in a "gamemap" command or a file path: letters,
// digits and _ - + . $ * only, not empty, no "..", at most 63 characters.
bool is_plain_map_name(const char* name);

// ---- entry points and level flow ----
void InitGame();
void ShutdownGame();
void force_deathmatch();  // at InitGame and every level start
void G_RunFrame();
void ServerCommand();
void ClientEndServerFrames();
void CheckDMRules();
void EndDMLevel();
void ExitLevel();

// Console output: formatted into 1024 characters, printed with "%s".
void Com_Printf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
[[noreturn]] void Sys_Error(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// The host's error slot never returns; this wrapper says so to the compiler.
[[noreturn]] void game_error(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
