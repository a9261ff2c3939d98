// Map values a hostile or careless map gives: numbers that are not finite,
// resource names that leave the game directory, line breaks in names that
// notes print, and a world block that names its class twice. The level
// loads, the bad values take their defaults with a note, and play goes on.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/records.h"
#include "core/protocol.h"
#include "server.h"
#include "support/support.h"

namespace {

const std::string& room_world_keys = support::box_room_keys;

std::string level_text(const std::string& world_keys, const std::string& entities) {
    return "{\n\"classname\" \"worldspawn\"\n" + world_keys + room_world_keys + "}\n" + entities;
}

std::unique_ptr<host::Server> start(const std::string& text) {
    host::ServerOptions options;
    options.module_path = RAVOK_MODULE_PATH;
    auto server = std::make_unique<host::Server>(options);
    server->force_cvar("dmflags", "524288");
    EXPECT_TRUE(server->load_level_text("values", text)) << server->console_text() << server->error_text();
    return server;
}

// A player joins, runs about and shoots for a while: nothing may stop the level.
void play(host::Server& server, long frames) {
    int n = server.connect("alice");
    ASSERT_NE(n, 0) << server.console_text();
    server.set_move(n, host::make_move(300, 100, 0, 1, 0, 30));
    EXPECT_EQ(server.run_frames(frames), frames) << server.error_text();
    EXPECT_FALSE(server.error_happened()) << server.error_text();
}

TEST(MapValues, NumbersThatAreNotFiniteTakeTheirDefaults) {
    auto server = start(level_text("", R"(
{ "classname" "info_player_deathmatch" "origin" "0 0 25" "angle" "nan" }
{ "classname" "func_door" "speed" "inf" "wait" "1e40" "_box" "100 -32 0 116 32 128" }
{ "classname" "func_rotating" "speed" "nan" "spawnflags" "1" "_box" "-120 -120 0 -100 -100 64" }
{ "classname" "trigger_push" "speed" "-inf" "angles" "nan 0 0" "_box" "-64 -64 0 -32 -32 64" }
{ "classname" "weapon_shotgun" "origin" "1e39 nan 100" }
)"));
    for (const char* note : {"angle \"nan\" is not a finite number, the default is used\n",
                             "speed \"inf\" is not a finite number, the default is used\n",
                             "wait \"1e40\" is not a finite number, the default is used\n",
                             "speed \"nan\" is not a finite number, the default is used\n",
                             "speed \"-inf\" is not a finite number, the default is used\n",
                             "angles \"nan 0 0\" is not a finite number, the default is used\n",
                             "origin \"1e39 nan 100\" is not a finite number, the default is used\n"})
        EXPECT_TRUE(server->console_contains(note)) << note << server->console_text();
    // The door got its default speed (100, doubled), the rotator its 100.
    for (int i = 0; i < server->num_edicts(); ++i) {
        Edict* e = server->edict_pointer(i);
        if (!e->inuse || !e->classname) continue;
        if (std::string(e->classname) == "func_door") {
            EXPECT_EQ(e->moveinfo.speed, 200.0f);
        }
        if (std::string(e->classname) == "func_rotating") {
            EXPECT_EQ(e->avelocity.y, 100.0f);
        }
    }
    play(*server, 100);
}

TEST(MapValues, ResourceNamesMustBePlainRelativeNames) {
    auto server = start(level_text(R"("sky" "../../x")", R"(
{ "classname" "info_player_deathmatch" "origin" "0 0 25" }
{ "classname" "weapon_railgun" "origin" "64 0 16" "model" "../../../etc/passwd" }
{ "classname" "target_speaker" "origin" "8 0 0" "noise" "/etc/passwd" }
{ "classname" "target_speaker" "origin" "16 0 0" "noise" "c:\\boot" }
{ "classname" "target_speaker" "origin" "24 0 0" "noise" "world/bell.wav" }
{ "classname" "func_wall" "model" "maps\\x" }
)"));
    EXPECT_EQ(server->model_index_of("../../../etc/passwd"), 0);
    EXPECT_EQ(server->sound_index_of("/etc/passwd"), 0);
    EXPECT_EQ(server->sound_index_of("/etc/passwd.wav"), 0);
    EXPECT_EQ(server->configstring(slot_sky), "unit1_") << "the default sky";
    EXPECT_NE(server->sound_index_of("world/bell.wav"), 0) << "a plain name is taken";
    for (const char* note : {"sky \"../../x\" is not a plain relative file name, the default is used\n",
                             "model \"../../../etc/passwd\" is not a plain relative file name, the default is used\n",
                             "noise \"/etc/passwd\" is not a plain relative file name, the default is used\n",
                             "noise \"c:\\\\boot\" is not a plain relative file name, the default is used\n",
                             "model \"maps\\\\x\" is not a plain relative file name, the default is used\n"})
        EXPECT_TRUE(server->console_contains(note)) << note << server->console_text();
    play(*server, 20);
}

TEST(MapValues, NotesPrintLineBreaksInMapValuesReplaced) {
    // A "\n" escape in map text becomes a line break in the value.
    auto server = start(level_text("", R"(
{ "classname" "info_player_deathmatch" "origin" "0 0 25" }
{ "classname" "func_train" "target" "nowhere\nSERVER: fake line" "_box" "100 -32 0 116 32 32" }
{ "classname" "target_laser" "origin" "0 0 64" "target" "gone\nback" }
)"));
    server->run_frames(20);
    EXPECT_TRUE(server->console_contains("G_PickTarget: target nowhere?SERVER: fake line not found\n"))
        << server->console_text();
    EXPECT_TRUE(server->console_contains("target_laser at (0 0 64): gone?back is a bad target\n"))
        << server->console_text();
    EXPECT_FALSE(server->console_contains("\nSERVER: fake line")) << "a value split a console line";
}

TEST(MapValues, TheFirstBlockIsAlwaysTheWorld) {
    // The world block names its class twice (as a lost "}" "{" pair merges
    // the next block into it): slot 0 must still be the world, or a falling
    // item retries its move for ever and a spot on the floor hangs KillBox.
    auto server = start(level_text(R"("classname" "info_player_deathmatch" "origin" "0 0 24")", R"(
{ "classname" "weapon_shotgun" "origin" "64 0 100" }
{ "classname" "info_player_deathmatch" "origin" "-100 0 24" }
)"));
    EXPECT_TRUE(server->console_contains(
        "the first entity is info_player_deathmatch, not worldspawn; it is spawned as the world\n"))
        << server->console_text();
    Edict* world = server->edict_pointer(0);
    EXPECT_TRUE(world->inuse);
    EXPECT_EQ(world->solid, SOLID_BSP);
    play(*server, 40);
}

}  // namespace
