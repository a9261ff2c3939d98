// Use chains a map can build that never end on their own: relays naming each
// other, fan-outs that double at every step, delayed cycles. The level must
// go on with one console note naming where the chain was cut.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/records.h"
#include "server.h"
#include "support/support.h"

namespace {

size_t count_of(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

std::string room(const std::string& entities) {
    return "{\n\"classname\" \"worldspawn\"\n" + support::box_room_keys + R"(}
{ "classname" "info_player_deathmatch" "origin" "0 0 25" }
)" + entities;
}

// The built module, loaded privately by each host, as an operator runs it.
std::unique_ptr<host::Server> play(const std::string& text, long frames) {
    host::ServerOptions options;
    options.module_path = RAVOK_MODULE_PATH;
    auto server = std::make_unique<host::Server>(options);
    server->force_cvar("dmflags", "524288");
    EXPECT_TRUE(server->load_level_text("chains", text)) << server->console_text() << server->error_text();
    EXPECT_EQ(server->run_frames(frames), frames) << server->error_text();
    EXPECT_FALSE(server->error_happened()) << server->error_text();
    return server;
}

TEST(UseChains, EndlessChainsStopWithOneNoteAndTheLevelGoesOn) {
    struct Case {
        const char* what;
        std::string entities;
    };
    const Case cases[] = {
        {"two relays naming each other",
         R"({ "classname" "trigger_always" "target" "a" }
{ "classname" "trigger_relay" "targetname" "a" "target" "b" "origin" "8 0 0" }
{ "classname" "trigger_relay" "targetname" "b" "target" "a" "origin" "16 0 0" })"},
        {"a cycle that doubles at every step",
         R"({ "classname" "trigger_always" "target" "a" }
{ "classname" "trigger_relay" "targetname" "a" "target" "b" "origin" "8 0 0" }
{ "classname" "trigger_relay" "targetname" "b" "target" "a" "origin" "16 0 0" }
{ "classname" "trigger_relay" "targetname" "b" "target" "a" "origin" "24 0 0" })"},
    };
    for (const Case& c : cases) {
        auto server = play(room(c.entities), 30);
        const std::string& console = server->console_text();
        EXPECT_EQ(count_of(console, ": use chain "), 1u) << c.what << "\n" << console;
        EXPECT_NE(console.find("trigger_relay \""), std::string::npos) << c.what << ": the note names the relay";
    }
}

TEST(UseChains, DelayedFanOutCycleCannotFillTheEntitySlots) {
    // Each firing of "a" waits 0.1 s and fires both "b", which fire "a" again:
    // without a bound the waiting firings double every frame.
    auto server = play(room(R"({ "classname" "trigger_always" "target" "a" }
{ "classname" "trigger_relay" "targetname" "a" "target" "b" "delay" "0.1" "origin" "8 0 0" }
{ "classname" "trigger_relay" "targetname" "b" "target" "a" "origin" "16 0 0" }
{ "classname" "trigger_relay" "targetname" "b" "target" "a" "origin" "24 0 0" })"),
                       100);
    // A quarter of the slots stays free for everything else.
    EXPECT_LT(server->num_edicts(), server->max_edicts() * 4 / 5);
    EXPECT_EQ(count_of(server->console_text(), "too many delayed firings waiting, firing dropped"), 1u)
        << server->console_text();
}

TEST(UseChains, ASpawnerUsedForEverLeavesSlotsFree) {
    // A fast timer makes a new item from a spawner ten times a second.
    auto server = play(room(R"({ "classname" "func_timer" "target" "make" "wait" "0.1" "spawnflags" "1" }
{ "classname" "target_spawner" "targetname" "make" "target" "ammo_shells" "origin" "0 0 64" })"),
                       1200);
    EXPECT_LT(server->num_edicts(), server->max_edicts() * 4 / 5);
    EXPECT_TRUE(server->console_contains("target_spawner at (0 0 64): too few free entity slots, nothing spawned\n"))
        << server->console_text();
}

TEST(UseChains, ADeepButFiniteChainRunsToItsEnd) {
    // Thirty relays in a row, the last one sets off a counter that needs one use.
    std::string entities = R"({ "classname" "trigger_always" "target" "r0" })";
    for (int i = 0; i < 30; ++i)
        entities += "\n{ \"classname\" \"trigger_relay\" \"targetname\" \"r" + std::to_string(i) + "\" \"target\" \"r" +
                    std::to_string(i + 1) + "\" }";
    entities += R"(
{ "classname" "trigger_counter" "targetname" "r30" "count" "1" "spawnflags" "1" "target" "done" }
{ "classname" "target_speaker" "targetname" "done" "noise" "world/bell.wav" "spawnflags" "4" })";
    host::ServerOptions options;
    options.module_path = RAVOK_MODULE_PATH;
    options.record_events = true;
    host::Server server(options);
    ASSERT_TRUE(server.load_level_text("chains", room(entities))) << server.console_text();
    server.run_frames(10);
    EXPECT_EQ(server.console_text().find("use chain"), std::string::npos) << server.console_text();
    bool rang = false;
    for (const auto* s : server.find_events<host::SoundEvent>()) rang |= s->sound == "world/bell.wav";
    EXPECT_TRUE(rang);
}

}  // namespace
