// The status bar program, the status values and the layout builder.
#include <cstring>
#include <string>

#include "hud_fixture.h"

using hudtest::HudTest;

// Checks the numbers and pictures of the player's status bar from both ends: the program text that
// the server publishes, and the stats array that G_SetStats fills from player and level state. The
// numbers in the program pick slots of that array. Most tests set fields by hand, call G_SetStats
// directly and compare slots, so no frame runs in between to change the setup. The last test needs
// no server and works on the layout text buffer alone.
TEST_F(HudTest, StatusBarProgramIsTheDeathmatchBar) {
    host::Server& s = start();
    // The pieces join into one string, so every space counts. A block from "if n" to "endif" is
    // drawn only while slot n is not zero, which is why a zero icon also hides the number beside
    // it.
    EXPECT_EQ(s.configstring(slot_status_bar),
              "yb -24 xv 0 hnum xv 50 pic 0 "
              "if 2 xv 100 anum xv 150 pic 2 endif "
              "if 4 xv 200 rnum xv 250 pic 4 endif "
              "if 6 xv 296 pic 6 endif "
              "yb -50 if 7 xv 0 pic 7 xv 26 yb -42 stat_string 8 yb -50 endif "
              "if 9 xv 246 num 2 10 xv 296 pic 9 endif "
              "if 11 xv 148 pic 11 endif "
              "yt 146 xr -50 num 3 14 "
              "yt 120 if 26 xr -26 pic 26 endif "
              "if 27 xv 0 yb -58 string \"Viewing\" xv 64 stat_string 27 endif ");
}

TEST_F(HudTest, StatsShowHealthAmmoSelectionFragsAndPickup) {
    host::Server& s = start();
    Edict* a = join("alpha", 9);
    Client* cl = a->client;
    a->health = 57;
    const ItemDef* shells = FindItem("Shells");
    ASSERT_NE(shells, nullptr);
    cl->ammo_index = item_index(shells);
    cl->pers.inventory[cl->ammo_index] = 23;
    cl->pers.selected_item = item_index(shells);
    // Marker values: G_SetStats must leave them alone until the pickup time has passed.
    cl->stats[stat_pickup_icon] = 77;
    cl->stats[stat_pickup_string] = 1099;
    cl->pickup_msg_time = level.time + 1;

    G_SetStats(a);
    EXPECT_EQ(cl->stats[stat_health_icon], s.image_index_of("i_health"));
    EXPECT_EQ(cl->stats[stat_health], 57);
    EXPECT_EQ(cl->stats[stat_ammo_icon], s.image_index_of(shells->icon));
    EXPECT_EQ(cl->stats[stat_ammo], 23);
    EXPECT_EQ(cl->stats[stat_selected_icon], s.image_index_of(shells->icon));
    EXPECT_EQ(cl->stats[stat_selected_item], item_index(shells));
    EXPECT_EQ(cl->stats[stat_frags], 9);
    EXPECT_EQ(cl->stats[stat_pickup_icon], 77) << "pickup still showing";

    // Just past the end of the pickup message, so icon and string must both be cleared by the next
    // call.
    level.time = cl->pickup_msg_time + 0.1f;
    cl->ammo_index = 0;
    // -1 means that nothing is selected. It is passed on to the item slot as it is, but must not
    // be used as an index into the item list.
    cl->pers.selected_item = -1;
    G_SetStats(a);
    EXPECT_EQ(cl->stats[stat_pickup_icon], 0);
    EXPECT_EQ(cl->stats[stat_pickup_string], 0);
    EXPECT_EQ(cl->stats[stat_ammo_icon], 0);
    EXPECT_EQ(cl->stats[stat_selected_icon], 0) << "no selection reads no catalogue row";
    EXPECT_EQ(cl->stats[stat_selected_item], -1);
}

TEST_F(HudTest, PowerArmorAlternatesWithBodyArmorAndFailsWithoutCells) {
    host::Server& s = start();
    Edict* a = join("alpha");
    Client* cl = a->client;
    // Both indexes are used as inventory subscripts below, so the test stops here if they have not
    // been set up.
    ASSERT_GT(power_shield_index, 0);
    ASSERT_GT(body_armor_index, 0);
    const int cells = item_index(it_cells);
    cl->pers.inventory[power_shield_index] = 1;
    cl->pers.inventory[body_armor_index] = 80;
    // The shield shows its cells as the count, 40, and the body armor its own points, 80, so the
    // number tells which of the two was drawn.
    cl->pers.inventory[cells] = 40;
    a->flags |= FL_POWER_ARMOR;
    const int shield = gi.imageindex("i_powershield");
    const int body = gi.imageindex(itemlist[body_armor_index].icon);

    struct Frame {
        // The picture changes every eight frames: 0 to 7 show the shield, 8 to 15 the body armor,
        // and 16 starts over. The cases sit on both sides of each change.
        int framenum, icon, count;
    } frames[] = {{0, shield, 40}, {7, shield, 40}, {8, body, 80}, {15, body, 80}, {16, shield, 40}};
    for (const Frame& f : frames) {
        level.framenum = f.framenum;
        G_SetStats(a);
        EXPECT_EQ(cl->stats[stat_armor_icon], f.icon) << f.framenum;
        EXPECT_EQ(cl->stats[stat_armor], f.count) << f.framenum;
    }

    // Without body armor the shield shows in every frame.
    cl->pers.inventory[body_armor_index] = 0;
    // Frame 8 would show the body armor if any were worn.
    level.framenum = 8;
    G_SetStats(a);
    EXPECT_EQ(cl->stats[stat_armor_icon], shield);

    // No cells: it switches off with its sound, and nothing is worn.
    cl->pers.inventory[cells] = 0;
    server->clear_events();
    G_SetStats(a);
    // Running dry clears the flag itself, so fresh cells alone would not bring the shield back.
    EXPECT_EQ(a->flags & FL_POWER_ARMOR, 0);
    auto sounds = s.find_events<host::SoundEvent>([](const host::SoundEvent& e) { return e.sound == "misc/power2.wav"; });
    ASSERT_EQ(sounds.size(), 1u);
    EXPECT_EQ(sounds[0]->channel, channel_item);
    // Body armor was set to zero above, so there is nothing to fall back on once the shield is
    // off.
    EXPECT_EQ(cl->stats[stat_armor_icon], 0);
    EXPECT_EQ(cl->stats[stat_armor], 0);
}

TEST_F(HudTest, TimerShowsTheFirstRunningPowerWithWholeSeconds) {
    host::Server& s = start();
    Edict* a = join("alpha");
    Client* cl = a->client;
    // The base for the end frames in the table, which are written as 100 plus the frames left.
    level.framenum = 100;

    struct Case {
        // The kamikaze value is a count of frames left, while the other three are the frame
        // numbers at which the power ends. When several run, kamikaze comes before invisibility
        // and invisibility before quad.
        float kamikaze, invisible, quad, enviro;
        const char* picture;
        // Frames left divided by ten and cut to whole seconds: 295 gives 29, 47 gives 4, and 9
        // gives 0 although the picture still shows.
        int value;
    } cases[] = {
        {0, 0, 0, 0, nullptr, 0},
        {0, 0, 100 + 295, 0, "p_quad", 29},
        {0, 100 + 50, 100 + 295, 0, "p_invis", 5},
        {47, 100 + 50, 100 + 295, 0, "p_kamikaze", 4},
        {0, 0, 90, 100 + 9, "p_envirosuit", 0},  // an ended quad shows no more
    };
    for (const Case& c : cases) {
        cl->kamikaze_countdown = c.kamikaze;
        cl->invisible_framenum = c.invisible;
        cl->quad_framenum = c.quad;
        cl->enviro_framenum = c.enviro;
        G_SetStats(a);
        EXPECT_EQ(cl->stats[stat_timer_icon], c.picture ? s.image_index_of(c.picture) : 0) << (c.picture ? c.picture : "none");
        EXPECT_EQ(cl->stats[stat_timer], c.value) << (c.picture ? c.picture : "none");
    }
}

TEST_F(HudTest, LayoutFlagsAndHelpIcon) {
    host::Server& s = start();
    Edict* a = join("alpha");
    Client* cl = a->client;

    struct Case {
        int saved_health, showscores, showinventory, scanner_on;
        bool intermission;
        // Bit 1 asks for the layout: scores, scanner, intermission or a saved health of zero set
        // it. Bit 2 asks for the inventory, so both together give 3. With a saved health of zero
        // the inventory bit is withheld, and the last case gives 1, not 3.
        int flags;
    } cases[] = {
        {100, 0, 0, 0, false, 0}, {100, 1, 0, 0, false, 1}, {100, 1, 1, 0, false, 3}, {100, 0, 1, 0, false, 2},
        {100, 0, 0, 1, false, 1}, {100, 0, 0, 0, true, 1},  {100, 0, 1, 0, true, 3},  {0, 0, 1, 0, false, 1},
    };
    for (const Case& c : cases) {
        cl->pers.saved_health = c.saved_health;
        cl->showscores = c.showscores;
        cl->showinventory = c.showinventory;
        cl->scanner_on = c.scanner_on;
        level.intermissiontime = c.intermission ? 1.0f : 0.0f;
        level.intermission_running = c.intermission;
        G_SetStats(a);
        EXPECT_EQ(cl->stats[stat_layouts], c.flags)
            << c.saved_health << c.showscores << c.showinventory << c.scanner_on << c.intermission;
    }
    // Ends the intermission left on by the table, so that the icon checks below start from normal
    // play.
    level.intermissiontime = 0;
    level.intermission_running = 0;

    // Help icon: the blinking reminder first, else the weapon for a centred or wide view.
    const ItemDef* shotgun = FindItem("Shotgun");
    ASSERT_NE(shotgun, nullptr);
    cl->pers.weapon = shotgun;
    cl->pers.hand = 0;
    cl->fov = 90;
    // The reminder blinks with the frame number: it may show in frame 8 but not in frame 7. Here
    // no reminder is pending yet, so the icon stays empty.
    level.framenum = 8;
    G_SetStats(a);
    EXPECT_EQ(cl->stats[stat_help_icon], 0);
    // A field of view of 95 counts as wide, 90 does not.
    cl->fov = 95;
    G_SetStats(a);
    EXPECT_EQ(cl->stats[stat_help_icon], s.image_index_of(shotgun->icon));
    cl->fov = 90;
    cl->pers.hand = 2;
    G_SetStats(a);
    EXPECT_EQ(cl->stats[stat_help_icon], s.image_index_of(shotgun->icon));
    // The weapon icon is still due because of the hand setting, so this shows that the reminder
    // takes precedence.
    cl->resp.helpchanged = 1;
    G_SetStats(a);
    EXPECT_EQ(cl->stats[stat_help_icon], s.image_index_of("i_help"));
    // In the dark half of the blink the slot falls back to the weapon, not to zero.
    level.framenum = 7;
    G_SetStats(a);
    EXPECT_EQ(cl->stats[stat_help_icon], s.image_index_of(shotgun->icon));
}

// A piece is added whole or not at all. The result tells which, and after a refusal the text is
// the same as before, so a caller can stop without leaving half a statement.
TEST(LayoutText, AppendsWithinTheLimitAndRefusesWholePieces) {
    LayoutText layout;
    Layout_Clear(&layout);
    EXPECT_TRUE(Layout_Append(&layout, 10, "abc%d ", 12));
    EXPECT_STREQ(layout.text, "abc12 ");
    EXPECT_FALSE(Layout_Append(&layout, 10, "%s", "12345")) << "6 + 5 > 10";
    EXPECT_STREQ(layout.text, "abc12 ");
    // 6 + 4 = 10 fills the limit exactly, which is still allowed.
    EXPECT_TRUE(Layout_Append(&layout, 10, "%s", "1234"));
    EXPECT_EQ(layout.length, 10);

    // Far past the capacity: the limit is clamped and the text stays terminated.
    std::string big(2000, 'x');
    Layout_Clear(&layout);
    EXPECT_FALSE(Layout_Append(&layout, 100000, "%s", big.c_str()));
    // Exactly layout_max_length characters fit even though the caller's limit is far larger; one
    // more is refused.
    EXPECT_TRUE(Layout_Append(&layout, 100000, "%s", big.substr(0, layout_max_length).c_str()));
    EXPECT_EQ(layout.length, layout_max_length);
    EXPECT_FALSE(Layout_Append(&layout, 100000, "y"));
    // The terminator is not part of the counted length, so the buffer needs room for one character
    // beyond it.
    EXPECT_EQ(std::strlen(layout.text), size_t(layout_max_length));

    Layout_Clear(&layout);
    // The text is wrapped in quotes and followed by a space. Its own quotes are dropped, since one
    // of them would end the string early and let "xv 0" be read as a layout statement.
    EXPECT_TRUE(Layout_AppendText(&layout, layout_max_length, "string2", "a\"b\" xv 0"));
    EXPECT_STREQ(layout.text, "string2 \"ab xv 0\" ");
    EXPECT_FALSE(Layout_AppendText(&layout, layout_max_length, "string", big.c_str()));
    EXPECT_STREQ(layout.text, "string2 \"ab xv 0\" ");
}
