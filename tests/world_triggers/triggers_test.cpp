// Trigger volumes and point targets through the host, with the module linked
// in so that its records can be read and its callbacks called directly.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/core.h"
#include "items/items.h"
#include "log/log.h"
#include "server.h"
#include "shared/shared.h"
#include "world/world.h"
#include "support/support.h"

namespace {

using Settings = std::vector<std::pair<std::string, std::string>>;

// The closed room of "box": inside x and y -256..256, floor z 0, ceiling 256;
// the spawn spot (-128, 0, 25) faces east.
std::string room(const std::string& entities) {
    // The world block has to come first. The raw string closes it, adds the one spawn spot, and
    // the caller's entities follow unchanged.
    return "{\n\"classname\" \"worldspawn\"\n" + support::box_room_keys + R"(}
{ "classname" "info_player_deathmatch" "origin" "-128 0 25" "angle" "0" }
)" + entities;
}

// A brush around the spawn spot, so the player stands in it from the start.
constexpr const char* around_spawn = R"("_box" "-160 -32 0 -96 32 96")";

// Runs one server at a time with the game module linked in through GetGameAPI, so a test can read
// the module's globals (level, game, g_edicts) and call an edict's touch or use itself. start()
// replaces the previous server and loads a level, join() adds a player, and what the module sends
// is then read back from the host's recorded events through effects(), sounds() and
// centre_prints().
class TriggerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure here makes gtest skip the test body, so no server starts without its
        // directory.
        ASSERT_TRUE(scratch.ok());
    }
    void TearDown() override {
        stop();
    }
    // Returns at once when there is no server, which lets start() call it before the first level
    // and TearDown() after a test that never started one.
    void stop() {
        if (!server) return;
        server.reset();
        sl_CloseLogFile(&gi);  // the linked module outlives its host
    }

    // With a map name given, that map is loaded and the text is ignored; otherwise the text is the
    // level.
    bool start(const std::string& text, const Settings& settings = {}, const std::string& map = "") {
        // The old server must be gone before the next is built, because both would work on the
        // same linked module and its globals.
        stop();
        host::ServerOptions options;
        options.basedir = scratch.path();
        options.entry_point = GetGameAPI;
        server = std::make_unique<host::Server>(options);
        // These defaults are forced first so that the caller's settings can replace them, and all
        // of them before loading so that they hold while the entities spawn. A test passing
        // dmflags "4096" thus loses the 524288 below.
        server->force_cvar("start_invulnerable_time", "0");
        server->force_cvar("dmflags", "524288");  // no techs wandering into the fixture
        for (const auto& [name, value] : settings) server->force_cvar(name, value);
        bool ok = map.empty() ? server->load_level_text("triggertest", text) : server->load_map(map);
        // gtest's ASSERT macros need a void function, so this records the failure and returns the
        // result; callers wrap the call in ASSERT_TRUE to stop there.
        EXPECT_TRUE(ok) << server->console_text() << server->error_text();
        return ok;
    }

    // A player who has spawned and stands still.
    int join(const char* name = "alice") {
        // 0 means the connection was refused. Any other result is also the player's edict number,
        // as ent(alice) relies on, slot 0 being the world.
        int n = server->connect(name);
        EXPECT_NE(n, 0);
        server->run_frames(2);
        return n;
    }

    Edict* ent(int n) const { return server->edict_pointer(n); }

    // Gives the first match in slot order, or null. Free slots are skipped, so null after a run
    // also shows that an entity has removed itself. Tests with several entities of one class walk
    // the slots themselves.
    Edict* find(const char* classname) const {
        for (int i = 0; i < server->num_edicts(); ++i) {
            Edict* e = ent(i);
            if (e->inuse && e->classname && std::strcmp(e->classname, classname) == 0) return e;
        }
        return nullptr;
    }

    // The results are pointers to recorded events, not copies, so use them before the server is
    // replaced.
    std::vector<const host::TempEffectEvent*> effects(int code) const {
        return server->find_events<host::TempEffectEvent>([&](const auto& e) { return e.code == code; });
    }
    // The name must match in full, with its extension: a "noise" of "world/ding" is found as
    // "world/ding.wav".
    std::vector<const host::SoundEvent*> sounds(const std::string& name) const {
        return server->find_events<host::SoundEvent>([&](const auto& e) { return e.sound == name; });
    }
    std::vector<std::string> centre_prints(int client) const {
        std::vector<std::string> texts;
        for (const auto* e : server->find_events<host::CenterPrintEvent>())
            if (e->client == client) texts.push_back(e->text);
        return texts;
    }

    // Reports every malformed message and host warning as a failure of its own, so one run shows
    // them all.
    void expect_clean_host() const {
        EXPECT_FALSE(server->error_happened()) << server->error_text();
        for (const auto* bad : server->find_events<host::BadMessageEvent>()) ADD_FAILURE() << bad->reason;
        for (const auto* warning : server->find_events<host::HostWarningEvent>()) ADD_FAILURE() << warning->text;
    }

    // Declared before the server, so destroyed after it: the server uses this directory as its
    // basedir.
    support::ScratchGame scratch;
    // Null until start() and again after stop().
    std::unique_ptr<host::Server> server;
};

TEST_F(TriggerTest, PlayerStandingInATriggerMultipleFiresItsTargetsEveryWait) {
    ASSERT_TRUE(start(room(std::string(R"({ "classname" "trigger_multiple" "target" "t" "wait" "0.5" )") +
                           around_spawn + R"( }
{ "classname" "target_speaker" "targetname" "t" "origin" "0 64 64" "noise" "world/ding" }
{ "classname" "target_temp_entity" "targetname" "t" "origin" "0 -64 64" "style" "7" }
)")));
    join();
    // The player already stood in the trigger during the two frames of join(); what that fired
    // must not count.
    server->clear_events();
    server->run_frames(20);  // two seconds in the trigger

    auto dings = sounds("world/ding.wav");
    auto blasts = effects(fx_rocket_explosion);
    // A frame is 0.1 s, so 20 frames are 2 s, and a wait of 0.5 s allows 2 / 0.5 = 4 firings.
    EXPECT_EQ(dings.size(), 4u);
    EXPECT_EQ(blasts.size(), 4u);
    for (const auto* d : dings) {
        EXPECT_TRUE(d->positioned);
        EXPECT_EQ(d->channel, channel_voice);
        EXPECT_FLOAT_EQ(d->volume, 1);
        EXPECT_FLOAT_EQ(d->attenuation, 1);
    }
    // The size check above does not stop the test, so an empty list must not be indexed.
    if (!blasts.empty()) {
        EXPECT_FLOAT_EQ(blasts[0]->pos.y, -64);
        EXPECT_EQ(blasts[0]->delivery.destination, dest_visible);
    }
    expect_clean_host();
}

TEST_F(TriggerTest, TouchRulesByToucherKindSpawnFlagsAndFacing) {
    // Called directly: which touches fire the trigger (it then waits).
    struct Case {
        const char* keys;
        bool player;  // else a walker with server flag 4
        float facing;
        bool fires;
    };
    // Bit 1 lets walkers in and bit 2 shuts players out, so 3 fires for a walker. With a direction
    // set, the toucher's facing must have a positive part along it: 45 against 90 gives cos 45 =
    // 0.71 and fires, 225 against 90 gives cos 135 = -0.71 and does not.
    const Case cases[] = {
        {"", true, 0, true},
        {R"("spawnflags" "2")", true, 0, false},
        {"", false, 0, false},
        {R"("spawnflags" "1")", false, 0, true},
        {R"("spawnflags" "3")", false, 0, true},
        {R"("angle" "90")", true, 90, true},
        {R"("angle" "90")", true, 45, true},    // partly along it counts
        {R"("angle" "90")", true, 225, false},  // partly against it does not
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.keys) + (c.player ? " player" : " walker") + " facing " +
                     std::to_string(c.facing));
        // Each case loads a new level, since a trigger that has fired is waiting. The brush starts
        // at x 96, far from the player at -128, so the host makes no touch before the direct one.
        ASSERT_TRUE(start(room(std::string(R"({ "classname" "trigger_multiple" "target" "t" )") + c.keys +
                               R"( "_box" "96 -32 0 160 32 96" })")));
        int alice = join();
        Edict* trigger = find("trigger_multiple");
        ASSERT_NE(trigger, nullptr);
        Edict* toucher = ent(alice);
        if (!c.player) {
            // A bare edict from the module's own allocator; the server flag set next is all that
            // makes it a walker to the trigger.
            toucher = G_Spawn();
            toucher->svflags = SVF_MONSTER;
        }
        toucher->angles = {0, c.facing, 0};
        trigger->touch(trigger, toucher, nullptr, nullptr);
        // Firing schedules the end of the wait, so a think time is the sign that the touch was
        // accepted.
        EXPECT_EQ(trigger->nextthink > 0, c.fires);
        if (c.fires) {
            EXPECT_EQ(trigger->activator, toucher);
        }
    }
}

TEST_F(TriggerTest, TriggerOnceFiresOnceAndGoes) {
    ASSERT_TRUE(start(room(std::string(R"({ "classname" "trigger_once" "target" "t" )") + around_spawn + R"( }
{ "classname" "target_temp_entity" "targetname" "t" "origin" "0 0 64" "style" "5" }
)")));
    join();
    // Two seconds of standing in the brush would give a repeating trigger time to fire again.
    server->run_frames(20);
    EXPECT_EQ(effects(fx_explosion).size(), 1u);
    EXPECT_EQ(find("trigger_once"), nullptr);
}

TEST_F(TriggerTest, TriggerOnceWithTheMonsterBitIsFixedToStartOff) {
    ASSERT_TRUE(start(room(std::string(R"({ "classname" "trigger_once" "targetname" "on" "spawnflags" "1" )") +
                           around_spawn + R"( }
)")));
    // The place printed is the centre of the brush: x is (-160 - 96) / 2 = -128 and z is (0 + 96)
    // / 2 = 48.
    EXPECT_TRUE(server->console_contains("fixed TRIGGERED flag on trigger_once at (-128 0 48)\n"))
        << server->console_text();
    Edict* trigger = find("trigger_once");
    ASSERT_NE(trigger, nullptr);
    // Bit 1 has been swapped for bit 4, so the trigger is not solid and cannot be touched until
    // something uses it.
    EXPECT_EQ(trigger->spawnflags, 4);
    EXPECT_EQ(trigger->solid, SOLID_NOT);
    trigger->use(trigger, g_edicts, g_edicts);
    EXPECT_EQ(trigger->solid, SOLID_TRIGGER);
}

TEST_F(TriggerTest, CounterCountsDownThenCompletesAndFires) {
    for (bool quiet : {false, true}) {
        SCOPED_TRACE(quiet ? "no message" : "messages");
        ASSERT_TRUE(start(room(std::string(R"({ "classname" "trigger_counter" "target" "t" "count" "3" )") +
                               (quiet ? R"("spawnflags" "1")" : "") + R"( }
{ "classname" "target_temp_entity" "targetname" "t" "origin" "0 0 64" "style" "5" }
)")));
        int alice = join();
        Edict* counter = find("trigger_counter");
        ASSERT_NE(counter, nullptr);
        server->clear_events();
        // One use more than the count of 3: the count goes to 2, 1 and 0, with the target fired at
        // 0, and the fourth use finds 0 and does nothing.
        for (int i = 0; i < 4; ++i) counter->use(counter, ent(alice), ent(alice));
        server->run_frames(1);

        std::vector<std::string> expected;
        if (!quiet) expected = {"2 more to go...", "1 more to go...", "Sequence completed!"};
        EXPECT_EQ(centre_prints(alice), expected);
        // Each message comes with one sound, and the quiet bit silences both.
        EXPECT_EQ(sounds("misc/talk1.wav").size(), quiet ? 0u : 3u);
        EXPECT_EQ(effects(fx_explosion).size(), 1u) << "fires once, at the last count";
        EXPECT_EQ(counter->count, 0);
    }
}

TEST_F(TriggerTest, RelayPassesItsActivatorAndDelayWaits) {
    ASSERT_TRUE(start(room(R"({ "classname" "trigger_relay" "targetname" "r" "target" "c" "delay" "1" }
{ "classname" "trigger_counter" "targetname" "c" "count" "2" }
{ "classname" "trigger_always" "target" "e" }
{ "classname" "target_temp_entity" "targetname" "e" "origin" "0 0 64" "style" "8" }
)")));
    // trigger_always fires itself with at least 0.2 s of delay.
    EXPECT_TRUE(effects(fx_grenade_explosion).empty());
    // Three frames are 0.3 s, enough to cover that delay.
    server->run_frames(3);
    EXPECT_EQ(effects(fx_grenade_explosion).size(), 1u);

    int alice = join();
    Edict* relay = find("trigger_relay");
    ASSERT_NE(relay, nullptr);
    server->clear_events();
    // The world is passed as the user and alice as the activator. The counter prints to its
    // activator, so the text reaching her shows that the relay handed her on.
    relay->use(relay, g_edicts, ent(alice));
    // 9 frames are 0.9 s, just short of the delay of 1 s; the 2 after them bring it to 1.1 s.
    server->run_frames(9);
    EXPECT_TRUE(centre_prints(alice).empty()) << "still waiting out the delay";
    server->run_frames(2);
    EXPECT_EQ(centre_prints(alice), std::vector<std::string>{"1 more to go..."});
}

TEST_F(TriggerTest, KeyLockNagsEveryFiveSecondsAndOpensOnceWithTheKey) {
    ASSERT_TRUE(start(room(R"({ "classname" "trigger_key" "targetname" "lock" "item" "key_blue_key" "target" "t" }
{ "classname" "target_temp_entity" "targetname" "t" "origin" "0 0 64" "style" "5" }
)")));
    int alice = join();
    Edict* lock = find("trigger_key");
    ASSERT_NE(lock, nullptr);
    server->clear_events();
    for (int i = 0; i < 4; ++i) {  // tries at 0, 2, 4 and 6 s
        lock->use(lock, ent(alice), ent(alice));
        server->run_frames(20);
    }
    // The try at 0 s is answered. Those at 2 and 4 s fall within five seconds of it and are
    // ignored, and the one at 6 s is answered again.
    EXPECT_EQ(centre_prints(alice), (std::vector<std::string>{"You need the Blue Key", "You need the Blue Key"}));
    EXPECT_EQ(sounds("misc/keytry.wav").size(), 2u);
    EXPECT_TRUE(effects(fx_explosion).empty());

    // The inventory is indexed by item number, so the key's number has to be looked up first.
    int key = item_index(FindItemByClassname("key_blue_key"));
    ent(alice)->client->pers.inventory[key] = 1;
    // This is 8 s in, only 2 s after the last refusal: the pause between refusals does not hold up
    // a player who has the key.
    lock->use(lock, ent(alice), ent(alice));
    server->run_frames(1);
    EXPECT_EQ(effects(fx_explosion).size(), 1u);
    EXPECT_EQ(sounds("misc/keyuse.wav").size(), 1u);
    // The key is used up by opening the lock.
    EXPECT_EQ(ent(alice)->client->pers.inventory[key], 0);
    EXPECT_EQ(lock->use, nullptr) << "it works once";
}

TEST_F(TriggerTest, KeyLockSetUpMistakesLeaveItInert) {
    ASSERT_TRUE(start(room(R"({ "classname" "trigger_key" "origin" "8 0 0" "target" "t" }
{ "classname" "trigger_key" "origin" "16 0 0" "item" "key_none" "target" "t" }
{ "classname" "trigger_key" "origin" "24 0 0" "item" "key_red_key" }
)")));
    EXPECT_TRUE(server->console_contains("no key item for trigger_key at (8 0 0)\n"));
    EXPECT_TRUE(server->console_contains("item key_none not found for trigger_key at (16 0 0)\n"));
    EXPECT_TRUE(server->console_contains("trigger_key at (24 0 0) has no target\n"));
    // All three locks share a class name, so find() would give only the first. Without a use
    // function a lock cannot be fired by anything.
    for (int i = 0; i < server->num_edicts(); ++i) {
        Edict* e = ent(i);
        if (e->inuse && e->classname && std::strcmp(e->classname, "trigger_key") == 0) {
            EXPECT_EQ(e->use, nullptr);
        }
    }
}

TEST_F(TriggerTest, PushThrowsAlongItsDirectionAtTenTimesItsSpeed) {
    ASSERT_TRUE(start(room(std::string(R"({ "classname" "trigger_push" "angle" "-1" )") + around_spawn + R"( }
{ "classname" "trigger_push" "angle" "90" "speed" "50" "spawnflags" "1" "_box" "96 -32 0 160 32 96" }
)")));
    int alice = join();
    Edict* up = nullptr;
    Edict* once = nullptr;
    for (int i = 0; i < server->num_edicts(); ++i) {
        Edict* e = ent(i);
        if (e->inuse && e->classname && std::strcmp(e->classname, "trigger_push") == 0)
            (e->spawnflags & 1 ? once : up) = e;
    }
    ASSERT_TRUE(up && once);
    server->clear_events();

    Edict* player = ent(alice);
    up->touch(up, player, nullptr, nullptr);
    // An angle of -1 means straight up. No speed is given, so this is ten times the default of
    // 1000.
    EXPECT_FLOAT_EQ(player->velocity.z, 10000);
    EXPECT_FLOAT_EQ(player->client->oldvelocity.z, 10000) << "no landing impact from the push";
    // A second touch with no time passing: it pushes again but must not repeat the sound.
    up->touch(up, player, nullptr, nullptr);
    EXPECT_EQ(sounds("misc/windfly.wav").size(), 1u) << "the wind at most every 1.5 s";

    // Grenades fly whatever their health; other lifeless things stay.
    Edict* grenade = G_Spawn();
    grenade->classname = const_cast<char*>("grenade");
    // No class name and no health, which makes it a lifeless thing that the push leaves alone.
    Edict* rock = G_Spawn();
    up->touch(up, grenade, nullptr, nullptr);
    up->touch(up, rock, nullptr, nullptr);
    EXPECT_FLOAT_EQ(grenade->velocity.z, 10000);
    EXPECT_FLOAT_EQ(rock->velocity.z, 0);

    // The rock is not something a push moves, yet its touch still uses the trigger up.
    once->touch(once, rock, nullptr, nullptr);
    EXPECT_FALSE(once->inuse) << "a push-once trigger goes after its first touch";

    // Standing in it through the host, the player shoots up.
    player->velocity = {};
    server->run_frames(3);
    // The player starts near z 25 under a ceiling at 256, so 150 is out of reach without the push.
    EXPECT_GT(ent(alice)->origin.z, 150) << "thrown up towards the ceiling";
    expect_clean_host();
}

TEST_F(TriggerTest, HurtDamagesPerTenthOrPerSecondAndHonoursProtection) {
    struct Case {
        int spawnflags;
        const char* invulnerable;
        int lost;  // over one second standing in it
    };
    // No "dmg" is given, and the default is 5: ten frames at 5 each lose 50, while the slow
    // trigger hurts once in that second and loses 5. A protection of 3 s outlasts the whole run of
    // 1.1 s, and bit 8 goes through it.
    const Case cases[] = {
        {0, "0", 50},
        {16, "0", 5},  // slow: once a second
        {0, "3", 0},   // spawn protection absorbs it
        {8, "3", 50},  // no protection
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("spawnflags " + std::to_string(c.spawnflags) + " invulnerable " + c.invulnerable);
        ASSERT_TRUE(start(room(std::string(R"({ "classname" "trigger_hurt" "spawnflags" ")") +
                               std::to_string(c.spawnflags) + "\" " + around_spawn + " }\n"),
                          {{"start_invulnerable_time", c.invulnerable}}));
        // This connects directly instead of through join(), so that only one frame passes before
        // the health is read.
        int alice = server->connect("alice");
        server->run_frames(1);
        // Read after the first frame because the player may already have been hurt in it; the loss
        // is then counted over exactly ten frames.
        int before = ent(alice)->health;
        server->run_frames(10);
        EXPECT_EQ(before - ent(alice)->health, c.lost);
    }
}

TEST_F(TriggerTest, HurtStartsOffAndTogglesWhenUsed) {
    // Spawnflags 3 sets two bits, and together they make the trigger start off and let use switch
    // it.
    ASSERT_TRUE(start(room(std::string(R"({ "classname" "trigger_hurt" "spawnflags" "3" "dmg" "7" )") +
                           around_spawn + " }\n")));
    int alice = join();
    server->run_frames(5);
    EXPECT_EQ(ent(alice)->health, 100) << "starts off";
    Edict* hurt = find("trigger_hurt");
    ASSERT_NE(hurt, nullptr);
    hurt->use(hurt, g_edicts, g_edicts);
    server->run_frames(3);
    // Three frames at 7 each take 21, leaving 79.
    EXPECT_EQ(ent(alice)->health, 100 - 3 * 7);
    hurt->use(hurt, g_edicts, g_edicts);
    server->run_frames(3);
    EXPECT_EQ(ent(alice)->health, 100 - 3 * 7) << "toggled off again";
    // Unlike a trigger that works once, it keeps its use function and can be switched again.
    EXPECT_NE(hurt->use, nullptr);
}

TEST_F(TriggerTest, GravityIsTheWholeNumberOfItsKey) {
    ASSERT_TRUE(start(room(R"({ "classname" "trigger_gravity" "gravity" "0.5" "_box" "96 -32 0 160 32 96" }
{ "classname" "trigger_gravity" "gravity" "2" "_box" "96 64 0 160 128 96" }
{ "classname" "trigger_gravity" "origin" "0 -100 0" "_box" "96 -128 0 160 -64 96" }
)")));
    EXPECT_TRUE(server->console_contains("trigger_gravity without gravity set at (0 -100 0)\n"));
    std::vector<float> gravities;
    for (int i = 0; i < server->num_edicts(); ++i) {
        Edict* e = ent(i);
        if (e->inuse && e->classname && std::strcmp(e->classname, "trigger_gravity") == 0) {
            gravities.push_back(e->gravity);
            // A new thing for each trigger, so the gravity found on it can only have come from
            // this touch.
            Edict* thing = G_Spawn();
            e->touch(e, thing, nullptr, nullptr);
            EXPECT_FLOAT_EQ(thing->gravity, e->gravity);
        }
    }
    // 0.5 is cut to 0 and 2 stays 2. There are just two values because the trigger without the key
    // was removed after its note.
    EXPECT_EQ(gravities, (std::vector<float>{0, 2}));
}

TEST_F(TriggerTest, MonsterJumpLaunchesGroundedWalkersOnly) {
    // Neither speed, height nor angle is given, so the launch checked below uses the defaults.
    ASSERT_TRUE(start(room(R"({ "classname" "trigger_monsterjump" "_box" "96 -32 0 160 32 96" })")));
    Edict* jump = find("trigger_monsterjump");
    ASSERT_NE(jump, nullptr);
    Edict* walker = G_Spawn();
    walker->svflags = SVF_MONSTER;
    // g_edicts is slot 0, the world: the walker is standing on the floor.
    walker->groundentity = g_edicts;
    Edict* flyer = G_Spawn();
    flyer->svflags = SVF_MONSTER;
    flyer->flags = FL_FLY;
    jump->touch(jump, walker, nullptr, nullptr);
    jump->touch(jump, flyer, nullptr, nullptr);
    // Yaw 0 is east: 200 along x, and up by the default height.
    EXPECT_NEAR(walker->velocity.x, 200, 0.01);
    EXPECT_NEAR(walker->velocity.y, 0, 0.01);
    EXPECT_FLOAT_EQ(walker->velocity.z, 200);
    // The ground must be cleared along with the launch, as a walker still tied to the floor would
    // not count as airborne.
    EXPECT_EQ(walker->groundentity, nullptr);
    EXPECT_FLOAT_EQ(VectorLength(flyer->velocity), 0);
}

// ---- level exits ----

TEST_F(TriggerTest, ChangelevelMapExitHurtsUnlessExitsAreAllowed) {
    for (bool allowed : {false, true}) {
        SCOPED_TRACE(allowed ? "dmflags 4096" : "dmflags 0");
        // The text is empty because the map name decides what is loaded. The dmflags given here
        // replace those start() forces for every level.
        ASSERT_TRUE(start("", {{"dmflags", allowed ? "4096" : "0"}}, "changelevel"));
        int alice = join();
        // Walk east from the spot into the exit trigger.
        server->set_move(alice, host::make_move(300, 0, 0));
        // Stops when the player gets to x 140, dies or ends the level, and after 40 frames at the
        // latest, so a player who gets stuck fails the checks below instead of hanging the test.
        for (int f = 0; f < 40 && ent(alice)->origin.x < 140 && ent(alice)->health > 0 && !level.intermissiontime;
             ++f)
            server->run_frames(1);
        // The loop may end on the player's position alone, so one more frame lets the exit act on
        // the touch.
        server->run_frames(1);
        if (allowed) {
            EXPECT_GT(level.intermissiontime, 0);
            ASSERT_NE(level.changemap, nullptr);
            EXPECT_STREQ(level.changemap, "box");
            EXPECT_TRUE(server->console_contains("alice exited the level.\n")) << server->console_text();
            EXPECT_GT(ent(alice)->health, 0);
        } else {
            EXPECT_EQ(level.intermissiontime, 0);
            // The damage is far above the health of any player, so only death is checked, not the
            // exact figure.
            EXPECT_LE(ent(alice)->health, 0) << "10 times its max health";
            EXPECT_FALSE(server->console_contains("exited the level"));
        }
        expect_clean_host();
    }
}

TEST_F(TriggerTest, ChangelevelRefusesMissingAndUnplainMapNames) {
    ASSERT_TRUE(start(room(R"({ "classname" "target_changelevel" "origin" "8 0 0" }
{ "classname" "target_changelevel" "origin" "16 0 0" "map" "box;quit" }
{ "classname" "target_changelevel" "origin" "40 0 0" "map" "box\nquit" }
{ "classname" "target_changelevel" "origin" "24 0 0" "map" "../box" }
{ "classname" "target_changelevel" "origin" "32 0 0" "map" "base2*" "targetname" "x" }
)")));
    EXPECT_TRUE(server->console_contains("target_changelevel with no map at (8 0 0)\n"));
    EXPECT_TRUE(server->console_contains("target_changelevel at (16 0 0): \"box;quit\" is not a plain map name\n"))
        << server->console_text();
    // The line break in the name is printed as "?", so the map cannot start a console line of its
    // own.
    EXPECT_TRUE(server->console_contains("target_changelevel at (40 0 0): \"box?quit\" is not a plain map name\n"));
    EXPECT_TRUE(server->console_contains("target_changelevel at (24 0 0): \"../box\" is not a plain map name\n"));
    int left = 0;
    for (int i = 0; i < server->num_edicts(); ++i)
        if (ent(i)->inuse && ent(i)->classname && std::strcmp(ent(i)->classname, "target_changelevel") == 0) left++;
    // The four with a missing or refused name are gone. "base2*" stays, so the star is allowed in
    // a map name.
    EXPECT_EQ(left, 1);

    // A new unit ("*") clears the cross-level flags; the world may always exit.
    game.serverflags = 0x1ff;
    Edict* exit = find("target_changelevel");
    ASSERT_NE(exit, nullptr);
    exit->use(exit, g_edicts, g_edicts);
    // 0x1ff loses its low eight bits, which hold the cross-level flags, and keeps bit 0x100.
    EXPECT_EQ(game.serverflags, 0x100);
    EXPECT_STREQ(level.changemap, "base2*");
    // game belongs to the linked module and outlives this server, so flags left here would reach
    // later tests.
    game.serverflags = 0;
}

// ---- point targets ----

TEST_F(TriggerTest, SpeakerSetUpAndUse) {
    // 70 characters are too many for a resource name, though each one is plain.
    const std::string long_name(70, 'a');
    ASSERT_TRUE(start(room(R"({ "classname" "target_speaker" "origin" "8 0 0" }
{ "classname" "target_speaker" "origin" "16 0 0" "noise" ")" + long_name + R"(" }
{ "classname" "target_speaker" "origin" "24 0 0" "noise" "../../etc/x" }
{ "classname" "target_speaker" "targetname" "loop" "origin" "32 0 0" "noise" "world/hum.wav" "spawnflags" "1" }
{ "classname" "target_speaker" "targetname" "once" "origin" "40 0 0" "noise" "world/bell" "spawnflags" "4" "attenuation" "-1" "volume" "0.5" }
)")));
    EXPECT_TRUE(server->console_contains("target_speaker with no noise set at (8 0 0)\n"));
    // Names that are too long or not plain are refused as the map is read.
    EXPECT_TRUE(server->console_contains("noise \"" + long_name + "\" is not a plain relative file name, the default is used\n"));
    // Refusing the name leaves the key at its default of none, so the speaker then reports a
    // missing noise as well.
    EXPECT_TRUE(server->console_contains("target_speaker with no noise set at (16 0 0)\n"));
    EXPECT_TRUE(server->console_contains("noise \"../../etc/x\" is not a plain relative file name, the default is used\n"));
    EXPECT_TRUE(server->console_contains("target_speaker with no noise set at (24 0 0)\n"));

    Edict* loop = nullptr;
    Edict* once = nullptr;
    for (int i = 0; i < server->num_edicts(); ++i) {
        Edict* e = ent(i);
        if (!e->inuse || !e->targetname) continue;
        if (std::strcmp(e->targetname, "loop") == 0) loop = e;
        if (std::strcmp(e->targetname, "once") == 0) once = e;
    }
    ASSERT_TRUE(loop && once);
    int hum = server->sound_index_of("world/hum.wav");
    EXPECT_NE(hum, 0);
    EXPECT_EQ(loop->sound, hum) << "looped on from the start";
    // Each use switches the loop: the sound number goes to 0 for silence and back to the same
    // number.
    loop->use(loop, g_edicts, g_edicts);
    EXPECT_EQ(loop->sound, 0);
    loop->use(loop, g_edicts, g_edicts);
    EXPECT_EQ(loop->sound, hum);

    server->clear_events();
    once->use(once, g_edicts, g_edicts);
    // The map says "world/bell", and the extension has been added.
    auto bells = sounds("world/bell.wav");
    ASSERT_EQ(bells.size(), 1u);
    EXPECT_TRUE(bells[0]->positioned);
    // Spawnflag 4 adds the reliable bit to the channel.
    EXPECT_EQ(bells[0]->channel, channel_voice | channel_reliable);
    EXPECT_FLOAT_EQ(bells[0]->volume, 0.5f);
    // -1 in the map comes out as an attenuation of 0.
    EXPECT_FLOAT_EQ(bells[0]->attenuation, 0);
    EXPECT_FLOAT_EQ(bells[0]->origin.x, 40);
    // A speaker that plays once sends a sound event and leaves the looping field alone.
    EXPECT_EQ(once->sound, 0);
}

TEST_F(TriggerTest, TempEntityAcceptsOnlyPositionedEffects) {
    ASSERT_TRUE(start(room(R"({ "classname" "target_temp_entity" "origin" "8 0 0" "style" "10" }
{ "classname" "target_temp_entity" "origin" "16 0 0" "style" "23" }
{ "classname" "target_temp_entity" "targetname" "ok" "origin" "24 0 0" "style" "21" }
)")));
    EXPECT_TRUE(server->console_contains("target_temp_entity at (8 0 0): effect 10 is not a positioned effect\n"));
    EXPECT_TRUE(server->console_contains("target_temp_entity at (16 0 0): effect 23 is not a positioned effect\n"));
    // The two refused entities have been removed, so the first one found is the third in the text;
    // its x of 24 confirms that.
    Edict* tent = find("target_temp_entity");
    ASSERT_NE(tent, nullptr);
    EXPECT_FLOAT_EQ(tent->origin.x, 24);
    tent->use(tent, g_edicts, g_edicts);
    auto blasts = effects(fx_big_blast_large);
    ASSERT_EQ(blasts.size(), 1u);
    EXPECT_FLOAT_EQ(blasts[0]->pos.x, 24);
    expect_clean_host();
}

TEST_F(TriggerTest, ExplosionAfterItsDelayHurtsAroundAndFiresOnce) {
    // The blast is 48 units beside the player at (-128, 0, 25), close enough for its damage to
    // reach.
    ASSERT_TRUE(start(room(R"({ "classname" "target_explosion" "targetname" "boom" "origin" "-128 48 24" "dmg" "40" "delay" "0.5" "target" "after" }
{ "classname" "trigger_counter" "targetname" "after" "count" "5" }
)")));
    int alice = join();
    Edict* boom = find("target_explosion");
    ASSERT_NE(boom, nullptr);
    server->clear_events();
    boom->use(boom, g_edicts, ent(alice));
    // 4 frames are 0.4 s, short of the delay of 0.5 s; 2 more pass it.
    server->run_frames(4);
    EXPECT_TRUE(effects(fx_explosion).empty());
    server->run_frames(2);
    auto blasts = effects(fx_explosion);
    ASSERT_EQ(blasts.size(), 1u);
    EXPECT_EQ(blasts[0]->delivery.destination, dest_hearable);
    // How much is lost depends on the distance, so only the loss itself is checked.
    EXPECT_LT(ent(alice)->health, 100);
    // The counter goes from 5 to 4 in the same run. Had the delay been applied again to the
    // targets, this would come 0.5 s later.
    EXPECT_EQ(centre_prints(alice), std::vector<std::string>{"4 more to go..."}) << "its targets fire at once";
    // The targets fired without a second wait, yet the key must still hold its value, or a later
    // use would explode at once.
    EXPECT_FLOAT_EQ(boom->delay, 0.5f);
}

TEST_F(TriggerTest, SplashSendsCountDirectionAndColour) {
    ASSERT_TRUE(start(room(R"({ "classname" "target_splash" "origin" "0 0 32" "angle" "-1" "sounds" "4" })")));
    Edict* splash = find("target_splash");
    ASSERT_NE(splash, nullptr);
    splash->use(splash, g_edicts, g_edicts);
    auto splashes = effects(fx_splash);
    ASSERT_EQ(splashes.size(), 1u);
    // No count is given in the map, so 32 is the default.
    EXPECT_EQ(splashes[0]->count, 32);
    EXPECT_EQ(splashes[0]->color, 4);
    // An angle of -1 means straight up, which makes z almost 1.
    EXPECT_NEAR(splashes[0]->dir.z, 1, 0.05);
    expect_clean_host();
}

TEST_F(TriggerTest, CrossLevelTargetFiresOnceItsBitsAreSet) {
    // The flags live in the module's game record, which start() does not reset, so an earlier test
    // could have left bits set.
    game.serverflags = 0;
    ASSERT_TRUE(start(room(R"({ "classname" "target_crosslevel_trigger" "targetname" "set" "spawnflags" "6" }
{ "classname" "target_crosslevel_target" "spawnflags" "6" "delay" "0.5" "target" "e" }
{ "classname" "target_temp_entity" "targetname" "e" "origin" "0 0 64" "style" "6" }
)")));
    Edict* set = find("target_crosslevel_trigger");
    ASSERT_NE(set, nullptr);
    // One second is twice the target's delay: it has looked at the flags and found them missing.
    server->run_frames(10);
    EXPECT_TRUE(effects(fx_explosion_b).empty()) << "bits not set yet";
    set->use(set, g_edicts, g_edicts);
    // 6 is bits 2 and 4, the same two the target waits for.
    EXPECT_EQ(game.serverflags, 6);
    EXPECT_FALSE(set->inuse);

    // A fresh level keeps the flags; the target fires after its own delay only.
    ASSERT_TRUE(start(room(R"({ "classname" "target_crosslevel_target" "spawnflags" "6" "delay" "0.5" "target" "e" }
{ "classname" "target_temp_entity" "targetname" "e" "origin" "0 0 64" "style" "6" }
)")));
    // 7 frames are 0.7 s, past the delay of 0.5 s. No trigger is in this level, so the bits can
    // only come from the one before.
    server->run_frames(7);
    EXPECT_EQ(effects(fx_explosion_b).size(), 1u);
    // The target removes itself after firing, so it cannot fire twice.
    EXPECT_EQ(find("target_crosslevel_target"), nullptr);
    game.serverflags = 0;
}

TEST_F(TriggerTest, SpawnerMakesItsTargetClassAtItsPlace) {
    ASSERT_TRUE(start(room(R"({ "classname" "target_spawner" "target" "item_health" "origin" "64 64 24" "angle" "90" }
{ "classname" "target_spawner" "targetname" "w" "target" "worldspawn" "origin" "64 -64 24" }
)")));
    Edict* spawner = find("target_spawner");
    ASSERT_NE(spawner, nullptr);
    spawner->use(spawner, g_edicts, g_edicts);
    // No frame has run since the use: the item is made within the call itself.
    Edict* health = find("item_health");
    ASSERT_NE(health, nullptr);
    EXPECT_FLOAT_EQ(health->origin.x, 64);
    // The new item takes its facing from the spawner as well as its place.
    EXPECT_FLOAT_EQ(health->angles.y, 90);
    expect_clean_host();
}

TEST_F(TriggerTest, BlasterFiresABoltAlongItsDirection) {
    ASSERT_TRUE(start(room(R"({ "classname" "target_blaster" "origin" "0 0 64" "angle" "90" })")));
    Edict* blaster = find("target_blaster");
    ASSERT_NE(blaster, nullptr);
    blaster->use(blaster, g_edicts, g_edicts);
    // The bolt is in the level as soon as the call returns, before any frame can move it into a
    // wall.
    Edict* bolt = find("bolt");
    ASSERT_NE(bolt, nullptr);
    // Angle 90 points along y. The map gives no speed or damage, so 1000 and the 15 below are the
    // defaults.
    EXPECT_NEAR(bolt->velocity.y, 1000, 0.5);
    EXPECT_EQ(bolt->dmg, 15);
    EXPECT_EQ(sounds("weapons/laser2.wav").size(), 1u);
}

TEST_F(TriggerTest, LaserPassesThroughPlayersHurtingThemAndSparksOnTheWall) {
    // A beam along y at the player's chest height, through the spawn spot.
    ASSERT_TRUE(start(room(R"({ "classname" "target_laser" "origin" "-128 -200 32" "angle" "90" "spawnflags" "3" "dmg" "2" })")));
    int alice = join();
    server->run_frames(10);  // started 1 s after spawning
    Edict* laser = find("target_laser");
    ASSERT_NE(laser, nullptr);
    // skinnum is signed, so the constant is cast to compare the same 32 bits.
    EXPECT_EQ(laser->skinnum, int(0xf2f2f0f0u));
    EXPECT_EQ(laser->frame, 4);
    // With this bit clear the beam is sent to clients; switching the laser off sets it again.
    EXPECT_EQ(laser->svflags & SVF_NOCLIENT, 0);
    int before = ent(alice)->health;
    server->clear_events();
    server->run_frames(5);
    // The beam hurts once a frame: 5 frames at 2 each take 10.
    EXPECT_EQ(before - ent(alice)->health, 5 * 2);
    auto sparks = effects(fx_laser_sparks);
    ASSERT_FALSE(sparks.empty());
    EXPECT_NEAR(sparks.back()->pos.y, 256, 1) << "the beam goes on to the north wall";
    // old_origin holds the far end of the beam, here the wall at y 256.
    EXPECT_NEAR(laser->old_origin.y, 256, 1);

    laser->use(laser, g_edicts, g_edicts);  // off
    // Read again after the switch, so that the damage done while it was on is not counted.
    before = ent(alice)->health;
    server->run_frames(3);
    EXPECT_EQ(ent(alice)->health, before);
    EXPECT_NE(laser->svflags & SVF_NOCLIENT, 0);
    expect_clean_host();
}

TEST_F(TriggerTest, EarthquakeShakesGroundedPlayersUntilItEnds) {
    ASSERT_TRUE(start(room(R"({ "classname" "target_earthquake" "targetname" "q" "count" "1" "origin" "0 0 64" }
{ "classname" "target_earthquake" "origin" "8 0 64" }
)")));
    EXPECT_TRUE(server->console_contains("untargeted target_earthquake at (8 0 64)\n"));
    int alice = join();
    // Both quakes have the same class name, so the search goes by targetname; null starts it at
    // the beginning.
    Edict* quake = G_Find(nullptr, FOFS(targetname), "q");
    ASSERT_NE(quake, nullptr);
    server->clear_events();
    quake->use(quake, g_edicts, ent(alice));
    float highest = 0;
    // 15 frames are 1.5 s, longer than the quake's 1 s, so its end is seen too.
    for (int f = 0; f < 15; ++f) {
        server->run_frames(1);
        // The player falls back between jolts, so the highest point is kept, not the last.
        highest = std::max(highest, ent(alice)->origin.z);
    }
    EXPECT_GT(highest, 30) << "thrown off the floor";
    auto rumbles = server->find_events<host::SoundEvent>([](const auto& e) { return e.positioned; });
    // A rumble every 0.5 s over 1 s makes 1 / 0.5 = 2.
    EXPECT_EQ(rumbles.size(), 2u) << "every 0.5 s for its 1 s";
    for (const auto* r : rumbles) EXPECT_FLOAT_EQ(r->attenuation, 0);
    // With no think time left it does nothing more until it is used again.
    EXPECT_EQ(quake->nextthink, 0) << "ended";
}

}  // namespace
