// The operator's settings: the module's own console variables, the ban and
// start tables.
#include <cstring>

#include "core/core.h"
#include "shared/shared.h"

// Registers the module's console variables with the host and keeps the pointers it gets back.
// GetSettings walks three tables: the named settings, whose pointers land in the globals declared
// here, then the ban rows and the start rows, whose pointers stay in the rows themselves.
// FindSetting searches only the ban and start rows by name. The globals and the row pointers are
// null until GetSettings has run, so it must come before code that reads a setting through them.
ConsoleVar* node_debug;
ConsoleVar* blindtime;
ConsoleVar* poisontime;
ConsoleVar* lasertime;
ConsoleVar* proxytime;
ConsoleVar* defence_turret_ammo;
ConsoleVar* rocket_turret_ammo;
ConsoleVar* lasermine_health;
ConsoleVar* ex_arrow_damage;
ConsoleVar* ex_arrow_radius;
ConsoleVar* dntg;
ConsoleVar* autonodes;
ConsoleVar* cosg;
ConsoleVar* start_invulnerable_time;
ConsoleVar* lightsoff;
ConsoleVar* botchat;

// The constant fixes the number of rows: one row too many does not compile, while one too few
// leaves a last row with a null name, which GetSettings would hand to the host and FindSetting to
// strcmp. Change the constant and the list together.
SettingRow ban_settings[num_ban_settings] = {
    {"ban_sword", nullptr}, {"ban_chainsaw", nullptr}, {"ban_supershotgun", nullptr},
    {"ban_crossbow", nullptr}, {"ban_airgun", nullptr}, {"ban_grenadelauncher", nullptr},
    {"ban_proxylauncher", nullptr}, {"ban_rocketlauncher", nullptr}, {"ban_hyperblaster", nullptr},
    {"ban_railgun", nullptr}, {"ban_buzzsaw", nullptr}, {"ban_defenceturret", nullptr},
    {"ban_rocketturret", nullptr}, {"ban_vortex", nullptr}, {"ban_bfg", nullptr},
    {"ban_grapple", nullptr}, {"ban_jetpack", nullptr}, {"ban_bodyarmor", nullptr},
    {"ban_combatarmor", nullptr}, {"ban_jacketarmor", nullptr},
    // The operators' configurations know this one by its name with the blank.
    {"ban_armorshard ", nullptr},
    {"ban_powerscreen", nullptr}, {"ban_powershield", nullptr}, {"ban_ammo_grenades", nullptr},
    {"ban_ammo_flashgrenades", nullptr}, {"ban_ammo_lasergrenades", nullptr},
    {"ban_ammo_poisongrenades", nullptr}, {"ban_ammo_proximitymines", nullptr},
    {"ban_ammo_shells", nullptr}, {"ban_ammo_explosiveshells", nullptr}, {"ban_ammo_arrows", nullptr},
    {"ban_ammo_explosivearrows", nullptr}, {"ban_ammo_poisonarrows", nullptr},
    {"ban_ammo_cells", nullptr}, {"ban_ammo_rockets", nullptr}, {"ban_ammo_homingmissiles", nullptr},
    {"ban_ammo_buzzes", nullptr}, {"ban_ammo_slugs", nullptr}, {"ban_quaddamage", nullptr},
    {"ban_invulnerability", nullptr}, {"ban_invisibility", nullptr}, {"ban_adrenaline", nullptr},
    {"ban_silencer", nullptr}, {"ban_rebreather", nullptr}, {"ban_environmentsuit", nullptr},
    {"ban_health", nullptr}, {"ban_health_small", nullptr}, {"ban_health_large", nullptr},
    {"ban_health_mega", nullptr},
};

// The rows do not run parallel to the ban rows, so an index into one table means nothing in the
// other: the grapple is row 15 there and row 12 here. Names differ beyond the prefix too, as with
// ban_vortex and start_gravityvortex.
SettingRow start_settings[num_start_settings] = {
    {"start_sword", nullptr}, {"start_chainsaw", nullptr}, {"start_supershotgun", nullptr},
    {"start_crossbow", nullptr}, {"start_airgun", nullptr}, {"start_grenadelauncher", nullptr},
    {"start_proxylauncher", nullptr}, {"start_rocketlauncher", nullptr},
    {"start_hyperblaster", nullptr}, {"start_railgun", nullptr}, {"start_buzzsaw", nullptr},
    {"start_bfg", nullptr}, {"start_grapple", nullptr}, {"start_jetpack", nullptr},
    {"start_gravityvortex", nullptr}, {"start_defenceturret", nullptr},
    {"start_rocketturret", nullptr}, {"start_bodyarmor", nullptr}, {"start_combatarmor", nullptr},
    {"start_jacketarmor", nullptr}, {"start_armorshard", nullptr}, {"start_powerscreen", nullptr},
    {"start_powershield", nullptr}, {"start_ammo_grenades", nullptr},
    {"start_ammo_flashgrenades", nullptr}, {"start_ammo_lasergrenades", nullptr},
    {"start_ammo_poisongrenades", nullptr}, {"start_ammo_proximitymines", nullptr},
    {"start_ammo_shells", nullptr}, {"start_ammo_explosiveshells", nullptr},
    {"start_ammo_arrows", nullptr}, {"start_ammo_poisonarrows", nullptr},
    {"start_ammo_explosivearrows", nullptr}, {"start_ammo_cells", nullptr},
    {"start_ammo_rockets", nullptr}, {"start_ammo_homingmissiles", nullptr},
    {"start_ammo_buzzes", nullptr}, {"start_ammo_slugs", nullptr}, {"start_quaddamage", nullptr},
    {"start_invulnerability", nullptr}, {"start_silencer", nullptr}, {"start_rebreather", nullptr},
    {"start_environmentsuit", nullptr},
};

namespace {

struct NamedSetting {
    // Address of the global pointer to fill, which lets one loop assign them all while the table
    // itself stays const.
    ConsoleVar** ref;
    const char* name;
    // The default is text, as the host takes it, even where the setting is a number.
    const char* value;
    // Bits from the setting_ constants, or 0 for none, as autonodes has.
    int flags;
};

// In creation order; the ban and start rows follow them.
const NamedSetting server_settings[] = {
    {&node_debug, "node_debug", "0", setting_user_info},
    {&blindtime, "blindtime", "20", setting_server_info},
    {&poisontime, "poisontime", "15", setting_server_info},
    {&lasertime, "lasertime", "60", setting_server_info},
    {&proxytime, "lasertime", "60", setting_server_info},
    {&defence_turret_ammo, "defence_turret_ammo", "1000", setting_server_info},
    {&rocket_turret_ammo, "rocket_turret_ammo", "90", setting_server_info},
    {&lasermine_health, "lasermine_health", "150", setting_latched},
    {&ex_arrow_damage, "ex_arrow_damage", "80", setting_latched},
    {&ex_arrow_radius, "ex_arrow_radius", "200", setting_latched},
    {&dntg, "dntg", "1", setting_server_info},
    {&cosg, "cosg", "0", setting_server_info},
    {&start_invulnerable_time, "start_invulnerable_time", "3", setting_server_info},
    {&lightsoff, "lightsoff", "0", setting_server_info},
    {&botchat, "botchat", "1", setting_server_info},
    {&autonodes, "autonodes", "0", 0},
};

}  // namespace

void GetSettings() {
    for (const NamedSetting& row : server_settings) *row.ref = gi.cvar(row.name, row.value, row.flags);
    // The loop variable is a reference because the pointer has to be stored in the table; a copy
    // would leave FindSetting returning null.
    for (SettingRow& row : ban_settings) row.var = gi.cvar(row.name, "0", setting_latched);
    for (SettingRow& row : start_settings) row.var = gi.cvar(row.name, "0", setting_latched);
}

ConsoleVar* FindSetting(const char* name) {
    // strcmp may not be given a null pointer.
    if (!name) return nullptr;
    // The match is exact, case and blanks included: "Ban_sword" equals no row, runs through both
    // loops and ends in null.
    for (SettingRow& row : ban_settings)
        if (strcmp(row.name, name) == 0) return row.var;
    // The two prefixes keep the tables apart, so the order of the searches does not change the
    // answer.
    for (SettingRow& row : start_settings)
        if (strcmp(row.name, name) == 0) return row.var;
    // Null stands for an unknown name, but a known row also gives null before GetSettings has
    // filled it, so callers must test the result.
    return nullptr;
}
