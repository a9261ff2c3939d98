// Entity physics: thinks, the ballistic family, pushers and the step kind.
#include "world_phys/fake_host.h"

namespace {

using fakehost::Level;
using fakehost::state;

// With these bounds a grenade on a floor at z 0 rests with its origin at z 4, plus the 1/32 gap
// that traces leave.
const vec3 grenade_mins{-4, -4, -4}, grenade_maxs{4, 4, 4};

struct ThinkLog {
    // Static because a think is a plain function with no object to write to. It outlives each
    // test, so whoever checks it clears it first.
    static inline std::vector<Edict*> ran;
    static void think(Edict* self) { ran.push_back(self); }
};

// ---- thinks and kinds ----

TEST(Think, RunsWithinTheToleranceOnly) {
    struct Case {
        double offset;  // nextthink - level time
        bool runs;
    };
    // Brackets the tolerance: half a millisecond early still runs, two milliseconds early does
    // not.
    const Case cases[] = {{-0.1, true}, {0, true}, {0.0005, true}, {0.002, false}, {0.1, false}};
    for (const Case& c : cases) {
        Level lv;
        ThinkLog::ran.clear();
        lv.at_frame(50);
        Edict* e = lv.box({}, {}, {});
        e->think = ThinkLog::think;
        e->nextthink = float(level.time + c.offset);
        // The return value is the reverse of "it ran": `SV_RunThink` gives true when nothing was
        // due and the caller may go on with the entity.
        EXPECT_EQ(SV_RunThink(e), !c.runs) << c.offset;
        EXPECT_EQ(ThinkLog::ran.size(), c.runs ? 1u : 0u) << c.offset;
        // A think that ran has its `nextthink` cleared, and one that was not due keeps its time.
        EXPECT_EQ(e->nextthink == 0, c.runs) << c.offset;
    }
    // nextthink 0 means never, even at the start of a level.
    Level lv;
    // The new level's clock is at 0, so `nextthink` is equal to the time and would pass a plain
    // "is it due" test.
    Edict* e = lv.box({}, {}, {});
    e->think = ThinkLog::think;
    EXPECT_TRUE(SV_RunThink(e));
}

TEST(ThinkDeathTest, FatalErrors) {
    Level lv;
    lv.at_frame(1);
    Edict* e = lv.box({}, {}, {});
    // 0.05 lies before the frame's time of 0.1, so the think is due while its function is null.
    e->nextthink = 0.05f;
    EXPECT_DEATH(SV_RunThink(e), "NULL ent->think");
    // `EXPECT_DEATH` runs its statement in a child process, so `e` is unharmed and can be used
    // again. Its think is still due and null, so a bad kind has to be reported before any think is
    // tried.
    e->movetype = 12;
    EXPECT_DEATH(G_RunEntity(e), "SV_Physics: bad movetype 12");
    e->movetype = -1;
    EXPECT_DEATH(G_RunEntity(e), "SV_Physics: bad movetype -1");
}

TEST(Think, AWalkingEntityOutsideThePlayerMovementFallsAsATossedOne) {
    // A corpse copies its player's kind; a walking one must not stop the level.
    Level lv;
    lv.at_frame(1);
    // Same height and same bounds, 100 apart in x, so any difference between the two comes from
    // their kinds alone.
    Edict* walker = lv.box({0, 0, 100}, {-16, -16, -24}, {16, 16, 32});
    Edict* tossed = lv.box({100, 0, 100}, {-16, -16, -24}, {16, 16, 32});
    walker->movetype = MOVETYPE_WALK;
    tossed->movetype = MOVETYPE_TOSS;
    for (int f = 0; f < 3; ++f) {
        G_RunEntity(walker);
        G_RunEntity(tossed);
    }
    EXPECT_LT(walker->velocity.z, 0);
    EXPECT_EQ(walker->velocity, tossed->velocity);
    EXPECT_EQ(walker->origin.z, tossed->origin.z);
}

TEST(Think, PrethinkFirstThenThinkOnlyKinds) {
    // Lambdas used as plain function pointers cannot capture, so the list they write to is static.
    static std::vector<std::string> order;
    order.clear();
    Level lv;
    lv.at_frame(1);
    Edict* e = lv.box({}, {}, {});
    e->prethink = [](Edict*) { order.push_back("pre"); };
    e->think = [](Edict*) { order.push_back("think"); };
    for (int kind : {MOVETYPE_NONE, MOVETYPE_THINK}) {
        e->movetype = kind;
        // Set again on each pass, because running the think clears it.
        e->nextthink = 0.05f;
        // A velocity of 100 would carry a moving kind 10 units in this frame, which makes the
        // unchanged origin below meaningful.
        e->velocity = {100, 0, 0};
        G_RunEntity(e);
        EXPECT_EQ(e->origin, vec3{});  // these kinds never move
    }
    EXPECT_EQ(order, (std::vector<std::string>{"pre", "think", "pre", "think"}));
}

TEST(Noclip, MovesThroughWallsUnlessItThought) {
    Level lv;
    // The wall fills x 5 to 15, right across the path from 0 to 20.
    state().world.push_back({{5, -50, -50}, {15, 50, 50}, contents_solid});
    lv.at_frame(1);
    Edict* e = lv.box({}, grenade_mins, grenade_maxs, MOVETYPE_NOCLIP);
    e->velocity = {200, 0, 0};
    e->avelocity = {0, 100, 0};
    G_RunEntity(e);
    // 200 units a second for 0.1 s is 20, past the wall, and 100 degrees a second turn it by 10.
    EXPECT_EQ(e->origin, (vec3{20, 0, 0}));
    EXPECT_EQ(e->angles, (vec3{0, 10, 0}));
    e->think = ThinkLog::think;
    // Now a think is due. The frame ends after it runs, so velocity is not applied and the origin
    // stays at 20.
    e->nextthink = 0.05f;
    G_RunEntity(e);
    EXPECT_EQ(e->origin, (vec3{20, 0, 0}));
}

// ---- velocity helpers ----

TEST(Velocity, ClippingAndLimits) {
    // `ClipVelocity` returns what kind of surface it met: 1 for a floor, 2 for an upright wall and
    // 0 for a ceiling. Its last argument is the bounce, where 1 removes the part of the velocity
    // going into the surface and more than 1 sends some of it back.
    vec3 out;
    // Sliding along a floor: the tiny remainder becomes 0.
    EXPECT_EQ(ClipVelocity({100, 0.05f, -50}, {0, 0, 1}, out, 1), 1);
    EXPECT_EQ(out, (vec3{100, 0, 0}));
    // The speed into the wall is 100. With a bounce of 1.5, 150 is taken off, which leaves 100 -
    // 150 = -50.
    EXPECT_EQ(ClipVelocity({100, 0, 0}, {-1, 0, 0}, out, 1.5f), 2);
    EXPECT_EQ(out, (vec3{-50, 0, 0}));
    EXPECT_EQ(ClipVelocity({0, 0, -10}, {0, 0, -1}, out, 1), 0);  // a ceiling is neither
    EXPECT_EQ(out, (vec3{0, 0, 0}));

    Level lv;
    // Set after the level is built, since its constructor puts the limit at 2000.
    fakehost::set_cvar("sv_maxvelocity", "300");
    Edict* e = lv.box({}, {}, {});
    e->velocity = {5000, -400, 299};
    SV_CheckVelocity(e);
    // The limit holds for each axis by itself and keeps the sign: 5000 becomes 300, -400 becomes
    // -300 and 299 passes. The length of the vector may therefore be above 300.
    EXPECT_EQ(e->velocity, (vec3{300, -300, 299}));

    e->gravity = 0.5f;
    e->velocity = {};
    SV_AddGravity(e);
    // 800 gravity times the entity's own factor 0.5 times 0.1 s is 40 downwards.
    EXPECT_FLOAT_EQ(e->velocity.z, -40);

    e->avelocity = {100, -30, 0};
    SV_AddRotationalFriction(e);
    // The angles turn by the old rate, 100 * 0.1 = 10 and -30 * 0.1 = -3, before friction lowers
    // it.
    EXPECT_EQ(e->angles, (vec3{10, -3, 0}));
    // Friction takes 60 a frame and stops at 0 without changing sign: 100 becomes 40, and -30
    // becomes 0.
    EXPECT_EQ(e->avelocity, (vec3{40, 0, 0}));
}

// ---- the toss family ----

// Runs an entity until it rests or the frames run out; returns the frames run.
int run_until_rest(Level& lv, Edict* e, int max_frames) {
    for (int f = 1; f <= max_frames; f++) {
        // The clock moves on before each run, so thinks and anything else tied to the time see a
        // new frame.
        lv.at_frame(level.framenum + 1);
        G_RunEntity(e);
        if (e->groundentity) return f;
    }
    // The same number also comes back when it rests in the very last frame, so callers check
    // `groundentity` to tell the two apart.
    return max_frames;
}

TEST(Toss, GrenadeBouncesThenRestsWhenSlow) {
    Level lv;
    lv.floor();
    Edict* g = lv.box({0, 0, 30}, grenade_mins, grenade_maxs, MOVETYPE_BOUNCE);
    g->classname = const_cast<char*>("grenade");
    g->velocity = {0, 0, -300};
    g->angles = {0, 33, 0};

    // First landing: -380 clipped by 1.5 sends it up at 190.
    G_RunEntity(g);
    EXPECT_EQ(g->groundentity, nullptr);
    // The fall from z 30 to 4 is 26 units and this frame's move is 38, so the floor is met within
    // the first frame.
    EXPECT_NEAR(g->velocity.z, 190, 1);
    EXPECT_EQ(g->angles, (vec3{0, 33, 0}));  // not an arrow: keeps its facing

    // Later landings are slower; one that leaves it below 60 up rests.
    run_until_rest(lv, g, 100);
    ASSERT_EQ(g->groundentity, g_edicts);
    EXPECT_EQ(g->velocity, vec3{});
    // The tolerance covers the 1/32 gap that a trace leaves above the floor.
    EXPECT_NEAR(g->origin.z, 4, 0.1);
    vec3 resting = g->origin;
    lv.at_frame(level.framenum + 1);
    G_RunEntity(g);
    EXPECT_EQ(g->origin, resting);
}

TEST(Toss, TossAndFlyRestOnTheFirstFloor) {
    // These three stop dead on a floor at any speed, while a bouncing entity first has to slow
    // down. From z 10 the move of 30 or more reaches the floor in one frame, with or without
    // gravity.
    for (int kind : {MOVETYPE_TOSS, MOVETYPE_FLY, MOVETYPE_FLYMISSILE}) {
        Level lv;
        lv.floor();
        Edict* e = lv.box({0, 0, 10}, grenade_mins, grenade_maxs, kind);
        e->velocity = {0, 0, -300};
        e->avelocity = {0, 100, 0};
        G_RunEntity(e);
        EXPECT_EQ(e->groundentity, g_edicts) << kind;
        EXPECT_EQ(e->velocity, vec3{}) << kind;
        EXPECT_EQ(e->avelocity, vec3{}) << kind;
    }
}

TEST(Toss, GravityOnlyForFallingKinds) {
    struct Case {
        int kind;
        bool falls;
    };
    const Case cases[] = {{MOVETYPE_TOSS, true},      {MOVETYPE_BOUNCE, true},   {MOVETYPE_FLY, false},
                          {MOVETYPE_FLYMISSILE, false}, {MOVETYPE_RICOCHET, false}};
    for (const Case& c : cases) {
        Level lv;
        // There is no floor in this level, so a change in z velocity can come from gravity alone.
        Edict* e = lv.box({0, 0, 100}, grenade_mins, grenade_maxs, c.kind);
        e->velocity = {100, 0, 0};
        G_RunEntity(e);
        EXPECT_EQ(e->velocity.z < 0, c.falls) << c.kind;
        EXPECT_NEAR(e->origin.x, 10, 0.01) << c.kind;
    }
}

TEST(Toss, RicochetReflectsFacesAndNeverRests) {
    Level lv;
    lv.floor();
    Edict* blade = lv.box({0, 0, 10}, grenade_mins, grenade_maxs, MOVETYPE_RICOCHET);
    blade->velocity = {300, 0, -300};
    G_RunEntity(blade);
    EXPECT_EQ(blade->groundentity, nullptr);
    EXPECT_NEAR(blade->velocity.x, 300, 0.01);
    EXPECT_NEAR(blade->velocity.z, 300, 0.01);
    // The blade turns to face where it is now going. Pitch is negative upwards, so equal speeds
    // along x and up give -45.
    EXPECT_EQ(blade->angles, (vec3{-45, 0, 0}));

    // Slow blades still leave the floor.
    blade->velocity = {0, 0, -20};
    // One unit above its resting height of 4, so a fall of 2 a frame reaches the floor at once. It
    // leaves at 20 upwards, a speed at which a bouncing grenade would have come to rest.
    blade->origin = {0, 0, 5};
    for (int i = 0; i < 5; i++) G_RunEntity(blade);
    EXPECT_EQ(blade->groundentity, nullptr);
}

TEST(Toss, ArrowsTurnToTheirNewDirection) {
    for (const char* name : {"arrow", "poison_arrow"}) {
        Level lv;
        // The arrow's front is 4 ahead of its origin, so it strikes the wall with its origin at x
        // 16, within the 40 units of this frame.
        state().world.push_back({{20, -100, -100}, {40, 100, 100}, contents_solid});
        Edict* arrow = lv.box({0, 0, 100}, grenade_mins, grenade_maxs, MOVETYPE_BOUNCE);
        arrow->classname = const_cast<char*>(name);
        arrow->velocity = {400, 0, 0};
        G_RunEntity(arrow);
        ASSERT_LT(arrow->velocity.x, 0) << name;
        vec3 expected;
        // The expected angles come from the velocity after the bounce, because gravity has tilted
        // the flight downwards and the pitch is not 0.
        vectoangles(arrow->velocity, expected);
        EXPECT_EQ(arrow->angles, expected) << name;
        // Flying back towards -x is a yaw of 180.
        EXPECT_EQ(arrow->angles.y, 180) << name;
    }
}

TEST(Toss, FallsAgainWhenWhatItRestsOnGoes) {
    Level lv;
    // The top of the door is at z 0, and it is the only thing below the item, as this level has no
    // floor.
    Edict* door = lv.box({0, 0, -10}, {-50, -50, -10}, {50, 50, 10}, MOVETYPE_PUSH, SOLID_BSP);
    // Its underside is 0.1 above the door, which the first frame's fall covers.
    Edict* item = lv.box({0, 0, 4.1f}, grenade_mins, grenade_maxs, MOVETYPE_TOSS);
    item->velocity = {0, 0, -10};
    G_RunEntity(item);
    ASSERT_EQ(item->groundentity, door);
    float z = item->origin.z;

    for (int i = 0; i < 3; i++) G_RunEntity(item);
    EXPECT_EQ(item->origin.z, z);  // resting

    // The item still points at the freed entity. It has to notice that its ground is no longer in
    // use, or it would hang in the air for good.
    G_FreeEdict(door);
    G_RunEntity(item);
    EXPECT_EQ(item->groundentity, nullptr);
    EXPECT_LT(item->origin.z, z);
}

TEST(Toss, ThinkThatRemovesTheEntityEndsItsFrame) {
    Level lv;
    lv.at_frame(1);
    Edict* e = lv.box({0, 0, 100}, grenade_mins, grenade_maxs, MOVETYPE_BOUNCE);
    // `G_FreeEdict` has the shape of a think, so the entity removes itself in the middle of its
    // own frame. Whatever follows must check for that before moving or linking it.
    e->think = G_FreeEdict;
    e->nextthink = 0.05f;
    e->velocity = {100, 0, 0};
    G_RunEntity(e);
    EXPECT_EQ(e->inuse, 0);
    EXPECT_EQ(e->area[0], nullptr);  // not linked back into the world
}

TEST(Toss, SplashSoundsOnEnteringAndLeavingLiquid) {
    Level lv;
    state().world.push_back({{-100, -100, -100}, {100, 100, 0}, contents_water});
    Edict* e = lv.box({0, 0, 5}, grenade_mins, grenade_maxs, MOVETYPE_FLY);
    // 10 units a frame: from z 5 down to -5, which puts the origin below the water's surface at z
    // 0.
    e->velocity = {0, 0, -100};
    G_RunEntity(e);
    EXPECT_EQ(e->waterlevel, 1);
    EXPECT_EQ(e->watertype, contents_water);
    ASSERT_EQ(state().sounds.size(), 1u);
    EXPECT_EQ(state().sounds[0].name, "misc/h2ohit1.wav");
    EXPECT_TRUE(state().sounds[0].positioned);
    // The sound is played from the world's slot at a fixed point, not from the moving entity.
    EXPECT_EQ(state().sounds[0].entity, 0);
    // Entering is heard at the position before the move, leaving at the position after it, as the
    // second half of the test shows.
    EXPECT_EQ(state().sounds[0].origin, (vec3{0, 0, 5}));  // where it went in

    e->velocity = {0, 0, 100};
    G_RunEntity(e);
    EXPECT_EQ(e->waterlevel, 0);
    ASSERT_EQ(state().sounds.size(), 2u);
    EXPECT_EQ(state().sounds[1].origin, e->origin);  // where it came out
}

TEST(Toss, TeamSlavesFollowTheMaster) {
    Level lv;
    Edict* master = lv.box({0, 0, 100}, grenade_mins, grenade_maxs, MOVETYPE_FLY);
    // Not solid, so it cannot stand in the master's way once the two share a position.
    Edict* slave = lv.box({50, 50, 50}, grenade_mins, grenade_maxs, MOVETYPE_FLY, SOLID_NOT);
    master->teamchain = slave;
    slave->flags |= FL_TEAMSLAVE;
    // If the slave ran its own physics, this would lift it 100 units in the frame and the origins
    // would differ.
    slave->velocity = {0, 0, 1000};  // a slave never moves itself
    master->velocity = {100, 0, 0};
    G_RunEntity(master);
    // Run after the master, as in a frame over all entities, to show that its own turn changes
    // nothing.
    G_RunEntity(slave);
    EXPECT_EQ(slave->origin, master->origin);
}

// ---- pushers ----

struct BlockedLog {
    static inline Edict* by;
    static inline Edict* obstacle_seen;
    static void blocked(Edict* self, Edict* other) {
        by = self;
        obstacle_seen = other;
    }
};

// A platform of 64 x 64 x 16 at the origin (top at z = 8) and riders on it.
struct Lift {
    // Declared before the platform, so the level exists when the constructor body spawns into it.
    Level lv;
    Edict* platform;

    Lift(int kind = MOVETYPE_PUSH) {
        platform = lv.box({}, {-32, -32, -8}, {32, 32, 8}, kind, SOLID_BSP);
        platform->blocked = BlockedLog::blocked;
        platform->think = ThinkLog::think;
        // The logs are static and would otherwise still hold what the previous test recorded.
        BlockedLog::by = BlockedLog::obstacle_seen = nullptr;
        ThinkLog::ran.clear();
    }
    Edict* rider(float x) {
        // The height is the platform's top, 8, plus the rider's lower half of 24 and a gap of 1/8.
        // What makes it a rider is `groundentity`, set below, since it does not quite touch.
        Edict* e = lv.box({x, 0, 8 + 24 + 0.125f}, {-8, -8, -24}, {8, 8, 24}, MOVETYPE_STEP);
        e->groundentity = platform;
        return e;
    }
};

TEST(Pusher, CarriesRidersAndShovesWhatIsInTheWay) {
    Lift lift;
    Edict* rider = lift.rider(0);
    Edict* player = lift.lv.client(1, "player");
    player->movetype = MOVETYPE_WALK;
    player->origin = {20, 0, 32.125f};
    player->mins = {-8, -8, -24};
    player->maxs = {8, 8, 24};
    player->solid = SOLID_BBOX;
    player->groundentity = lift.platform;
    // `client` does not link, and the pusher skips what is not linked, as the `unlinked` rider
    // below shows.
    gi.linkentity(player);
    // It spans x 37 to 53. The platform's side goes from 32 to 42, so it ends up inside the box
    // and has to shove it.
    Edict* beside = lift.lv.box({45, 0, 0}, {-8, -8, -8}, {8, 8, 8}, MOVETYPE_TOSS);  // pushed sideways
    Edict* unlinked = lift.rider(-20);
    gi.unlinkentity(unlinked);
    lift.platform->velocity = {100, 0, 0};
    lift.platform->avelocity = {0, 90, 0};
    // Due at frame 1. A pusher thinks after a move that succeeded, which the count of thinks at
    // the end confirms.
    lift.platform->nextthink = 0.05f;

    lift.lv.at_frame(1);
    G_RunEntity(lift.platform);

    EXPECT_EQ(lift.platform->origin, (vec3{10, 0, 0}));
    EXPECT_EQ(lift.platform->angles, (vec3{0, 9, 0}));
    EXPECT_NEAR(rider->origin.x, 10, 0.01);  // at the centre: moved, not turned
    EXPECT_EQ(rider->groundentity, lift.platform);
    // The player off centre is turned about the platform and its view with it.
    EXPECT_NEAR(player->origin.x, 10 + 20 * std::cos(9 * M_PI / 180), 0.01);
    EXPECT_NEAR(player->origin.y, 20 * std::sin(9 * M_PI / 180), 0.01);
    // Turns in a client's view are kept as 16-bit fractions of a circle: 9 degrees are 9 * 65536 /
    // 360 = 1638.4, cut to 1638.
    EXPECT_EQ(player->client->delta_angles[1], int16_t(9 * 65536 / 360));
    // Shoved along and turned about the platform like everything it moves.
    EXPECT_NEAR(beside->origin.x, 10 + 45 * std::cos(9 * M_PI / 180), 0.01);
    EXPECT_NEAR(beside->origin.y, 45 * std::sin(9 * M_PI / 180), 0.01);
    // It names the platform as its ground like the other rider, yet stays behind because it is not
    // linked.
    EXPECT_EQ(unlinked->origin.x, -20);
    EXPECT_EQ(ThinkLog::ran.size(), 1u);
}

TEST(Pusher, MovesInWholeEighths) {
    Lift lift;
    // Each part of the move goes to the nearest 1/8: 0.1 is 0.8 eighths and becomes 0.125, and
    // 0.19 is 1.52 eighths and becomes 0.25. Negative moves round the same way.
    lift.platform->velocity = {1.0f, -1.0f, 1.9f};  // moves of 0.1, -0.1 and 0.19
    G_RunEntity(lift.platform);
    EXPECT_EQ(lift.platform->origin, (vec3{0.125f, -0.125f, 0.25f}));
    lift.platform->velocity = {0.6f, 0, 0};  // 0.06 is nearer to 0 than to an eighth
    G_RunEntity(lift.platform);
    EXPECT_EQ(lift.platform->origin.x, 0.125f);
}

TEST(Pusher, BlockedPushUndoesEverythingInReverseOrder) {
    Lift lift;
    // A short rider that fits under the ceiling, then a tall one that does not.
    Edict* short_rider = lift.lv.box({-16, 0, 8.125f + 8}, {-8, -8, -8}, {8, 8, 8}, MOVETYPE_STEP);
    short_rider->groundentity = lift.platform;
    Edict* tall_rider = lift.rider(16);
    // The tall rider's top is at 32.125 + 24 = 56.125, an eighth under this ceiling, so a rise of
    // 10 cannot fit. The short one's top goes from 24.125 to 34.125 and has room.
    state().world.push_back({{-100, -100, 56.25f}, {100, 100, 80}, contents_solid});
    lift.platform->velocity = {0, 0, 100};
    lift.platform->nextthink = 5.0f;
    // The short rider was spawned first, so it is moved before the tall one blocks the push. That
    // makes its unchanged origin proof of an undo.
    vec3 short_before = short_rider->origin, tall_before = tall_rider->origin;

    static std::vector<Edict*> relinked;
    relinked.clear();
    // Put in after the set-up, so the list holds only the links made by the push itself. It still
    // calls the usual link, since the push depends on the bounds it updates.
    gi.linkentity = [](Edict* e) {
        relinked.push_back(e);
        fakehost::linkentity(e);
    };
    G_RunEntity(lift.platform);
    gi.linkentity = fakehost::linkentity;

    EXPECT_EQ(lift.platform->origin, vec3{});
    EXPECT_EQ(short_rider->origin, short_before);  // it had moved: put back
    EXPECT_EQ(tall_rider->origin, tall_before);
    EXPECT_EQ(BlockedLog::by, lift.platform);
    EXPECT_EQ(BlockedLog::obstacle_seen, tall_rider);
    // A blocked pusher's think is put off by one frame, 5.0 to 5.1. A mover timed to stop at its
    // destination would otherwise think before it got there.
    EXPECT_FLOAT_EQ(lift.platform->nextthink, 5.1f);
    EXPECT_TRUE(ThinkLog::ran.empty());
    // Moves: platform, short rider; the tall one never settles. The undo goes
    // from the last recorded (the obstacle itself) back to the platform.
    EXPECT_EQ(relinked,
              (std::vector<Edict*>{lift.platform, short_rider, tall_rider, short_rider, lift.platform}));
}

TEST(Pusher, BlockedTeamMemberStopsTheWholeTeam) {
    Lift lift;
    // Its right side goes from x 232 to 242 in the move, into the wall entity that starts at 237.
    Edict* partner = lift.lv.box({200, 0, 0}, {-32, -32, -8}, {32, 32, 8}, MOVETYPE_PUSH, SOLID_BSP);
    partner->flags |= FL_TEAMSLAVE;
    partner->blocked = BlockedLog::blocked;
    partner->nextthink = 3.0f;
    lift.platform->teamchain = partner;
    // It spans x 237 to 253 and so already reaches into the solid at 250. Neither the pushed place
    // nor the old one is free for it, which makes it a true obstacle.
    Edict* wall = lift.lv.box({245, 0, 0}, {-8, -8, -8}, {8, 8, 8}, MOVETYPE_STEP);
    state().world.push_back({{250, -100, -100}, {300, 100, 100}, contents_solid});  // the wall cannot give way
    lift.platform->velocity = {100, 0, 0};
    partner->velocity = {100, 0, 0};

    G_RunEntity(partner);  // a slave does nothing by itself
    EXPECT_EQ(partner->origin.x, 200);
    // Running the master moves the whole chain: the platform goes first and succeeds, then the
    // partner is blocked, and both have to go back.
    G_RunEntity(lift.platform);

    EXPECT_EQ(lift.platform->origin, vec3{});  // its own move was undone too
    EXPECT_EQ(partner->origin.x, 200);
    EXPECT_EQ(BlockedLog::by, partner);
    EXPECT_EQ(BlockedLog::obstacle_seen, wall);
    EXPECT_FLOAT_EQ(partner->nextthink, 3.1f);
    // 0 means no think is scheduled. Adding a frame to it would start one that nobody asked for.
    EXPECT_EQ(lift.platform->nextthink, 0);  // not thinking: left alone
}

TEST(Pusher, StopKindTreatsEveryoneInTheWayAsAnObstacle) {
    Lift lift(MOVETYPE_STOP);
    Edict* rider = lift.rider(0);
    Edict* beside = lift.lv.box({45, 0, 0}, {-8, -8, -8}, {8, 8, 8}, MOVETYPE_TOSS);
    lift.platform->velocity = {100, 0, 0};

    G_RunEntity(lift.platform);

    EXPECT_EQ(lift.platform->origin, vec3{});
    EXPECT_EQ(rider->origin.x, 0);
    EXPECT_EQ(beside->origin.x, 45);
    // The rider shares the platform's motion and does not count as being in the way. The box
    // beside it, which a plain pusher would shove, blocks the move here.
    EXPECT_EQ(BlockedLog::obstacle_seen, beside);

    // Out of the way, the riders still go along.
    beside->origin = {100, 0, 0};
    // Linking again updates the bounds; without it the pusher would still find the box at its old
    // place.
    gi.linkentity(beside);
    G_RunEntity(lift.platform);
    EXPECT_EQ(lift.platform->origin.x, 10);
    EXPECT_EQ(rider->origin.x, 10);
}

TEST(Pusher, TouchingFacesAreNotInTheWay) {
    Lift lift;
    Edict* touching = lift.lv.box({48, 0, 0}, {-8, -8, -8}, {8, 8, 8}, MOVETYPE_TOSS);  // face at x = 40
    lift.platform->velocity = {0, 0, 50};  // moves up, along the touching face
    G_RunEntity(lift.platform);
    EXPECT_EQ(touching->origin, (vec3{48, 0, 0}));
    EXPECT_EQ(lift.platform->origin.z, 5);
}

TEST(PusherDeathTest, PushRecordNeverOverflows) {
    // More riders than the record holds (a server with over 1024 entities).
    Level lv(1200);
    Edict* platform = lv.box({}, {-32, -32, -8}, {32, 32, 8}, MOVETYPE_PUSH, SOLID_BSP);
    for (int i = 0; i < 1100; i++) {
        // Points without volume that are not solid, so they cannot block each other or the
        // platform. They are carried only because they name it as their ground.
        Edict* rider = lv.box({0, 0, 100.0f + i}, {}, {}, MOVETYPE_TOSS, SOLID_NOT);
        rider->groundentity = platform;
    }
    platform->velocity = {0, 0, 10};
    // The pattern is a regular expression, so the square brackets are escaped. 1100 riders and the
    // platform exceed the 1024 records, and the push must stop with this error before it writes
    // past the end.
    EXPECT_DEATH(G_RunEntity(platform), "pushed_p > &pushed\\[MAX_EDICTS\\], memory corrupted");
}

// ---- the step kind ----

TEST(Step, OnlyBrushesBecomeGround) {
    Level lv;
    Edict* crate = lv.box({0, 0, -8}, {-200, -200, -8}, {200, 200, 8});  // a box, not a brush
    // Its underside is 10 above the crate, and at 200 a second or more it falls at least 20 in the
    // frame.
    Edict* mine = lv.box({0, 0, 14}, grenade_mins, grenade_maxs, MOVETYPE_STEP);
    mine->clipmask = mask_walker_solid;
    mine->svflags |= SVF_MONSTER;  // moves with the walker mask, which meets bodies
    mine->health = 10;
    mine->velocity = {0, 0, -200};
    G_RunEntity(mine);
    EXPECT_NEAR(mine->origin.z, 4, 0.1);
    EXPECT_EQ(mine->velocity.z, 0);
    // It was stopped by the crate, but a box entity is not accepted as ground; the next test does
    // the same with a brush and gets one.
    EXPECT_EQ(mine->groundentity, nullptr);
    (void)crate;
}

TEST(Step, LandsOnABrushWithASound) {
    Level lv;
    Edict* ground = lv.box({0, 0, -8}, {-200, -200, -8}, {200, 200, 8}, MOVETYPE_PUSH, SOLID_BSP);
    Edict* turret = lv.box({0, 0, 14}, grenade_mins, grenade_maxs, MOVETYPE_STEP);
    turret->health = 10;
    turret->velocity = {100, 0, -100};
    lv.at_frame(1);
    G_RunEntity(turret);
    EXPECT_EQ(turret->groundentity, ground);
    ASSERT_EQ(state().sounds.size(), 1u);
    EXPECT_EQ(state().sounds[0].name, "world/land.wav");

    // On the ground, friction takes the horizontal speed away.
    float speed = turret->velocity.x;
    // The landing must leave some horizontal speed, so that the friction checks below start from a
    // sliding turret.
    ASSERT_GT(speed, 0);
    turret->velocity = {300, 0, 0};
    G_RunEntity(turret);
    // On the ground a frame takes 60 percent of the speed, 180 of 300, and leaves 120.
    EXPECT_NEAR(turret->velocity.x, 300 - 300 * 0.6f, 0.01);
    // A slide along the floor finds no floor plane, so the ground is gone
    // until the next landing.
    EXPECT_EQ(turret->groundentity, nullptr);
    // Put back by hand, because friction of this kind needs the turret to be on the ground.
    turret->groundentity = ground;
    turret->velocity = {50, 0, 0};
    G_RunEntity(turret);
    // At 60 percent a frame a speed of 50 would still leave 20. The zero shows that slow entities
    // lose a fixed minimum instead.
    EXPECT_EQ(turret->velocity.x, 0);  // below the stop speed: stops in one frame
    // Still the one landing sound: sliding on a ground it already had is no new landing.
    EXPECT_EQ(state().sounds.size(), 1u);
}

TEST(Step, FliersLoseVerticalSpeedAndIgnoreGravity) {
    Level lv;
    Edict* vortex = lv.box({0, 0, 500}, grenade_mins, grenade_maxs, MOVETYPE_STEP);
    vortex->flags |= FL_FLY;
    vortex->health = 1;
    vortex->velocity = {0, 0, 300};
    G_RunEntity(vortex);
    // Fast fliers lose a fifth of their vertical speed, 60 of 300. Gravity would have taken
    // another 80.
    EXPECT_FLOAT_EQ(vortex->velocity.z, 240);
    vortex->velocity = {0, 0, -50};
    G_RunEntity(vortex);
    // Slow ones lose a fixed 20, where a fifth would be 10: -50 becomes -30.
    EXPECT_FLOAT_EQ(vortex->velocity.z, -30);
}

// ---- slide moves ----

TEST(FlyMove, SlidesAlongAWallAndStopsInACorner) {
    Level lv;
    state().world.push_back({{20, -500, -500}, {40, 500, 500}, contents_solid});  // wall at x = 20
    Edict* e = lv.box({0, 0, 0}, grenade_mins, grenade_maxs, MOVETYPE_STEP);
    e->velocity = {200, 100, 0};
    // The result is a set of bits: 1 for a floor, 2 for a wall, both when trapped. Here the wall
    // stops x at 16, its face at 20 less the half width 4, and the motion along y goes on.
    EXPECT_EQ(SV_FlyMove(e, 0.1f, mask_solid), 2);
    EXPECT_EQ(e->velocity.x, 0);
    EXPECT_EQ(e->velocity.y, 100);
    EXPECT_NEAR(e->origin.x, 16, 0.1);

    // Straight into the wall: nothing left to slide with.
    e->velocity = {200, 0, 0};
    EXPECT_EQ(SV_FlyMove(e, 0.1f, mask_solid), 2);
    EXPECT_EQ(e->velocity, vec3{});

    // Inside a solid: trapped.
    e->origin = {30, 0, 0};
    e->velocity = {10, 0, 0};
    EXPECT_EQ(SV_FlyMove(e, 0.1f, mask_solid), 3);
    EXPECT_EQ(e->velocity, vec3{});
}

TEST(Impact, BothSidesTouchUnlessNonSolid) {
    static std::vector<std::pair<Edict*, bool>> touches;  // (toucher, got a plane)
    touches.clear();
    Level lv;
    Edict* a = lv.box({}, grenade_mins, grenade_maxs);
    Edict* b = lv.box({}, grenade_mins, grenade_maxs);
    auto touch = [](Edict* self, Edict*, Plane* plane, Surface*) { touches.push_back({self, plane != nullptr}); };
    a->touch = b->touch = touch;
    // A hand-made trace is enough, since the entity it names is all this test fills in.
    TraceResult tr{};
    tr.ent = b;
    SV_Impact(a, &tr);
    ASSERT_EQ(touches.size(), 2u);
    // The mover is told first and gets the plane. The one it hit is told second with a null plane,
    // so touch functions must cope with having none.
    EXPECT_EQ(touches[0], std::make_pair(a, true));
    EXPECT_EQ(touches[1], std::make_pair(b, false));
    // A non-solid entity is not told of the hit, which leaves the mover's own touch.
    b->solid = SOLID_NOT;
    touches.clear();
    SV_Impact(a, &tr);
    EXPECT_EQ(touches.size(), 1u);
}

TEST(PushEntity, MovesOnWhenWhatItHitIsRemoved) {
    Level lv;
    Edict* glass = lv.box({20, 0, 0}, grenade_mins, grenade_maxs);
    // Being touched removes the glass, like a pane that breaks, while the rock's move is still
    // under way.
    glass->touch = [](Edict* self, Edict*, Plane*, Surface*) { G_FreeEdict(self); };
    Edict* rock = lv.box({}, grenade_mins, grenade_maxs, MOVETYPE_FLY);
    rock->clipmask = mask_shot;
    // The first trace stops at x 12, where the boxes meet. As the glass is gone after the impact,
    // the move is tried again and goes the full 40; the trace returned is that of the last try.
    TraceResult tr = SV_PushEntity(rock, {40, 0, 0});
    EXPECT_EQ(glass->inuse, 0);
    EXPECT_EQ(tr.fraction, 1);
    EXPECT_EQ(rock->origin, (vec3{40, 0, 0}));
}

// ---- walking steps ----

TEST(Walk, NeedsGroundAndPartialGroundToMove) {
    Level lv;
    lv.floor();
    Edict* mine = lv.box({0, 0, 4.1f}, grenade_mins, grenade_maxs, MOVETYPE_STEP);
    EXPECT_FALSE(M_walkmove(mine, 0, 10));  // no ground entity
    mine->groundentity = g_edicts;
    EXPECT_FALSE(M_walkmove(mine, 0, 10));  // ground found but not partly on ground
    // A refused step leaves the origin exactly as it was, so callers can try another direction
    // from the same place.
    EXPECT_EQ(mine->origin, (vec3{0, 0, 4.1f}));

    mine->flags |= FL_PARTIALGROUND;
    EXPECT_TRUE(M_walkmove(mine, 90, 10));
    // The cosine of 90 degrees is not quite 0 in floating point, so x is compared with a small
    // tolerance.
    EXPECT_NEAR(mine->origin.x, 0, 1e-4);
    EXPECT_NEAR(mine->origin.y, 10, 1e-4);
    EXPECT_NEAR(mine->origin.z, 4, 0.1);

    // Over an edge with nothing below: steps off and loses its ground.
    state().world.clear();
    // The step counts as done even though there is no floor: the entity has moved out over the
    // edge and falls from there.
    EXPECT_TRUE(M_walkmove(mine, 0, 10));
    EXPECT_EQ(mine->groundentity, nullptr);

    // Into a wall: refused.
    state().world.push_back({{-500, -500, -500}, {500, 500, 500}, contents_solid});
    // The step off the edge cleared the ground. Without setting it again the walk would be refused
    // for that reason and the solid would go untested.
    mine->groundentity = g_edicts;
    EXPECT_FALSE(M_walkmove(mine, 0, 10));
}

}  // namespace
