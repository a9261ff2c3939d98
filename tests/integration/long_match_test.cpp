// Long matches on the arena: many people moving, fighting, switching weapons,
// leaving and coming back, for thousands of frames. Nothing may go wrong on
// the way and the state at the end must be sane.
#include <regex>

#include "match_fixture.h"

namespace {

using integ::button_attack;
using integ::MatchTest;

// Inside the arena's outer walls, above the pool and lava bottoms, below the sky.
bool in_arena_bounds(const vec3& o) {
    return o.x > -672 && o.x < 672 && o.y > -672 && o.y < 672 && o.z > -170 && o.z < 420;
}

// Console texts that only a fault prints.
const char* const fault_notes[] = {"ERROR", "WARNING", "warning", "bad message", "not found", "full", "overflow",
                                   "entity was removed", "is a bad target", "startsolid"};

// A small generator of our own so the match is the same on every run.
struct Dice {
    unsigned state;
    int roll(int below) {
        state = state * 1103515245u + 12345u;
        return int((state >> 16) % unsigned(below));
    }
};

class LongMatch : public MatchTest {};

TEST_F(LongMatch, EightPeopleFor6000FramesOnTheLoadedModule) {
    start("arena",
          {{"start_rocketlauncher", "1"}, {"start_ammo_rockets", "25"}, {"start_supershotgun", "1"},
           {"start_ammo_shells", "40"}, {"start_hyperblaster", "1"}, {"start_ammo_cells", "100"}},
          /*in_process=*/false);
    const char* names[] = {"alice", "bob", "carol", "dave", "erin", "frank", "grace", "heidi"};
    for (const char* name : names) ASSERT_NE(sv().connect(name, "\\skin\\female/athena"), 0);
    Dice dice{7};
    const int forwards[] = {-400, -200, 0, 200, 400, 400};
    const int sides[] = {-300, 0, 0, 300};
    int max_health_seen = 0;

    for (int frame = 0; frame < 6000; frame += 20) {
        for (int n = 1; n <= 8; ++n) {
            if (!sv().is_human(n) || dice.roll(3) != 0) continue;
            int up = dice.roll(4) == 0 ? 200 : 0;
            int buttons = dice.roll(3) ? button_attack : 0;
            sv().set_move(n, host::make_move(forwards[dice.roll(6)], sides[dice.roll(4)], up, buttons,
                                             float(dice.roll(61) - 30), float(dice.roll(360))));
        }
        if (frame % 700 == 300) sv().client_command(1 + dice.roll(8), "weapnext");
        if (frame % 1100 == 500) sv().client_command(1 + dice.roll(8), "use Rocket Launcher");
        if (frame == 2000) {
            ASSERT_TRUE(sv().disconnect(5));
        }
        if (frame == 2600) {
            ASSERT_EQ(sv().connect("erin", "\\skin\\male/grunt"), 5);
        }
        if (frame == 3000) sv().set_userinfo(3, "\\name\\caroline\\skin\\cyborg/oni911");
        ASSERT_EQ(sv().run_frames(20), 20) << sv().error_text();

        for (int n = 1; n <= 8; ++n) {
            if (!sv().is_human(n)) continue;
            const Edict* e = ent(n);
            SCOPED_TRACE(std::string(names[n - 1]) + " at frame " + std::to_string(frame + 20));
            ASSERT_TRUE(in_arena_bounds(e->origin)) << e->origin.x << " " << e->origin.y << " " << e->origin.z;
            ASSERT_LE(e->health, 250);
            max_health_seen = std::max(max_health_seen, e->health);
        }
        ASSERT_LT(sv().num_edicts(), sv().max_edicts() - 64) << "entities pile up";
    }

    expect_clean_host();
    for (const char* note : fault_notes) EXPECT_FALSE(sv().console_contains(note)) << note << "\n" << sv().console_text();
    // People did fight: someone scored and someone died.
    int deaths = 0, frags = 0;
    for (const std::string& text : sv().prints_to(1))
        if (text.find(" by ") != std::string::npos || text.find(" died.") != std::string::npos) ++deaths;
    for (int n = 1; n <= 8; ++n)
        if (sv().is_human(n)) frags += std::max(0, ent(n)->client->resp.score);
    EXPECT_GT(deaths, 3);
    EXPECT_GT(frags, 0);
    EXPECT_GT(max_health_seen, 0);
    RecordProperty("module_timing", sv().timing_summary());
}

// The same match as an operator runs it: dmhost with a script. The summary
// line reports the speed (recorded, not judged: speed is the benchmarks').
TEST(LongMatchInDmhost, ScriptedArenaMatchRunsCleanToTheEnd) {
    std::string scratch = host::make_scratch_basedir(RAVOK_DATA_DIR);
    ASSERT_FALSE(scratch.empty());
    std::string output;
    int status = integ::run_dmhost(scratch,
                                   "--basedir '" + scratch + "' --script '" RAVOK_SOURCE_DIR
                                   "/tests/integration/scripts/long_arena.cfg'",
                                   output);
    std::filesystem::remove_all(scratch);
    EXPECT_EQ(status, 0) << output.substr(output.size() > 3000 ? output.size() - 3000 : 0);
    for (const char* note : fault_notes) EXPECT_EQ(output.find(note), std::string::npos) << note;

    std::smatch m;
    ASSERT_TRUE(std::regex_search(output, m, std::regex("frames (\\d+), fps ([0-9.]+)"))) << "no summary line";
    EXPECT_EQ(m[1].str(), "6000");
    RecordProperty("dmhost_fps", m[2].str());
    std::printf("long arena match in dmhost: %s frames at %s frames per second\n", m[1].str().c_str(),
                m[2].str().c_str());

    // The final status: eight players, each in bounds with a sane health.
    std::regex status_line(
        "  (\\d+) (\\S+) +frags (-?\\d+) health (-?\\d+) time \\d+:\\d\\d origin \\((-?[0-9.]+) (-?[0-9.]+) (-?[0-9.]+)\\)");
    int players = 0;
    for (auto it = std::sregex_iterator(output.begin(), output.end(), status_line); it != std::sregex_iterator();
         ++it) {
        const std::smatch& s = *it;
        ++players;
        SCOPED_TRACE(s[0].str());
        int health = std::stoi(s[4].str());
        EXPECT_LE(health, 250);
        EXPECT_GT(health, -1000);
        EXPECT_TRUE(in_arena_bounds({std::stof(s[5].str()), std::stof(s[6].str()), std::stof(s[7].str())}));
    }
    EXPECT_EQ(players, 8);
    EXPECT_NE(output.find(" was "), std::string::npos) << "nobody was killed";
}

}  // namespace
