// Invisibility, fake death, the self teleporter, the flashlight spot and
// vomiting, driven through the host as a client would use them.
#include <cmath>

#include "gadgets_fixture.h"

namespace gadgettest {
namespace {

using InvisibilityTest = GadgetTest;
using FakeDeathTest = GadgetTest;
using TeleporterTest = GadgetTest;
using FlashlightTest = GadgetTest;
using VomitTest = GadgetTest;

TEST_F(InvisibilityTest, HidesThePlayerAndASecondOneAddsThirtySeconds) {
    start();
    int p = join("Alice", vec3{0, 0, 25});
    count(p, "Invisibility") = 2;
    type(p, "use Invisibility");
    EXPECT_EQ(count(p, "Invisibility"), 1);
    EXPECT_EQ(cl(p)->invisible, 1);
    EXPECT_EQ(ent(p)->modelindex, 0);
    EXPECT_EQ(ent(p)->event, event_teleport);
    float first_end = cl(p)->invisible_framenum;
    // The end is kept as a frame number: 300 frames are the thirty seconds, at ten server frames a
    // second.
    EXPECT_EQ(first_end, float(level.framenum + 300));
    auto sounds = sounds_named("items/invis.wav");
    ASSERT_EQ(sounds.size(), 1u);
    EXPECT_EQ(sounds[0]->channel, channel_item);
    EXPECT_FLOAT_EQ(sounds[0]->volume, 0.8f);
    EXPECT_FLOAT_EQ(sounds[0]->attenuation, falloff_normal);

    // After 50 frames 250 are left. The second item adds its 300 to the old end, so 550 remain and
    // nothing already paid for is lost.
    server->run_frames(50);
    type(p, "use Invisibility");
    EXPECT_EQ(count(p, "Invisibility"), 0);
    EXPECT_EQ(cl(p)->invisible_framenum, first_end + 300);

    // After it ran out, a new one counts from now.
    cl(p)->invisible_framenum = float(level.framenum - 5);
    count(p, "Invisibility") = 1;
    type(p, "use Invisibility");
    // The end lay 5 frames back. Adding to it would give only 295 frames, so the full 300 shows
    // the count starting over at the current frame.
    EXPECT_EQ(cl(p)->invisible_framenum, float(level.framenum + 300));
}

TEST_F(FakeDeathTest, DropsTheLauncherLooksDeadAndGetsUpWithTheAK42) {
    start();
    int p = join("Alice", vec3{0, 0, 25}, "\\name\\Alice\\fov\\120");
    count(p, "Rocket Launcher") = 1;
    count(p, "Rockets") = 20;
    cl(p)->newweapon = FindItem("Rocket Launcher");
    ChangeWeapon(ent(p));
    ASSERT_EQ(cl(p)->pers.weapon, FindItem("Rocket Launcher"));
    // A held attack, a running quad and a lit flashlight are set up first, so that the cleared
    // values below are the command's doing.
    cl(p)->buttons = button_attack;
    cl(p)->latched_buttons = button_attack;
    cl(p)->quad_framenum = float(level.framenum + 100);
    count(p, "Cells") = 10;
    type(p, "flashlight");
    // The pointer is kept because the client's own reference reads null after the fake death,
    // while the entity itself must still be checked as freed.
    Edict* spot = cl(p)->flashlight;
    ASSERT_NE(spot, nullptr);

    type(p, "fakedeath");
    EXPECT_EQ(cl(p)->fakedeath_on, 1);
    EXPECT_EQ(ent(p)->deadflag, DEAD_DEAD);
    EXPECT_EQ(cl(p)->pm_type, move_dead);
    EXPECT_EQ(ent(p)->movetype, MOVETYPE_TOSS);
    EXPECT_EQ(ent(p)->maxs.z, -8);
    EXPECT_EQ(ent(p)->modelindex2, 0);
    EXPECT_EQ(cl(p)->anim_priority, ANIM_DEATH);
    EXPECT_EQ(cl(p)->quad_framenum, 0);
    EXPECT_EQ(cl(p)->buttons & button_attack, 0);
    EXPECT_EQ(cl(p)->latched_buttons & button_attack, 0);
    EXPECT_GE(ent(p)->frame, 172);
    EXPECT_LE(ent(p)->frame, 189);
    EXPECT_EQ(cl(p)->flashlight_on, 0);
    EXPECT_EQ(cl(p)->flashlight, nullptr);
    EXPECT_FALSE(spot->inuse);
    EXPECT_EQ(all_of("weapon_rocketlauncher").size(), 1u);
    EXPECT_EQ(count(p, "Rocket Launcher"), 0);
    auto cries = server->find_events<host::SoundEvent>([&](const host::SoundEvent& s) {
        return s.entity == p && s.channel == channel_voice &&
               (s.sound == "misc/fakedeath.wav" || s.sound.rfind("*death", 0) == 0);
    });
    EXPECT_EQ(cries.size(), 1u);

    // The next frames must not respawn the "corpse", even under forced respawn.
    server->set_cvar("dmflags", "1024");
    // The player is still marked DEAD_DEAD here, as a real corpse would be, so the respawn has to
    // be held off by the fake death state.
    server->run_frames(5);
    EXPECT_EQ(cl(p)->fakedeath_on, 1);

    type(p, "fakedeath");
    EXPECT_EQ(cl(p)->fakedeath_on, 0);
    EXPECT_EQ(ent(p)->deadflag, DEAD_NO);
    EXPECT_EQ(cl(p)->pm_type, move_normal);
    EXPECT_EQ(ent(p)->movetype, MOVETYPE_WALK);
    EXPECT_EQ(ent(p)->takedamage, DAMAGE_AIM);
    EXPECT_EQ(ent(p)->solid, SOLID_BBOX);
    EXPECT_EQ(ent(p)->maxs.z, 32);
    EXPECT_EQ(ent(p)->viewheight, 22);
    EXPECT_EQ(ent(p)->modelindex, 255);
    EXPECT_EQ(cl(p)->fov, 120);
    EXPECT_EQ(cl(p)->pers.weapon, FindItem("AK42 Assault Pistol"));
}

TEST_F(FakeDeathTest, RefusedWhilePoisonedAndFieldOfViewIsBounded) {
    start();
    int p = join("Alice", vec3{0, 0, 25}, "\\name\\Alice\\fov\\500");
    cl(p)->poison_amount = 3;
    type(p, "fakedeath");
    EXPECT_EQ(prints(p), "You can't fake death because you are poisoned!\n");
    EXPECT_EQ(cl(p)->fakedeath_on, 0);
    EXPECT_EQ(ent(p)->deadflag, DEAD_NO);

    cl(p)->poison_amount = 0;
    type(p, "fakedeath");
    // The first command lies down and the second gets up; the field of view is then taken from the
    // userinfo, where 500 is cut to 160.
    type(p, "fakedeath");
    EXPECT_EQ(cl(p)->fov, 160);

    // A server that fixes the field of view wins over the userinfo.
    server->set_cvar("dmflags", "32768");
    type(p, "fakedeath");
    // The userinfo still asks for 500, so getting 90 instead of 160 shows the server's flag at
    // work.
    type(p, "fakedeath");
    EXPECT_EQ(cl(p)->fov, 90);
}

TEST_F(TeleporterTest, MarkerThenJumpBackTelefraggingWhoStandsThere) {
    start();
    int p = join("Alice", vec3{0, 0, 25});
    int victim = join("Bob", vec3{400, 400, 25});
    // 150 cells pay for one marker at 100 and leave 50, too few for the second marker tried at the
    // end.
    count(p, "Cells") = 150;
    type(p, "teleport");
    EXPECT_EQ(prints(p), "Self Teleporter placed! Use cmd teleport again to use it.\n");
    EXPECT_EQ(count(p, "Cells"), 50);
    Edict* marker = cl(p)->teleporter_marker;
    ASSERT_NE(marker, nullptr);
    EXPECT_STREQ(marker->classname, "selfteleporter");
    EXPECT_EQ(server->model_name(marker->modelindex), "models/objects/selftp/tris.md2");
    EXPECT_EQ(marker->origin.z, ent(p)->origin.z - 10);
    EXPECT_EQ(marker->owner, ent(p));
    EXPECT_EQ(marker->solid, SOLID_BBOX);
    EXPECT_EQ(marker->clipmask, mask_shot);
    EXPECT_EQ(marker->effects, effect_blue_flag);
    EXPECT_EQ(marker->renderfx, render_translucent);
    ASSERT_EQ(sounds_named("misc/placetelep.wav").size(), 1u);
    EXPECT_EQ(sounds_named("misc/placetelep.wav")[0]->entity, edict_index(marker));

    server->run_frames(3);
    EXPECT_EQ(marker->frame, 3);

    vec3 spot = marker->origin;
    place(p, vec3{-500, 300, 25});
    // The marker lies 10 below where its owner stood, so adding 10 puts the victim exactly on the
    // arrival point.
    place(victim, spot + vec3{0, 0, 10});
    type(p, "teleport");
    EXPECT_TRUE(ent(p)->origin == spot + vec3({0, 0, 10}));
    EXPECT_EQ(cl(p)->pm_origin[0], int16_t(spot.x * 8));
    // pm_origin counts in eighths of a unit, and its height is one unit below the entity's: with
    // the marker at z 15 the player arrives at 25 and pm_origin holds 24 * 8 = 192.
    EXPECT_EQ(cl(p)->pm_origin[2], int16_t((spot.z + 9) * 8));
    EXPECT_GT(ent(p)->health, 0);
    EXPECT_LE(ent(victim)->health, 0);
    EXPECT_EQ(cl(p)->teleporter_marker, nullptr);
    EXPECT_FALSE(marker->inuse);
    EXPECT_EQ(sounds_named("misc/selfteleport.wav").size(), 1u);
    EXPECT_EQ(count(p, "Cells"), 50);

    // No marker and too few cells: refused.
    type(p, "teleport");
    EXPECT_EQ(prints(p), "You need 100 cells to place a self teleporter!\n");
    EXPECT_EQ(cl(p)->teleporter_marker, nullptr);
}

TEST_F(TeleporterTest, MarkerOfAPlayerWhoLeftGoesAway) {
    start();
    int p = join("Alice", vec3{0, 0, 25});
    count(p, "Cells") = 100;
    type(p, "teleport");
    Edict* marker = cl(p)->teleporter_marker;
    ASSERT_NE(marker, nullptr);
    server->disconnect(p);
    server->run_frames(2);
    // The slot may be free or already hold something else, so this fails only if a live entity
    // there is still a teleporter. The null check has to come before the string is built.
    EXPECT_FALSE(marker->inuse && marker->classname && std::string(marker->classname) == "selfteleporter");
}

TEST_F(TeleporterTest, RepeatedPlacingNeverExhaustsEntitySlots) {
    start();
    int p = join("Alice", vec3{0, 0, 25});
    server->run_frames(30);
    // Each round places a marker and jumps back to it, which frees it. No server frame is run
    // between rounds, so freed slots must be usable again without time passing, or the entity
    // count would grow with the rounds.
    for (int i = 0; i < 3000; i++) {
        count(p, "Cells") = 100;
        server->client_command(p, "teleport");
        place(p, vec3{0, 0, 25});
        server->client_command(p, "teleport");
    }
    server->run_frames(1);
    EXPECT_FALSE(server->error_happened()) << server->error_text();
    EXPECT_LT(server->num_edicts() + 32, server->max_edicts());
}

TEST_F(FlashlightTest, SpotSitsBeforeTheWallAndFollowsTheView) {
    start();
    int p = join("Alice", vec3{0, 0, 25});
    count(p, "Cells") = 10;
    type(p, "flashlight");
    Edict* spot = cl(p)->flashlight;
    ASSERT_NE(spot, nullptr);
    server->run_frames(1);
    // The eye is 6 units right of the origin; the wall face is at x 1000.
    EXPECT_NEAR(spot->origin.x, 990, 0.1);
    // The spot stays 10 units off the wall, 1000 - 10 = 990. Right of a view along +x is -y, which
    // makes the eye's offset -6 here.
    EXPECT_NEAR(spot->origin.y, -6, 0.1);
    EXPECT_NEAR(spot->angles.y, 180, 0.1);  // from the wall's normal, facing back

    // Turning to +y: nothing but the far wall at y 4096.
    UserCmd look{};
    look.msec = 100;
    // Command angles are 16-bit fractions of a turn: 90 * 65536 / 360 = 16384.
    look.angles[1] = int16_t(90 * 65536 / 360);
    server->set_move(p, look);
    server->run_frames(1);
    // Again 10 short of the wall, 4096 - 10 = 4086; facing +y, right is +x, so the offset is now
    // +6.
    EXPECT_NEAR(spot->origin.y, 4086, 0.1);
    EXPECT_NEAR(spot->origin.x, 6, 0.1);

    // A spot whose owner is gone stops thinking.
    spot->owner = nullptr;
    server->run_frames(1);
    // A nextthink of 0 means no further think is scheduled, so the missing owner is not looked up
    // again.
    EXPECT_EQ(spot->nextthink, 0);
}

TEST_F(VomitTest, ThreeBloodSpurtsAndTwoSounds) {
    start();
    int p = join("Alice", vec3{0, 0, 25});
    server->run_frames(20);
    type(p, "throwup");
    auto blood = server->find_events<host::TempEffectEvent>();
    ASSERT_EQ(blood.size(), 3u);
    float eye = ent(p)->origin.z + float(ent(p)->viewheight);
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(blood[i]->code, fx_blood);
        EXPECT_NEAR(blood[i]->pos.x, 24, 0.2);
        // Each spurt starts 10 units below the one before: at eye height, then 10 and 20 lower,
        // all 24 units ahead of the player at x 0.
        EXPECT_NEAR(blood[i]->pos.z, eye - 10 * i, 0.2);
        EXPECT_GT(blood[i]->dir.x, 0.5);
        EXPECT_EQ(blood[i]->delivery.destination, dest_visible);
    }
    auto sounds = server->find_events<host::SoundEvent>(
        [&](const host::SoundEvent& s) { return s.entity == p && s.sound.rfind("misc/vomit", 0) == 0; });
    ASSERT_EQ(sounds.size(), 2u);
    EXPECT_EQ(sounds[0]->sound, "misc/vomit1.wav");
    EXPECT_EQ(sounds[1]->channel, channel_voice);
}

}  // namespace
}  // namespace gadgettest
