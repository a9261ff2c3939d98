// The capture-the-flag displays: team chat, the team scoreboard, the join
// menu and the status values.
#include <cstring>

#include "teams_ui_fixture.h"

namespace teamsui {
namespace {

using Displays = TeamsUiTest;

// The search moves on by one character, so overlapping matches count too; an empty piece would
// match at every position.
int occurrences(const std::string& text, const std::string& piece) {
    int n = 0;
    for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) n++;
    return n;
}

// In the first case %h and %H both give the health, %% gives one percent sign, the unknown %x
// leaves its letter and the lone % at the end vanishes. %n names Carol although she plays for the
// other side, yet she must not receive the message.
TEST_F(Displays, TeamChatExpandsCodesAndReachesOnlyTheSide) {
    start({{"ctf", "1"}});
    int alice = join("Alice"), bob = join("Bob"), carol = join("Carol");
    cl(alice)->resp.ctf_team = CTF_TEAM1;
    cl(bob)->resp.ctf_team = CTF_TEAM1;
    cl(carol)->resp.ctf_team = CTF_TEAM2;
    ent(alice)->health = 73;

    struct Case { const char* typed; const char* heard; } cases[] = {
        {"say_team hp %h, 100%% sure %x%H %t %n%", "(Alice): hp 73 health, 100% sure x73 health no powerup Bob and Carol\n"},
        {"say_team \"quoted\"", "(Alice): quoted\n"},
        {"say_team \"", "(Alice): \n"},
        {"say_team %s%d", "(Alice): sd\n"},  // codes of other letters are plain text, never a format
    };
    for (const Case& c : cases) {
        server->clear_events();
        ASSERT_TRUE(server->client_command(alice, c.typed));
        EXPECT_EQ(prints(alice, print_chat), std::vector<std::string>{c.heard}) << c.typed;
        // The sender and the mate hear exactly one identical line each; comparing whole vectors
        // also catches duplicates.
        EXPECT_EQ(prints(bob, print_chat), std::vector<std::string>{c.heard}) << c.typed;
        EXPECT_TRUE(prints(carol, print_chat).empty()) << c.typed;
    }

    // Expansion stays within the 1023-character buffer however many codes are typed.
    std::string many = "say_team ";
    for (int i = 0; i < 200; i++) many += "%a";
    server->clear_events();
    ASSERT_TRUE(server->client_command(alice, many));
    std::vector<std::string> heard = prints(bob, print_chat);
    ASSERT_EQ(heard.size(), 1u);
    // The limit applies to the expanded text alone: 9 characters of name prefix, 1023 of text and
    // the newline make 1033.
    EXPECT_EQ(heard[0].size(), std::strlen("(Alice): ") + 1023 + 1);
}

TEST_F(Displays, LocationNamesTheNearestItemAndTheNearerBase) {
    const char* level = R"({
"classname" "worldspawn"
"_box" "-1024 -1024 -16 1024 1024 0"
}
{ "classname" "info_player_deathmatch" "origin" "-300 0 25" }
{ "classname" "weapon_railgun" "origin" "-300 60 16" }
{ "classname" "item_armor_body" "origin" "-200 0 16" }
)";
    start({{"ctf", "1"}}, level);
    int p = join("Alice");
    cl(p)->resp.ctf_team = CTF_TEAM1;
    // The railgun is about 60 units away and the body armour about 100, so the railgun is named.
    // It is the only one on the level, so no side is added.
    ent(p)->origin = {-300, 0, 24};
    const std::string railgun = FindItemByClassname("weapon_railgun")->pickup_name;

    server->clear_events();
    CTFSay_Team(ent(p), "at %l");
    EXPECT_EQ(prints(p, print_chat), std::vector<std::string>{"(Alice): at near the " + railgun + "\n"});

    // A second railgun and both bases: the nearer base names the side.
    Edict* second = G_Spawn();
    // The classname field takes a non-const pointer, hence the cast; the literal behind it must
    // never be written to.
    second->classname = const_cast<char*>("weapon_railgun");
    second->origin = {600, 0, 16};
    // Only the classname and position of these bare entities matter. Measured from the first
    // railgun, red's base is 200 away in x and blue's 800, at the same y, so red is the nearer.
    for (auto [name, x] : {std::pair{"item_flag_team1", -500.0f}, std::pair{"item_flag_team2", 500.0f}}) {
        Edict* flag = G_Spawn();
        flag->classname = const_cast<char*>(name);
        flag->origin = {x, 2000, 16};  // outside the search radius
    }
    // The player is now straight over the first railgun, 284 units up, which turns "near" into
    // "above". The second railgun makes the name ambiguous, so the side is added.
    ent(p)->origin = {-300, 60, 300};  // high above the railgun
    server->clear_events();
    CTFSay_Team(ent(p), "%l");
    EXPECT_EQ(prints(p, print_chat), std::vector<std::string>{"(Alice): above the red " + railgun + "\n"});
}

TEST_F(Displays, ScoreboardShowsSixteenRowsAndCountsTheRest) {
    start({{"ctf", "1"}, {"maxclients", "24"}});
    std::vector<int> reds;
    for (int i = 0; i < 20; i++) reds.push_back(join("red" + std::to_string(i)));
    int blue = join("blue");
    // Scores run 0, 1, 2 and repeat: six full rounds give 18 and the last two players add 0 and 1,
    // so the red total is 19 for 20 players.
    for (size_t i = 0; i < reds.size(); i++) {
        cl(reds[i])->resp.ctf_team = CTF_TEAM1;
        cl(reds[i])->resp.score = int(i) % 3;
    }
    cl(blue)->resp.ctf_team = CTF_TEAM2;
    cl(blue)->resp.score = 5;
    // Blue carries the red flag, which should put a flag picture beside its row. Both this and the
    // later check are skipped when the item does not exist.
    if (flag1_item) cl(blue)->pers.inventory[item_index(flag1_item)] = 1;

    server->clear_events();
    ASSERT_TRUE(server->client_command(blue, "score"));
    std::string layout = last_layout(blue);
    EXPECT_LE(layout.size(), 999u);
    EXPECT_NE(layout.find("string \"  19/20 \""), std::string::npos) << layout;
    EXPECT_NE(layout.find("string \"   5/1  \""), std::string::npos) << layout;
    // Red rows start at x 0 and blue rows at 160, so this piece counts red rows only.
    EXPECT_EQ(occurrences(layout, "ctf 0 "), 16) << layout;
    // The numbers are x, y, slot and score. Slots count from 0, so blue, the 21st to join, has
    // slot 20.
    EXPECT_NE(layout.find("ctf 160 42 20 5 "), std::string::npos) << layout;
    if (flag1_item) {
        EXPECT_NE(layout.find("xv 216 yv 42 picn sbfctf1 "), std::string::npos) << layout;
    }
    // Rows are 8 apart from y 42, so the line after sixteen of them is at 42 + 16 * 8 = 170.
    EXPECT_NE(layout.find("xv 8 yv 170 string \"..and 4 more\" "), std::string::npos) << layout;
    // Highest score first, equal scores in slot order: red2 (slot 2) has score 2.
    EXPECT_NE(layout.find("ctf 0 42 2 2 "), std::string::npos) << layout;
}

// The title is cut after 30 characters, which here leaves the space behind "Title" at the end.
// Forcing blue removes the red entry together with its player count, so one count remains and the
// cursor starts on the blue entry.
TEST_F(Displays, JoinMenuCutsTheTitleAndHonoursForcedSides) {
    const char* level = R"({
"classname" "worldspawn"
"message" "An Extremely Long Level Title Beyond Thirty"
"_box" "-1024 -1024 -16 1024 1024 0"
}
{ "classname" "info_player_deathmatch" "origin" "-300 0 25" }
)";
    start({{"ctf", "1"}, {"ctf_forcejoin", "blue"}}, level);
    int p = join("Alice");
    // A menu left open by joining is closed first, so that the layout examined comes from the call
    // below.
    if (cl(p)->menu) PMenu_Close(ent(p));
    server->clear_events();
    CTFOpenJoinMenu(ent(p));
    ASSERT_NE(cl(p)->menu, nullptr);
    std::string layout = last_layout(p);
    EXPECT_NE(layout.find("\"An Extremely Long Level Title \""), std::string::npos) << layout;
    EXPECT_EQ(layout.find("Join Red Team"), std::string::npos) << layout;
    EXPECT_EQ(occurrences(layout, "(0 players)"), 1) << layout;
    EXPECT_EQ(cl(p)->menu->cur, 6) << "the red entry cannot be selected";

    // Credits and back to the main menu.
    PMenu_Next(ent(p));
    // Two steps move the cursor from 6 to 9, because lines that cannot be selected are passed
    // over.
    PMenu_Next(ent(p));
    ASSERT_EQ(cl(p)->menu->cur, 9);
    server->clear_events();
    PMenu_Select(ent(p));
    // ASSERT is used because the menu has been replaced and the next lines read through the
    // pointer.
    ASSERT_NE(cl(p)->menu, nullptr);
    EXPECT_NE(last_layout(p).find("Return to Main Menu"), std::string::npos);
    EXPECT_EQ(cl(p)->menu->cur, 14);
    server->clear_events();
    PMenu_Select(ent(p));
    ASSERT_NE(cl(p)->menu, nullptr);
    EXPECT_NE(last_layout(p).find("Join Blue Team"), std::string::npos);
}

TEST_F(Displays, StatusValuesShowSideTechIdentifiedMateAndWinningLogo) {
    start({{"ctf", "1"}});
    int alice = join("Alice"), bob = join("Bob");
    cl(alice)->resp.ctf_team = CTF_TEAM1;
    count(alice, "item_tech1") = 1;
    ent(alice)->origin = {0, 0, 24};
    ent(bob)->origin = {200, 0, 24};
    // Positions were written directly, so both entities are linked again for the world's traces to
    // find them there.
    gi.linkentity(ent(alice));
    gi.linkentity(ent(bob));
    cl(alice)->resp.id_view = 1;
    cl(alice)->v_angle = {0, 0, 0};

    SetCTFStats(ent(alice));
    // This points into the client's own array, so the later checks see what each new SetCTFStats
    // call writes.
    const int16_t* s = cl(alice)->stats;
    EXPECT_EQ(server->image_name(s[22]), "i_ctfj");
    EXPECT_EQ(s[23], 0);
    EXPECT_EQ(server->image_name(s[26]), FindItemByClassname("item_tech1")->icon);
    EXPECT_EQ(s[27], 1311 + bob);
    // Bob stands along +x, in view at yaw 0. Turning to yaw 90 looks along +y, where nobody is, so
    // the identified player clears to 0.
    cl(alice)->v_angle = {0, 90, 0};
    SetCTFStats(ent(alice));
    EXPECT_EQ(s[27], 0);

    // The winner's logo blinks: it is hidden at frame 8 and shown at frame 16, while the loser's
    // stays on. In a tie both blink, so neither shows at frame 8.
    struct Case { int caps1, caps2, frame; bool red_shown, blue_shown; } cases[] = {
        {2, 1, 8, false, true}, {2, 1, 16, true, true}, {1, 3, 8, true, false}, {1, 1, 8, false, false}};
    level.intermissiontime = level.time;
    level.intermission_running = 1;
    for (const Case& c : cases) {
        ctfgame.team1_captures = c.caps1;
        ctfgame.team2_captures = c.caps2;
        // Equal totals keep anything but the captures from settling the tied case.
        ctfgame.team1_total = ctfgame.team2_total = 0;
        level.framenum = c.frame;
        SetCTFStats(ent(alice));
        EXPECT_EQ(s[24] != 0, c.red_shown) << c.caps1 << ":" << c.caps2 << " frame " << c.frame;
        EXPECT_EQ(s[25] != 0, c.blue_shown) << c.caps1 << ":" << c.caps2 << " frame " << c.frame;
    }
}

TEST_F(Displays, IdCommandTogglesTheDisplay) {
    start({{"ctf", "1"}});
    int p = join("Alice");
    server->clear_events();
    CTFID_f(ent(p));
    CTFID_f(ent(p));
    // The display starts off, so two calls switch it on and off again, with one message each in
    // that order.
    EXPECT_EQ(prints(p, print_high), (std::vector<std::string>{"Activating player identication display.\n",
                                                               "Disabling player identication display.\n"}));
    EXPECT_EQ(cl(p)->resp.id_view, 0);
}

}  // namespace
}  // namespace teamsui
