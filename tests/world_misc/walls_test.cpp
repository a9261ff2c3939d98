// Walls that appear when fired, falling objects, area portals and lights.
#include "misc_fixture.h"

namespace misctest {
namespace {

// Loads small levels of entity text and checks how hidden or switchable walls, falling blocks,
// area portals and lights behave once spawned and fired. The usual path is to start a level, pick
// an entity by class, fire it with use() and read its edict fields back. For a wall, solidity and
// the no-client flag must change together, or players would bump into something unseen or see
// something they can walk through. The switchable light test instead calls the spawn function
// itself, because it needs deathmatch off just for that moment.
std::string wall(int spawnflags, const char* name = "w") {
    return std::string("{ \"classname\" \"func_wall\" \"targetname\" \"") + name + "\" \"spawnflags\" \"" +
           std::to_string(spawnflags) + "\" \"_box\" \"-32 100 0 32 164 64\" }\n";
}

// Expected results for one spawnflags value. In the table, bit 1 hides the wall until it is used,
// 2 lets it toggle, 4 starts it solid, and 8 and 16 pick the two animation effects; 17 is 16 + 1,
// a hidden wall with the fast animation.
struct WallCase {
    int spawnflags;
    bool solid_at_start;
    bool has_use;
    bool toggles;  // a second use hides it again
    // True just for value 4: START_ON without the toggle bit is noted on the console, and the wall
    // then toggles anyway.
    bool start_on_note;
    unsigned effects;
};

class FuncWall : public MiscTest, public ::testing::WithParamInterface<WallCase> {};

TEST_P(FuncWall, StartsAndTogglesByItsFlags) {
    const WallCase& c = GetParam();
    start(wall(c.spawnflags));
    Edict* w = by_class("func_wall");
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(server->console_contains("func_wall START_ON without TOGGLE\n"), c.start_on_note);
    EXPECT_EQ(w->solid, c.solid_at_start ? SOLID_BSP : SOLID_NOT);
    EXPECT_EQ((w->svflags & SVF_NOCLIENT) != 0, !c.solid_at_start);
    EXPECT_EQ(w->effects & (effect_anim_all | effect_anim_all_fast), c.effects);
    EXPECT_EQ(w->movetype, MOVETYPE_PUSH);
    ASSERT_EQ(w->use != nullptr, c.has_use);
    // Values 0 and 8 stop here, since a plain wall has no use function to fire.
    if (!c.has_use) return;

    use(w);
    EXPECT_EQ(w->solid, c.solid_at_start ? SOLID_NOT : SOLID_BSP);
    EXPECT_EQ((w->svflags & SVF_NOCLIENT) != 0, c.solid_at_start);
    // Values 1 and 17 lose their use function on the first firing, so there is nothing left for a
    // second use.
    if (!c.toggles) {
        EXPECT_EQ(w->use, nullptr) << "a one-way wall appears once";
        return;
    }
    use(w);
    EXPECT_EQ(w->solid, c.solid_at_start ? SOLID_BSP : SOLID_NOT);
    EXPECT_EQ((w->svflags & SVF_NOCLIENT) != 0, !c.solid_at_start);
}

INSTANTIATE_TEST_SUITE_P(
    Flags, FuncWall,
    ::testing::Values(WallCase{0, true, false, false, false, 0},                  // plain wall
                      WallCase{1, false, true, false, false, 0},                  // hidden until fired
                      WallCase{3, false, true, true, false, 0},                   // hidden, toggles
                      WallCase{4, true, true, true, true, 0},                     // START_ON alone
                      WallCase{6, true, true, true, false, 0},                    // starts solid, toggles
                      WallCase{8, true, false, false, false, effect_anim_all},    // animated plain wall
                      WallCase{17, false, true, false, false, effect_anim_all_fast}),
    [](const ::testing::TestParamInfo<WallCase>& info) {
        // Names in a parameterized suite must be unique, so no two rows may share a spawnflags
        // value.
        return "spawnflags_" + std::to_string(info.param.spawnflags);
    });

TEST_F(MiscTest, AppearingWallTelefragsWhoeverStandsInIt) {
    start(wall(1));
    Edict* w = by_class("func_wall");
    // The wall spans y 100..164, so y 132 is its middle, while the bystander at y 0 is 100 short
    // of its near face.
    Edict* victim = place_thing({0, 132, 0}, 50);
    Edict* bystander = place_thing({0, 0, 0}, 50);
    use(w);
    EXPECT_EQ(w->solid, SOLID_BSP);
    EXPECT_LE(victim->health, 0) << "the wall must clear its box, not stop at itself";
    EXPECT_EQ(bystander->health, 50);
    // The wall now blocks a trace through its middle.
    vec3 a{0, 80, 32}, b{0, 180, 32};
    TraceResult tr = gi.trace(&a, nullptr, nullptr, &b, nullptr, mask_solid);
    EXPECT_EQ(tr.ent, w);
}

TEST_F(MiscTest, HiddenWallIsNotInTheWay) {
    start(wall(3));
    Edict* w = by_class("func_wall");
    vec3 a{0, 80, 32}, b{0, 180, 32};
    // Fraction 1 means the line from y 80 to y 180 met nothing, although it crosses the whole box.
    // The last check repeats it after a second use, so hiding must also undo the collision.
    EXPECT_EQ(gi.trace(&a, nullptr, nullptr, &b, nullptr, mask_solid).fraction, 1.0f);
    use(w);
    EXPECT_EQ(gi.trace(&a, nullptr, nullptr, &b, nullptr, mask_solid).ent, w);
    use(w);
    EXPECT_EQ(gi.trace(&a, nullptr, nullptr, &b, nullptr, mask_solid).fraction, 1.0f);
}

// ---- func_object ----

const char* const falling_object = R"({ "classname" "func_object" "_box" "-16 -16 160 16 16 192" }
)";

TEST_F(MiscTest, ObjectFallsAfterAMomentAndCrushesWhatItLandsOn) {
    start(falling_object);
    Edict* obj = by_class("func_object");
    ASSERT_NE(obj, nullptr);
    EXPECT_EQ(obj->solid, SOLID_BSP);
    EXPECT_EQ(obj->dmg, 100);
    EXPECT_EQ(obj->clipmask, mask_walker_solid);
    EXPECT_FLOAT_EQ(obj->mins.z, 161);  // the box shrinks by one on every side
    EXPECT_FLOAT_EQ(obj->maxs.x, 15);
    // With 500 health a second hit would show as 300 instead of killing the thing and hiding the
    // repeat.
    Edict* under = place_thing({0, 0, 0}, 500);  // top at z 32

    server->run_frames(1);
    EXPECT_EQ(obj->movetype, MOVETYPE_PUSH) << "still resting before 0.2 s";
    server->run_frames(2);
    EXPECT_EQ(obj->movetype, MOVETYPE_TOSS);
    server->run_frames(30);
    EXPECT_EQ(under->health, 400) << "one landing, 100 damage";
    // The map position stays in mins while origin holds the displacement: falling from 161 to 32
    // leaves origin.z near -129.
    EXPECT_NEAR(obj->origin.z + obj->mins.z, 32, 1.0) << "rests on the thing below";
}

TEST_F(MiscTest, ObjectSideTouchDoesNotCrush) {
    start(falling_object);
    Edict* obj = by_class("func_object");
    Edict* thing = place_thing({100, 0, 0}, 500);
    // The side normal has no upward part and the other only 0.14 (0.99² + 0.14² is about 1, so
    // still a unit vector). Neither counts as landing on top, nor does a touch without a plane.
    Plane side{};
    side.normal = {1, 0, 0};
    Plane almost{};
    almost.normal = {0, 0.99f, 0.14f};
    func_object_touch(obj, thing, &side, nullptr);
    func_object_touch(obj, thing, &almost, nullptr);
    func_object_touch(obj, thing, nullptr, nullptr);
    EXPECT_EQ(thing->health, 500);
    // Edict 0 is the world. Even a touch from straight above must pass over a target that takes no
    // damage.
    Edict* world = g_edicts;  // takes no damage
    Plane top{};
    top.normal = {0, 0, 1};
    func_object_touch(obj, world, &top, nullptr);
    func_object_touch(obj, thing, &top, nullptr);
    EXPECT_EQ(thing->health, 400);
}

TEST_F(MiscTest, TriggeredObjectWaitsHiddenThenDrops) {
    start(R"({ "classname" "func_object" "targetname" "drop" "spawnflags" "1" "dmg" "7" "_box" "-16 -16 160 16 16 192" }
)");
    Edict* obj = by_class("func_object");
    EXPECT_EQ(obj->solid, SOLID_NOT);
    EXPECT_TRUE(obj->svflags & SVF_NOCLIENT);
    // Twenty frames are 2 s, ten times the 0.2 s after which an untriggered object drops.
    server->run_frames(20);
    EXPECT_FLOAT_EQ(obj->origin.z, 0) << "hangs until fired";
    Edict* under = place_thing({0, 0, 0}, 50);
    use(obj);
    EXPECT_EQ(obj->use, nullptr);
    EXPECT_EQ(obj->solid, SOLID_BSP);
    EXPECT_FALSE(obj->svflags & SVF_NOCLIENT);
    server->run_frames(30);
    // Resting on the thing would put origin.z near 32 - 161 = -129, so -100 is a loose bound.
    EXPECT_LT(obj->origin.z, -100);
    // 50 - 7: the dmg key replaces the default 100, which would have killed it.
    EXPECT_EQ(under->health, 43);
}

// ---- area portals and lights ----

TEST_F(MiscTest, AreaPortalTogglesItsPortal) {
    start(R"({ "classname" "func_areaportal" "targetname" "p" "style" "3" }
)");
    Edict* portal = by_class("func_areaportal");
    ASSERT_NE(portal, nullptr);
    // Starts shut. The style key is the portal number, 3 here, and each use flips that portal.
    EXPECT_EQ(portal->count, 0);
    EXPECT_FALSE(server->world().area_portal_open(3));
    use(portal);
    EXPECT_TRUE(server->world().area_portal_open(3));
    use(portal);
    EXPECT_FALSE(server->world().area_portal_open(3));
}

TEST_F(MiscTest, LightsAreGoneInDeathmatch) {
    start(R"({ "classname" "light" "targetname" "lamp" "style" "40" "origin" "0 0 64" }
{ "classname" "light" "style" "41" "origin" "0 0 64" }
)");
    // The lamp has both a name and a high style, the kind that stays in the game outside
    // deathmatch, so its absence is due to the mode.
    EXPECT_EQ(by_class("light"), nullptr);
    EXPECT_EQ(server->configstring(slot_light_styles + 40), "");
}

// Outside deathmatch (which this module never runs) a named light of a high
// style is switched by its targets.
TEST_F(MiscTest, SwitchableLightFlipsItsStyle) {
    start("");
    // Taken before any light is spawned, so the later comparison can show a stray write.
    const std::string item_slot_before = server->configstring(slot_light_styles + 300);
    const float saved = deathmatch->value;
    // SP_light reads the mode while it spawns, so the change must cover the calls below; it is put
    // back before the checks.
    deathmatch->value = 0;
    auto make_light = [](int style, int spawnflags, const char* name) {
        Edict* e = G_Spawn();
        e->classname = const_cast<char*>("light");
        e->style = style;
        e->spawnflags = spawnflags;
        e->targetname = const_cast<char*>(name);
        SP_light(e);
        return e;
    };
    Edict* on = make_light(40, 0, "a");
    Edict* off = make_light(41, 1, "b");
    Edict* fixed = make_light(5, 0, "c");
    Edict* bad = make_light(300, 0, "d");
    Edict* unnamed = make_light(42, 0, nullptr);
    deathmatch->value = saved;

    // Slot 840 is 800 + 40, the first light style slot plus the style. In a style string "m" is
    // normal brightness and "a" is dark, so spawnflag 1 starts a light off.
    EXPECT_EQ(server->configstring(840), "m");
    EXPECT_EQ(server->configstring(841), "a");
    ASSERT_NE(on->use, nullptr);
    use(on);
    EXPECT_EQ(server->configstring(840), "a");
    use(on);
    EXPECT_EQ(server->configstring(840), "m");
    use(off);
    EXPECT_EQ(server->configstring(841), "m");

    EXPECT_TRUE(fixed->inuse);
    EXPECT_EQ(fixed->use, nullptr);
    // The style table has 256 entries; 800 + 300 = 1100 would land among the item names.
    EXPECT_FALSE(bad->inuse) << "a style past the table is refused";
    EXPECT_TRUE(server->console_contains("light with bad style 300"));
    EXPECT_EQ(server->configstring(slot_light_styles + 300), item_slot_before) << "the item-name slots are untouched";
    // Style 42 is high enough to switch, but without a name nothing can target the light, so it is
    // freed.
    EXPECT_FALSE(unnamed->inuse);
}

}  // namespace
}  // namespace misctest
