// The match log. Outside tools split every line at tabs, so text from
// players and maps is written with control characters turned into spaces
// (no name can shift a field or start a record of its own), and every record
// is flushed as it is written so a crash loses nothing already logged.
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "items/items.h"
#include "log/log.h"
#include "shared/shared.h"

namespace {

// Passed for the stdlog settings and dmflags; localclock and deathmatch are looked up with 0
// instead.
constexpr int setting_flags = 4;

// Cached on first use and reset to null by sl_CloseLogFile, so the next record looks the settings
// up again.
ConsoleVar* logfile;   // "stdlogfile"
ConsoleVar* logstyle;  // "stdlogstyle"
// Null while no log is open. _sl_MaybeOpenFile opens it and sl_CloseLogFile closes it; the record
// writers borrow it.
FILE* StdLogFile;
unsigned uiLogstyle;

// Game layer state.
char patch_name[64];
// Outlives the file: the game functions hand it back to sl_Logging, so a header written after
// sl_GameEnd repeats the last patch name.
const char* pPatch;  // patch_name once a header has remembered it
// True once the open file has its header; sl_GameEnd clears it so that the next opening writes a
// new one.
bool fWasAlreadyOpen;

// Null becomes an empty string, which is how missing names and weapons end up as empty fields. The
// unsigned cast matters where char is signed: byte 200 would compare as -56 and be blanked, while
// with the cast it stays and a tab (9) becomes a space.
std::string clean(const char* text) {
    std::string out = text ? text : "";
    for (char& c : out)
        if (static_cast<unsigned char>(c) < 32) c = ' ';
    return out;
}

// The attribute makes the compiler check the arguments from the third on against the format in the
// second.
void write_line(FILE* file, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
void write_line(FILE* file, const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    vfprintf(file, fmt, args);
    va_end(args);
    fflush(file);
}

// ---- the record writers of the one style ----

// Information records: two empty fields, a label, one text.
void info_record(FILE* file, const char* label, const char* text) {
    // The temporary string from clean lives until the whole call ends, so its c_str() is still
    // valid while the line is formatted.
    write_line(file, "\t\t%s\t%s\n", label, clean(text).c_str());
}
// Player records: name, team name (or an empty field), level time.
void player_record(FILE* file, const char* label, const char* name, const char* team, float time) {
    // Shares the six-field layout of score records: the label sits in field 3, where a score has
    // its event, and the time in field 6. A time of 12.34 is written as 12.3.
    write_line(file, "\t\t%s\t%s\t%s\t%.1f\n", label, clean(name).c_str(), clean(team).c_str(), double(time));
}
// Game start and end: three empty fields before the level time.
void game_record(FILE* file, const char* label, float time) {
    // The empty fields 4 and 5 keep the time in field 6, as in player records.
    write_line(file, "\t\t%s\t\t\t%.1f\n", label, double(time));
}

void std_version(FILE* file) { write_line(file, "\t\tStdLog\t1.2\n"); }
void std_patch(FILE* file, const char* patch) { info_record(file, "PatchName", patch); }
void std_date(FILE* file, const char* date) { info_record(file, "LogDate", date); }
void std_time(FILE* file, const char* time) { info_record(file, "LogTime", time); }
void std_death_flags(FILE* file, unsigned long flags) { write_line(file, "\t\tLogDeathFlags\t%lu\n", flags); }
void std_map(FILE* file, const char* title) { info_record(file, "Map", title); }
void std_player(FILE* file, const char* name, const char* team, float time) {
    player_record(file, "Player", name, team, time);
}
void std_score(FILE* file, const char* first, const char* second, const char* event, const char* weapon,
               int points, float time) {
    // Fields are first name, second name, event, weapon, points and time; a kill with the vortex
    // reads killer, victim, Kill, Vortex, 1, 95.5.
    write_line(file, "%s\t%s\t%s\t%s\t%d\t%.1f\n", clean(first).c_str(), clean(second).c_str(),
               clean(event).c_str(), clean(weapon).c_str(), points, double(time));
}
void std_player_left(FILE* file, const char* name, float time) {
    write_line(file, "\t\tPlayerLeft\t%s\t\t%.1f\n", clean(name).c_str(), double(time));
}
void std_game_start(FILE* file, float time) { game_record(file, "GameStart", time); }
void std_game_end(FILE* file, float time) { game_record(file, "GameEnd", time); }
void std_player_connect(FILE* file, const char* name, const char* team, float time) {
    player_record(file, "PlayerConnect", name, team, time);
}
void std_team_change(FILE* file, const char* name, const char* team, float time) {
    player_record(file, "PlayerTeamChange", name, team, time);
}

// One writer per kind of record. The sl_Log functions call through this table, so a style has to
// fill every slot.
struct LogStyle {
    void (*version)(FILE*);
    void (*patch)(FILE*, const char*);
    void (*date)(FILE*, const char*);
    void (*time)(FILE*, const char*);
    void (*death_flags)(FILE*, unsigned long);
    void (*map)(FILE*, const char*);
    void (*player)(FILE*, const char*, const char*, float);
    void (*score)(FILE*, const char*, const char*, const char*, const char*, int, float);
    void (*player_left)(FILE*, const char*, float);
    void (*game_start)(FILE*, float);
    void (*game_end)(FILE*, float);
    void (*player_connect)(FILE*, const char*, const char*, float);
    void (*team_change)(FILE*, const char*, const char*, float);
};

// Slots are filled by position, and several share a signature (patch, date, time and map, for
// example), so two swapped entries would still compile and write wrong labels.
const LogStyle _sl_LogStyles[] = {
    {std_version, std_patch, std_date, std_time, std_death_flags, std_map, std_player, std_score,
     std_player_left, std_game_start, std_game_end, std_player_connect, std_team_change},
};
constexpr unsigned num_log_styles = sizeof _sl_LogStyles / sizeof _sl_LogStyles[0];

// The style of every record. "stdlogstyle" is registered on first use, but
// there is one style, so its value never chooses a row.
const LogStyle& current_style(HostImports* imports) {
    if (!logstyle) logstyle = imports->cvar("stdlogstyle", "0", setting_flags);
    uiLogstyle = 0;
    // Stops the build when a second row is added while the index above is still fixed at 0.
    static_assert(num_log_styles == 1);
    return _sl_LogStyles[uiLogstyle];
}

// Gate for every record. The cached setting's value is read on each call, so switching logging on
// takes effect at the next record; switching it off does not close a file that is already open,
// and records keep going to it.
bool _sl_MaybeOpenFile(HostImports* imports) {
    if (!logfile) {
        logfile = imports->cvar("stdlogfile", "0", setting_flags);
        if (!logfile) return StdLogFile != nullptr;
    }
    if (logfile->value != 0 && !StdLogFile) {
        // Read only when a file is being opened, so a changed name has no effect until the current
        // file is closed.
        ConsoleVar* name = imports->cvar("stdlogname", "StdLog.log", setting_flags);
        const char* path = name && name->string ? name->string : "StdLog.log";
        // Append mode keeps the records of earlier games in the same file.
        StdLogFile = fopen(path, "a+t");
        // If the error call returns, StdLogFile is still null, so the function gives false and the
        // record is dropped.
        if (!StdLogFile) imports->error("Couldn't open %s", path);
    }
    return StdLogFile != nullptr;
}

// Converting a float outside the target's range is undefined, so both ends are handled first. The
// negated test also sends NaN to 0. The upper constant rounds to 4294967296 as a float, so
// anything from there up is clamped to 4294967295; 16.9 gives 16 and -1 gives 0.
unsigned long flags_of(float value) {
    if (!(value > 0)) return 0;
    if (value >= 4294967295.0f) return 4294967295ul;
    return static_cast<unsigned long>(value);
}

// Null for a missing entity or one without a client; clean later turns that into an empty field.
const char* name_of(const Edict* ent) { return ent && ent->client ? ent->client->pers.netname : nullptr; }

const char* weapon_of(const Edict* ent) {
    if (!ent || !ent->client || !ent->client->pers.weapon) return nullptr;
    return ent->client->pers.weapon->pickup_name;
}

// The client pointer alone decides, and null is accepted, so callers can pass an owner without
// checking it.
bool is_player(const Edict* ent) { return ent && ent->client; }

}  // namespace

bool sl_OpenLogFile(HostImports* imports) { return _sl_MaybeOpenFile(imports); }

void sl_CloseLogFile(HostImports* imports) {
    (void)imports;
    // The check lets this run with no file open, since fclose must not be given null.
    if (StdLogFile) fclose(StdLogFile);
    StdLogFile = nullptr;
    logfile = nullptr;
    logstyle = nullptr;
    uiLogstyle = 0;
}

// This and the record functions below share one pattern: open the file if needed, then write
// through the current style. With logging off and no file open they do nothing, and the style is
// not looked up.
void sl_LogVers(HostImports* imports) {
    if (_sl_MaybeOpenFile(imports)) current_style(imports).version(StdLogFile);
}
void sl_LogPatch(HostImports* imports, const char* patch) {
    if (_sl_MaybeOpenFile(imports)) current_style(imports).patch(StdLogFile, patch);
}
void sl_LogDate(HostImports* imports, const char* date) {
    if (_sl_MaybeOpenFile(imports)) current_style(imports).date(StdLogFile, date);
}
void sl_LogTime(HostImports* imports, const char* time) {
    if (_sl_MaybeOpenFile(imports)) current_style(imports).time(StdLogFile, time);
}
void sl_LogDeathFlags(HostImports* imports, unsigned long flags) {
    if (_sl_MaybeOpenFile(imports)) current_style(imports).death_flags(StdLogFile, flags);
}
void sl_LogMapName(HostImports* imports, const char* title) {
    if (_sl_MaybeOpenFile(imports)) current_style(imports).map(StdLogFile, title);
}
void sl_LogPlayerName(HostImports* imports, const char* name, const char* team, float time) {
    if (_sl_MaybeOpenFile(imports)) current_style(imports).player(StdLogFile, name, team, time);
}
void sl_LogScore(HostImports* imports, const char* first, const char* second, const char* event,
                 const char* weapon, int points, float time) {
    if (_sl_MaybeOpenFile(imports))
        current_style(imports).score(StdLogFile, first, second, event, weapon, points, time);
}
void sl_LogPlayerLeft(HostImports* imports, const char* name, float time) {
    if (_sl_MaybeOpenFile(imports)) current_style(imports).player_left(StdLogFile, name, time);
}
void sl_LogGameStart(HostImports* imports, float time) {
    if (_sl_MaybeOpenFile(imports)) current_style(imports).game_start(StdLogFile, time);
}
void sl_LogGameEnd(HostImports* imports, float time) {
    if (_sl_MaybeOpenFile(imports)) current_style(imports).game_end(StdLogFile, time);
}
void sl_LogPlayerConnect(HostImports* imports, const char* name, const char* team, float time) {
    if (_sl_MaybeOpenFile(imports)) current_style(imports).player_connect(StdLogFile, name, team, time);
}
void sl_LogPlayerTeamChange(HostImports* imports, const char* name, const char* team, float time) {
    if (_sl_MaybeOpenFile(imports)) current_style(imports).team_change(StdLogFile, name, team, time);
}

// Called first by each game-layer function, so the header precedes any game record. Header order
// is version, patch, date, time, death flags.
bool sl_Logging(HostImports* imports, const char* patch) {
    // Covers two cases with one result: no file could be opened (false), or the header is already
    // there (true while the file is open).
    if (!_sl_MaybeOpenFile(imports) || fWasAlreadyOpen) return StdLogFile != nullptr;

    ConsoleVar* flags = imports->cvar("dmflags", "0", setting_flags);
    sl_LogVers(imports);
    if (patch) {
        // Callers in this layer pass pPatch, which points at patch_name itself; the test avoids
        // copying the buffer onto itself.
        if (patch != patch_name) Q_strncpyz(patch_name, patch, sizeof patch_name);
        pPatch = patch_name;
    } else {
        // A header written without a patch name also forgets the earlier one.
        pPatch = nullptr;
    }
    sl_LogPatch(imports, pPatch);

    ConsoleVar* host_clock = imports->cvar("localclock", "", 0);
    tm local{};
    // When no local time can be had, the date and time lines are left out and the rest of the
    // header is still written.
    if (local_time(host_clock ? host_clock->string : nullptr, local)) {
        char text[64];
        // strftime returns 0 when the text does not fit, and the buffer is then unspecified, so
        // nothing is logged.
        if (strftime(text, sizeof text, "%d %b %Y", &local)) sl_LogDate(imports, text);
        if (strftime(text, sizeof text, "%H:%M:%S", &local)) sl_LogTime(imports, text);
    }
    sl_LogDeathFlags(imports, flags_of(flags ? flags->value : 0));

    // Set after the last header line, so later calls return early.
    fWasAlreadyOpen = true;
    return true;
}

void sl_GameStart(HostImports* imports, const LevelState& level) {
    if (!sl_Logging(imports, pPatch)) return;
    sl_LogMapName(imports, level.level_name);
    sl_LogGameStart(imports, level.time);
}

void sl_GameEnd(HostImports* imports, const LevelState& level) {
    // May itself open a file and write a header, so an end record can appear without a start
    // record before it.
    if (!sl_Logging(imports, pPatch)) return;
    sl_LogGameEnd(imports, level.time);
    sl_CloseLogFile(imports);
    // Cleared together with the close; left set, the next file would get no header.
    fWasAlreadyOpen = false;
}

void sl_LogPlayerDisconnect(HostImports* imports, const LevelState& level, Edict* ent) {
    if (!sl_Logging(imports, pPatch)) return;
    sl_LogPlayerLeft(imports, name_of(ent), level.time);
}

namespace {

// Deaths the world causes, whoever the attacker: always the victim's own.
struct WorldDeath {
    int code;
    // Null leaves the weapon field empty.
    const char* weapon;
};
// Consulted only after death_record has ruled out attacker == victim, so a code listed here that
// the victim dealt to itself is logged with the victim's current weapon instead.
constexpr WorldDeath world_deaths[] = {
    {MOD_WATER, "Drowned"},      {MOD_SLIME, "Melted"},     {MOD_LAVA, "Lava"},
    {MOD_CRUSH, "Crushed"},      {MOD_FALLING, "Fell"},     {MOD_EXPLOSIVE, "Explosion"},
    {MOD_BARREL, "Explosion"},   {MOD_BOMB, "Explosion"},   {MOD_TARGET_BLASTER, "Blasted"},
    {MOD_SUICIDE, nullptr},      {MOD_EXIT, nullptr},       {MOD_SPLASH, nullptr},
    {MOD_TRIGGER_HURT, nullptr},
};

const WorldDeath* find_world_death(int code) {
    for (const WorldDeath& row : world_deaths)
        if (row.code == code) return &row;
    return nullptr;
}

// The weapon named for a player's own kills and suicides; null when the
// code names none and the player's current weapon decides.
const char* special_weapon(int code, bool kill) {
    switch (code) {
        case MOD_KAMIKAZE: return "Kamikaze";
        case MOD_LASERTURRET: return "Defence_Turret";
        case MOD_VORTEX: return "Vortex";
        // Telefrags and poison grenades are named for kills only; in a suicide they fall back to
        // the victim's current weapon.
        case MOD_TELEFRAG: return kill ? "Telefrag" : nullptr;
        case MOD_POISONGRENADE: return kill ? "Poison_Grenade" : nullptr;
        default: return nullptr;
    }
}

// The defaults stand for a death nobody is credited with: it is still logged, as empty fields with
// 0 points.
struct DeathRecord {
    const char* first = nullptr;
    const char* second = nullptr;
    const char* event = nullptr;
    const char* weapon = nullptr;
    int points = 0;
};

// Costs the victim one point and leaves the second name empty.
DeathRecord suicide(const Edict* victim, const char* weapon) { return {name_of(victim), nullptr, "Suicide", weapon, -1}; }

// The killer is the player, the victim someone else or the player itself.
DeathRecord kill_or_suicide(const Edict* player, const Edict* victim, const char* weapon) {
    // Reached when a player dies to a turret, grenade or mine of its own: the attacker entity
    // differs from the victim, but its owner does not.
    if (player == victim) return suicide(victim, weapon);
    return {name_of(player), name_of(victim), "Kill", weapon, 1};
}

// The order of the tests decides who is credited: self-inflicted, then world, then a player
// attacker, then the player behind a non-player attacker.
DeathRecord death_record(int code, const Edict* victim, const Edict* attacker) {
    if (attacker == victim) {
        const char* weapon = special_weapon(code, false);
        return suicide(victim, weapon ? weapon : weapon_of(victim));
    }
    // Comes before the player test, so a victim crushed with another player as attacker loses a
    // point and that player gains none.
    if (const WorldDeath* world = find_world_death(code)) return suicide(victim, world->weapon);
    // Needed before attacker->owner is read below.
    if (!attacker) return {};

    if (is_player(attacker)) {
        const char* weapon = special_weapon(code, true);
        return kill_or_suicide(attacker, victim, weapon ? weapon : weapon_of(attacker));
    }

    // From here on the attacker is an entity without a client, so credit is looked for along its
    // owner chain.
    const Edict* owner = attacker->owner;
    if (is_player(owner)) {
        // Each branch sets a name or returns the empty record, so null never gets past this block.
        // The turret test compares 13 characters, the length of rocket_turret, ignoring case, so
        // longer class names with that prefix match too.
        const char* weapon = nullptr;
        if (code == MOD_POISONGRENADE)
            weapon = "Poison_Grenade";
        else if (code == MOD_FLASHGRENADE)
            weapon = "Flash_Grenade";
        else if (attacker->classname && Q_strncasecmp(attacker->classname, "rocket_turret", 13) == 0)
            weapon = "Rocket_Turret";
        else
            return {};
        return kill_or_suicide(owner, victim, weapon);
    }

    // The beam of a laser mine is owned by the mine, the mine by its player.
    if (owner && is_player(owner->owner) && code == MOD_TARGET_LASER)
        return kill_or_suicide(owner->owner, victim, "Laser_Mine");
    // Anything else, such as a monster without a player owner, gives the empty record.
    return {};
}

}  // namespace

void sl_WriteStdLogDeath(HostImports* imports, const LevelState& level, Edict* victim, Edict* inflictor,
                         Edict* attacker) {
    (void)inflictor;
    if (!sl_Logging(imports, pPatch)) return;

    ConsoleVar* dm = imports->cvar("deathmatch", "0", 0);
    // Outside deathmatch no names or points are worked out; a line with the event ERROR and 0
    // points is written instead.
    if (!dm || dm->value == 0) {
        sl_LogScore(imports, "", "", "ERROR", "", 0, level.time);
        return;
    }
    // The friendly-fire bit has to go before codes are compared: 0x8000000 + 42 would match
    // nothing, while 42 is MOD_VORTEX. A team kill is therefore logged like any other kill, with 1
    // point.
    DeathRecord record = death_record(meansOfDeath & ~MOD_FRIENDLY_FIRE, victim, attacker);
    sl_LogScore(imports, record.first, record.second, record.event, record.weapon, record.points, level.time);
}
