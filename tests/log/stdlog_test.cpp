// The match log through a small fake host table, written to a temporary
// file and compared byte for byte.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/records.h"
#include "items/items.h"
#include "log/log.h"

namespace {

// ---- the fake host: settings and the error slot ----

struct FakeVar {
    // Two pointers in here lead into the strings below: var.string into text and var.name into
    // name. Change text only through set_var, which takes the pointer again, and never copy or
    // move a FakeVar.
    ConsoleVar var{};
    std::string name, text;
};

// Each FakeVar has its own allocation, so a ConsoleVar pointer handed to the module stays good
// while more settings are added. Clearing the map ends those pointers, so the module must have
// dropped them by then.
std::map<std::string, std::unique_ptr<FakeVar>> fake_vars;
std::vector<std::pair<std::string, int>> registrations;  // every cvar call of the module
std::string fake_errors;

// The text is assigned first because the assignment may move its buffer; only then is the pointer
// taken. Text that is not a number, such as the log path, gives the value 0.
void set_var(FakeVar& v, const std::string& value) {
    v.text = value;
    v.var.string = v.text.data();
    v.var.value = float(atof(v.text.c_str()));
}

// The value counts only when the slot is created. A setting the fixture made earlier therefore
// survives the module's later request with its own default.
FakeVar& var_slot(const char* name, const char* value) {
    auto& slot = fake_vars[name];
    if (!slot) {
        slot = std::make_unique<FakeVar>();
        slot->name = name;
        slot->var.name = slot->name.data();
        set_var(*slot, value);
    }
    return *slot;
}

// The call is recorded even when the slot already exists, so the flags the module asked for can be
// checked although SetUp created most of the settings first.
ConsoleVar* fake_cvar(const char* name, const char* value, int flags) {
    registrations.emplace_back(name, flags);
    return &var_slot(name, value).var;
}

// Messages are appended, so a test that compares the whole string also notices a second error. The
// function returns to its caller, which is why sl_Logging can still report false after a failed
// open.
void fake_error(const char* fmt, ...) {
    char text[1024];
    va_list args;
    va_start(args, fmt);
    vsnprintf(text, sizeof text, fmt, args);
    va_end(args);
    fake_errors += text;
}

// Changes the ConsoleVar in place, so a pointer the module already holds shows the new value at
// once. The empty default matters only for a moment, when the slot is new.
void setting(const char* name, const std::string& value) {
    set_var(var_slot(name, ""), value);
}

// A file that can't be opened reads as an empty string, not as an error. Binary mode keeps every
// byte as written, which the exact comparisons need.
std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class MatchLog : public ::testing::Test {
protected:
    void SetUp() override {
        fake_vars.clear();
        registrations.clear();
        fake_errors.clear();
        imports.cvar = fake_cvar;
        imports.error = fake_error;
        // mkdtemp writes the generated name over the X characters, so this has to be a writable
        // array and not a pointer to a literal.
        char pattern[] = "/tmp/stdlog_test_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        path = dir + "/StdLog.log";
        // These are set before the module is first called, so they win over its defaults. The
        // dmflags value returns in the last line of header_shape, and the time 12.5 in the records
        // that take their time from the level.
        setting("stdlogname", path);
        setting("stdlogfile", "1");
        setting("deathmatch", "1");
        setting("dmflags", "1040");
        level.time = 12.5f;
        Q_copy(level.level_name, "The Edge");
    }
    void TearDown() override {
        // Closes any open file and makes the module forget this fake's settings.
        sl_GameEnd(&imports, level);
        sl_CloseLogFile(&imports);
        // The directory goes last, after the module has let go of the file inside it.
        std::filesystem::remove_all(dir);
    }
    // The destination must have room for 64 bytes, as its size can't be seen through the pointer.
    // A longer source is cut to 63 characters and still terminated.
    static void Q_copy(char* dest, const char* src) { snprintf(dest, 64, "%s", src); }

    std::string log() const { return read_file(path); }
    // What was written since the last mark.
    std::string since_mark() {
        std::string text = log();
        // The file may only grow between two calls: substr throws if mark lies past the end. With
        // the 93-byte header consumed, mark is 93; a 22-byte PlayerLeft record for Bob is then
        // returned alone and mark becomes 115.
        std::string tail = text.substr(mark);
        mark = text.size();
        return tail;
    }
    // Writes the header and marks its end.
    void start_logging() {
        // A failed ASSERT leaves only this helper, not the test that called it, so the test would
        // go on and report further mismatches.
        ASSERT_TRUE(sl_Logging(&imports, "ravok"));
        since_mark();
    }

    HostImports imports{};
    LevelState level{};
    std::string dir, path;
    // Byte offset into the log file. Each test gets a new fixture object, so it starts at 0 along
    // with a new, empty directory.
    size_t mark = 0;
};

// True when text matches shape, where 9 stands for a digit, A for an upper
// case letter, a for a lower case letter, and anything else for itself.
bool matches_shape(const std::string& text, const std::string& shape) {
    // Equal length is required first: it keeps the index inside shape and rejects anything written
    // after the expected text.
    if (text.size() != shape.size()) return false;
    for (size_t i = 0; i < text.size(); i++) {
        char t = text[i], s = shape[i];
        // The placeholders apply everywhere in the shape, labels included: the a in LogDate
        // accepts any lower case letter. The digits of 1040 and 1.2 contain no 9 and so must match
        // exactly.
        bool ok = s == '9' ? (t >= '0' && t <= '9') : s == 'A' ? (t >= 'A' && t <= 'Z')
                : s == 'a' ? (t >= 'a' && t <= 'z') : t == s;
        if (!ok) return false;
    }
    return true;
}

// The header written at module start; the date and time come from the clock.
const std::string header_shape =
    "\t\tStdLog\t1.2\n"
    "\t\tPatchName\travok\n"
    "\t\tLogDate\t99 Aaa 9999\n"
    "\t\tLogTime\t99:99:99\n"
    "\t\tLogDeathFlags\t1040\n";

// The setting is off before the first call, so nothing may open the file. The death call passes
// null entities, which requires the module to give up before it reads them.
TEST_F(MatchLog, OffWritesNothingAndCreatesNoFile) {
    setting("stdlogfile", "0");
    EXPECT_FALSE(sl_Logging(&imports, "ravok"));
    sl_GameStart(&imports, level);
    sl_LogPlayerConnect(&imports, "Alice", "RED", 1);
    sl_LogScore(&imports, "Alice", "", "F Pickup", "", 1, 2);
    sl_WriteStdLogDeath(&imports, level, nullptr, nullptr, nullptr);
    sl_GameEnd(&imports, level);
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_EQ(fake_errors, "");
}

TEST_F(MatchLog, HeaderOncePerOpenedFileAndSettingsRegistered) {
    EXPECT_TRUE(sl_Logging(&imports, "ravok"));
    EXPECT_TRUE(sl_Logging(&imports, "ravok"));
    sl_GameStart(&imports, level);
    level.time = 30;
    Q_copy(level.level_name, "Second");
    sl_GameStart(&imports, level);
    std::string text = log();
    ASSERT_TRUE(matches_shape(text.substr(0, header_shape.size()), header_shape)) << text;
    // Comparing the whole remainder shows that neither the second sl_Logging nor the two game
    // starts added another header.
    EXPECT_EQ(text.substr(header_shape.size()),
              "\t\tMap\tThe Edge\n\t\tGameStart\t\t\t12.5\n\t\tMap\tSecond\n\t\tGameStart\t\t\t30.0\n");

    // The game end closes the file; the next opening writes a new header.
    sl_GameEnd(&imports, level);
    EXPECT_TRUE(sl_Logging(&imports, "ravok"));
    text = log();
    size_t end = text.find("\t\tGameEnd\t\t\t30.0\n");
    ASSERT_NE(end, std::string::npos);
    // The old GameEnd record is still found after reopening, so the file is appended to, not
    // emptied. What follows it must be exactly one header, because matches_shape also compares the
    // length.
    std::string reopened = text.substr(end + strlen("\t\tGameEnd\t\t\t30.0\n"));
    EXPECT_TRUE(matches_shape(reopened, header_shape)) << reopened;

    std::map<std::string, int> flags;
    // A later registration of the same name overwrites the earlier one, so the check below sees
    // the flags of the last call.
    for (const auto& [name, f] : registrations) flags[name] = f;
    for (const char* name : {"stdlogfile", "stdlogname", "stdlogstyle", "dmflags"}) {
        ASSERT_TRUE(flags.count(name)) << name;
        EXPECT_EQ(flags[name], 4) << name;
    }
}

TEST_F(MatchLog, RecordLayouts) {
    start_logging();
    struct Case {
        void (*write)(HostImports*);
        const char* want;
    };
    // A null string leaves its field empty but keeps the tab, so the columns don't shift: a score
    // without victim and weapon reads Alice, empty, F Capture, empty, 5, 6.0. Times are rounded to
    // one decimal, which turns 99.96 into 100.0, and the largest 32-bit flags value must not come
    // out negative.
    const Case cases[] = {
        {[](HostImports* h) { sl_LogPlayerConnect(h, "Alice", "RED", 1.5f); }, "\t\tPlayerConnect\tAlice\tRED\t1.5\n"},
        {[](HostImports* h) { sl_LogPlayerConnect(h, "Alice", nullptr, 2); }, "\t\tPlayerConnect\tAlice\t\t2.0\n"},
        {[](HostImports* h) { sl_LogPlayerName(h, "Bob", "BLUE", 3); }, "\t\tPlayer\tBob\tBLUE\t3.0\n"},
        {[](HostImports* h) { sl_LogPlayerName(h, "Bob", nullptr, 3); }, "\t\tPlayer\tBob\t\t3.0\n"},
        {[](HostImports* h) { sl_LogPlayerTeamChange(h, "Bob", "UKNOWN", 4); },
         "\t\tPlayerTeamChange\tBob\tUKNOWN\t4.0\n"},
        {[](HostImports* h) { sl_LogPlayerTeamChange(h, "Bob", nullptr, 4); }, "\t\tPlayerTeamChange\tBob\t\t4.0\n"},
        {[](HostImports* h) { sl_LogPlayerLeft(h, "Bob", 5); }, "\t\tPlayerLeft\tBob\t\t5.0\n"},
        {[](HostImports* h) { sl_LogScore(h, "Alice", nullptr, "F Capture", nullptr, 5, 6); },
         "Alice\t\tF Capture\t\t5\t6.0\n"},
        {[](HostImports* h) { sl_LogScore(h, "Alice", "Bob", "Kill", "Railgun", 1, 7.5f); },
         "Alice\tBob\tKill\tRailgun\t1\t7.5\n"},
        {[](HostImports* h) { sl_LogPatch(h, nullptr); }, "\t\tPatchName\t\n"},
        {[](HostImports* h) { sl_LogDeathFlags(h, 4294967295ul); }, "\t\tLogDeathFlags\t4294967295\n"},
        {[](HostImports* h) { sl_LogGameEnd(h, 99.96f); }, "\t\tGameEnd\t\t\t100.0\n"},
    };
    for (const Case& c : cases) {
        c.write(&imports);
        EXPECT_EQ(since_mark(), c.want);
    }
}

TEST_F(MatchLog, ControlCharactersBecomeSpaces) {
    start_logging();
    // The literal is split after \x01 because the D would otherwise be read as another hex digit.
    // Each control character becomes one space, so \r\x01 gives two, while \x7f is kept.
    sl_LogPlayerConnect(&imports, "A\tB\nC\r\x01" "D\x7f", "RE\tD", 1);
    EXPECT_EQ(since_mark(), "\t\tPlayerConnect\tA B C  D\x7f\tRE D\t1.0\n");

    // The newline and both tabs turn into three spaces, so a player name can't begin a line that
    // reads like a GameEnd record.
    sl_LogScore(&imports, "x\n\t\tGameEnd", "v\tw", "Kill", "Rail\ngun", 1, 2);
    EXPECT_EQ(since_mark(), "x   GameEnd\tv w\tKill\tRail gun\t1\t2.0\n");

    Q_copy(level.level_name, "Two\nLines\x1b");
    sl_GameStart(&imports, level);
    EXPECT_EQ(since_mark(), "\t\tMap\tTwo Lines \n\t\tGameStart\t\t\t12.5\n");
}

TEST_F(MatchLog, EachRecordIsOnDiskAtOnceAndStyleNeverChoosesARow) {
    // RecordLayouts expects the same PlayerLeft line without touching this setting, so the value
    // must make no difference.
    setting("stdlogstyle", "1");
    start_logging();
    sl_LogPlayerLeft(&imports, "Bob", 5);
    // Read through a second handle while the module still holds the file.
    EXPECT_EQ(since_mark(), "\t\tPlayerLeft\tBob\t\t5.0\n");
}

TEST_F(MatchLog, ChangingTheSettingKeepsTheOpenFile) {
    start_logging();
    // With the file already open, the record is still written. OffWritesNothingAndCreatesNoFile is
    // the opposite case, where 0 is set before anything is opened.
    setting("stdlogfile", "0");
    sl_LogPlayerLeft(&imports, "Bob", 5);
    EXPECT_EQ(since_mark(), "\t\tPlayerLeft\tBob\t\t5.0\n");
}

TEST_F(MatchLog, UnopenablePathIsAFatalError) {
    // The parent directory does not exist and the module is not expected to create it, so the open
    // fails.
    setting("stdlogname", dir + "/missing/StdLog.log");
    EXPECT_FALSE(sl_Logging(&imports, "ravok"));
    EXPECT_EQ(fake_errors, "Couldn't open " + dir + "/missing/StdLog.log");
}

TEST_F(MatchLog, DisconnectWritesPlayerLeft) {
    start_logging();
    Edict ent{};
    Client client{};
    snprintf(client.pers.netname, sizeof client.pers.netname, "%s", "Carol");
    ent.client = &client;
    // The name comes from the client record and the time from the level, unlike sl_LogPlayerLeft,
    // which is given both.
    sl_LogPlayerDisconnect(&imports, level, &ent);
    EXPECT_EQ(since_mark(), "\t\tPlayerLeft\tCarol\t\t12.5\n");
}

// ---- death records ----

enum class Who { none, victim, killer, world, killer_turret, victim_turret, killer_rocket, killer_beam, victim_beam };

// One row of the death table. The code may carry the friendly fire bit, and killer_armed says
// whether Bob holds his railgun; what is only printed when the row fails.
struct DeathCase {
    const char* what;
    int code;
    Who attacker;
    bool killer_armed;
    const char* want;
};

class DeathRecord : public MatchLog {
protected:
    void SetUp() override {
        MatchLog::SetUp();
        // Both vectors get their final size before any address is taken. Growing them later would
        // break the client and owner pointers set below.
        ents.resize(9);
        clients.resize(2);
        rocket_launcher.pickup_name = "Rocket Launcher";
        railgun.pickup_name = "Railgun";
        make_player(ents[1], clients[0], "Alice", &rocket_launcher);
        make_player(ents[2], clients[1], "Bob", &railgun);
        ents[3].classname = const_cast<char*>("worldspawn");
        thing(ents[4], "rocket_turret", &ents[2]);
        thing(ents[5], "Rocket_Turret_Base", &ents[1]);  // any case
        thing(ents[6], "rocket", &ents[2]);
        // A beam reaches its player in two steps, from beam to mine to player, whereas the turrets
        // and the rocket are owned by the player directly.
        thing(ents[7], "laser_beam", mine(&ents[2]));
        thing(ents[8], "laser_beam", mine(&ents[1]));
        // Comes last and needs the settings from the base SetUp. It consumes the header, so the
        // first since_mark in a test returns only death records.
        start_logging();
    }
    void TearDown() override {
        // This global outlives the fixture, so it is reset to keep one test's cause of death out
        // of the next.
        meansOfDeath = 0;
        MatchLog::TearDown();
    }
    static void make_player(Edict& ent, Client& client, const char* name, const ItemDef* weapon) {
        snprintf(client.pers.netname, sizeof client.pers.netname, "%s", name);
        // Only the pointer is stored, so the item must live as long as the client; the fixture's
        // own members do.
        client.pers.weapon = weapon;
        ent.client = &client;
        ent.classname = const_cast<char*>("player");
    }
    static void thing(Edict& ent, const char* classname, Edict* owner) {
        ent.classname = const_cast<char*>(classname);
        ent.owner = owner;
    }
    Edict* mine(Edict* owner) {
        // Each mine is allocated separately, so the first beam's owner pointer stays good when the
        // second mine makes the vector grow.
        mines.push_back(std::make_unique<Edict>());
        thing(*mines.back(), "laser_mine", owner);
        return mines.back().get();
    }
    Edict* who(Who w) {
        switch (w) {
            case Who::none: return nullptr;
            case Who::victim: return &ents[1];
            case Who::killer: return &ents[2];
            case Who::world: return &ents[3];
            case Who::killer_turret: return &ents[4];
            case Who::victim_turret: return &ents[5];
            case Who::killer_rocket: return &ents[6];
            case Who::killer_beam: return &ents[7];
            case Who::victim_beam: return &ents[8];
        }
        return nullptr;
    }

    std::vector<Edict> ents;
    std::vector<Client> clients;
    std::vector<std::unique_ptr<Edict>> mines;
    ItemDef rocket_launcher{}, railgun{};
};

TEST_F(DeathRecord, RulesByCauseAndAttacker) {
    // The columns are killer, victim, kind, weapon, score and time. Alice is always the victim.
    // Some causes outrank the attacker: a fall counts as her suicide at -1 even when Bob is passed
    // as attacker. Otherwise Bob, directly or through an owned turret or mine, earns a Kill at 1.
    // Where no rule fits, as for Bob's rocket entity with MOD_ROCKET, all four text fields stay
    // empty and the score is 0.
    const DeathCase cases[] = {
        {"own rocket", MOD_R_SPLASH, Who::victim, true, "Alice\t\tSuicide\tRocket Launcher\t-1\t12.5\n"},
        {"own kamikaze", MOD_KAMIKAZE, Who::victim, true, "Alice\t\tSuicide\tKamikaze\t-1\t12.5\n"},
        {"own turret code", MOD_LASERTURRET, Who::victim, true, "Alice\t\tSuicide\tDefence_Turret\t-1\t12.5\n"},
        {"own vortex", MOD_VORTEX, Who::victim, true, "Alice\t\tSuicide\tVortex\t-1\t12.5\n"},
        {"kill command keeps weapon", MOD_SUICIDE, Who::victim, true,
         "Alice\t\tSuicide\tRocket Launcher\t-1\t12.5\n"},
        {"pushed to a fall", MOD_FALLING, Who::killer, true, "Alice\t\tSuicide\tFell\t-1\t12.5\n"},
        {"friendly fire bit ignored", MOD_FALLING | MOD_FRIENDLY_FIRE, Who::killer, true,
         "Alice\t\tSuicide\tFell\t-1\t12.5\n"},
        {"drowned", MOD_WATER, Who::world, true, "Alice\t\tSuicide\tDrowned\t-1\t12.5\n"},
        {"slime", MOD_SLIME, Who::world, true, "Alice\t\tSuicide\tMelted\t-1\t12.5\n"},
        {"lava", MOD_LAVA, Who::world, true, "Alice\t\tSuicide\tLava\t-1\t12.5\n"},
        {"crushed", MOD_CRUSH, Who::world, true, "Alice\t\tSuicide\tCrushed\t-1\t12.5\n"},
        {"explosive", MOD_EXPLOSIVE, Who::world, true, "Alice\t\tSuicide\tExplosion\t-1\t12.5\n"},
        {"barrel", MOD_BARREL, Who::killer, true, "Alice\t\tSuicide\tExplosion\t-1\t12.5\n"},
        {"bomb", MOD_BOMB, Who::none, true, "Alice\t\tSuicide\tExplosion\t-1\t12.5\n"},
        {"target blaster", MOD_TARGET_BLASTER, Who::world, true, "Alice\t\tSuicide\tBlasted\t-1\t12.5\n"},
        {"exit", MOD_EXIT, Who::world, true, "Alice\t\tSuicide\t\t-1\t12.5\n"},
        {"trigger hurt", MOD_TRIGGER_HURT, Who::world, true, "Alice\t\tSuicide\t\t-1\t12.5\n"},
        {"splash", MOD_SPLASH, Who::world, true, "Alice\t\tSuicide\t\t-1\t12.5\n"},
        {"suicide code by other", MOD_SUICIDE, Who::killer, true, "Alice\t\tSuicide\t\t-1\t12.5\n"},
        {"no attacker", MOD_ROCKET, Who::none, true, "\t\t\t\t0\t12.5\n"},
        {"player kill", MOD_RAILGUN, Who::killer, true, "Bob\tAlice\tKill\tRailgun\t1\t12.5\n"},
        {"unarmed killer", MOD_HIT, Who::killer, false, "Bob\tAlice\tKill\t\t1\t12.5\n"},
        {"telefrag", MOD_TELEFRAG, Who::killer, true, "Bob\tAlice\tKill\tTelefrag\t1\t12.5\n"},
        {"vortex", MOD_VORTEX, Who::killer, true, "Bob\tAlice\tKill\tVortex\t1\t12.5\n"},
        {"kamikaze", MOD_KAMIKAZE, Who::killer, true, "Bob\tAlice\tKill\tKamikaze\t1\t12.5\n"},
        {"defence turret", MOD_LASERTURRET, Who::killer, true, "Bob\tAlice\tKill\tDefence_Turret\t1\t12.5\n"},
        {"poison by player", MOD_POISONGRENADE, Who::killer, true, "Bob\tAlice\tKill\tPoison_Grenade\t1\t12.5\n"},
        {"rocket turret", MOD_ROCKET, Who::killer_turret, true, "Bob\tAlice\tKill\tRocket_Turret\t1\t12.5\n"},
        {"own rocket turret", MOD_R_SPLASH, Who::victim_turret, true,
         "Alice\t\tSuicide\tRocket_Turret\t-1\t12.5\n"},
        {"turret poison", MOD_POISONGRENADE, Who::killer_turret, true,
         "Bob\tAlice\tKill\tPoison_Grenade\t1\t12.5\n"},
        {"owned flash", MOD_FLASHGRENADE, Who::killer_rocket, true, "Bob\tAlice\tKill\tFlash_Grenade\t1\t12.5\n"},
        {"owned other code", MOD_ROCKET, Who::killer_rocket, true, "\t\t\t\t0\t12.5\n"},
        {"laser mine", MOD_TARGET_LASER, Who::killer_beam, true, "Bob\tAlice\tKill\tLaser_Mine\t1\t12.5\n"},
        {"own laser mine", MOD_TARGET_LASER, Who::victim_beam, true, "Alice\t\tSuicide\tLaser_Mine\t-1\t12.5\n"},
        {"mine chain other code", MOD_ROCKET, Who::killer_beam, true, "\t\t\t\t0\t12.5\n"},
        {"world entity", MOD_ROCKET, Who::world, true, "\t\t\t\t0\t12.5\n"},
    };
    for (const DeathCase& c : cases) {
        // Set again for every row, or the unarmed row would leave Bob without a weapon for the
        // rows after it.
        clients[1].pers.weapon = c.killer_armed ? &railgun : nullptr;
        meansOfDeath = c.code;
        // The same entity fills both of the last arguments, so these rows don't show which of the
        // two a rule reads.
        sl_WriteStdLogDeath(&imports, level, &ents[1], who(c.attacker), who(c.attacker));
        EXPECT_EQ(since_mark(), c.want) << c.what;
    }
}

TEST_F(DeathRecord, OwnDeathWithoutWeaponLeavesFieldEmpty) {
    // Her own weapon is what a suicide record names, as in the "own rocket" row. Without one the
    // field is empty, but the record and its -1 remain.
    clients[0].pers.weapon = nullptr;
    meansOfDeath = MOD_ROCKET;
    sl_WriteStdLogDeath(&imports, level, &ents[1], &ents[1], &ents[1]);
    EXPECT_EQ(since_mark(), "Alice\t\tSuicide\t\t-1\t12.5\n");
}

TEST_F(DeathRecord, OutsideDeathmatchWritesError) {
    // The log was opened while this was 1, and the change still takes effect, so it is checked for
    // each death. The same railgun kill that scores 1 in the table gives an ERROR record with 0
    // here.
    setting("deathmatch", "0");
    meansOfDeath = MOD_RAILGUN;
    sl_WriteStdLogDeath(&imports, level, &ents[1], &ents[2], &ents[2]);
    EXPECT_EQ(since_mark(), "\t\tERROR\t\t0\t12.5\n");
}

}  // namespace
