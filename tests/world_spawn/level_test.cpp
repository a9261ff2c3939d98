// Level start through the host: what the world entity registers and writes,
// which map entities come to life, and how map keys reach them.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "server.h"
#include "support/support.h"
#include "player/player.h"
#include "teams/teams.h"
#include "world/world.h"

namespace {

// The closed room of the bundled "box" map, for levels written in the tests.
const std::string& room_world_keys = support::box_room_keys;

// Builds the map text with worldspawn first, as entity 0 is the world. The caller's world_keys are
// raw quoted pairs placed inside that block ahead of the room's own keys, while entities must be
// complete blocks in braces, which follow the player start.
std::string room_level(const std::string& world_keys, const std::string& entities) {
    return "{\n\"classname\" \"worldspawn\"\n" + world_keys + room_world_keys + "}\n" +
           "{ \"classname\" \"info_player_deathmatch\" \"origin\" \"0 0 25\" }\n" + entities;
}

// Console variables to force before the level loads, as name and value pairs.
struct Settings {
    std::vector<std::pair<std::string, std::string>> forced;
};

// Settings go in before the load because the spawn code reads them while the level starts. The
// checks are EXPECT, not ASSERT, since a fatal assertion cannot be used in a function that returns
// a value; the server comes back even after a failed load.
std::unique_ptr<host::Server> start_level(const std::string& text, const Settings& settings = {}) {
    host::ServerOptions options;
    options.module_path = RAVOK_MODULE_PATH;
    auto server = std::make_unique<host::Server>(options);
    for (const auto& [name, value] : settings.forced) server->force_cvar(name, value);
    EXPECT_TRUE(server->load_level_text("spawntest", text)) << server->console_text();
    EXPECT_FALSE(server->error_happened()) << server->error_text();
    return server;
}

// Returns the first live match in slot order. The inuse test skips freed slots, and the null test
// must come before strcmp, as many entities have no targetname. A null result therefore also
// serves to show that an entity was filtered out.
Edict* find_by_targetname(host::Server& server, const char* name) {
    for (int i = 0; i < server.num_edicts(); ++i) {
        Edict* e = server.edict_pointer(i);
        if (e->inuse && e->targetname && std::strcmp(e->targetname, name) == 0) return e;
    }
    return nullptr;
}

TEST(WorldSetUp, BundledMapWritesItsConfigStringsAndRegistrations) {
    host::ServerOptions options;
    options.module_path = RAVOK_MODULE_PATH;
    host::Server server(options);
    server.force_cvar("sv_gravity", "100");  // an operator's change does not survive a level start
    ASSERT_TRUE(server.load_map("box")) << server.console_text();

    EXPECT_TRUE(server.console_contains("Starting Map: box\n"));
    EXPECT_TRUE(server.console_contains("0 entities inhibited\n"));
    EXPECT_EQ(server.configstring(slot_level_name), "The Box");
    EXPECT_EQ(server.configstring(slot_sky), "unit1_");
    // Rotation and axis are written as floats with six decimals, even when they are zero.
    EXPECT_EQ(server.configstring(slot_sky_rotate), "0.000000");
    EXPECT_EQ(server.configstring(slot_sky_axis), "0.000000 0.000000 0.000000");
    EXPECT_EQ(server.configstring(slot_cd_track), "0");
    // The expected count is read from the server, so the check holds for whatever maxclients it
    // runs with.
    EXPECT_EQ(server.configstring(slot_max_clients), std::to_string(int(server.cvar_value("maxclients"))));
    EXPECT_EQ(server.configstring(slot_status_bar), dm_statusbar);
    EXPECT_EQ(server.cvar_string("sv_gravity"), "800");

    Edict* world = server.edict_pointer(0);
    EXPECT_EQ(world->modelindex, 1);
    EXPECT_EQ(world->solid, SOLID_BSP);
    EXPECT_EQ(world->movetype, MOVETYPE_PUSH);

    // An index of 0 means the name was not registered.
    for (const char* picture : {"i_help", "i_health", "help", "field_3"})
        EXPECT_NE(server.image_index_of(picture), 0) << picture;
    for (const char* sound : {"player/fry.wav", "*death1.wav", "*pain100_2.wav", "weapons/noammo.wav"})
        EXPECT_NE(server.sound_index_of(sound), 0) << sound;
    EXPECT_NE(server.model_index_of("models/objects/gibs/skull/tris.md2"), 0);

    // The visible-weapon models take sixteen consecutive numbers, in order.
    const char* weapons[] = {
        "#w_ak42.md2",      "#w_sword.md2",   "#w_chainsaw.md2",     "#w_sshotgun.md2",
        "#w_bow.md2",       "#w_airfist.md2", "#a_grenades1.md2",    "#w_glauncher1.md2",
        "#w_xlauncher.md2", "#w_rlauncher.md2", "#w_hyperblaster.md2", "#w_railgun.md2",
        "#w_buzzsaw.md2",   "#w_bfg.md2",     "#a_vortex.md2",       "#a_rturret.md2",
    };
    int first = server.model_index_of(weapons[0]);
    // Without this stop, a missing first model would make the consecutive checks below compare
    // against 0 and hide the real cause.
    ASSERT_NE(first, 0);
    // The position in the list sets the number: the sword must be first + 1 and the last entry,
    // the turret, first + 15.
    for (int i = 0; i < 16; ++i) EXPECT_EQ(server.model_index_of(weapons[i]), first + i) << weapons[i];
    EXPECT_GT(first, server.model_index_of("models/objects/gibs/skull/tris.md2"));
}

TEST(WorldSetUp, EveryBundledMapLoads) {
    int maps = 0;
    for (const auto& file : std::filesystem::directory_iterator(std::string(RAVOK_DATA_DIR) + "/ravok/maps")) {
        if (file.path().extension() != ".lvl") continue;
        ++maps;
        host::ServerOptions options;
        options.module_path = RAVOK_MODULE_PATH;
        // Each map gets its own server, so console text or an error from one cannot decide the
        // result of another.
        host::Server server(options);
        std::string name = file.path().stem().string();
        EXPECT_TRUE(server.load_map(name)) << name << "\n" << server.console_text();
        EXPECT_FALSE(server.error_happened()) << name << ": " << server.error_text();
        EXPECT_TRUE(server.console_contains("Starting Map: " + name + "\n")) << name;
        EXPECT_TRUE(server.edict_pointer(0)->inuse) << name;
    }
    // Guards against a pass with nothing tested, which a directory without .lvl files would
    // otherwise give.
    EXPECT_GT(maps, 0);
}

TEST(WorldSetUp, WorldKeysReachConfigStringsAndSettings) {
    // In a raw string the \n in the message stays a backslash and an n. The level loader turns the
    // pair into a real line break, which is what the config string is compared with.
    auto server = start_level(room_level(R"(
        "message" "First line\nSecond line"
        "sky" "space1"
        "skyrotate" "12.5"
        "skyaxis" "0 1"
        "sounds" "7"
        "gravity" "300"
    )", ""));
    EXPECT_EQ(server->configstring(slot_level_name), "First line\nSecond line");
    EXPECT_EQ(server->configstring(slot_sky), "space1");
    EXPECT_EQ(server->configstring(slot_sky_rotate), "12.500000");
    // The key holds only two numbers, "0 1", and the third component stays 0.
    EXPECT_EQ(server->configstring(slot_sky_axis), "0.000000 1.000000 0.000000");
    EXPECT_EQ(server->configstring(slot_cd_track), "7");
    // With a gravity key the world's value is used; the bundled map test above ends at 800
    // instead.
    EXPECT_EQ(server->cvar_string("sv_gravity"), "300");
}

// The status bar is chosen while the level starts, so ctf has to be forced before the load.
TEST(WorldSetUp, CaptureTheFlagHasItsOwnStatusBar) {
    auto server = start_level(room_level("", ""), {{{"ctf", "1"}}});
    EXPECT_EQ(server->configstring(slot_status_bar), ctf_statusbar);
    for (const char* picture : {"sbctf1", "i_ctf2t", "i_ctfj"}) EXPECT_NE(server->image_index_of(picture), 0) << picture;
}

TEST(WorldSetUp, LightStylesFollowLightsoff) {
    struct Case {
        const char* lightsoff;
        const char* style0;
        const char* style12;
    };
    const Case cases[] = {
        {"0", "m", "ahsbexcbkxerswaibldcwersxa"},
        {"1", "c", "bbcdedbcedbcedabcedbca"},
        {"2", "a", "a"},
        {"5", "", ""},  // no set: nothing written
    };
    for (const Case& c : cases) {
        // A new server for each case keeps the styles of an earlier set from showing up in the "5"
        // case, which expects empty strings.
        auto server = start_level(room_level("", ""), {{{"lightsoff", c.lightsoff}}});
        EXPECT_EQ(server->configstring(slot_light_styles + 0), c.style0) << "lightsoff " << c.lightsoff;
        EXPECT_EQ(server->configstring(slot_light_styles + 12), c.style12) << "lightsoff " << c.lightsoff;
        // Style 13 lies just past the last style of a set, so it must stay empty in each case.
        EXPECT_EQ(server->configstring(slot_light_styles + 13), "");
    }
}

TEST(SpawnEntities, SkillIsClampedToWholeLevels) {
    struct Case {
        const char* given;
        const char* kept;
    };
    // A value that is not a number takes the default level, 1.
    const Case cases[] = {{"2.7", "2.000000"}, {"-1", "0.000000"}, {"3", "3"}, {"9", "3.000000"}, {"nan", "1.000000"}, {"inf", "3.000000"}};
    // The kept text also shows whether the setting was rewritten: "3" is already a whole level in
    // range and keeps its form, while 2.7 drops to 2 and 9 to 3, both stored with six decimals.
    for (const Case& c : cases) {
        auto server = start_level(room_level("", ""), {{{"skill", c.given}}});
        EXPECT_EQ(server->cvar_string("skill"), c.kept) << "skill " << c.given;
    }
}

TEST(SpawnEntities, MapEntitiesAreFilteredParsedAndTeamed) {
    auto server = start_level(room_level("", R"(
        { "classname" "info_notnull" "targetname" "gone" "spawnflags" "2048" }
        { "classname" "info_notnull" "targetname" "kept" "spawnflags" "257" "angle" "90"
          "Origin" "10 20 30" "_editor_note" "x" "wibble" "1" }
        { }
        { "classname" "func_door" "team" "pair" "targetname" "door1" "_box" "-64 -64 0 -32 -32 32" }
        { "classname" "func_door" "team" "pair" "targetname" "door2" "_box" "32 32 0 64 64 32" }
        { "classname" "func_door" "team" "solo" "targetname" "door3" "_box" "-64 32 0 -32 64 32" }
    )"));
    // Only "gone", with spawnflags 2048, is counted. The empty block is not inhibited; it reaches
    // the spawn call and is reported there for its missing classname.
    EXPECT_TRUE(server->console_contains("1 entities inhibited\n"));
    EXPECT_EQ(find_by_targetname(*server, "gone"), nullptr);

    Edict* kept = find_by_targetname(*server, "kept");
    ASSERT_NE(kept, nullptr);
    // 257 is 256 + 1, so clearing the skill bit leaves 1.
    EXPECT_EQ(kept->spawnflags, 1);  // the skill bit 256 is cleared in deathmatch
    // The single "angle" value becomes the yaw, the middle component.
    EXPECT_EQ(kept->angles, (vec3{0, 90, 0}));
    // The map spells the key "Origin", so this also shows that field names match regardless of
    // case.
    EXPECT_EQ(kept->origin, (vec3{10, 20, 30}));
    EXPECT_TRUE(server->console_contains("wibble is not a field\n"));
    // Unlike "wibble", a key with a leading underscore is passed over without a message.
    EXPECT_FALSE(server->console_contains("_editor_note"));
    EXPECT_TRUE(server->console_contains("ED_CallSpawn: NULL classname\n"));

    // "pair" has two doors and "solo" one, so a team with a single member is counted as well.
    EXPECT_TRUE(server->console_contains("2 teams with 3 entities\n"));
    Edict* door1 = find_by_targetname(*server, "door1");
    Edict* door2 = find_by_targetname(*server, "door2");
    ASSERT_TRUE(door1 && door2);
    // The first door in map order becomes the master, and the chain leads from it to the next
    // member.
    EXPECT_EQ(door2->teammaster, door1);
    EXPECT_EQ(door1->teamchain, door2);
}

TEST(SpawnEntities, NextmapMustBeAPlainMapName) {
    // The escape turns the last one into a line break before the check.
    const char* refused[] = {"base1;quit", "../../etc", "/maps/x", "two words", "base\\nquit",
                             "%n%s%n"};
    for (const char* name : refused) {
        std::string world_keys = std::string("\"nextmap\" \"") + name + "\"\n";
        // Each name needs a fresh server, or the message left by an earlier refusal would satisfy
        // the check.
        auto server = start_level(room_level(world_keys, ""));
        EXPECT_TRUE(server->console_contains("is not a plain map name")) << name;
    }
    // The counterpart to the refusals: letters, digits, a hyphen and an underscore are all
    // accepted in a name.
    auto server = start_level(room_level("\"nextmap\" \"q2dm-1_b\"\n", ""));
    EXPECT_FALSE(server->console_contains("is not a plain map name"));
}

}  // namespace
