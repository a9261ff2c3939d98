// Traces against the world's brushes, inline models and entity boxes.
#include <cmath>

#include "world_fixture.h"

namespace world_test {
namespace {

constexpr float eps = 1.0f / 32;
const vec3 player_mins{-16, -16, -24}, player_maxs{16, 16, 32};

class TraceTest : public WorldFixture {};

TEST_F(TraceTest, PointTraceOntoFloorFillsEveryField) {
    TraceResult tr = point_trace({0, 0, 100}, {0, 0, -100});
    EXPECT_FALSE(tr.startsolid);
    EXPECT_FALSE(tr.allsolid);
    EXPECT_NEAR(tr.fraction, (100 - eps) / 200, 1e-5);
    EXPECT_NEAR(tr.endpos.z, eps, 1e-4);
    EXPECT_EQ(tr.plane.normal, (vec3{0, 0, 1}));  // exact for axial faces
    EXPECT_EQ(tr.plane.dist, 0);
    EXPECT_EQ(tr.plane.type, 2);
    EXPECT_EQ(tr.contents, contents_solid);
    ASSERT_NE(tr.surface, nullptr);
    EXPECT_EQ(tr.surface->flags & surface_sky, 0);
    EXPECT_EQ(tr.ent, edict(0));

    // Nothing in the way: fraction exactly 1, no entity, no surface.
    TraceResult clear = point_trace({0, 0, 100}, {0, 50, 100});
    EXPECT_EQ(clear.fraction, 1.0f);
    EXPECT_EQ(clear.endpos, (vec3{0, 50, 100}));
    EXPECT_EQ(clear.ent, nullptr);
    EXPECT_EQ(clear.surface, nullptr);
    EXPECT_EQ(clear.contents, 0);
}

TEST_F(TraceTest, BoxSweepStopsShortOfWallAndNextTraceIsFree) {
    TraceResult tr = box_trace({0, 0, 40}, {400, 0, 40}, player_mins, player_maxs);
    EXPECT_LT(tr.fraction, 1);
    EXPECT_NEAR(tr.endpos.x, 240 - eps, 1e-3);
    EXPECT_EQ(tr.plane.normal, (vec3{-1, 0, 0}));
    EXPECT_EQ(tr.plane.signbits, 1);
    // From the end position: not stuck, and pushing on is blocked at once.
    TraceResult again = box_trace(tr.endpos, {400, 0, 40}, player_mins, player_maxs);
    EXPECT_FALSE(again.startsolid);
    EXPECT_EQ(again.fraction, 0);
    // Sliding along the wall is free.
    TraceResult slide = box_trace(tr.endpos, tr.endpos + vec3{0, 100, 0}, player_mins, player_maxs);
    EXPECT_FALSE(slide.startsolid);
    EXPECT_EQ(slide.fraction, 1);
}

TEST_F(TraceTest, StartInsideReportsStartsolidAndAllsolid) {
    struct Case {
        const char* name;
        vec3 start, end;
        bool startsolid, allsolid;
        float fraction;
    };
    const Case cases[] = {
        {"test box inside wall", {264, 0, 100}, {264, 0, 100}, true, true, 0},
        {"move inside wall", {260, 0, 100}, {268, 0, 100}, true, true, 0},
        {"leave the wall", {264, 0, 100}, {200, 0, 100}, true, false, 1},
        {"test box in open air", {0, 0, 100}, {0, 0, 100}, false, false, 1},
        // Resting exactly on a face is not inside it.
        {"touching the floor", {0, 0, 24}, {0, 0, 24}, false, false, 1},
    };
    for (const Case& c : cases) {
        TraceResult tr = box_trace(c.start, c.end, player_mins, player_maxs);
        EXPECT_EQ(bool(tr.startsolid), c.startsolid) << c.name;
        EXPECT_EQ(bool(tr.allsolid), c.allsolid) << c.name;
        EXPECT_EQ(tr.fraction, c.fraction) << c.name;
        if (c.startsolid) {
            EXPECT_EQ(tr.ent, edict(0)) << c.name;
        }
    }
    TraceResult stuck = box_trace({264, 0, 100}, {264, 0, 100}, player_mins, player_maxs);
    EXPECT_EQ(stuck.endpos, (vec3{264, 0, 100}));
    EXPECT_EQ(stuck.contents, contents_solid);
}

TEST_F(TraceTest, RampSlopeAndItsEdges) {
    // The top rises 64 over 128: height at x is x / 2.
    const float len = std::sqrt(64.0f * 64 + 128 * 128);
    TraceResult tr = point_trace({64, 350, 200}, {64, 350, -10});
    ASSERT_LT(tr.fraction, 1);
    EXPECT_NEAR(tr.plane.normal.x, -64 / len, 1e-5);
    EXPECT_NEAR(tr.plane.normal.z, 128 / len, 1e-5);
    EXPECT_EQ(tr.plane.type, 3);
    EXPECT_GT(tr.plane.normal.z, 0.7f);  // walkable
    EXPECT_NEAR(tr.endpos.z, 32 + eps * len / 128, 1e-3);

    // A box landing on the slope rests with its low corner on it.
    TraceResult box = box_trace({64, 350, 200}, {64, 350, -10}, player_mins, player_maxs);
    ASSERT_LT(box.fraction, 1);
    EXPECT_NEAR(box.endpos.z - 24, (64 + 16) / 2.0f, 0.1);  // the high corner touches
    EXPECT_FALSE(box_trace(box.endpos, box.endpos, player_mins, player_maxs).startsolid);

    // Walking into the high end wall from +x is blocked by an axial face.
    TraceResult wall = point_trace({200, 350, 32}, {100, 350, 32});
    EXPECT_EQ(wall.plane.normal, (vec3{1, 0, 0}));
    EXPECT_NEAR(wall.endpos.x, 128 + eps, 1e-3);
    // A box walking in along the floor meets the slope with its front corner.
    TraceResult walk = box_trace({-40, 350, 24.125f}, {60, 350, 24.125f}, player_mins, player_maxs);
    ASSERT_LT(walk.fraction, 1);
    EXPECT_NEAR(walk.plane.normal.z, 128 / len, 1e-5);
    EXPECT_NEAR(walk.endpos.x, -16 + 0.25f - eps * len / 64, 0.01);
}

TEST_F(TraceTest, ContentMasksChooseWhatStops) {
    // Window pane at y 196..204.
    EXPECT_LT(point_trace({-20, 0, 64}, {-20, 400, 64}, mask_solid).fraction, 1);
    EXPECT_EQ(point_trace({-20, 0, 64}, {-20, 400, 64}, mask_laser).fraction, 1);
    // Liquids stop only masks that name them, reporting the liquid.
    TraceResult dry = point_trace({-200, -200, 100}, {-200, -200, 10}, mask_shot);
    EXPECT_EQ(dry.fraction, 1);
    TraceResult wet = point_trace({-200, -200, 100}, {-200, -200, 10}, mask_shot_liquid);
    ASSERT_LT(wet.fraction, 1);
    EXPECT_EQ(wet.contents, contents_water);
    EXPECT_NEAR(wet.endpos.z, 64 + eps, 1e-3);
    EXPECT_EQ(wet.surface->name[0], '*');
    // The sky ceiling carries the sky flag.
    TraceResult up = point_trace({0, 0, 100}, {0, 0, 1000});
    ASSERT_NE(up.surface, nullptr);
    EXPECT_EQ(up.surface->flags & surface_sky, surface_sky);
    EXPECT_EQ(std::strncmp(up.surface->name, "sky", 3), 0);
}

TEST_F(TraceTest, EntityBoxesBodiesCorpsesAndMasks) {
    Edict* b = body(1, {0, 100, 24});
    TraceResult tr = point_trace({0, 0, 30}, {0, 200, 30});
    EXPECT_EQ(tr.ent, b);
    EXPECT_EQ(tr.contents, contents_body);
    EXPECT_NEAR(tr.endpos.y, 84 - eps, 1e-3);
    EXPECT_EQ(tr.plane.normal, (vec3{0, -1, 0}));
    // visible (0x19) looks through bodies.
    EXPECT_EQ(point_trace({0, 0, 30}, {0, 150, 30}, mask_opaque).fraction, 1);

    sh(1)->svflags = 2;  // dead body
    TraceResult corpse = point_trace({0, 0, 30}, {0, 150, 30}, mask_shot);
    EXPECT_EQ(corpse.ent, b);
    EXPECT_EQ(corpse.contents, contents_corpse);
    EXPECT_EQ(point_trace({0, 0, 30}, {0, 150, 30}, mask_player_solid).fraction, 1);
}

TEST_F(TraceTest, IgnoredEntityOwnerRuleAndNonSolids) {
    Edict* shooter = body(1, {0, 0, 24});
    Edict* target = body(2, {0, 100, 24});
    Edict* rocket = edict(3);
    sh(3)->owner = shooter;
    const vec3 from{0, -100, 30}, to{0, 180, 30};

    EXPECT_EQ(point_trace(from, to, mask_shot).ent, shooter);
    EXPECT_EQ(point_trace(from, to, mask_shot, shooter).ent, target);  // passent
    EXPECT_EQ(point_trace(from, to, mask_shot, rocket).ent, target);   // passent's owner
    sh(2)->owner = rocket;
    EXPECT_EQ(point_trace(from, to, mask_shot, rocket).fraction, 1);   // owned by passent
    sh(2)->owner = nullptr;

    // Changed to not solid without a relink, a trigger, unlinked: all skipped.
    sh(1)->solid = 0;
    EXPECT_EQ(point_trace(from, to).ent, target);
    sh(1)->solid = 1;
    world.link(shooter);
    EXPECT_EQ(point_trace(from, to).ent, target);
    world.unlink(target);
    EXPECT_EQ(point_trace(from, to).fraction, 1);
}

TEST_F(TraceTest, TestBoxOverlappingEntityAndWorldNamesTheEntity) {
    // What a spawn-point clearing test does: start == end, the box overlaps a
    // body standing against the wall and the wall itself.
    Edict* b = body(1, {230, 0, 24});
    TraceResult tr = box_trace({245, 0, 24}, {245, 0, 24}, player_mins, player_maxs, mask_player_solid);
    EXPECT_TRUE(tr.startsolid);
    EXPECT_TRUE(tr.allsolid);
    EXPECT_EQ(tr.ent, b);
    EXPECT_EQ(tr.fraction, 0);
    // A short move that stays inside both still names the entity.
    tr = box_trace({245, 0, 24}, {246, 0, 24}, player_mins, player_maxs, mask_player_solid);
    EXPECT_TRUE(tr.allsolid);
    EXPECT_EQ(tr.ent, b);
    // Overlapping only the body.
    tr = box_trace({200, 0, 24}, {200, 0, 24}, player_mins, player_maxs);
    EXPECT_EQ(tr.ent, b);
    EXPECT_TRUE(tr.allsolid);
}

TEST_F(TraceTest, ZeroSizeBoxesMeetOnlyBoxSweeps) {
    EdictShared* hook = sh(1);
    hook->solid = 2;
    hook->origin = {0, 100, 50};
    world.link(edict(1));
    EXPECT_EQ(point_trace({0, 0, 50}, {0, 180, 50}).fraction, 1);
    EXPECT_EQ(point_trace({0, 100, 50}, {0, 100, 50}).fraction, 1);
    TraceResult tr = box_trace({0, 0, 50}, {0, 180, 50}, {-4, -4, -4}, {4, 4, 4}, mask_shot);
    EXPECT_EQ(tr.ent, edict(1));
    EXPECT_NEAR(tr.endpos.y, 96 - eps, 1e-3);
}

TEST_F(TraceTest, DoorModelMovesWithItsEntity) {
    Edict* door = brush_entity(1, 1, {0, 0, 0});
    TraceResult tr = point_trace({350, 0, 64}, {500, 0, 64});
    EXPECT_EQ(tr.ent, door);
    EXPECT_NEAR(tr.endpos.x, 400 - eps, 1e-3);
    ASSERT_NE(tr.surface, nullptr);

    // Raised by 200: the old place is open, the new one blocks.
    sh(1)->origin = {0, 0, 200};
    world.link(door);
    EXPECT_EQ(point_trace({350, 0, 64}, {500, 0, 64}).fraction, 1);
    tr = point_trace({350, 0, 264}, {500, 0, 264});
    EXPECT_EQ(tr.ent, door);
    EXPECT_EQ(tr.plane.normal, (vec3{-1, 0, 0}));
    EXPECT_NEAR(tr.plane.dist, -400, 1e-3);

    // Brush entities need a registered index: another index names no model.
    sh(1)->modelindex = 99;
    EXPECT_EQ(point_trace({350, 0, 264}, {500, 0, 264}).fraction, 1);
}

TEST_F(TraceTest, RotatedModelTurnsAboutItsOrigin) {
    Edict* bar = brush_entity(1, 3, {600, 0, 0});
    // Unrotated: the bar lies along +x from 600 to 700.
    EXPECT_EQ(point_trace({650, -50, 8}, {650, 50, 8}).ent, bar);
    EXPECT_EQ(point_trace({580, 50, 8}, {620, 50, 8}).fraction, 1);

    // Yaw 90: it now lies along +y from 0 to 100 at x 592..608.
    sh(1)->angles = {0, 90, 0};
    world.link(bar);
    EXPECT_EQ(point_trace({650, -50, 8}, {650, 50, 8}).fraction, 1);
    TraceResult tr = point_trace({560, 50, 8}, {640, 50, 8});
    EXPECT_EQ(tr.ent, bar);
    EXPECT_EQ(tr.plane.normal, (vec3{-1, 0, 0}));
    EXPECT_NEAR(tr.endpos.x, 592 - eps, 1e-3);
    // A box sweep sees the rotated bar too.
    tr = box_trace({600, 150, 8}, {600, 0, 8}, {-4, -4, -4}, {4, 4, 4}, mask_shot);
    EXPECT_EQ(tr.ent, bar);
    EXPECT_NEAR(tr.endpos.y, 104 + eps, 1e-3);
    EXPECT_EQ(tr.plane.normal, (vec3{0, 1, 0}));
}

TEST_F(TraceTest, LineOfSightAndAreas) {
    EXPECT_TRUE(world.in_pvs({0, 0, 64}, {200, 0, 64}));
    EXPECT_FALSE(world.in_pvs({0, 0, 64}, {400, 0, 64}));  // through the wall
    EXPECT_TRUE(world.in_phs({0, 0, 64}, {400, 0, 64}));
    EXPECT_FALSE(world.area_portal_open(3));
    world.set_area_portal_state(3, true);
    EXPECT_TRUE(world.area_portal_open(3));
    world.set_area_portal_state(3, false);
    EXPECT_FALSE(world.area_portal_open(3));
    world.set_area_portal_state(-1, true);  // ignored
    EXPECT_TRUE(world.areas_connected(1, 1));
}

}  // namespace
}  // namespace world_test
