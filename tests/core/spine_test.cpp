// Start-up, the frame loop, the end-of-level rules and the choice of the
// next map, run by the real host with the module in-process.
#include <sys/wait.h>

#include <cstdlib>
#include <vector>

#include "core_fixture.h"
#include "world/world.h"

using coretest::CoreTest;

namespace {

// One think call: the slot of the entity and the frame it ran in.
struct ThinkRecord {
    int entity;
    int frame;
};
// Global because a think function gets only its entity and has no other way to reach the test. It
// outlives a test, so those that read it clear it first.
std::vector<ThinkRecord> thinks;

void record_think(Edict* self) { thinks.push_back({edict_index(self), level.framenum}); }

// Spawns two entities while it runs: one into the free slot below it, one
// into a new slot above it.
void spawning_think(Edict* self) {
    // Recorded before the spawning, so the spawner's entry precedes those of its children.
    record_think(self);
    for (int i = 0; i < 2; i++) {
        Edict* fresh = G_Spawn();
        fresh->think = record_think;
        // Due at once, so the frame in which a child runs depends only on when the entity loop
        // reaches its slot.
        fresh->nextthink = level.time;
    }
}

// Gives the frame of the entity's first recorded think, or -1 if it has not run.
int think_frame(int entity) {
    for (const ThinkRecord& r : thinks)
        if (r.entity == entity) return r.frame;
    return -1;
}

// Found by fuzzing the console: "set deathmatch 0" between levels made the
// next level look for single-player spawn spots and stop with "Couldn't find
// spawn point". Every level is a deathmatch, as at start-up.
TEST_F(CoreTest, ALevelStartedAfterDeathmatchWasSwitchedOffIsADeathmatch) {
    // Each setting gets a new host, so the second pass does not start from what the first one
    // changed.
    for (const char* setting : {"deathmatch 0", "coop 1"}) {
        host::Server& s = start();
        ASSERT_TRUE(s.load_map("box"));
        int player = s.connect("alice");
        ASSERT_NE(player, 0);
        // Changed while a level is running; it is the next level start that has to put the setting
        // right.
        ASSERT_TRUE(s.execute(std::string("set ") + setting));
        s.clear_console();
        ASSERT_TRUE(s.load_map("box")) << s.error_text();
        EXPECT_EQ(s.run_frames(5), 5);
        EXPECT_FALSE(s.error_happened()) << setting << ": " << s.error_text();
        // Both values are checked in both passes, since either setting alone would take the game
        // out of deathmatch.
        EXPECT_EQ(s.cvar_string("deathmatch"), "1");
        EXPECT_EQ(s.cvar_string("coop"), "0");
        // The connected player has to come through the level change still in the game.
        EXPECT_GT(s.edict(player)->inuse, 0) << setting;
    }
}

TEST_F(CoreTest, StartUpCreatesSettingsAndArrays) {
    // deathmatch and coop are given the wrong way round before the module loads, so the values
    // read below show that start-up overrides them.
    host::Server& s = start({{"maxclients", "4"}, {"deathmatch", "0"}, {"coop", "1"}});
    EXPECT_TRUE(s.console_contains("====          InitGame          ====\n"));
    EXPECT_TRUE(s.console_contains("====   Ravok Deathmatch v1.14 Beta 4  ====\n"));
    EXPECT_TRUE(s.console_contains("Forcing deathmatch."));
    EXPECT_EQ(s.cvar_string("deathmatch"), "1");
    EXPECT_EQ(s.cvar_string("coop"), "0");
    // Four clients and the world. max_edicts is the default of maxentities, which is not set here.
    EXPECT_EQ(s.exports()->num_edicts, 5);
    EXPECT_EQ(s.exports()->max_edicts, 1024);
    EXPECT_EQ(game.maxclients, 4);

    struct Expected {
        const char* name;
        const char* value;
        int flags;
    } expected[] = {
        {"sv_gravity", "800", 0},       {"sv_maxvelocity", "2000", 0}, {"dedicated", "1", 8},
        {"cheats", "0", 20},            {"gamename", "Ravok Deathmatch v1.1", 20},
        {"maxentities", "1024", 16},    {"dmflags", "0", 4},           {"password", "", 2},
        {"g_select_empty", "0", 1},     {"run_roll", "0.005", 0},      {"ban_armorshard ", "0", 16},
        {"start_ammo_slugs", "0", 16},  {"lasertime", "60", 4},        {"node_debug", "0", 2},
    };
    for (const Expected& e : expected) {
        ConsoleVar* var = s.find_cvar(e.name);
        ASSERT_NE(var, nullptr) << e.name;
        EXPECT_STREQ(var->string, e.value) << e.name;
        // Only the listed bits are required and others may be set as well. For example, 20 asks
        // for both 16 and 4, while 0 asks for nothing.
        EXPECT_EQ(var->flags & e.flags, e.flags) << e.name;
    }
    // Names are matched to the last character. The trailing space belongs to this setting's name,
    // so the lookup without it finds nothing.
    EXPECT_EQ(FindSetting("ban_armorshard "), s.find_cvar("ban_armorshard "));
    EXPECT_EQ(FindSetting("ban_armorshard"), nullptr);
}

TEST_F(CoreTest, EntitiesSpawnedDuringAFrameRunByTheirSlot) {
    host::Server& s = start();
    ASSERT_TRUE(s.load_level_text("room", coretest::room_level));
    thinks.clear();

    Edict* low = G_Spawn();
    Edict* spawner = G_Spawn();
    // The test needs a slot on each side of the spawner; this makes sure that the one to be reused
    // is the lower.
    ASSERT_LT(edict_index(low), edict_index(spawner));
    // A long-free slot below the spawner, which G_Spawn will hand out again.
    G_FreeEdict(low);
    // Dates the release to before the level began, so the slot does not count as just freed.
    low->freetime = -10;
    spawner->think = spawning_think;
    spawner->nextthink = level.time + 0.1f;

    // Read before the frame: the count is also the index of the next new slot, and it grows when
    // the spawner fills that slot.
    int first_new = s.exports()->num_edicts;
    s.run_frames(1);
    int frame = level.framenum;
    EXPECT_EQ(think_frame(edict_index(spawner)), frame);
    // Shows that the lower slot was really handed out again; otherwise the -1 below would also
    // hold if nothing had been spawned there.
    ASSERT_TRUE(g_edicts[edict_index(low)].inuse);
    EXPECT_EQ(think_frame(first_new), frame) << "a slot above the running one runs in the same frame";
    // The loop goes up through the slots and had already passed this one when it was filled.
    EXPECT_EQ(think_frame(edict_index(low)), -1);
    s.run_frames(1);
    EXPECT_EQ(think_frame(edict_index(low)), frame + 1) << "a lower slot runs from the next frame";
}

TEST_F(CoreTest, HumansAreNeverRunAsEntitiesButBotsAre) {
    host::Server& s = start();
    ASSERT_TRUE(s.load_level_text("room", coretest::room_level));
    thinks.clear();
    // Both slots are set up by hand in the same way, with the same think and time. They differ
    // only in their class name, so that is what decides who runs.
    for (int slot : {1, 2}) {
        Edict* ent = g_edicts + slot;
        ent->inuse = 1;
        // Entity 0 is the world, so entity n belongs to client n - 1.
        ent->client = game.clients + slot - 1;
        ent->classname = const_cast<char*>(slot == 1 ? "player" : "Bot");
        ent->movetype = MOVETYPE_THINK;
        ent->think = record_think;
        ent->nextthink = level.time + 0.1f;
    }
    s.run_frames(1);
    // The think was due, so -1 means that the player's entity was passed over and not that it was
    // too early.
    EXPECT_EQ(think_frame(1), -1);
    EXPECT_EQ(think_frame(2), level.framenum);
    EXPECT_FALSE(s.error_happened()) << s.error_text();
}

TEST_F(CoreTest, TimelimitEndsTheLevelInFrame3000) {
    host::Server& s = start({{"timelimit", "5"}});
    ASSERT_TRUE(s.load_level_text("room", coretest::room_level));
    // Five minutes are 300 s, or 3000 frames of 0.1 s. After 2999 frames the time is 299.9 and the
    // limit is not yet reached.
    s.run_frames(2999);
    EXPECT_EQ(level.intermissiontime, 0.0f);
    EXPECT_FALSE(s.console_contains("Timelimit hit.\n"));
    s.run_frames(1);
    EXPECT_EQ(level.framenum, 3000);
    // Compared exactly, so a clock with rounding drift after 3000 steps would fail here.
    EXPECT_EQ(level.time, 300.0f);
    EXPECT_EQ(level.intermissiontime, 300.0f);
    EXPECT_TRUE(s.console_contains("Timelimit hit.\n"));
    ASSERT_NE(level.changemap, nullptr);
    // The room names no next map, so the level follows itself.
    EXPECT_STREQ(level.changemap, "room");
}

TEST_F(CoreTest, FraglimitEndsTheLevelForTheFirstPlayerReachingIt) {
    host::Server& s = start({{"fraglimit", "3"}});
    ASSERT_TRUE(s.load_level_text("room", coretest::room_level));
    // The second client slot is used and the first stays empty, so the check has to look beyond
    // the first client.
    Edict* ent = g_edicts + 2;
    ent->inuse = 1;
    ent->client = game.clients + 1;
    ent->classname = const_cast<char*>("player");
    // One below the limit: the level must go on until the score equals 3.
    ent->client->resp.score = 2;
    s.run_frames(1);
    EXPECT_EQ(level.intermissiontime, 0.0f);
    ent->client->resp.score = 3;
    s.run_frames(1);
    EXPECT_NE(level.intermissiontime, 0.0f);
    EXPECT_TRUE(s.console_contains("Fraglimit hit.\n"));
    ent->client->resp.score = 0;
}

// Adds a list of three maps with different flags, so the chosen entry can be told from the name as
// well as from ctf and lightsoff.
class RotationTest : public CoreTest {
protected:
    void SetUp() override {
        // The base has to run first, since it checks the scratch directory that the list is
        // written into.
        CoreTest::SetUp();
        write_game_file("maplists/three.txt", "; three maps\nbox 00\nspawns 12\nsingle_spawn 01\n");
    }
};

TEST_F(RotationTest, SequentialRotationWrapsFromTheLastMap) {
    host::Server& s = start();
    ASSERT_TRUE(s.load_map("box"));
    ASSERT_TRUE(s.server_command("ml three"));
    ASSERT_EQ(maplist.count, 3);
    // Set by hand to stand on the last entry without ending the level: from index 2 of 3 the next
    // step has to give 0, not 3.
    maplist.mode = 1;
    maplist.current = 2;
    EndDMLevel();
    EXPECT_EQ(maplist.current, 0);
    ASSERT_NE(level.changemap, nullptr);
    EXPECT_STREQ(level.changemap, "box");
    EXPECT_EQ(s.cvar_string("ctf"), "0");
    EXPECT_EQ(s.cvar_string("lightsoff"), "0");
}

TEST_F(RotationTest, MlOneEndsTheLevelIntoTheFirstMapWithItsFlags) {
    // Begins with a map other than the one being played and with both flags set, so staying on box
    // or ignoring the flags would show.
    write_game_file("maplists/flags.txt", "spawns 12\nbox 00\n");
    host::Server& s = start();
    ASSERT_TRUE(s.load_map("box"));
    ASSERT_TRUE(s.server_command("ml flags"));
    ASSERT_TRUE(s.server_command("ml 1"));
    EXPECT_TRUE(s.console_contains("Sequential map rotation ON!\n\n"));
    // The rotation begins with entry 0; it does not first step past it to entry 1.
    EXPECT_EQ(maplist.current, 0);
    ASSERT_NE(level.changemap, nullptr);
    EXPECT_STREQ(level.changemap, "spawns");
    EXPECT_EQ(s.cvar_string("ctf"), "1");
    EXPECT_EQ(s.cvar_string("lightsoff"), "2");

    // The end of the intermission asks the host for that map.
    level.exitintermission = 1;
    // In this one frame the module queues the command and the host carries it out, so the new map
    // is already running below and its intermission time is 0 again.
    s.run_frames(1);
    auto queued = s.find_events<host::QueuedCommandEvent>();
    ASSERT_FALSE(queued.empty());
    EXPECT_EQ(queued.back()->text, "gamemap \"spawns\"\n");
    EXPECT_EQ(s.map_name(), "spawns");
    EXPECT_EQ(level.intermissiontime, 0.0f);
}

TEST_F(RotationTest, SameLevelFlagReplaysTheMapWithoutMovingTheIndex) {
    host::Server& s = start({{"dmflags", "32"}});
    ASSERT_TRUE(s.load_map("spawns"));
    ASSERT_TRUE(s.server_command("ml three"));
    maplist.mode = 1;
    // Entry 1 is spawns, the map being played. Without the flag the rotation would step on to
    // single_spawn.
    maplist.current = 1;
    EndDMLevel();
    EXPECT_EQ(maplist.current, 1);
    ASSERT_NE(level.changemap, nullptr);
    EXPECT_STREQ(level.changemap, "spawns");
}

TEST_F(RotationTest, RandomRotationStaysInTheList) {
    host::Server& s = start();
    ASSERT_TRUE(s.load_map("box"));
    ASSERT_TRUE(s.server_command("ml three"));
    maplist.mode = 2;
    for (int i = 0; i < 50; i++) {
        // A level already in its intermission keeps the map it has chosen. Without this reset,
        // only the first of the 50 rounds would draw a map.
        level.intermissiontime = 0;
        EndDMLevel();
        ASSERT_GE(maplist.current, 0);
        ASSERT_LT(maplist.current, 3);
        // The index and the name have to agree, so the random choice is also stored as the current
        // position.
        EXPECT_STREQ(level.changemap, maplist.names[maplist.current]);
    }
}

TEST_F(CoreTest, WithoutRotationTheMapDecidesTheNextLevel) {
    host::Server& s = start();
    // Three maps show the three sources of the next level: the world's nextmap key, then a
    // changelevel target, then the current map again.
    ASSERT_TRUE(s.load_map("nextmap"));
    EndDMLevel();
    ASSERT_NE(level.changemap, nullptr);
    EXPECT_STREQ(level.changemap, "box") << "the world's nextmap key";

    ASSERT_TRUE(s.load_map("changelevel"));
    EndDMLevel();
    Edict* target = G_Find(nullptr, FOFS(classname), "target_changelevel");
    ASSERT_NE(target, nullptr);
    ASSERT_NE(level.changemap, nullptr);
    // Compares the pointers and not the text: the level refers to the target's own string, without
    // a copy.
    EXPECT_EQ(level.changemap, target->map) << "the map's own changelevel target is used as it is";

    ASSERT_TRUE(s.load_map("box"));
    EndDMLevel();
    ASSERT_NE(level.changemap, nullptr);
    EXPECT_STREQ(level.changemap, "box") << "nothing else: the same map again";
}

TEST_F(CoreTest, ExitLevelNeverQueuesAnUnsafeMapName) {
    host::Server& s = start();
    ASSERT_TRUE(s.load_map("box"));
    // Static because level.changemap only points at the text, which has to outlive this function's
    // frame.
    static char evil[] = "box\";quit;\"";
    level.intermissiontime = level.time;
    level.changemap = evil;
    // Put straight into the level to get past the check made when a list is loaded; the exit has
    // to check the name again by itself.
    level.exitintermission = 1;
    s.run_frames(1);
    auto queued = s.find_events<host::QueuedCommandEvent>();
    ASSERT_FALSE(queued.empty());
    // Only box reaches the command, and what follows the quote does not.
    EXPECT_EQ(queued.back()->text, "gamemap \"box\"\n");
    EXPECT_TRUE(s.console_contains("is not a plain map name"));
}

// A single dot is accepted but two in a row are not, and a slash is refused even in a harmless
// path such as "maps/arena". Empty, null and control characters count as not plain.
TEST(PlainMapName, AcceptsOnlyPlainNames) {
    struct Case {
        const char* name;
        bool plain;
    } cases[] = {
        {"arena", true},        {"q2dm1", true},      {"base-1_b+c.x$y*z", true}, {"", false},
        {"a b", false},         {"a;b", false},       {"a\"b", false},            {"/etc/passwd", false},
        {"../secret", false},   {"a..b", false},      {"a\nb", false},            {"a\\b", false},
        {"maps/arena", false},  {"\x7f", false},
    };
    for (const Case& c : cases) EXPECT_EQ(is_plain_map_name(c.name), c.plain) << '"' << c.name << '"';
    EXPECT_FALSE(is_plain_map_name(nullptr));
    // The longest accepted name has 63 characters; 64 are one too many.
    EXPECT_FALSE(is_plain_map_name(std::string(64, 'a').c_str()));
    EXPECT_TRUE(is_plain_map_name(std::string(63, 'a').c_str()));
}

TEST(Shutdown, CosgEndsTheServerProcess) {
    // Runs the host as a process of its own, since a module that ends its process would end the
    // test program too. An exit code is passed on, and a shell ended by a signal gives -1.
    auto run = [](const char* extra) {
        // The module path is joined to the literals around it by the compiler, so the macro has to
        // be a string literal.
        std::string command = std::string(RAVOK_DMHOST_PATH) + " --module " RAVOK_MODULE_PATH " --frames 3 " + extra +
                              " +map box +wait 2 +quit >/dev/null 2>&1";
        int status = std::system(command.c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    // The plain run has to end with 0; only then does another code in the second run point to the
    // setting.
    EXPECT_EQ(run(""), 0);
    EXPECT_NE(run("+set cosg 1"), 0);
}

}  // namespace
