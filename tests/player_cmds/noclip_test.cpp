// With cheats on, a dead player's noclip must not reach the physics step's
// fatal error: dmhost runs the whole sequence and the level goes on.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "integration/match_fixture.h"

namespace {

TEST(DeadNoclip, ADeadPlayerCannotToggleNoclipAndTheLevelGoesOn) {
    // Killed by his own kamikaze, alice lies dead until she presses a key;
    // "noclip" twice would leave her body walking, and her corpse with it.
    constexpr const char* script = R"(set cheats 1
map box
connect alice
wait 60
cmd alice give all
cmd alice kamikaze
wait 60
cmd alice noclip
cmd alice noclip
wait 20
move alice 0 0 0 1
wait 5
move alice 0 0 0 0
wait 20
cmd alice noclip
status
quit
)";
    std::string scratch = host::make_scratch_basedir(RAVOK_DATA_DIR);
    ASSERT_FALSE(scratch.empty());
    std::ofstream(std::filesystem::path(scratch) / "noclip.cfg") << script;
    std::string out;
    int status = integ::run_dmhost(scratch, "--basedir '" + scratch + "' --script noclip.cfg", out);
    std::filesystem::remove_all(scratch);
    EXPECT_EQ(status, 0) << out;
    EXPECT_EQ(out.find("ERROR"), std::string::npos) << out;
    EXPECT_NE(out.find("alice killed himself."), std::string::npos) << out;
    EXPECT_NE(out.find("map box, frame 165"), std::string::npos) << out;
    // Dead, noclip does nothing; alive again, it answers as before.
    size_t on = out.find("[alice] noclip ON");
    EXPECT_NE(on, std::string::npos) << out;
    EXPECT_EQ(on, out.rfind("[alice] noclip ON")) << out;
    EXPECT_EQ(out.find("[alice] noclip OFF"), std::string::npos) << out;
}

}  // namespace
