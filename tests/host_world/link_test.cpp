// Linking, box queries and point contents.
#include <cmath>

#include "world_fixture.h"

namespace world_test {
namespace {

// Checks the world's entity index from both sides: what linking writes into an entity's shared
// fields, and what box queries, point contents and traces then find. Each test gets a freshly
// loaded level and zeroed records from the fixture. The tests change an entity's fields first and
// then call link, because the index works from the box computed at link time. Expected numbers
// come from the brushes in level_text.
class LinkTest : public WorldFixture {};

TEST_F(LinkTest, LinkSetsBoundsCountAndAreaLinks) {
    EdictShared* s = sh(5);
    s->origin = {10, 20, 30};
    s->mins = {-16, -16, -24};
    s->maxs = {16, 16, 32};
    s->solid = 2;
    EXPECT_EQ(s->area[0], nullptr);
    world.link(edict(5));
    EXPECT_EQ(s->absmin, (vec3{-7, 3, 5}));    // one unit of padding
    EXPECT_EQ(s->absmax, (vec3{27, 37, 63}));
    // Size is maxs minus mins without the padding: 32 - (-24) gives 56 in z.
    EXPECT_EQ(s->size, (vec3{32, 32, 56}));
    EXPECT_EQ(s->linkcount, 1);
    EXPECT_NE(s->area[0], nullptr);
    EXPECT_NE(s->solid_encoded, 0);
    // Linking an already linked entity needs no unlink first. The count goes up with each link and
    // unlinking leaves it alone.
    world.link(edict(5));
    EXPECT_EQ(s->linkcount, 2);
    world.unlink(edict(5));
    EXPECT_EQ(s->area[0], nullptr);
    EXPECT_EQ(s->area[1], nullptr);
    world.unlink(edict(5));  // twice is harmless
    EXPECT_EQ(s->linkcount, 2);

    // A turned brush model gets a box that holds it at any angle.
    Edict* bar = brush_entity(6, 3, {600, 0, 0}, {0, 45, 0});
    // Distance from the origin to the bar's farthest corner, (100, 8, 16), about 101.6. With the
    // padding the box reaches x 702.6, whatever the yaw.
    const float r = std::sqrt(100.0f * 100 + 8 * 8 + 16 * 16);
    EXPECT_NEAR(sh(6)->absmax.x, 600 + r + 1, 1e-3);
    EXPECT_NEAR(sh(6)->absmin.y, -r - 1, 1e-3);
    EXPECT_EQ(sh(6)->solid_encoded, 0);
    // The brush is drawn from x 600 and the entity's origin key is 600, so the stored box starts
    // at 0.
    EXPECT_EQ(sh(6)->mins, (vec3{0, -8, 0}));  // stored around its origin
    EXPECT_NE(bar, nullptr);
}

// The last argument picks the list and is not the solid value: 2 asks for triggers, which have
// solid 1, and 1 asks for solids, which have solid 2.
TEST_F(LinkTest, BoxEdictsSeparatesSolidsAndTriggersAndHonoursCapacity) {
    // Five triggers in a row 100 apart, two solids.
    for (int i = 0; i < 5; ++i) {
        EdictShared* s = sh(10 + i);
        s->origin = {float(i * 100), 0, 0};
        s->mins = {-8, -8, -8};
        s->maxs = {8, 8, 8};
        s->solid = 1;
        world.link(edict(10 + i));
    }
    body(20, {0, 0, 24});
    body(21, {1000, 0, 24});
    EdictShared* none = sh(22);
    none->origin = {0, 0, 0};
    none->solid = 0;
    world.link(edict(22));
    EXPECT_NE(none->area[0], nullptr);  // linked, yet in neither list

    Edict* list[8];
    vec3 lo{-50, -50, -50}, hi{250, 50, 50};
    // Triggers 10 to 12 stand at x 0, 100 and 200. Trigger 13's padded box starts at 291, beyond
    // the query's 250.
    ASSERT_EQ(world.box_edicts(lo, hi, list, 8, 2), 3);
    EXPECT_EQ(list[0], edict(10));
    EXPECT_EQ(list[2], edict(12));
    ASSERT_EQ(world.box_edicts(lo, hi, list, 8, 1), 1);
    EXPECT_EQ(list[0], edict(20));
    // Three triggers match, but the return value is the number stored, not the number found.
    EXPECT_EQ(world.box_edicts(lo, hi, list, 2, 2), 2);  // capacity
    EXPECT_EQ(world.box_edicts(lo, hi, list, 0, 2), 0);

    // Touching boxes count: trigger 13's absolute box ends at 309.
    EXPECT_EQ(world.box_edicts({309, -1, -1}, {320, 1, 1}, list, 8, 2), 1);
    EXPECT_EQ(world.box_edicts({309.5f, -1, -1}, {320, 1, 1}, list, 8, 2), 0);

    // Relinking moves an entity in the index; changing kind moves lists.
    sh(10)->origin = {900, 0, 0};
    world.link(edict(10));
    EXPECT_EQ(world.box_edicts(lo, hi, list, 8, 2), 2);
    ASSERT_EQ(world.box_edicts({850, -50, -50}, {1050, 50, 50}, list, 8, 2), 1);
    EXPECT_EQ(list[0], edict(10));
    sh(10)->solid = 2;
    world.link(edict(10));
    EXPECT_EQ(world.box_edicts({850, -50, -50}, {1050, 50, 50}, list, 8, 2), 0);
    // Entity 10, now solid, and body 21, whose box starts at x 983.
    EXPECT_EQ(world.box_edicts({850, -50, -50}, {1050, 50, 50}, list, 8, 1), 2);
}

TEST_F(LinkTest, PointContentsOfWorldAndBrushEntities) {
    struct Case {
        const char* name;
        vec3 p;
        int contents;
    };
    // The ramp's height is x / 2: at x 100 it is 50, so z 10 is inside, while at x 10 it is 5, so
    // z 10 is above.
    const Case cases[] = {
        {"open air", {0, 0, 100}, 0},
        {"in the floor", {0, 0, -8}, contents_solid},
        {"under water", {-200, -200, 32}, contents_water},
        {"ladder volume", {247, 0, 64}, contents_ladder},
        {"window", {0, 200, 64}, contents_window},
        {"inside the ramp", {100, 350, 10}, contents_solid},
        {"above the ramp", {10, 350, 10}, 0},
        {"unplaced water entity", {-550, -550, 50}, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(world.point_contents(c.p), c.contents) << c.name;

    // The water brush entity counts once linked, and where it has moved.
    Edict* pool = brush_entity(7, 2, {0, 0, 0});
    EXPECT_EQ(world.point_contents({-550, -550, 50}), contents_water);
    sh(7)->origin = {0, 0, 300};
    world.link(pool);
    // The pool's z range of 0 to 100 has moved to 300 to 400.
    EXPECT_EQ(world.point_contents({-550, -550, 50}), 0);
    EXPECT_EQ(world.point_contents({-550, -550, 350}), contents_water);

    // Bodies have no point contents.
    body(8, {0, 0, 100});
    EXPECT_EQ(world.point_contents({0, 0, 100}), 0);
}

TEST_F(LinkTest, InlineModelsAndLoadForgetsLinks) {
    EXPECT_EQ(world.inline_model_count(), 3);
    vec3 mins, maxs;
    ASSERT_TRUE(world.inline_model_bounds("*1", mins, maxs));
    EXPECT_EQ(mins, (vec3{400, -32, 0}));
    EXPECT_EQ(maxs, (vec3{416, 32, 128}));
    // Number 0 is refused, valid ones run from 1 to 3, and trailing characters spoil a name.
    for (const char* bad : {"*0", "*4", "*", "*1x", "models/a.md2", ""})
        EXPECT_FALSE(world.inline_model_bounds(bad, mins, maxs)) << bad;
    EXPECT_FALSE(world.set_model(edict(3), "*9", 12));

    // setmodel of a non-inline name only sets the index.
    sh(4)->mins = {-1, -1, -1};
    EXPECT_TRUE(world.set_model(edict(4), "models/items/armor.md2", 30));
    EXPECT_EQ(sh(4)->modelindex, 30);
    EXPECT_EQ(sh(4)->mins, (vec3{-1, -1, -1}));
    EXPECT_EQ(sh(4)->area[0], nullptr);

    Edict* door = brush_entity(3, 1, {0, 0, 0});
    EXPECT_EQ(sh(3)->maxs, (vec3{416, 32, 128}));
    // brush_entity never calls link itself, so set_model must have linked the door.
    EXPECT_NE(sh(3)->area[0], nullptr);
    host::Level level;
    std::string error;
    ASSERT_TRUE(host::parse_level(level_text, "again.lvl", level, error));
    world.load(level);
    EXPECT_EQ(sh(3)->area[0], nullptr);
    // The line crosses the door's place at x 400 to 416. The door's record is still filled in, but
    // it blocks nothing until linked again.
    EXPECT_EQ(point_trace({350, 0, 64}, {500, 0, 64}).fraction, 1);
    EXPECT_NE(door, nullptr);
}

}  // namespace
}  // namespace world_test
