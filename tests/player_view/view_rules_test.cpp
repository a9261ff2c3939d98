// The end of the frame through the host: the body's pain animation, liquid
// sounds, entity effects, the help reminder, the refresh of a shown
// scoreboard or menu, and the intermission's movement state.
#include "../player_view/view_fixture.h"

#include "items/items.h"

namespace viewtest {
namespace {

// The tests change fields of a settled player, run a counted number of host frames and check what
// the end of the frame left in his entity, his client record or the host's event log. Two of them
// call a game function directly, so that no movement comes between the setup and the result.
// Several results depend on the frame number, so those tests wait for a suitable frame or count by
// level.framenum. Sounds and layouts are counted from a saved frame or after clear_events, which
// keeps out what joining the game recorded.
TEST_F(ViewTest, PainRunsTheStandingPainsInTurnAndTheCrouchedPainWhenDucked) {
    Edict* ent = start("box");
    // Each pain is (first frame, last frame); the frame it is set in already
    // runs one frame on.
    constexpr int first[3] = {57, 61, 53};
    constexpr int last[3] = {61, 65, 57};
    // The damage is only reported through damage_blood, so the reaction runs without any health
    // being taken here. A failed assert inside the lambda leaves the lambda, not the test.
    auto hurt = [&] {
        ent->pain_debounce_time = level.time + 100;  // no cry, only the animation
        client()->damage_blood = 5;
        server->run_frames(1);
        ASSERT_EQ(client()->anim_priority, ANIM_PAIN);
    };

    // Which pain comes first is left open, so only the succession is checked: after 2 comes (2 +
    // 1) % 3 = 0. Four pains cover a full turn with its wrap.
    int previous = -1;
    for (int n = 0; n < 4; n++) {
        hurt();
        int which = -1;
        for (int k = 0; k < 3; k++)
            if (ent->frame == first[k] + 1) which = k;
        ASSERT_GE(which, 0) << "frame " << ent->frame;
        EXPECT_EQ(client()->anim_end, last[which]);
        if (previous >= 0) {
            EXPECT_EQ(which, (previous + 1) % 3) << "the pains take turns in order";
        }
        previous = which;
        // A pain set at 57 shows 58 after its first frame, so three more frames reach 61, and the
        // one after that returns him to standing.
        server->run_frames(3);
        EXPECT_EQ(ent->frame, last[which]);
        server->run_frames(1);
        EXPECT_EQ(client()->anim_priority, ANIM_BASIC);
        EXPECT_EQ(ent->frame, 0) << "standing again";
    }

    // The crouch needs frames to take effect, and the ducked flag is asserted first because the
    // choice of the crouched pain depends on it.
    move(0, 0, -400);
    server->run_frames(2);
    ASSERT_TRUE(client()->pm_flags & moveflag_ducked);
    hurt();
    EXPECT_EQ(ent->frame, 169);
    EXPECT_EQ(client()->anim_end, 172);
}

TEST_F(ViewTest, PoisonTintsGreenStaggersAndStopsThePlayerWhenItWearsOff) {
    Edict* ent = start("box");
    client()->poison_amount = 1.05f;
    server->run_frames(1);
    // This points into the client's record, so the later reads see the values the frame has just
    // written.
    float* blend = client()->blend;
    EXPECT_NEAR(blend[1], 0.8f, 1e-4);
    EXPECT_EQ(blend[0] + blend[2], 0);
    // The strength is checked only as a range, while the colour must be exact.
    EXPECT_GE(blend[3], 0.4f);
    EXPECT_LE(blend[3], 0.8f);
    EXPECT_NEAR(client()->v_dmg_time, level.time + 0.5f, 1e-4);
    EXPECT_EQ(server->cvar_string("gl_polyblend"), "1");
    // One frame takes off 0.1: 1.05 becomes 0.95.
    EXPECT_NEAR(client()->poison_amount, 0.95f, 1e-4);

    ent->velocity = {120, -80, -50};
    // Called directly, so friction cannot slow him first. From 0.95 the poison goes to 0 and not
    // to 0.85, which cuts the horizontal speed and leaves the fall at -50.
    ClientEndServerFrame(ent);
    EXPECT_EQ(client()->poison_amount, 0);
    EXPECT_EQ(ent->velocity.x, 0);
    EXPECT_EQ(ent->velocity.y, 0);
    EXPECT_EQ(ent->velocity.z, -50);
}

// Origins are stored as eighths in 16 bits: 4100 * 8 = 32800 is just over the top and -5000 * 8 =
// -40000 is below the bottom, so both are clamped, while 12.5 * 8 = 100 fits.
TEST_F(ViewTest, IntermissionFarFromTheCentreSaturatesTheMovementOrigin) {
    Edict* ent = start("box");
    level.intermission_origin = {4100, -5000, 12.5f};
    MoveClientToIntermission(ent);
    EXPECT_EQ(client()->pm_origin[0], 32767);
    EXPECT_EQ(client()->pm_origin[1], -32768);
    EXPECT_EQ(client()->pm_origin[2], 100);
    EXPECT_EQ(client()->pm_type, move_frozen);
}

TEST_F(ViewTest, LiquidSoundsMarkEnteringGoingUnderSurfacingAndLeaving) {
    Edict* ent = start("water");
    long since = server->frames_run();
    place(ent, {-200, 0, -104});  // straight to the bottom of the deep pool
    // He goes from dry to fully under within one frame, so the entering and the going-under sound
    // must both come in that frame, once each.
    server->run_frames(1);
    EXPECT_EQ(sound_frames("player/watr_in.wav", since).size(), 1u);
    EXPECT_EQ(sound_frames("player/watr_un.wav", since).size(), 1u);
    EXPECT_NE(ent->flags & FL_INWATER, 0);

    server->run_frames(20);  // two seconds under: air still left, but less than 11 s
    since = server->frames_run();
    place(ent, {-100, 0, 24});
    server->run_frames(1);
    EXPECT_EQ(sound_frames("player/watr_out.wav", since).size(), 1u);
    // gasp2 belongs to surfacing with little air left; gasp1 must stay silent because his air has
    // not run out.
    EXPECT_EQ(sound_frames("player/gasp2.wav", since).size(), 1u);
    EXPECT_TRUE(sound_frames("player/gasp1.wav", since).empty());
    EXPECT_EQ(ent->flags & FL_INWATER, 0);

    since = server->frames_run();
    // With damage off the lava cannot hurt him, and the entry sound can be checked by itself.
    ent->takedamage = DAMAGE_NO;
    place(ent, {368, 0, -40});
    server->run_frames(1);
    EXPECT_EQ(sound_frames("player/lava_in.wav", since).size(), 1u);
    EXPECT_TRUE(sound_frames("player/watr_in.wav", since).empty());
    // This pass has no starting frame, so it checks the channels of the pool's sounds as well as
    // the lava's.
    for (const auto* e : server->find_events<host::SoundEvent>()) {
        if (e->entity != number) continue;
        if (e->sound == "player/watr_in.wav" || e->sound == "player/lava_in.wav") {
            EXPECT_EQ(e->channel, channel_body) << e->sound;
        }
        if (e->sound == "player/gasp2.wav") {
            EXPECT_EQ(e->channel, channel_voice);
        }
    }
}

TEST_F(ViewTest, EffectsShowShellsAndBlinkQuadAndInvulnerability) {
    Edict* ent = start("box");
    // The first frame from now whose frame number has (or lacks) the bit of value 8.
    auto effects_when = [&](bool bit8) {
        // The frame runs before the test of the bit, so at least one end of frame has seen the
        // fields just changed. The bit holds for eight frames at a time, so the wait is at most
        // nine.
        do server->run_frames(1);
        while (bool(level.framenum & 8) != bit8);
        return std::make_pair(ent->effects, ent->renderfx);
    };

    // 200 frames are far more than the waits use up, so the effect that goes missing is the
    // blinking and not the end of the power.
    client()->quad_framenum = float(level.framenum + 200);
    EXPECT_EQ(effects_when(true), std::make_pair(unsigned(effect_quad), 0));
    EXPECT_EQ(effects_when(false), std::make_pair(0u, 0));
    client()->quad_framenum = 0;

    client()->invincible_framenum = float(level.framenum + 200);
    EXPECT_EQ(effects_when(true), std::make_pair(unsigned(effect_invulnerable), 0));
    client()->invincible_framenum = 0;

    ent->flags |= FL_GODMODE;
    // Read in the phase in which quad shows nothing, so the shell must come from god mode.
    EXPECT_EQ(effects_when(false),
              std::make_pair(unsigned(effect_color_shell), render_shell_red | render_shell_green | render_shell_blue));
    ent->flags &= ~FL_GODMODE;

    ASSERT_GT(power_shield_index, 0);
    ASSERT_NE(it_cells, nullptr);
    client()->pers.inventory[power_shield_index] = 1;
    client()->pers.inventory[item_index(it_cells)] = 50;
    // The item, the cells and the flag together still show no shell; powerarmor_time must also lie
    // ahead of level.time.
    ent->flags |= FL_POWER_ARMOR;
    EXPECT_EQ(effects_when(false), std::make_pair(0u, 0)) << "only while the armor has lately been hit";
    ent->powerarmor_time = level.time + 10;
    EXPECT_EQ(effects_when(false), std::make_pair(unsigned(effect_color_shell), int(render_shell_green)));

    // The armor's time is still running and its flag is still set, so only the missing health can
    // take the shell away.
    ent->health = 0;
    EXPECT_EQ(effects_when(false), std::make_pair(0u, 0)) << "the dead show nothing";
}

TEST_F(ViewTest, ChangedHelpBeepsThreeTimesSixtyFourFramesApart) {
    start("box");
    long since = server->frames_run();
    game.helpchanged++;
    // The window is longer than three beeps need: if the first comes within 64 frames, a fourth
    // would fall by frame 256 of the 320 and be caught.
    server->run_frames(64 * 5);
    std::vector<long> beeps;
    for (const auto* e : server->find_events<host::SoundEvent>())
        if (e->entity == number && e->sound == "misc/pc_up.wav" && e->frame >= since) {
            beeps.push_back(e->frame);
            EXPECT_EQ(e->channel, channel_voice);
            EXPECT_EQ(e->attenuation, float(falloff_static));
        }
    ASSERT_EQ(beeps.size(), 3u);
    EXPECT_EQ(beeps[1] - beeps[0], 64);
    EXPECT_EQ(beeps[2] - beeps[1], 64);
}

TEST_F(ViewTest, ShownScoreboardOrMenuIsRefreshedUnreliablyEveryFourthFrame) {
    Edict* ent = start("box");
    // Clearing the events first leaves only this frame's layouts, and "none" tells a frame without
    // one from a layout with empty text.
    auto refresh_this_frame = [&]() -> std::string {
        server->clear_events();
        server->run_frames(1);
        std::string text = "none";
        for (const auto* e : server->find_events<host::LayoutEvent>())
            if (e->delivery.target == number) {
                EXPECT_FALSE(e->delivery.reliable);
                text = e->text;
            }
        return text;
    };

    for (int f = 0; f < 8; f++) EXPECT_EQ(refresh_this_frame(), "none") << "nothing shown";
    client()->showscores = 1;
    int refreshes = 0;
    // Any eight frames in a row hold exactly two multiples of four, so the count does not depend
    // on where the run starts.
    for (int f = 0; f < 8; f++) {
        std::string text = refresh_this_frame();
        if (level.framenum % 4 != 0) {
            EXPECT_EQ(text, "none") << level.framenum;
            continue;
        }
        refreshes++;
        // rfind from position 0 can match only at the start, so this checks the prefix and leaves
        // the rest of the scoreboard open.
        EXPECT_EQ(text.rfind("xv 32 yv 32 picn tag1 client 0 32 0 ", 0), 0u) << text;
    }
    EXPECT_EQ(refreshes, 2);

    static PMenuEntry entries[] = {{"Pick", PMENU_ALIGN_LEFT, nullptr, [](Edict*, PMenuEntry*) {}}};
    // The test does not clear showscores, yet from here on the text expected is the menu's alone.
    PMenu_Open(ent, entries, 0, 1);
    refreshes = 0;
    for (int f = 0; f < 4; f++) {
        std::string text = refresh_this_frame();
        if (level.framenum % 4 == 0) {
            refreshes++;
            EXPECT_EQ(text, "xv 32 yv 8 picn inventory yv 32 xv 56 string2 \"\rPick\" ");
        }
    }
    EXPECT_EQ(refreshes, 1);
    PMenu_Close(ent);
}

}  // namespace
}  // namespace viewtest
