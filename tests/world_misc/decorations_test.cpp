// Decorations, ships and the bomb, map gibs, and the explosion ends.
#include "misc_fixture.h"

#include <cmath>


namespace misctest {
namespace {

// first and last are both inclusive frame numbers, so a case covers last - first + 1 frames. solid
// is the collision kind the class must spawn with.
struct LoopCase {
    const char* classname;
    const char* model;
    int first, last;
    int solid;
};

class LoopingDecoration : public MiscTest, public ::testing::WithParamInterface<LoopCase> {};

// The entity shows its first frame for one server frame after loading, then moves on by one frame
// per server frame. The frame counts below are exact, so a change to the start delay or to the
// loop length breaks them.
TEST_P(LoopingDecoration, StartsAfterAMomentAndWrapsToItsFirstFrame) {
    const LoopCase& c = GetParam();
    start(std::string("{ \"classname\" \"") + c.classname + "\" \"origin\" \"0 0 32\" }\n");
    Edict* e = by_class(c.classname);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(server->model_name(e->modelindex), c.model);
    EXPECT_EQ(e->solid, c.solid);
    EXPECT_EQ(e->frame, c.first);
    server->run_frames(1);
    EXPECT_EQ(e->frame, c.first) << "waits 0.2 s";
    server->run_frames(1);
    EXPECT_EQ(e->frame, c.first + 1);
    // For 254 to 292 the length is 39. The frame stands at 255 here, so 38 more steps run through
    // 292 and land on 254 again. Another 38 steps then reach 292, which shows that the last frame
    // is displayed and not skipped by the wrap.
    const int length = c.last - c.first + 1;
    server->run_frames(length - 1);
    EXPECT_EQ(e->frame, c.first) << "wrapped after the last frame";
    server->run_frames(length - 1);
    EXPECT_EQ(e->frame, c.last);
}

// The generator names each case by its classname. That works because test names may hold only
// letters, digits and underscores, and must differ from each other.
INSTANTIATE_TEST_SUITE_P(
    Classes, LoopingDecoration,
    ::testing::Values(LoopCase{"misc_blackhole", "models/objects/black/tris.md2", 0, 18, SOLID_NOT},
                      LoopCase{"misc_eastertank", "models/monsters/tank/tris.md2", 254, 292, SOLID_BBOX},
                      LoopCase{"misc_easterchick", "models/monsters/bitch/tris.md2", 208, 246, SOLID_BBOX},
                      LoopCase{"misc_easterchick2", "models/monsters/bitch/tris.md2", 248, 286, SOLID_BBOX}),
    [](const auto& info) { return std::string(info.param.classname); });

TEST_F(MiscTest, StaticDecorationsTakeTheirModelsAndBoxes) {
    start(R"({ "classname" "light_mine1" "origin" "0 0 32" }
{ "classname" "light_mine2" "origin" "0 0 32" }
{ "classname" "misc_bigviper" "origin" "0 0 100" }
{ "classname" "misc_satellite_dish" "targetname" "dish" "origin" "100 0 0" }
{ "classname" "misc_blackhole" "targetname" "hole" "origin" "0 0 0" }
)");
    EXPECT_EQ(server->model_name(by_class("light_mine1")->modelindex), "models/objects/minelite/light1/tris.md2");
    EXPECT_EQ(server->model_name(by_class("light_mine2")->modelindex), "models/objects/minelite/light2/tris.md2");
    Edict* viper = by_class("misc_bigviper");
    EXPECT_EQ(viper->maxs, (vec3{176, 120, 72}));
    EXPECT_EQ(viper->solid, SOLID_BBOX);
    // With nextthink at 0 no think is scheduled, so the big viper stays a still model.
    EXPECT_EQ(viper->nextthink, 0);

    Edict* hole = by_name("hole");
    EXPECT_TRUE(hole->renderfx & render_translucent);
    // Using the black hole frees it. The pointer can still be read afterwards because edicts are
    // slots in a fixed array, and inuse tells whether the slot is taken.
    use(hole);
    EXPECT_FALSE(hole->inuse);

    Edict* dish = by_name("dish");
    EXPECT_EQ(dish->maxs, (vec3{64, 64, 128}));
    server->run_frames(5);
    EXPECT_EQ(dish->frame, 0) << "still until used";
    // The dish already rests at frame 0, so it is moved to 20 first. Otherwise the reset done by
    // use could not be seen.
    dish->frame = 20;
    use(dish);
    EXPECT_EQ(dish->frame, 0);
    // Fifty frames are more than the 38 steps of one turn. A dish that looped over frames 0 to 38
    // would stand elsewhere by now, so 38 proves that it stopped.
    server->run_frames(50);
    EXPECT_EQ(dish->frame, 38) << "turns once and stops at 38";
}

TEST_F(MiscTest, BannerWavesThroughSixteenFrames) {
    start(R"({ "classname" "misc_banner" "origin" "0 0 128" }
)");
    Edict* banner = by_class("misc_banner");
    EXPECT_EQ(banner->solid, SOLID_NOT);
    // The starting frame is not fixed, so the test reads it, checks its range and states the later
    // frames relative to it.
    const int first = banner->frame;
    EXPECT_GE(first, 0);
    EXPECT_LT(first, 16);
    server->run_frames(1);
    EXPECT_EQ(banner->frame, (first + 1) % 16);
    // Sixteen steps are one whole cycle, so the banner must be back on the frame it had before
    // them.
    server->run_frames(16);
    EXPECT_EQ(banner->frame, (first + 1) % 16);
}

TEST_F(MiscTest, ViewthingCyclesSevenFramesAndStepsItsFlagsOnWrap) {
    start(R"({ "classname" "viewthing" "spawnflags" "1" "origin" "0 0 32" }
)");
    EXPECT_TRUE(server->console_contains("viewthing spawned\n"));
    Edict* v = by_class("viewthing");
    EXPECT_EQ(v->renderfx, render_flag_64);
    EXPECT_NE(v->modelindex, 0);
    // A server frame lasts 0.1 s. The first step comes with the fifth frame, five more give 6, and
    // the next one wraps to 0. At that wrap the model index drops to 0 and spawnflags goes from 1
    // to 3.
    server->run_frames(5);
    EXPECT_EQ(v->frame, 1) << "from 0.5 s on";
    server->run_frames(5);
    EXPECT_EQ(v->frame, 6);
    server->run_frames(1);
    EXPECT_EQ(v->frame, 0);
    EXPECT_EQ(v->modelindex, 0);
    EXPECT_EQ(v->spawnflags, 3);
}

TEST_F(MiscTest, MapGibsFallAndGoAfterThirtySeconds) {
    start(R"({ "classname" "misc_gib_arm" "origin" "0 0 64" }
{ "classname" "misc_gib_leg" "origin" "50 0 64" }
{ "classname" "misc_gib_head" "origin" "-50 0 64" }
)");
    Edict* arm = by_class("misc_gib_arm");
    Edict* head = by_class("misc_gib_head");
    ASSERT_NE(arm, nullptr);
    EXPECT_EQ(server->model_name(head->modelindex), "models/objects/gibs/head/tris.md2");
    EXPECT_EQ(arm->movetype, MOVETYPE_TOSS);
    EXPECT_TRUE(arm->effects & effect_gib);
    EXPECT_TRUE(arm->svflags & SVF_MONSTER);
    EXPECT_EQ(arm->deadflag, DEAD_DEAD);
    EXPECT_EQ(arm->die, gib_die);
    // The spin is checked as a range on each axis, since its exact value is not part of the
    // contract.
    for (float a : {arm->avelocity.x, arm->avelocity.y, arm->avelocity.z}) {
        EXPECT_GE(a, 0);
        EXPECT_LE(a, 200);
    }
    server->run_frames(20);
    EXPECT_LT(arm->origin.z, 10) << "dropped to the floor";
    // Together with the 20 frames above this makes 299, or 29.9 s, and the gib must still exist.
    // Two more frames pass the 30 s mark, so the lifetime is pinned from both sides.
    server->run_frames(279);
    EXPECT_TRUE(arm->inuse);
    server->run_frames(2);
    EXPECT_FALSE(arm->inuse);
    EXPECT_FALSE(head->inuse);
}

// ---- ships and the bomb ----

TEST_F(MiscTest, ShipsNeedATargetAndShowThemselvesWhenUsed) {
    start(R"({ "classname" "misc_viper" "origin" "1 2 3" }
{ "classname" "misc_strogg_ship" "origin" "4 5 6" }
{ "classname" "misc_viper" "targetname" "v" "target" "p1" "origin" "0 0 128" }
{ "classname" "misc_strogg_ship" "targetname" "s" "target" "p1" "speed" "120" "origin" "0 0 160" }
{ "classname" "path_corner" "targetname" "p1" "target" "p2" "origin" "100 0 128" }
{ "classname" "path_corner" "targetname" "p2" "target" "p1" "origin" "100 200 128" }
)");
    EXPECT_TRUE(server->console_contains("misc_viper without a target at "));
    EXPECT_TRUE(server->console_contains("misc_strogg_ship without a target at "));
    // The lookup goes by targetname because the two ships without a target carry no name, so only
    // the ones with a path can be found this way.
    Edict* viper = by_name("v");
    Edict* ship = by_name("s");
    ASSERT_NE(viper, nullptr);
    ASSERT_NE(ship, nullptr);
    EXPECT_EQ(server->model_name(viper->modelindex), "models/ships/viper/tris.md2");
    EXPECT_EQ(server->model_name(ship->modelindex), "models/ships/strogg1/tris.md2");
    // The viper has no speed key and gets 300, while the Strogg ship keeps its own 120.
    // Acceleration and deceleration follow the speed.
    EXPECT_FLOAT_EQ(viper->moveinfo.speed, 300);
    EXPECT_FLOAT_EQ(viper->moveinfo.accel, 300);
    EXPECT_FLOAT_EQ(ship->moveinfo.decel, 120);
    EXPECT_EQ(viper->solid, SOLID_NOT);
    EXPECT_EQ(viper->movetype, MOVETYPE_PUSH);
    EXPECT_TRUE(viper->svflags & SVF_NOCLIENT);
    EXPECT_EQ(viper->think, func_train_find);
    // The first use makes the ship visible and replaces its use function with train_use, so later
    // uses go straight to the train code.
    use(viper);
    EXPECT_FALSE(viper->svflags & SVF_NOCLIENT);
    EXPECT_EQ(viper->use, train_use);
    use(ship);
    EXPECT_EQ(ship->use, train_use);

    // Launched, the viper flies its corners as a train.
    server->run_frames(2);
    // The leg from p1 to p2 runs 200 units along y alone, so y is the coordinate to watch. Five
    // frames at 300 units per second cover up to 150 units, and the bound of 50 leaves slack.
    const vec3 before = viper->origin;
    server->run_frames(5);
    EXPECT_GT(std::fabs(viper->origin.y - before.y), 50) << "moving along its path at 300 units per second";
}

TEST_F(MiscTest, BombFallsFromTheViperAndExplodes) {
    start(R"({ "classname" "misc_viper" "targetname" "v" "target" "p1" "origin" "0 0 128" }
{ "classname" "path_corner" "targetname" "p1" "origin" "100 0 128" }
{ "classname" "misc_viper_bomb" "targetname" "bomb" "target" "after" "dmg" "200" "origin" "0 0 200" }
{ "classname" "func_wall" "targetname" "after" "spawnflags" "1" "_box" "-32 100 0 32 164 64" }
)");
    Edict* bomb = by_name("bomb");
    Edict* viper = by_name("v");
    // This wall is the witness for the bomb's target: it counts as fired once the wall is
    // SOLID_BSP.
    Edict* w = by_name("after");
    ASSERT_NE(bomb, nullptr);
    EXPECT_EQ(bomb->solid, SOLID_NOT);
    EXPECT_TRUE(bomb->svflags & SVF_NOCLIENT);
    EXPECT_EQ(server->model_name(bomb->modelindex), "models/objects/bomb/tris.md2");
    // The ship's motion is set by hand, before the bomb is used, so that the release velocity is
    // known: direction (1, 0, 0) times speed 100 gives (100, 0, 0).
    viper->moveinfo.dir = {1, 0, 0};
    viper->moveinfo.speed = 100;
    // The health of 1000 is well above the bomb's 200 damage, so the victim survives and the loss
    // can be read from its health.
    Edict* victim = place_thing({60, 0, 0}, 1000);
    server->clear_events();

    use(bomb);
    EXPECT_EQ(bomb->use, nullptr);
    EXPECT_EQ(bomb->solid, SOLID_BBOX);
    EXPECT_EQ(bomb->movetype, MOVETYPE_TOSS);
    EXPECT_TRUE(bomb->effects & effect_rocket_trail);
    EXPECT_EQ(bomb->velocity, (vec3{100, 0, 0}));
    EXPECT_EQ(bomb->moveinfo.dir, (vec3{1, 0, 0}));
    // The use helper passes the world, slot 0, as the activator.
    EXPECT_EQ(bomb->activator, g_edicts);

    server->run_frames(1);
    // 0.1 s after release: heading along the ship's path, tipped down by 0.1 in 0.9.
    vec3 heading;
    // A slope of 0.1 in 0.9 is about 6.3 degrees below level. Roll is separate from this heading
    // and grows by 10 degrees per frame.
    vectoangles(vec3{0.9f, 0, -0.1f}, heading);
    EXPECT_NEAR(bomb->angles.x, heading.x, 0.1);
    EXPECT_NEAR(bomb->angles.y, heading.y, 0.1);
    EXPECT_NEAR(bomb->angles.z, 10, 0.01) << "spins as it falls";
    server->run_frames(1);
    EXPECT_NEAR(bomb->angles.z, 20, 0.01);
    // The limit of 40 frames, 4 s, makes a bomb that never lands fail the next check instead of
    // hanging the test.
    for (int i = 0; i < 40 && bomb->inuse; ++i) server->run_frames(1);
    EXPECT_FALSE(bomb->inuse);
    EXPECT_EQ(effects_of(fx_explosion_b), 1);
    EXPECT_EQ(w->solid, SOLID_BSP) << "the bomb's targets fired";
    EXPECT_LT(victim->health, 1000) << "blast damage";
}

TEST_F(MiscTest, BombWithoutAViperDropsStraightDown) {
    start(R"({ "classname" "misc_viper_bomb" "targetname" "bomb" "origin" "0 0 200" }
)");
    Edict* bomb = by_name("bomb");
    // Without a dmg key the bomb gets 1000.
    EXPECT_EQ(bomb->dmg, 1000);
    use(bomb);
    EXPECT_EQ(bomb->velocity, vec3{});
    for (int i = 0; i < 40 && bomb->inuse; ++i) server->run_frames(1);
    EXPECT_FALSE(bomb->inuse);
    // The count is asserted before the event is read, so the pointer below has a temp effect to
    // point to.
    ASSERT_EQ(effects_of(fx_explosion_b), 1);
    auto* blast = server->last_event<host::TempEffectEvent>();
    EXPECT_NEAR(blast->pos.x, 0, 0.5);
    EXPECT_NEAR(blast->pos.z, 1, 1.0) << "at the bottom of its box, just above the floor";
}

// ---- explosion ends and gibs ----

TEST_F(MiscTest, CrushedGibThatFreedItselfIsNotBlownUpAgain) {
    start("");
    Edict* victim = place_thing({64, 32, 0}, 10);
    ThrowGib(victim, "models/objects/gibs/sm_meat/tris.md2", 10, 0);
    // A gib in a newly added slot is the last one in the edict array. The classname check stops
    // the test if some other entity sits there.
    Edict* gib = g_edicts + globals.num_edicts - 1;
    ASSERT_STREQ(gib->classname, "gib");
    server->clear_events();
    // What a blocked mover does: crush damage, then the explosion end.
    T_Damage(gib, g_edicts, g_edicts, vec3_origin, gib->origin, vec3_origin, 100000, 1, 0, MOD_CRUSH);
    // The crush damage has already freed the gib, yet the mover still holds the pointer. Both
    // explosion ends must therefore accept a freed slot and send nothing.
    EXPECT_FALSE(gib->inuse);
    BecomeExplosion1(gib);
    BecomeExplosion2(gib);
    EXPECT_EQ(effects_of(fx_explosion) + effects_of(fx_explosion_b), 0) << "no blast at a cleared slot's origin";
}

}  // namespace
}  // namespace misctest
