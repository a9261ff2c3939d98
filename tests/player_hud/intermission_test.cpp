// The end of a level: the frag limit, the intermission view point, players
// moved to it, and leaving it for the next map.
#include <cstdlib>
#include <set>
#include <tuple>

#include "bots/bots.h"
#include "shared/shared.h"
#include "hud_fixture.h"
#include "weapons/weapons.h"
#include "world/world.h"

using hudtest::HudTest;
using hudtest::room_level;
using hudtest::spot;

namespace {
// Drives deathmatch levels to their end through the shared fixture and checks the global level
// state, the players and the events sent. The end is reached either by running server frames with
// a score at the limit or by calling BeginIntermission directly; the last test goes on until the
// next map is loaded. Since that state is global, fields are set before the frame that reads them,
// and events are cleared just before the step under test. Vectors are turned into tuples so that
// they can be compared as a whole and kept in an ordered set.
std::tuple<float, float, float> xyz(const vec3& v) { return {v.x, v.y, v.z}; }
}  // namespace

// The limit is approached in two steps: frames with a best score of 2 must leave the level
// running, then alpha is raised to 3 and one frame must end it.
TEST_F(HudTest, FraglimitEndsTheLevelIntoTheIntermission) {
    host::Server& s = start({{"fraglimit", "3"}},
                            room_level(spot("info_player_intermission", "100 200 64", "90"), "\"nextmap\" \"box\"\n"));
    Edict* a = join("alpha", 2);
    Edict* b = join("bravo", 1);
    Edict* bot = join("botty", 0, "bot");
    // These fields and the three counters below get values that differ from their reset values, so
    // that a missed reset shows up at the end.
    a->client->rdflags = view_underwater;
    a->client->quad_framenum = 500;
    a->modelindex = 255;
    a->effects = 4;
    numplayers = 3;
    numturrets = 2;
    red_base = 7;

    // The frame count is asserted so that a run that stops early fails here, with the server's
    // error text.
    ASSERT_EQ(s.run_frames(2), 2) << s.error_text();
    EXPECT_EQ(level.intermissiontime, 0.0f) << "below the limit";

    a->client->resp.score = 3;
    s.clear_events();
    ASSERT_EQ(s.run_frames(1), 1) << s.error_text();

    ASSERT_NE(level.intermissiontime, 0.0f) << a->client->resp.score << " " << a->inuse;
    // The start is stamped with the time of the frame that has just run, so nothing may advance
    // the clock between that frame and this check.
    EXPECT_EQ(level.intermissiontime, level.time);
    ASSERT_NE(level.changemap, nullptr);
    EXPECT_STREQ(level.changemap, "box");
    EXPECT_EQ(level.exitintermission, 0);
    // One matching print is enough; the test does not fix how many clients are told.
    EXPECT_EQ(s.find_events<host::ClientPrintEvent>([](const host::ClientPrintEvent& e) {
                   return e.text == "Fraglimit hit.\n";
               }).size() >= 1,
              true);
    EXPECT_EQ(xyz(level.intermission_origin), std::make_tuple(100.f, 200.f, 64.f));
    EXPECT_EQ(level.intermission_angle.y, 90.f);

    for (Edict* e : {a, b, bot}) {
        Client* cl = e->client;
        EXPECT_EQ(xyz(e->origin), std::make_tuple(100.f, 200.f, 64.f)) << edict_index(e);
        // The movement origin is held in eighths of a unit: 100 * 8 = 800 here and 64 * 8 = 512
        // for the height.
        EXPECT_EQ(cl->pm_origin[0], 800);
        EXPECT_EQ(cl->pm_origin[2], 512);
        EXPECT_EQ(cl->viewangles.y, 90.f);
        EXPECT_EQ(cl->pm_type, move_frozen);
        EXPECT_EQ(e->solid, SOLID_NOT);
        EXPECT_EQ(e->modelindex, 0);
        EXPECT_EQ(e->viewheight, 0);
    }
    EXPECT_EQ(a->client->rdflags & view_underwater, 0);
    EXPECT_EQ(a->client->quad_framenum, 0.f);
    EXPECT_EQ(a->effects, 0u);
    EXPECT_EQ(a->client->showscores, 1);
    EXPECT_EQ(bot->client->showscores, 0) << "bots see no scoreboard";

    // Each human gets the scoreboard reliably; the bot gets nothing.
    auto reliable_to = [&](int n) {
        // Only a reliable message to this one client counts, and the word "client " marks a
        // player's row, so an empty layout would not match.
        return s.find_events<host::LayoutEvent>([n](const host::LayoutEvent& e) {
            return !e.delivery.multicast && e.delivery.target == n && e.delivery.reliable &&
                   e.text.find("client ") != std::string::npos;
        });
    };
    EXPECT_FALSE(reliable_to(edict_index(a)).empty());
    EXPECT_FALSE(reliable_to(edict_index(b)).empty());
    EXPECT_TRUE(reliable_to(edict_index(bot)).empty());

    EXPECT_EQ(numplayers, 0);
    EXPECT_EQ(numturrets, 0);
    // Unlike the two counters, this one is reset to -1, not to zero.
    EXPECT_EQ(red_base, -1);

    // A second end of the level changes nothing.
    float began = level.intermissiontime;
    // These frames move level.time on, so a second start would show as a later stamp than the one
    // saved in began.
    s.run_frames(3);
    BeginIntermission(nullptr);
    EXPECT_EQ(level.intermissiontime, began);
    EXPECT_STREQ(level.changemap, "box");
}

TEST_F(HudTest, IntermissionViewPointChoiceAndFallbacks) {
    struct Case {
        // Entities added to the room, and the exact set of origins that may be chosen with them.
        std::string spots;
        std::set<std::tuple<float, float, float>> allowed;
    } cases[] = {
        {spot("info_player_intermission", "10 0 30") + spot("info_player_intermission", "20 0 30") +
             spot("info_player_intermission", "30 0 30"),
         {{10, 0, 30}, {20, 0, 30}, {30, 0, 30}}},
        {spot("info_player_start", "-40 8 30"), {{-40, 8, 30}}},
        {"", {{0, 0, 25}}},  // only the deathmatch spot
    };
    start();
    for (const Case& c : cases) {
        ASSERT_TRUE(server->load_level_text("hudroom", room_level(c.spots)));
        std::set<std::tuple<float, float, float>> seen;
        // A fixed seed makes the draws repeat; 24 rounds give each of the three spots ample chance
        // to turn up.
        std::srand(7);
        for (int round = 0; round < 24; round++) {
            // BeginIntermission does nothing while an intermission is on, so both fields are
            // cleared to make it choose again.
            level.intermissiontime = 0;
            level.intermission_running = 0;
            BeginIntermission(nullptr);
            seen.insert(xyz(level.intermission_origin));
        }
        // Comparing whole sets checks both directions: no origin outside the allowed ones, and
        // none of the allowed ones left out.
        EXPECT_EQ(seen, c.allowed) << c.spots;
    }
}

TEST_F(HudTest, CamerasTurnBackIntoPlayersKeepingNameSkinAndHand) {
    // The slot is reconnected with its own userinfo, which the reconnection
    // clears on the way: the kept values must survive it.
    host::Server& s = start();
    Edict* a = join("alpha");
    a->client->is_camera = 1;
    // The hand is set in the client field as well as in the userinfo text, while name and skin are
    // set in the text alone; each is read back from where it was set.
    a->client->pers.hand = 2;
    Q_strncpyz(a->client->pers.userinfo, "\\name\\alpha\\skin\\female/athena\\hand\\2", 512);
    s.clear_console();
    BeginIntermission(nullptr);
    EXPECT_EQ(a->client->pers.hand, 2);
    EXPECT_STREQ(Info_ValueForKey(a->client->pers.userinfo, "name"), "alpha");
    EXPECT_STREQ(Info_ValueForKey(a->client->pers.userinfo, "skin"), "female/athena");
}

TEST_F(HudTest, AnyKeyLeavesTheIntermissionOnlyAfterFiveSeconds) {
    host::Server& s = start({{"fraglimit", "1"}}, room_level("", "\"nextmap\" \"box\"\n"));
    Edict* a = join("alpha", 1);
    // Alpha joins with the limit already reached, so a single frame starts the intermission.
    s.run_frames(1);
    ASSERT_NE(level.intermissiontime, 0.0f);
    float began = level.intermissiontime;

    s.set_move(edict_index(a), host::make_move(0, 0, 0, button_any));
    // Frames up to 5 s after the start: the key does nothing.
    while (level.time < began + 5.0f - 0.01f) {
        s.run_frames(1);
        ASSERT_EQ(level.exitintermission, 0) << level.time;
        ASSERT_EQ(s.map_name(), "hudroom");
    }
    s.clear_events();
    // The button is still held, so these frames cover noticing the key, queueing the command and
    // loading the map.
    s.run_frames(4);
    auto queued = s.find_events<host::QueuedCommandEvent>();
    ASSERT_FALSE(queued.empty());
    EXPECT_EQ(queued[0]->text, "gamemap \"box\"\n");
    EXPECT_EQ(s.map_name(), "box");
}
