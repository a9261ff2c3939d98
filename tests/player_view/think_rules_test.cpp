// The per-command think: the movement kind and gravity handed to the host,
// the jump sound, the belt's cell drain, idle sounds by water level, button
// latching while faking death, and the invisibility shimmer and its end.
#include <cstdlib>

#include "gadgets/gadgets.h"
#include "player_view/view_fixture.h"

namespace viewtest {
namespace {

// Feeds commands to a single player and checks what the think leaves in the client, the entity and
// the server's events. Where one command is enough, ClientThink is called directly; where time has
// to pass, server frames are run. Timers are set relative to level.time or level.framenum, so that
// each rule is either clearly due or clearly not. The command built here has no movement and no
// buttons, so whatever changes comes from the state that the test set up.
UserCmd still() { return host::make_move(0, 0, 0); }

// One row of player state, ending with the two results expected from it: the movement kind and
// whether gravity is reduced.
struct KindCase {
    const char* name;
    int movetype;
    int modelindex;
    int invisible;
    int deadflag;
    int antigrav;
    int hook_state;
    bool grounded;
    int pm_type;
    bool low_gravity;
};

TEST_F(ViewTest, MovementKindAndGravityFollowThePlayersState) {
    // A model other than 255 makes the player a gibbed head, even when dead, unless the model is 0
    // because of invisibility. The hook reduces gravity only while it holds and the player is off
    // the ground; reeling in does not.
    const KindCase cases[] = {
        {"walking", MOVETYPE_WALK, 255, 0, DEAD_NO, 0, 0, true, move_normal, false},
        {"noclip", MOVETYPE_NOCLIP, 255, 0, DEAD_NO, 0, 0, true, move_spectator, false},
        {"head", MOVETYPE_WALK, 7, 0, DEAD_NO, 0, 0, true, move_gibbed, false},
        {"dead_head", MOVETYPE_WALK, 7, 0, DEAD_DEAD, 0, 0, true, move_gibbed, false},
        {"invisible", MOVETYPE_WALK, 0, 1, DEAD_NO, 0, 0, true, move_normal, false},
        {"dead", MOVETYPE_WALK, 255, 0, DEAD_DEAD, 0, 0, true, move_dead, false},
        {"belt", MOVETYPE_WALK, 255, 0, DEAD_NO, 1, 0, true, move_normal, true},
        {"hook_holding_airborne", MOVETYPE_WALK, 255, 0, DEAD_NO, 0, HOOK_HOLDING, false, move_normal, true},
        {"hook_holding_grounded", MOVETYPE_WALK, 255, 0, DEAD_NO, 0, HOOK_HOLDING, true, move_normal, false},
        {"hook_reeling_airborne", MOVETYPE_WALK, 255, 0, DEAD_NO, 0, HOOK_PULLING, false, move_normal, false},
    };
    Edict* ent = start("box");
    Client* cl = client();
    const int16_t full = int16_t(sv_gravity->value);
    // Truncated to a whole number after the multiplication; a gravity of 800, for example, would
    // give 160.
    const int16_t fifth = int16_t(sv_gravity->value * 0.2f);
    for (const KindCase& c : cases) {
        SCOPED_TRACE(c.name);
        ent->movetype = c.movetype;
        ent->modelindex = c.modelindex;
        ent->deadflag = c.deadflag;
        // g_edicts is the first entity, the world, so the player counts as standing on the floor.
        ent->groundentity = c.grounded ? g_edicts : nullptr;
        cl->invisible = c.invisible;
        // Far enough ahead that invisibility does not run out during the command.
        cl->invisible_framenum = c.invisible ? float(level.framenum + 100) : 0;
        cl->antigrav_on = c.antigrav;
        // The next drain is put off, so the belt works here without any cells.
        cl->antigrav_drain_time = level.time + 10;
        cl->hook_state = c.hook_state;
        cl->killer_yaw = 33;
        UserCmd cmd = still();
        ClientThink(ent, &cmd);
        EXPECT_EQ(cl->pm_type, c.pm_type);
        EXPECT_EQ(cl->pm_gravity, c.low_gravity ? fifth : full);
        if (c.pm_type == move_dead) {
            // The dead look towards their killer: the yaw is the 33 set above, with fixed pitch
            // and roll.
            EXPECT_EQ(cl->viewangles, (vec3{-15, 33, 40}));
        }
    }
}

TEST_F(ViewTest, LeavingTheGroundByJumpingSoundsOnceUnlessWading) {
    struct Case {
        const char* name;
        vec3 at;
        size_t sounds;
    };
    // A room with a waist-deep pool in its east part.
    const std::string wading_room = room(R"("_box" "100 -200 0 250 200 30 water")" "\n");
    for (const Case& c : {Case{"dry", {-150, 0, 24}, 1}, Case{"wading", {175, 0, 24}, 0}}) {
        SCOPED_TRACE(c.name);
        Edict* ent = start("wading", {}, wading_room);
        place(ent, c.at);
        long since = server->frames_run();
        // Gives the player time to settle, so that the height taken below is the resting one.
        server->run_frames(5);
        EXPECT_TRUE(sound_frames("*jump1.wav", since).empty()) << "standing still";

        move(0, 0, 200);
        since = server->frames_run();
        float floor = ent->origin.z;
        server->run_frames(3);  // well inside one jump's flight
        // Checked in both cases: without it, the silence of the wading case could simply mean that
        // no jump took place.
        EXPECT_GT(ent->origin.z, floor + 8) << "the player jumped";
        EXPECT_EQ(sound_frames("*jump1.wav", since).size(), c.sounds);
        for (const auto* e : server->find_events<host::SoundEvent>([](const auto& e) { return e.sound == "*jump1.wav"; })) {
            EXPECT_EQ(e->channel, channel_voice);
            EXPECT_EQ(e->attenuation, falloff_normal);
        }
    }
}

TEST_F(ViewTest, BeltDrainsACellEveryTwoSecondsThenSwitchesItselfOff) {
    start("box");
    Client* cl = client();
    int cells = item_index(it_cells);
    cl->pers.inventory[cells] = 2;
    cl->antigrav_on = 1;
    // A drain time in the past makes the first cell due in the very first frame.
    cl->antigrav_drain_time = 0;
    const std::string refusal = "You don't have enough cells to run your anti gravity belt!\n";

    long since = server->frames_run();
    server->run_frames(1);
    EXPECT_EQ(cl->pers.inventory[cells], 1);
    EXPECT_EQ(cl->pm_gravity, int16_t(sv_gravity->value * 0.2f));
    // At 0.1 s a frame, a cell lasts 20 frames: the first is taken in frame 1 and the second in
    // frame 21, so frame 20 must still find one left.
    server->run_frames(19);
    EXPECT_EQ(cl->pers.inventory[cells], 1) << "one cell lasts 2 s";
    server->run_frames(1);
    EXPECT_EQ(cl->pers.inventory[cells], 0);
    server->run_frames(19);
    // No cells are left, but the last one is paid up to frame 40, so the belt is still on.
    EXPECT_EQ(cl->antigrav_on, 1);
    EXPECT_EQ(count_prints(refusal), 0);

    // The next cell falls due in frame 41 and cannot be paid. The extra frame shows that the
    // refusal is printed once and not repeated.
    server->run_frames(2);
    EXPECT_EQ(cl->antigrav_on, 0);
    EXPECT_EQ(count_prints(refusal), 1);
    EXPECT_EQ(cl->pm_gravity, int16_t(sv_gravity->value));
    // The belt makes no scanner sound.
    EXPECT_TRUE(sound_frames("misc/radar.wav", since).empty());
}

// The idle sound draws its choice from the first random number of the command.
TEST_F(ViewTest, IdleSoundsDependOnWaterLevelAndTheDraw) {
    struct Case {
        int waterlevel;
        // The draw is r / 32767, so the limits sit on either side of a threshold: 16383 is just
        // below one half and 16384 just above. Below the surface there is a second threshold at
        // 0.6, between 19660 and 19661.
        int r_min, r_max;  // the range of rand() & 0x7fff
        const char* sound;
    };
    const Case cases[] = {
        {0, 0, 16383, "misc/sneeze1.wav"},       {0, 16384, 32767, "misc/sneeze2.wav"},
        {2, 16384, 32767, "misc/sneeze2.wav"},   {3, 0, 16383, "misc/bubbles1.wav"},
        {3, 16384, 19660, "misc/bubbles2.wav"},  // r / 32767 below 0.6
        {3, 19661, 32767, "misc/burp.wav"},
    };
    Edict* ent = start("box");
    Client* cl = client();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sound);
        // The values of rand differ between C libraries, so a seed whose first number falls into
        // the range is searched for instead of being written down.
        unsigned seed = 1;
        for (;; ++seed) {
            std::srand(seed);
            int r = std::rand() & 0x7fff;
            if (r >= c.r_min && r <= c.r_max) break;
        }
        // Seeding again rewinds the sequence, so the command draws the very number that the search
        // found.
        std::srand(seed);
        // Already past, so the sound is due at this command.
        cl->idle_sound_time = level.time - 0.5f;
        ent->waterlevel = c.waterlevel;
        server->clear_events();
        UserCmd cmd = still();
        ClientThink(ent, &cmd);
        auto sounds = server->find_events<host::SoundEvent>([&](const auto& e) { return e.entity == number; });
        ASSERT_EQ(sounds.size(), 1u);
        EXPECT_EQ(sounds[0]->sound, c.sound);
        EXPECT_EQ(sounds[0]->channel, channel_voice);
        EXPECT_EQ(sounds[0]->attenuation, falloff_normal);
        // The next sound is put off by a random 120 to 240 seconds.
        EXPECT_GE(cl->idle_sound_time, level.time + 120);
        EXPECT_LE(cl->idle_sound_time, level.time + 240);

        // Not due yet: nothing.
        server->clear_events();
        cl->idle_sound_time = level.time + 1;
        ClientThink(ent, &cmd);
        EXPECT_TRUE(server->find_events<host::SoundEvent>().empty());
    }
}

TEST_F(ViewTest, ButtonsLatchNewPressesAndFakingDeathFreezesThem) {
    Edict* ent = start("box");
    Client* cl = client();
    UserCmd attack = host::make_move(0, 0, 0, button_attack);
    ClientThink(ent, &attack);
    EXPECT_EQ(cl->buttons, button_attack);
    // A latched button is one that is down now and was up in the command before.
    EXPECT_EQ(cl->latched_buttons & button_attack, button_attack);
    EXPECT_EQ(cl->weapon_thunk, 1);
    ClientBeginServerFrame(ent);
    EXPECT_EQ(cl->latched_buttons, 0) << "the living forget their presses each frame";
    EXPECT_EQ(cl->weapon_thunk, 0);

    // Held down, it is not pressed anew.
    ClientThink(ent, &attack);
    // The previous command had the button down too, so nothing is new and nothing is latched.
    EXPECT_EQ(cl->oldbuttons, button_attack);
    EXPECT_EQ(cl->latched_buttons, 0);

    // Faking death keeps every button as it was.
    cl->buttons = cl->oldbuttons = cl->latched_buttons = 0;
    cl->fakedeath_on = 1;
    // Both buttons would count as new presses here, because the saved state was just set to zero.
    UserCmd any = host::make_move(0, 0, 0, button_attack | button_any);
    ClientThink(ent, &any);
    EXPECT_EQ(cl->buttons, 0);
    EXPECT_EQ(cl->latched_buttons, 0);
    EXPECT_EQ(cl->weapon_thunk, 0);
    cl->fakedeath_on = 0;
}

TEST_F(ViewTest, InvisibilityShimmersNowAndThenAndEndsWithOneFrameLeft) {
    Edict* ent = start("box");
    Client* cl = client();
    cl->invisible = 1;
    ent->modelindex = 0;
    cl->invisible_framenum = float(level.framenum + 1000);
    server->clear_events();
    UserCmd cmd = still();
    const int commands = 2000;
    // No server frame runs in this loop, so level.framenum stands still and the invisibility
    // cannot run out however many commands are sent.
    for (int i = 0; i < commands; ++i) ClientThink(ent, &cmd);
    EXPECT_EQ(cl->invisible, 1);
    EXPECT_EQ(ent->modelindex, 0);

    auto sparks = server->find_events<host::TempEffectEvent>([](const auto& e) { return e.code == fx_laser_sparks; });
    // About one command in twenty.
    EXPECT_GT(sparks.size(), 50u);
    EXPECT_LT(sparks.size(), 160u);
    for (const auto* e : sparks) {
        EXPECT_EQ(e->count, 5);
        EXPECT_EQ(e->color, 255);
        EXPECT_NEAR(e->pos.z, ent->origin.z + 20, 0.2);
        EXPECT_EQ(e->delivery.destination, dest_visible);
    }
    size_t hisses = sound_frames("items/invis2.wav").size();
    // Only some of the bursts come with the sound: for 100 bursts, between 15 and 45 are accepted.
    EXPECT_GT(hisses, sparks.size() * 15 / 100);
    EXPECT_LT(hisses, sparks.size() * 45 / 100);

    cl->invisible_framenum = float(level.framenum + 2);
    ClientThink(ent, &cmd);
    EXPECT_EQ(cl->invisible, 1) << "two frames left";
    // The power ends while one frame is still left, not when the count reaches zero, and the
    // normal player model 255 returns in the same command.
    cl->invisible_framenum = float(level.framenum + 1);
    ClientThink(ent, &cmd);
    EXPECT_EQ(cl->invisible, 0);
    EXPECT_EQ(ent->modelindex, 255);
}

}  // namespace
}  // namespace viewtest
