// The deathmatch scoreboard and the "score" and "help" commands.
#include <sstream>
#include <tuple>
#include <vector>

#include "hud_fixture.h"
#include "shared/shared.h"

using hudtest::HudTest;

namespace {

struct Entry {
    int x, y, slot, score;
    bool operator==(const Entry&) const = default;
};

// The "client" statements of a layout, in order.
std::vector<Entry> client_entries(const std::string& layout) {
    std::vector<Entry> found;
    std::istringstream in(layout);
    std::string word;
    while (in >> word) {
        if (word != "client") continue;
        Entry e{};
        int ping, minutes;
        in >> e.x >> e.y >> e.slot >> e.score >> ping >> minutes;
        found.push_back(e);
    }
    return found;
}

}  // namespace

TEST_F(HudTest, ScoreboardTextOrdersByScoreAndTagsViewerAndKiller) {
    start();
    Edict* a = join("alpha", 5);
    Edict* b = join("bravo", 7);
    Edict* c = join("charlie", 5);
    level.framenum = 2000;
    a->client->ping = 40;
    b->client->ping = 12;
    c->client->ping = 999;
    a->client->resp.enterframe = 2000 - 1250;  // two whole minutes
    b->client->resp.enterframe = 2000;
    c->client->resp.enterframe = 2000 - 599;
    a->client->showscores = 1;
    a->enemy = b;
    server->clear_events();

    DeathmatchScoreboard(a);

    EXPECT_EQ(layout_of(a),
              "xv 32 yv 32 picn tag2 client 0 32 1 7 12 0 "
              "xv 32 yv 64 picn tag1 client 0 64 0 5 40 2 "
              "client 0 96 2 5 999 0 ");
    const host::LayoutEvent* sent = server->last_event<host::LayoutEvent>();
    ASSERT_NE(sent, nullptr);
    EXPECT_FALSE(sent->delivery.multicast);
    EXPECT_EQ(sent->delivery.target, edict_index(a));
    EXPECT_TRUE(sent->delivery.reliable);
    EXPECT_NE(server->image_index_of("i_fixme"), 0);
}

TEST_F(HudTest, ScoreboardListsTwelveOfFourteenInTwoColumns) {
    start({{"maxclients", "16"}});
    std::vector<Edict*> joined;
    for (int i = 1; i <= 14; i++) joined.push_back(join("p" + std::to_string(i), i));
    // Slot 0 ties slot 13 at the top and comes first; slots 1 and 2 fall off.
    joined[0]->client->resp.score = 14;
    Edict* viewer = joined[1];
    viewer->client->showscores = 1;

    DeathmatchScoreboardMessage(viewer, nullptr);
    gi.unicast(viewer, 1);

    std::vector<Entry> expected;
    std::vector<int> order = {0, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3};
    for (int l = 0; l < 12; l++) {
        int slot = order[l];
        expected.push_back({l < 6 ? 0 : 160, 32 * (l % 6 + 1), slot, game.clients[slot].resp.score});
    }
    std::string layout = layout_of(viewer);
    EXPECT_EQ(client_entries(layout), expected);
    // The viewer is not among the twelve, so no tag is drawn.
    EXPECT_EQ(layout.find("tag1"), std::string::npos);
}

TEST_F(HudTest, ScoreboardWithScoresHiddenIsEmptyAndStopsTheScanner) {
    start();
    Edict* a = join("alpha", 3);
    struct Case {
        int showscores, showinventory, scanner_on;
        bool has_entries;
        int scanner_after;
    } cases[] = {
        {1, 0, 5, true, 0},   // scores shown: the scanner goes off
        {0, 1, 5, false, 0},  // inventory shown: empty, scanner off
        {0, 0, 0, false, 0},  // nothing shown: empty
    };
    for (const Case& c : cases) {
        a->client->showscores = c.showscores;
        a->client->showinventory = c.showinventory;
        a->client->scanner_on = c.scanner_on;
        DeathmatchScoreboardMessage(a, nullptr);
        gi.unicast(a, 0);
        EXPECT_EQ(!client_entries(layout_of(a)).empty(), c.has_entries) << c.showscores << c.showinventory;
        if (!c.has_entries) {
            EXPECT_EQ(layout_of(a), "");
        }
        EXPECT_EQ(a->client->scanner_on, c.scanner_after);
    }
}

TEST_F(HudTest, ScoreCommandTogglesAndClosesMenusHelpActsAsScore) {
    start();
    Edict* a = join("alpha", 3);
    a->client->showinventory = 1;
    server->clear_events();

    Cmd_Score_f(a);
    EXPECT_EQ(a->client->showinventory, 0);
    EXPECT_EQ(a->client->showscores, 1);
    EXPECT_EQ(client_entries(layout_of(a)).size(), 1u);
    size_t sent = server->find_events<host::LayoutEvent>().size();
    EXPECT_EQ(sent, 1u);

    Cmd_Score_f(a);
    EXPECT_EQ(a->client->showscores, 0);
    EXPECT_EQ(server->find_events<host::LayoutEvent>().size(), sent) << "hiding sends nothing";

    // In deathmatch "help" is "score".
    Cmd_Help_f(a);
    EXPECT_EQ(a->client->showscores, 1);

    // Bots and entities without a class are left alone.
    Edict* bot = join("botty", 0, "bot");
    Cmd_Help_f(bot);
    EXPECT_EQ(bot->client->showscores, 0);
    a->classname = nullptr;
    Cmd_Help_f(a);
    EXPECT_EQ(a->client->showscores, 1);
}

TEST_F(HudTest, HelpComputerOutsideDeathmatch) {
    start();
    Edict* a = join("alpha");
    deathmatch->value = 0;  // the module forces deathmatch; look at the other path directly
    skill->value = 3;
    Q_strncpyz(level.level_name, "Base \"One\"", sizeof level.level_name);
    Q_strncpyz(game.helpmessage1, "Find the key", sizeof game.helpmessage1);
    Q_strncpyz(game.helpmessage2, "", sizeof game.helpmessage2);
    level.killed_monsters = 3;
    level.total_monsters = 12;
    level.found_secrets = 1;
    level.total_secrets = 2;
    a->client->resp.helpchanged = 2;
    a->client->showscores = 1;

    Cmd_Help_f(a);
    EXPECT_EQ(a->client->showhelp, 1);
    EXPECT_EQ(a->client->showscores, 0);
    EXPECT_EQ(a->client->resp.helpchanged, 0);
    // The quotes of the level name are dropped so they cannot end the text early.
    EXPECT_EQ(layout_of(a),
              "xv 32 yv 8 picn help xv 202 yv 12 string2 \"hard+\" xv 0 yv 24 cstring2 \"Base One\" "
              "xv 0 yv 54 cstring2 \"Find the key\" xv 0 yv 110 cstring2 \"\" "
              "xv 50 yv 164 string2 \" kills     goals    secrets\" "
              "xv 50 yv 172 string2 \"  3/ 12     0/0       1/2\" ");

    // Shown and unchanged: the second "help" hides it.
    a->client->resp.helpchanged_seen = game.helpchanged;
    Cmd_Help_f(a);
    EXPECT_EQ(a->client->showhelp, 0);
    deathmatch->value = 1;
}
