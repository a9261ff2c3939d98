// Menus: opening, drawing, moving the cursor, selecting and closing.
#include <vector>

#include "hud_fixture.h"

using hudtest::HudTest;

namespace {

// Opens menus on small static tables and checks the cursor index, the showscores flag and the
// layout text sent to the client. The cursor may rest only on entries with a select callback and
// skips the rest. Selecting runs that callback, which here either records the choice in this
// shared list or closes the menu from within. Tests clear the list before they select, because it
// outlives each test.
std::vector<std::pair<Edict*, PMenuEntry*>> selections;
void record_select(Edict* ent, PMenuEntry* entry) { selections.push_back({ent, entry}); }
void close_on_select(Edict* ent, PMenuEntry*) { PMenu_Close(ent); }

// Rows 2, 4 and 5 have a callback and can hold the cursor; rows 0, 1 and 3 cannot. A leading star
// is not drawn but switches the row to string2, and a null text leaves an empty line.
PMenuEntry main_menu[] = {
    {"*Title", PMENU_ALIGN_CENTER, nullptr, nullptr},
    {nullptr, PMENU_ALIGN_LEFT, nullptr, nullptr},
    {"Join", PMENU_ALIGN_LEFT, nullptr, record_select},
    {"Info", PMENU_ALIGN_LEFT, nullptr, nullptr},
    {"Watch", PMENU_ALIGN_RIGHT, nullptr, record_select},
    {"*Leave", PMENU_ALIGN_CENTER, nullptr, record_select},
};
// Must equal the number of rows above, as the menu is told its size separately.
constexpr int main_count = 6;

PMenuEntry text_only[] = {
    {"Credits", PMENU_ALIGN_CENTER, nullptr, nullptr},
    {"*Someone", PMENU_ALIGN_LEFT, nullptr, nullptr},
};

}  // namespace

TEST_F(HudTest, MenuOpensOnASelectableEntryAndDrawsItsLayout) {
    host::Server& s = start();
    Edict* a = join("alpha");
    s.clear_events();

    PMenu_Open(a, main_menu, 0, main_count);  // entry 0 cannot be selected
    ASSERT_NE(a->client->menu, nullptr);
    // The search passes the title, the empty row and stops at Join, the first row with a callback.
    EXPECT_EQ(a->client->menu->cur, 2);
    EXPECT_EQ(a->client->showscores, 1);
    // Row i stands at 32 + 8 * i, so Join, row 2, is at 48 and the empty row 1 uses up 40.
    // Characters are 8 wide: centred "Title" starts at 142, and right-aligned "Watch" at 220,
    // ending at 260. The cursor row starts 8 further left, at 56, to make room for its marker
    // character, and is drawn with string2.
    EXPECT_EQ(layout_of(a),
              "xv 32 yv 8 picn inventory "
              "yv 32 xv 142 string2 \"Title\" "
              "yv 48 xv 56 string2 \"\rJoin\" "
              "yv 56 xv 64 string \"Info\" "
              "yv 64 xv 220 string \"Watch\" "
              "yv 72 xv 142 string2 \"Leave\" ");
    const host::LayoutEvent* sent = s.last_event<host::LayoutEvent>();
    ASSERT_NE(sent, nullptr);
    EXPECT_TRUE(sent->delivery.reliable);

    // A valid selectable start index is kept; out of range falls back.
    PMenu_Close(a);
    PMenu_Open(a, main_menu, 4, main_count);
    EXPECT_EQ(a->client->menu->cur, 4);
    PMenu_Close(a);
    // Index 99 lies past the six rows, so the search starts over and finds row 2 again.
    PMenu_Open(a, main_menu, 99, main_count);
    EXPECT_EQ(a->client->menu->cur, 2);

    PMenu_Close(a);
    EXPECT_EQ(a->client->menu, nullptr);
    EXPECT_EQ(a->client->showscores, 0);
}

TEST_F(HudTest, MenuCursorCyclesOverSelectableEntries) {
    start();
    Edict* a = join("alpha");
    PMenu_Open(a, main_menu, 2, main_count);

    std::vector<int> forward, backward;
    for (int i = 0; i < 4; i++) {
        PMenu_Next(a);
        forward.push_back(a->client->menu->cur);
    }
    for (int i = 0; i < 4; i++) {
        PMenu_Prev(a);
        backward.push_back(a->client->menu->cur);
    }
    // From row 2 the cursor goes to 4 and 5, then wraps past the end to 2 and on to 4.
    EXPECT_EQ(forward, (std::vector<int>{4, 5, 2, 4}));
    // Going back from 4 it reaches 2, wraps to the last row 5, then takes 4 and 2, which leaves it
    // on Join for the layout check below.
    EXPECT_EQ(backward, (std::vector<int>{2, 5, 4, 2}));
    EXPECT_NE(layout_of(a).find("yv 48 xv 56 string2 \"\rJoin\""), std::string::npos) << "redrawn at the cursor";

    selections.clear();
    PMenu_Next(a);
    PMenu_Select(a);
    ASSERT_EQ(selections.size(), 1u);
    EXPECT_EQ(selections[0].first, a);
    // The callback receives the address of the row in the caller's table, not of a copy.
    EXPECT_EQ(selections[0].second, &main_menu[4]);
}

TEST_F(HudTest, MenuWithoutSelectableEntriesHasNoCursorAndSelectsNothing) {
    start();
    Edict* a = join("alpha");
    PMenu_Open(a, text_only, 0, 2);
    ASSERT_NE(a->client->menu, nullptr);
    // -1 stands for no cursor, so it must not be used as an index into the entries.
    EXPECT_EQ(a->client->menu->cur, -1);
    EXPECT_EQ(layout_of(a), "xv 32 yv 8 picn inventory yv 32 xv 134 string \"Credits\" yv 40 xv 64 string2 \"Someone\" ");

    selections.clear();
    // With nothing to select, all three calls must return without running a callback, and the two
    // moves must not search forever.
    PMenu_Select(a);
    PMenu_Next(a);
    PMenu_Prev(a);
    EXPECT_TRUE(selections.empty());
    EXPECT_EQ(a->client->menu->cur, -1);
}

TEST_F(HudTest, OpeningAMenuWhileOneIsOpenClosesTheFirst) {
    host::Server& s = start();
    Edict* a = join("alpha");
    PMenu_Open(a, main_menu, 2, main_count);
    s.clear_console();

    PMenu_Open(a, text_only, 0, 2);
    EXPECT_TRUE(s.console_contains("warning, ent already has a menu\n"));
    ASSERT_NE(a->client->menu, nullptr);
    // The menu points at the caller's table, so a table has to stay alive as long as its menu is
    // open.
    EXPECT_EQ(a->client->menu->entries, text_only);
    EXPECT_EQ(a->client->showscores, 1);

    // A callback may close its own menu.
    PMenuEntry closing[] = {{"Close", PMENU_ALIGN_LEFT, nullptr, close_on_select}};
    // This replaces the menu still open from above; the local table is enough because selecting
    // its only row closes the menu again.
    PMenu_Open(a, closing, 0, 1);
    PMenu_Select(a);
    EXPECT_EQ(a->client->menu, nullptr);

    // Without a menu: drawing warns, the rest does nothing.
    s.clear_console();
    PMenu_Update(a);
    EXPECT_TRUE(s.console_contains("warning:  ent has no menu\n"));
    // With a null menu these calls have nothing to act on; the test only asks that they return.
    PMenu_Next(a);
    PMenu_Select(a);
    PMenu_Close(a);

    // "score" closes an open menu and shows the scoreboard.
    PMenu_Open(a, main_menu, 2, main_count);
    Cmd_Score_f(a);
    EXPECT_EQ(a->client->menu, nullptr);
    EXPECT_EQ(a->client->showscores, 1);
    // No row of the menu contains "client ", so finding it shows that the scoreboard has replaced
    // the menu's layout.
    EXPECT_NE(layout_of(a).find("client "), std::string::npos);
}
