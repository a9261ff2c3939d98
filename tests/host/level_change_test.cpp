// What the host does at each level load: its model, sound and image
// registries start afresh (model 1 stays the level), and people in client
// slots that a lowered "maxclients" closes are dropped with a message
// before the level begins.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "core/records.h"
#include "integration/match_fixture.h"
#include "server_internal.h"

namespace {

TEST(LevelLoad, RegistriesStartAfreshAndKeepModelOneForTheLevel) {
    host::ServerOptions options;
    options.module_path = RAVOK_MODULE_PATH;
    host::Server server(options);
    ASSERT_TRUE(server.load_map("box")) << server.console_text();
    HostImports gi = host::make_imports();
    // A level that fills the model registry.
    for (int i = 0; gi.modelindex(("models/filler" + std::to_string(i) + ".md2").c_str()) != 0; ++i) {
    }
    gi.soundindex("filler/only_on_box.wav");
    ASSERT_TRUE(server.load_map("door")) << server.console_text();
    EXPECT_EQ(server.model_name(1), "maps/door.lvl");
    EXPECT_EQ(server.model_index_of("models/filler0.md2"), 0);
    EXPECT_EQ(server.sound_index_of("filler/only_on_box.wav"), 0);
    int doors = 0;
    for (int i = 0; i < server.num_edicts(); ++i) {
        Edict* e = server.edict_pointer(i);
        if (!e->inuse || !e->classname || std::string(e->classname) != "func_door") continue;
        ++doors;
        EXPECT_NE(e->modelindex, 0) << "the door keeps its brush model";
        EXPECT_EQ(server.model_name(e->modelindex).substr(0, 1), "*");
    }
    EXPECT_GT(doors, 0);
    EXPECT_FALSE(server.error_happened()) << server.error_text();
}

std::string run_script(const char* script) {
    std::string scratch = host::make_scratch_basedir(RAVOK_DATA_DIR);
    EXPECT_FALSE(scratch.empty());
    std::ofstream(std::filesystem::path(scratch) / "run.cfg") << script;
    std::string out;
    int status = integ::run_dmhost(scratch, "--basedir '" + scratch + "' --script run.cfg", out);
    std::filesystem::remove_all(scratch);
    EXPECT_EQ(status, 0) << out;
    EXPECT_EQ(out.find("ERROR"), std::string::npos) << out;
    return out;
}

TEST(LevelLoad, LoweringMaxclientsDropsThePeopleAboveItBeforeTheLevelBegins) {
    struct Case {
        const char* how;
        const char* script;
    };
    // The latched value applies at the next level: loaded by the operator,
    // or by the module's own level change at the end of the intermission.
    const Case cases[] = {
        {"map", R"(map box
connect alice
connect bob
connect carol
wait 5
set maxclients 2
map box
wait 20
status
-connect dave
quit
)"},
        {"level end", R"(map box
connect alice
connect bob
connect carol
wait 5
set maxclients 2
sv nextmap
wait 55
move alice 0 0 0 128
wait 20
status
-connect dave
quit
)"},
    };
    for (const Case& c : cases) {
        std::string out = run_script(c.script);
        EXPECT_NE(out.find("[carol] Dropped: the server has no slot 3 any more (maxclients 2)\n"), std::string::npos)
            << c.how << "\n" << out;
        EXPECT_NE(out.find("carol dropped: maxclients is now 2\n"), std::string::npos) << c.how;
        EXPECT_NE(out.find("carol disconnected"), std::string::npos) << c.how;
        size_t status_at = out.rfind("map box, frame ");
        ASSERT_NE(status_at, std::string::npos) << c.how << "\n" << out;
        std::string status = out.substr(status_at);
        EXPECT_NE(status.find("  1 alice"), std::string::npos) << c.how << "\n" << status;
        EXPECT_NE(status.find("  2 bob"), std::string::npos) << c.how;
        EXPECT_EQ(status.find("carol"), std::string::npos) << c.how;
        EXPECT_NE(out.find("connect: server is full"), std::string::npos) << c.how << ": slot 3 stays closed";
    }
}

}  // namespace
