// The extended command set: zoom, numbered teams, gestures, suicide, the
// gadget switches and their refusals, kicking, and commands that create
// entities when they are repeated.
#include <string>

#include "cmds_fixture.h"
#include "shared/shared.h"
#include "weapons/weapons.h"

namespace cmdtest {
namespace {

// The steps are typed as a client would type them, and the fov is read straight from the client
// record after each, with no frame run in between.
TEST_F(CommandTest, ZoomStepsAndResets) {
    start();
    int p = join("Alice");
    // The cycle goes on from the current fov, so the start is set by hand: 90 leads to 40, 20, 10
    // and then back to 90.
    cl(p)->fov = 90;
    struct Step {
        const char* line;
        float fov;
    };
    // The rows run in order on one player, so each expected fov rests on the row before. The fifth
    // starts a new cycle at 40, "zoom 2" must leave that 40 alone, and "zoom 0" then returns to 90
    // from the middle of the cycle.
    const Step steps[] = {
        {"zoom 1", 40}, {"zoom 1", 20}, {"zoom 1", 10}, {"zoom 1", 90},  // the full cycle
        {"zoom 1", 40}, {"zoom 2", 40},                                    // other values do nothing
        {"zoom 0", 90},
    };
    for (const Step& s : steps) {
        type(p, s.line);
        EXPECT_EQ(cl(p)->fov, s.fov) << s.line;
    }
    cl(p)->fov = 75;  // a fov of the player's own goes back to 90
    type(p, "zoom 1");
    EXPECT_EQ(cl(p)->fov, 90);

    // From 90 a working zoom would go to 40, so an unchanged 90 shows that a player with no health
    // left is ignored.
    ent(p)->health = 0;
    type(p, "zoom 1");
    EXPECT_EQ(cl(p)->fov, 90);
}

TEST_F(CommandTest, JoinTeamTakesOnlyNumbersUpTo99) {
    start();
    int p = join("Alice");
    struct Case {
        const char* line;
        int team;
        const char* answer;
    };
    // All rows share one player. The two refused numbers expect team 7 because the first row set
    // it: a refusal must keep the old team as well as print the answer.
    const Case cases[] = {
        {"join_team 7", 7, "\nYou have joined team 7!\n"},
        {"join_team 100", 7, "\nPlease select a team between 1 and 99!\nSelect 0 for no team!\n"},
        {"join_team -1", 7, "\nPlease select a team between 1 and 99!\nSelect 0 for no team!\n"},
        {"join_team 99", 99, "\nYou have joined team 99!\n"},
        {"join_team 0", 0, "\nYou have joined team 0 that means you are in NO team!\n"},
    };
    for (const Case& c : cases) {
        type(p, c.line);
        EXPECT_EQ(joined_prints(p), c.answer) << c.line;
        EXPECT_EQ(cl(p)->resp.team_number, c.team) << c.line;
    }
}

TEST_F(CommandTest, WaveChoosesTheGestureFrames) {
    start();
    int p = join("Alice");
    struct Case {
        const char* line;
        const char* answer;
        int first, last;
    };
    // first is the frame the entity shows right after the command, and last is where the animation
    // ends. A number outside the list, such as -3, gets the same gesture as 4.
    const Case cases[] = {
        {"wave 0", "flipoff\n", 71, 83}, {"wave 1", "salute\n", 83, 94}, {"wave 2", "taunt\n", 94, 111},
        {"wave 3", "wave\n", 111, 122},  {"wave 4", "point\n", 122, 134}, {"wave -3", "point\n", 122, 134},
    };
    for (const Case& c : cases) {
        // Each wave leaves the priority at ANIM_WAVE. Putting it back gives every row the same
        // start and lets the last check prove that this row's command raised it.
        cl(p)->anim_priority = ANIM_BASIC;
        type(p, c.line);
        EXPECT_EQ(joined_prints(p), c.answer) << c.line;
        EXPECT_EQ(ent(p)->frame, c.first) << c.line;
        EXPECT_EQ(cl(p)->anim_end, c.last) << c.line;
        EXPECT_EQ(cl(p)->anim_priority, ANIM_WAVE);
    }
    // Refused while ducked and during a stronger animation.
    cl(p)->anim_priority = ANIM_BASIC;
    cl(p)->pm_flags = moveflag_ducked;
    type(p, "wave 1");
    EXPECT_TRUE(prints(p).empty());
    // The ducking flag is cleared first, so that only the attack animation can be the cause of the
    // second refusal.
    cl(p)->pm_flags = 0;
    cl(p)->anim_priority = ANIM_ATTACK;
    type(p, "wave 1");
    EXPECT_TRUE(prints(p).empty());
}

TEST_F(CommandTest, KillWaitsFiveSecondsAfterARespawn) {
    start();
    int p = join("Alice");
    // Half a second short of the five seconds: the player must stay alive and the respawn time
    // must not be touched.
    cl(p)->respawn_time = level.time - 4.5f;
    float marked = cl(p)->respawn_time;
    type(p, "kill");
    EXPECT_GT(ent(p)->health, 0);
    EXPECT_EQ(cl(p)->respawn_time, marked);

    cl(p)->respawn_time = level.time - 6;
    type(p, "kill");
    // The player died by its own hand and came straight back.
    EXPECT_NE(joined_prints(p, print_medium).find("suicides"), std::string::npos);
    // The respawn stamps the current level time, and no frame runs before the check, so the values
    // are equal. Health above zero would not show a death by itself, since a refused kill leaves
    // it there too.
    EXPECT_EQ(cl(p)->respawn_time, level.time);
    EXPECT_GT(ent(p)->health, 0);
}

TEST_F(CommandTest, GadgetSwitchesAndTheirRefusals) {
    start();
    int p = join("Alice");
    // With every count at zero, the belt, teleporter and kamikaze rows below are refused for lack
    // of ammunition.
    for (int& n : cl(p)->pers.inventory) n = 0;
    cl(p)->grenades_on = 0;
    struct Case {
        const char* line;
        const char* answer;
        int level;
    };
    // Each row names the print level its answer must come at. The grenade switch starts at 0, so
    // its two rows turn it on and off again, and the node refusal relies on the fixture setting
    // dntg to 0.
    const Case refusals[] = {
        {"belt", "You don't have enough cells to run your anti gravity belt!\n", print_high},
        {"teleport", "You need 100 cells to place a self teleporter!\n", print_high},
        {"kamikaze", "You need at least 10 rockets or grenades to go kamikaze!\n", print_medium},
        {"togglegrenades", "Grenades ON\n", print_high},
        {"togglegrenades", "Grenades OFF\n", print_high},
        {"placenode", "Dynamic Node Table Generation is off activate it with <set dntg 1>!\n", print_high},
    };
    for (const Case& c : refusals) {
        type(p, c.line);
        EXPECT_EQ(joined_prints(p, c.level), c.answer) << c.line;
    }
    // This refusal is a centre print, which the print helpers do not collect, so the event is
    // looked up directly.
    type(p, "grapple");
    auto centre = server->find_events<host::CenterPrintEvent>();
    ASSERT_EQ(centre.size(), 1u);
    EXPECT_EQ(centre[0]->text, "\nYou don't have a grappling hook!\n");

    count(p, "Cells") = 5;
    type(p, "belt");
    EXPECT_EQ(joined_prints(p), "Anti gravity belt ON\n");
    EXPECT_EQ(cl(p)->antigrav_on, 1);
    EXPECT_FLOAT_EQ(cl(p)->antigrav_drain_time, level.time + 2);
    type(p, "belt");
    EXPECT_EQ(joined_prints(p), "Anti gravity belt OFF\n");
    EXPECT_EQ(cl(p)->antigrav_on, 0);

    // Four rockets and six homing missiles make exactly the ten that kamikaze asks for, while
    // neither stock would do alone.
    count(p, "Rockets") = 4;
    count(p, "Homing Missiles") = 6;
    ent(p)->flags |= FL_GODMODE;
    type(p, "kamikaze");
    EXPECT_EQ(joined_prints(p, print_medium), "You can't go kamikaze in god mode, cheater!\n");
    ent(p)->flags &= ~FL_GODMODE;
    type(p, "kamikaze");
    EXPECT_EQ(cl(p)->kamikaze_countdown, 50);
    EXPECT_EQ(ent(p)->effects, effect_rocket_trail);
    auto sounds = server->find_events<host::SoundEvent>();
    ASSERT_EQ(sounds.size(), 1u);
    EXPECT_EQ(sounds[0]->sound, "misc/kamikaze.wav");
    EXPECT_EQ(sounds[0]->channel, channel_voice);

    // Faking death shuts the gadget commands.
    cl(p)->fakedeath_on = 1;
    type(p, "belt");
    EXPECT_TRUE(prints(p).empty());
}

TEST_F(CommandTest, FlashlightAndPathMarkerToggle) {
    start();
    int p = join("Alice");
    cl(p)->v_angle = vec3{0, 90, 0};
    type(p, "flashlight");
    EXPECT_EQ(joined_prints(p), "Flashlight ON\n");
    Edict* spot = cl(p)->flashlight;
    ASSERT_NE(spot, nullptr);
    EXPECT_STREQ(spot->classname, "flashlight");
    EXPECT_EQ(spot->owner, ent(p));
    // Yaw 90 looks along +y, so the whole distance of 100 units shows up in y.
    EXPECT_NEAR(spot->origin.y - ent(p)->origin.y, 100, 0.01);
    type(p, "flashlight");
    EXPECT_EQ(joined_prints(p), "Flashlight OFF\n");
    EXPECT_EQ(cl(p)->flashlight, nullptr);
    // The kept pointer still names the slot in the entity table, so this shows that the entity was
    // freed and not merely forgotten by the client.
    EXPECT_FALSE(spot->inuse);

    type(p, "pathdebug");
    EXPECT_EQ(joined_prints(p), "Pathdebug ON!\n");
    ASSERT_NE(cl(p)->path_debug_target, nullptr);
    EXPECT_EQ(server->model_name(cl(p)->path_debug_target->modelindex), "models/objects/gibs/skull/tris.md2");
    type(p, "pathdebug");
    EXPECT_EQ(joined_prints(p), "Pathdebug OFF!\n");
    EXPECT_EQ(cl(p)->path_debug_target, nullptr);
}

TEST_F(CommandTest, RepeatedTogglesNeverRunOutOfEntitySlots) {
    start();
    int p = join("Alice");
    server->run_frames(30);  // past the start of the level, freed slots rest before reuse
    // No frame runs inside the loop, so level time stands still. Every second round creates both
    // entities, 3000 in all, and the even number of rounds leaves both switched off.
    for (int i = 0; i < 3000; i++) {
        server->client_command(p, "flashlight");
        server->client_command(p, "pathdebug");
    }
    EXPECT_FALSE(server->error_happened()) << server->error_text();
    server->run_frames(1);
    EXPECT_FALSE(server->error_happened()) << server->error_text();
    // A rocket can still be spawned afterwards.
    EXPECT_LT(server->num_edicts() + 32, server->max_edicts());
}

TEST_F(CommandTest, KickPushesWhatIsInFront) {
    start();
    int kicker = join("Alice");
    int other = join("Bob");
    // Yaw 0 looks along +x, so Bob is put 60 units straight ahead. He must be linked again before
    // the engine finds him at the new place.
    ent(other)->origin = ent(kicker)->origin + vec3{60, 0, 0};
    gi.linkentity(ent(other));
    cl(kicker)->v_angle = vec3{0, 0, 0};
    ent(kicker)->angles = vec3{0, 0, 0};
    type(kicker, "kick");
    EXPECT_NEAR(ent(other)->velocity.x, 400, 0.01);
    EXPECT_NEAR(ent(other)->velocity.z, 400, 0.01);
    auto sounds = server->find_events<host::SoundEvent>();
    ASSERT_EQ(sounds.size(), 1u);
    EXPECT_EQ(sounds[0]->sound, "misc/kick.wav");
    EXPECT_EQ(sounds[0]->channel, channel_item);

    // Behind the kicker nothing happens.
    ent(other)->velocity = vec3{};
    // The kicker turns round while Bob stays put, and Bob's velocity was cleared so that the first
    // kick's 400 cannot be mistaken for a new one.
    cl(kicker)->v_angle = vec3{0, 180, 0};
    ent(kicker)->angles = vec3{0, 180, 0};
    type(kicker, "kick");
    EXPECT_EQ(ent(other)->velocity.x, 0);
}

}  // namespace
}  // namespace cmdtest

namespace cmdtest {
namespace {

TEST_F(CommandTest, CameraModesAndLeavingTheCamera) {
    start();
    // Connecting by hand instead of through join lets the test choose the skin and hand that are
    // checked at the end.
    int p = server->connect("Alice", "\\skin\\female/athena\\hand\\1");
    ASSERT_NE(p, 0);
    server->run_frames(1);

    type(p, "camera 3");
    EXPECT_EQ(joined_prints(p), "Birdview ChaseCam Mode!\n");
    EXPECT_EQ(cl(p)->camera_mode, 3);
    type(p, "camera 5");
    EXPECT_EQ(cl(p)->camera_mode, 3);

    // The camera state is set directly, so that "camera 0" has a camera to leave. Leaving it must
    // keep the player's name, hand and userinfo.
    cl(p)->is_camera = 1;
    type(p, "camera 0");
    EXPECT_FALSE(server->error_happened()) << server->error_text();
    ASSERT_FALSE(prints(p).empty());
    EXPECT_EQ(prints(p).back(), "Camera OFF!\n");
    EXPECT_EQ(cl(p)->is_camera, 0);
    EXPECT_TRUE(ent(p)->inuse);
    EXPECT_STREQ(cl(p)->pers.netname, "Alice");
    EXPECT_EQ(cl(p)->pers.hand, 1);
    EXPECT_EQ(std::string(Info_ValueForKey(cl(p)->pers.userinfo, "skin")), "female/athena");
}

}  // namespace
}  // namespace cmdtest
