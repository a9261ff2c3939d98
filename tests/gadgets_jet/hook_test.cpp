// The grappling hook through the "grapple" command: the shot, the bite, the
// reel-in, the rope length commands, the release, the cable, what drops the
// hook, and a flood of commands.
#include "jet_fixture.h"

namespace jettest {
namespace {

// Each hook test starts a server, drives the connected player with typed commands and frames, then
// reads the result from the client's hook state, the hook entity and the recorded events. Plain
// "grapple" depends on the state: it fires when there is no hook, releases a flying or holding
// one, and stops the reel-in of a pulling one. Commands act at once, while flight, reeling and the
// removal of a released hook need frames to run. So the number of frames between commands is part
// of what is tested.
class HookTest : public GadgetTest {
public:
    // The inventory belongs to the connected client, so the hook can be handed out only after
    // start() has connected one.
    void start_with_hook(const std::string& dmflags = "524288") {
        start(dmflags);
        count_of("Grappling Hook") = 1;
    }
    Edict* hook() const { return cl()->hook_entity; }
    // Scans the entity table, so it also finds a released hook that the client no longer points
    // to; hook() sees just the client's current one.
    std::vector<Edict*> hooks() const { return all_of_class("hook"); }

    // Fires at the pillar ahead and runs frames until the hook bites.
    void bite_pillar() {
        // From the spawn point the pillar is about 1000 units off and the hook flies 900 units a
        // second, so the bite comes well within 30 frames. The cap makes a hook that never bites
        // fail the next assertion instead of looping forever.
        type("grapple");
        ASSERT_EQ(cl()->hook_state, HOOK_FLYING);
        for (int i = 0; i < 30 && cl()->hook_state == HOOK_FLYING; ++i) server->run_frames(1);
        ASSERT_EQ(cl()->hook_state, HOOK_PULLING);
        ASSERT_NE(hook(), nullptr);
        ASSERT_TRUE(hook()->inuse);
    }

    // Works out the hand point afresh from the current view: 8 ahead, 8 to the side set by the
    // hand setting, and 8 below the eyes. Rope distances are measured from here, not from the
    // player's origin.
    vec3 pull_hand() const {
        vec3 forward, right, hand;
        AngleVectors(cl()->v_angle, &forward, &right, nullptr);
        P_ProjectSource2(cl(), ent()->origin, vec3{8, 8, float(ent()->viewheight) - 8}, forward, right, hand);
        return hand;
    }
};

TEST_F(HookTest, FlightBuildsTheHookFromTheOffHand) {
    start_with_hook();
    type("grapple");
    ASSERT_EQ(cl()->hook_state, HOOK_FLYING);
    // These values are read before any frame runs, so they are the ones the command itself gave
    // the hook.
    Edict* h = hook();
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->owner, ent());
    EXPECT_EQ(h->movetype, MOVETYPE_FLYMISSILE);
    EXPECT_EQ(h->clipmask, mask_shot);
    EXPECT_EQ(h->dmg, 15);
    EXPECT_NEAR(h->velocity.x, 900, 0.01);
    // Right-handed: shot from the left of the view (facing +x, left is +y).
    EXPECT_NEAR(h->origin.y, ent()->origin.y + 8, 0.01);
    EXPECT_EQ(server->model_name(h->modelindex), "models/objects/hook/tris.md2");
    EXPECT_EQ(sounds_named("misc/grapple/fire.wav"), 1);

    // The cable: owner number, owner origin, hook origin, hand offset.
    server->run_frames(2);
    // Two frames may send more than one cable effect; the last is compared because the hook's
    // current origin matches the newest one.
    auto cables = effects(fx_cable);
    ASSERT_FALSE(cables.empty());
    const host::TempEffectEvent* c = cables.back();
    EXPECT_EQ(c->entity, player);
    EXPECT_NEAR(c->pos.x, ent()->origin.x, 0.2);
    EXPECT_NEAR(c->pos2.y, hook()->origin.y, 0.2);
    EXPECT_GT(c->pos2.x, c->pos.x + 64);
    EXPECT_NEAR(c->pos3.x, 16, 0.2);
    EXPECT_NEAR(c->pos3.y, 16, 0.2);
    EXPECT_NEAR(c->pos3.z, float(ent()->viewheight) - 8, 0.2);
}

TEST_F(HookTest, OtherHandFollowsTheHandSetting) {
    start();
    struct Case {
        int hand;
        float side;  // along right
    } cases[] = {{0, -8}, {1, 8}, {2, 0}};
    // This is the view facing +x, where right is -y. With a zero start point the result is the
    // bare offset: hand 0 gives y = 8, and its product with right is -8.
    vec3 forward{1, 0, 0}, right{0, -1, 0};
    for (const Case& c : cases) {
        cl()->pers.hand = c.hand;
        vec3 out;
        P_ProjectSource2(cl(), vec3{}, vec3{8, 8, 14}, forward, right, out);
        EXPECT_NEAR(DotProduct(out, right), c.side, 0.001) << "hand " << c.hand;
        EXPECT_NEAR(out.z, 14, 0.001);
    }
}

TEST_F(HookTest, ReelsInFromAfarUntilTheRopeIsFortyThenHolds) {
    start_with_hook();
    bite_pillar();
    EXPECT_EQ(effects(fx_pellet_impact).size(), 1u);
    EXPECT_EQ(sounds_named("misc/grapple/hit.wav"), 1);
    EXPECT_NEAR(hook()->origin.x, pillar_face_x, 1);
    // The hand starts near x -892 and the hook bites near x 100, so the first rope is about 990
    // long.
    EXPECT_GT(hook()->hook_length, 900);

    for (int i = 0; i < 80 && cl()->hook_state == HOOK_PULLING; ++i) server->run_frames(1);
    EXPECT_EQ(cl()->hook_state, HOOK_HOLDING);
    EXPECT_EQ(hook()->hook_length, 40);
    server->run_frames(30);
    EXPECT_EQ(cl()->hook_state, HOOK_HOLDING);
    EXPECT_LT(VectorLength(hook()->origin - pull_hand()), 100);
}

// The state must follow the stored rope length, not the real distance: the player is still far
// from the pillar when the length is overwritten. A rope of 32 is raised to 40, and one of 150
// must lose 110 within two frames and stop at 40 instead of going below.
TEST_F(HookTest, ReelingEndsAtTheShortestRopeHoweverItGetsThere) {
    struct Case {
        const char* what;
        float length;
    } cases[] = {
        {"bitten closer than the shortest rope", 32},
        {"reeled in to exactly the shortest rope", 120},
        {"reeled in past it", 150},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        start_with_hook();
        bite_pillar();
        hook()->hook_length = c.length;
        server->run_frames(2);
        EXPECT_EQ(cl()->hook_state, HOOK_HOLDING);
        EXPECT_EQ(hook()->hook_length, 40);
        // The old server must go before the next start(), which builds the new one before its
        // assignment would destroy the old. Two servers would otherwise share the one linked-in
        // module and its global entity table.
        server.reset();
    }
}

TEST_F(HookTest, GrowAndShrinkChangeAFixedRopeWithinItsBounds) {
    start_with_hook();
    bite_pillar();
    type("grapple");  // stop reeling in
    ASSERT_EQ(cl()->hook_state, HOOK_HOLDING);
    // A step is 40 units, held between 40 and 2000: 1961 + 40 = 2001 becomes 2000, and 79 - 40 =
    // 39 becomes 40. The sound plays even when the length can't change, and the upper-case row
    // shows that case is ignored.
    struct Case {
        float length;
        const char* command;
        float expected;
        const char* sound;
    } cases[] = {
        {40, "grapple grow", 80, "misc/grapple/grow.wav"},
        {1000, "grapple GROW", 1040, "misc/grapple/grow.wav"},
        {1960, "grapple grow", 2000, "misc/grapple/grow.wav"},
        {1990, "grapple grow", 2000, "misc/grapple/grow.wav"},
        {1930, "grapple grow", 1970, "misc/grapple/grow.wav"},
        {1961, "grapple grow", 2000, "misc/grapple/grow.wav"},
        {1000, "grapple shrink", 960, "misc/grapple/shrink.wav"},
        {100, "grapple shrink", 60, "misc/grapple/shrink.wav"},
        {106, "grapple shrink", 66, "misc/grapple/shrink.wav"},
        {80, "grapple shrink", 40, "misc/grapple/shrink.wav"},
        {79, "grapple shrink", 40, "misc/grapple/shrink.wav"},
        {40, "grapple shrink", 40, "misc/grapple/shrink.wav"},
    };
    for (const Case& c : cases) {
        // No frame runs inside this loop, so the length changes by the command alone.
        hook()->hook_length = c.length;
        server->clear_events();
        type(c.command);
        EXPECT_EQ(hook()->hook_length, c.expected) << c.command << " from " << c.length;
        EXPECT_EQ(sounds_named(c.sound), 1) << c.command;
    }

    // A flying hook has no rope to change.
    type("grapple");  // release
    // Lets the released hook think and go, so that the next shot is the sole hook.
    server->run_frames(1);
    type("grapple");
    ASSERT_EQ(cl()->hook_state, HOOK_FLYING);
    server->clear_events();
    type("grapple grow");
    type("grapple shrink");
    EXPECT_EQ(hook()->hook_length, 0);
    EXPECT_EQ(sounds_named("misc/grapple/grow.wav") + sounds_named("misc/grapple/shrink.wav"), 0);
}

TEST_F(HookTest, GrowLetsTheHangingPlayerDown) {
    start_with_hook();
    // Under the block hanging at z 400, looking straight up.
    put_at({-350, 0, 24});
    // The frame after this passes the new pitch to the player, so that the hook is fired upwards;
    // bite_pillar() then hits the hanging block instead of the pillar.
    move(0, 0, 0, -89);
    server->run_frames(1);
    bite_pillar();
    EXPECT_NEAR(hook()->origin.z, 400, 1);
    for (int i = 0; i < 30 && cl()->hook_state == HOOK_PULLING; ++i) server->run_frames(1);
    ASSERT_EQ(cl()->hook_state, HOOK_HOLDING);
    server->run_frames(30);
    float hanging_z = ent()->origin.z;
    EXPECT_GT(hanging_z, 250);  // hauled up off the floor

    for (int i = 0; i < 5; ++i) type("grapple grow");
    // Five steps from the shortest rope: 40 + 5 * 40 = 240. That is 200 units more rope, of which
    // at least 100 must show as a lower player.
    EXPECT_EQ(hook()->hook_length, 240);
    server->run_frames(40);
    EXPECT_EQ(cl()->hook_state, HOOK_HOLDING);
    EXPECT_LT(ent()->origin.z, hanging_z - 100);
    EXPECT_EQ(ent()->groundentity, nullptr);  // still hanging
}

TEST_F(HookTest, ReleaseResetsAtTheNextThinkAndARefireLeavesOneHook) {
    start_with_hook();
    type("grapple");
    type("grapple");  // release while flying
    // The client forgets the hook at once, but the entity stays until its next think, which
    // removes it and plays the reset sound.
    EXPECT_EQ(cl()->hook_state, HOOK_NONE);
    EXPECT_EQ(hook(), nullptr);
    server->run_frames(1);
    EXPECT_TRUE(hooks().empty());
    EXPECT_EQ(sounds_named("misc/grapple/reset.wav"), 1);

    // Fire, release and fire again before the first hook thinks.
    type("grapple");
    type("grapple");
    type("grapple");
    Edict* live = hook();
    // With no frame in between, the released hook still exists beside the new one.
    ASSERT_EQ(hooks().size(), 2u);
    server->run_frames(1);
    ASSERT_EQ(hooks().size(), 1u);
    EXPECT_EQ(hooks()[0], live);
    EXPECT_EQ(cl()->hook_state, HOOK_FLYING);  // the orphan's reset left the live hook alone

    // Holding, then released.
    for (int i = 0; i < 30 && cl()->hook_state == HOOK_FLYING; ++i) server->run_frames(1);
    ASSERT_EQ(cl()->hook_state, HOOK_PULLING);
    type("grapple");
    EXPECT_EQ(cl()->hook_state, HOOK_HOLDING);
    type("grapple");
    EXPECT_EQ(cl()->hook_state, HOOK_NONE);
    server->run_frames(1);
    EXPECT_TRUE(hooks().empty());
}

TEST_F(HookTest, WoundsWhatCanBeHurtAndWithdraws) {
    struct Case {
        bool quad;
        // Quad multiplies the hook's damage of 15 by four.
        int damage;
    } cases[] = {{false, 15}, {true, 60}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.quad ? "quad" : "plain");
        start_with_hook();
        Edict* target = G_Spawn();
        target->classname = const_cast<char*>("target_block");
        target->health = 1000;
        target->takedamage = DAMAGE_YES;
        target->solid = SOLID_BBOX;
        target->mins = {-16, -16, -16};
        target->maxs = {16, 16, 16};
        // Puts the block in the hook's path: 8 to the left of the player's line and at hand
        // height.
        target->origin = {-500, 8, ent()->origin.z + float(ent()->viewheight) - 8};
        // An entity must be linked into the world before traces can hit it.
        gi.linkentity(target);
        if (c.quad) cl()->quad_framenum = float(level.framenum + 100);

        type("grapple");
        for (int i = 0; i < 10 && cl()->hook_state == HOOK_FLYING; ++i) server->run_frames(1);
        EXPECT_EQ(cl()->hook_state, HOOK_NONE);
        EXPECT_EQ(target->health, 1000 - c.damage);
        EXPECT_TRUE(hooks().empty());
        EXPECT_EQ(sounds_named("misc/grapple/reset.wav"), 1);
        server.reset();
    }
}

TEST_F(HookTest, SkyAndLongFlightsWithdrawTheHook) {
    start_with_hook();
    put_at({650, 0, 24});
    move(0, 0, 0, -89);
    server->run_frames(1);
    type("grapple");
    server->run_frames(5);
    EXPECT_EQ(cl()->hook_state, HOOK_NONE);
    EXPECT_TRUE(hooks().empty());
    // The impact effect marks a bite, so its absence shows that the sky was never hooked.
    EXPECT_TRUE(effects(fx_pellet_impact).empty());

    // Straight up where nothing is in reach: withdrawn beyond 2000 units.
    put_at({-900, 0, 24});
    server->run_frames(1);
    type("grapple");
    // At 90 units a frame, 20 frames make 1800 units and 26 make 2340, either side of the 2000
    // limit. The ceiling at 2400 is too high to end the flight first.
    server->run_frames(20);
    EXPECT_EQ(cl()->hook_state, HOOK_FLYING);
    server->run_frames(6);
    EXPECT_EQ(cl()->hook_state, HOOK_NONE);
    EXPECT_TRUE(hooks().empty());
}

TEST_F(HookTest, FixedHookDropsWhenItLosesItsHoldOrItsOwner) {
    struct Case {
        const char* what;
        // The lambdas capture nothing, so they convert to plain function pointers and get the
        // fixture as an argument.
        void (*apply)(HookTest& t);
        bool run_frame;  // else the hook's think is called directly
    } cases[] = {
        {"a wall between hand and hook", [](HookTest& t) { t.put_at({300, 0, 24}); }, true},
        {"the owner is dead", [](HookTest& t) { t.ent()->deadflag = DEAD_DEAD; }, false},
        {"the owner just teleported", [](HookTest& t) { t.ent()->event = event_teleport; }, false},
        {"the owner became a camera", [](HookTest& t) { t.cl()->is_camera = 1; }, false},
        {"what it holds stops being solid",
         [](HookTest& t) {
             Edict* block = G_Spawn();
             block->solid = SOLID_NOT;
             t.hook()->enemy = block;
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        start_with_hook();
        bite_pillar();
        Edict* h = hook();
        server->clear_events();
        c.apply(*this);
        if (c.run_frame)
            server->run_frames(1);
        else
            Grapple_Think(h);
        EXPECT_EQ(cl()->hook_state, HOOK_NONE);
        EXPECT_TRUE(hooks().empty());
        EXPECT_EQ(sounds_named("misc/grapple/reset.wav"), 1);
        ent()->deadflag = DEAD_NO;
        cl()->is_camera = 0;
        server.reset();
    }
}

TEST_F(HookTest, AFlyingHookOfAPlayerWhoLeftWithdraws) {
    start_with_hook();
    type("grapple");
    ASSERT_EQ(hooks().size(), 1u);
    ASSERT_TRUE(server->disconnect(player));
    server->run_frames(1);
    // Counts entities instead of asking the client, which has left.
    EXPECT_TRUE(hooks().empty());
}

TEST_F(HookTest, RidesOnAMovingDoorAndDragsTheOwner) {
    start_with_hook();
    put_at({-150, 200, 24});
    move(0, 0, 0, 0, 90);  // face +y, the door
    server->run_frames(2);
    type("grapple");
    for (int i = 0; i < 5 && cl()->hook_state == HOOK_FLYING; ++i) server->run_frames(1);
    ASSERT_EQ(cl()->hook_state, HOOK_PULLING);
    Edict* door = hook()->enemy;
    ASSERT_NE(door, nullptr);
    ASSERT_STREQ(door->classname, "func_door");
    // Both positions are taken before the door moves, as the later checks are relative to them.
    float hook_x = hook()->origin.x;
    float player_x = ent()->origin.x;

    door->use(door, g_edicts, g_edicts);
    // The door needs about 0.8 seconds for its 80 units, so 30 frames also leave time for the rope
    // to shorten again.
    server->run_frames(30);
    ASSERT_TRUE(hook()->inuse);
    ASSERT_NE(cl()->hook_state, HOOK_NONE);
    EXPECT_NEAR(hook()->origin.x, hook_x + 80, 25);
    // Dragged along until the rope is short again.
    EXPECT_GT(ent()->origin.x, player_x + 25);
    EXPECT_LT(VectorLength(hook()->origin - pull_hand()), 60);
}

TEST_F(HookTest, AFloodOfCommandsNeverExhaustsTheEntities) {
    start_with_hook();
    for (int frame = 0; frame < 4; ++frame) {
        // Firing and releasing in turn within one frame could pile up some 1500 released hooks,
        // since none goes before its think. That is more than the entity table holds, so the
        // module must bound them itself.
        for (int i = 0; i < 3000; ++i) type("grapple");
        server->run_frames(1);
        ASSERT_FALSE(server->error_happened()) << server->error_text();
    }
    EXPECT_LE(int(hooks().size()), 1);
    // The game can still spawn its own entities.
    Edict* e = G_Spawn();
    EXPECT_NE(e, nullptr);
    EXPECT_FALSE(server->error_happened()) << server->error_text();
}

}  // namespace
}  // namespace jettest
