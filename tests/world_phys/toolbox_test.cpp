// The entity toolbox: slot allocation and freeing, target firing, searches,
// direction helpers, view tests and the printing helpers.
#include "world_phys/fake_host.h"

namespace {

using fakehost::Level;
using fakehost::state;

// ---- slots ----

TEST(Spawn, FreshSlotIsInitialisedAndRaisesTheCount) {
    Level lv;
    // The count is one past the highest slot in use, so a spawn that finds no slot to reuse lands
    // at the old count and raises it by one.
    int before = globals.num_edicts;
    Edict* e = G_Spawn();
    EXPECT_EQ(edict_index(e), before);
    EXPECT_EQ(globals.num_edicts, before + 1);
    EXPECT_EQ(e->inuse, 1);
    EXPECT_STREQ(e->classname, "noclass");
    EXPECT_EQ(e->gravity, 1.0f);
    EXPECT_EQ(e->number, before);
}

// A freed slot is reused if it was freed in the first two seconds of the level, or if more than
// half a second has passed since. Frames are tenths of a second, so frame 105 is 10.5 s, exactly
// 0.5 after the freeing at 10.0, and still too soon.
TEST(Spawn, FreedSlotReuseFollowsTheLevelClock) {
    struct Case {
        int freed_frame, spawn_frame;
        bool reused;
    };
    const Case cases[] = {
        {3, 3, true},      // freed during the first two seconds: at once
        {19, 19, true},    // 1.9 s is still early in the level
        {100, 100, false}, // freed at 10.0: not at once
        {100, 105, false}, // nor at exactly 10.5
        {100, 106, true},  // but after it
    };
    for (const Case& c : cases) {
        Level lv;
        Edict* e = lv.box({}, {}, {});
        int slot = edict_index(e);
        lv.at_frame(c.freed_frame);
        G_FreeEdict(e);
        EXPECT_EQ(e->inuse, 0);
        EXPECT_STREQ(e->classname, "freed");
        // The time stamped here is what the reuse rule is measured from.
        EXPECT_FLOAT_EQ(e->freetime, level.time);
        lv.at_frame(c.spawn_frame);
        Edict* again = G_Spawn();
        // When the slot may not be reused yet, G_Spawn still succeeds but hands out a different
        // one, so comparing indices tells the two outcomes apart.
        EXPECT_EQ(edict_index(again) == slot, c.reused) << "freed at frame " << c.freed_frame << ", spawned at "
                                                        << c.spawn_frame;
    }
}

// G_FreeEdict treats the low slots specially: clients and the corpse queue keep their data and are
// only taken out of the world, while a slot above them is wiped.
TEST(Spawn, FreeingClearsEverythingButLeavesClientAndCorpseSlots) {
    Level lv;
    Edict* player = lv.client(1, "player");
    // Slot 0 is the world, clients follow from 1 to maxclients, then the corpse queue. With 4
    // clients and 8 corpses the last protected slot would be 12, which makes this the upper edge
    // of the range.
    Edict* corpse = g_edicts + game.maxclients + body_queue_size;  // last corpse-queue slot
    Edict* other = lv.box({1, 2, 3}, {-1, -1, -1}, {1, 1, 1});
    // Any non-null function would do. It is never run and only shows that the pointer gets
    // cleared.
    other->think = G_FreeEdict;
    corpse->health = 55;
    // Linking first gives the later null checks on area[0] something to prove.
    gi.linkentity(player);
    gi.linkentity(corpse);

    G_FreeEdict(player);
    G_FreeEdict(corpse);
    G_FreeEdict(other);

    EXPECT_EQ(player->inuse, 1);
    EXPECT_STREQ(player->classname, "player");
    EXPECT_EQ(player->area[0], nullptr);  // unlinked only
    EXPECT_EQ(corpse->inuse, 1);
    EXPECT_EQ(corpse->health, 55);
    EXPECT_EQ(corpse->area[0], nullptr);
    EXPECT_EQ(other->origin, vec3{});
    EXPECT_EQ(other->think, nullptr);
    // Even the slot's own number is wiped. G_Spawn sets it again when the slot is handed out.
    EXPECT_EQ(other->number, 0);
}

TEST(SpawnDeathTest, FullArrayIsFatal) {
    Level lv;
    // The endless loop can end only through the fatal error. EXPECT_DEATH runs it in a child
    // process, so the test program itself survives, and matches the text against what the child
    // wrote to stderr.
    EXPECT_DEATH(
        {
            for (;;) G_Spawn();
        },
        "ED_Alloc: no free edicts");
}

// ---- firing targets ----

struct UseLog {
    // The log is static and outlives each test, so a test that reads it has to clear it first.
    static inline std::vector<std::pair<Edict*, Edict*>> calls;  // (target, activator)
    static void use(Edict* self, Edict*, Edict* activator) { calls.push_back({self, activator}); }
};

// Writable arrays, because the name fields are plain char pointers and a string literal does not
// convert to one.
char name_a[] = "a";
char name_b[] = "b";

TEST(UseTargets, FiresEveryTargetInSlotOrderAndSkipsItself) {
    Level lv;
    UseLog::calls.clear();
    Edict* firer = lv.box({}, {}, {});
    Edict* t1 = lv.box({}, {}, {});
    Edict* unrelated = lv.box({}, {}, {});
    Edict* t2 = lv.box({}, {}, {});
    Edict* activator = lv.client(1, "player");
    firer->target = name_a;
    // The firer sits in the lowest slot of the group, so the search meets it first. Using itself
    // is refused with a warning, and the walk must still go on to t1 and t2.
    firer->targetname = name_a;  // it is one of its own targets
    firer->use = UseLog::use;
    t1->targetname = name_a;
    t1->use = UseLog::use;
    unrelated->targetname = name_b;
    unrelated->use = UseLog::use;
    t2->targetname = const_cast<char*>("A");  // names compare ignoring case
    t2->use = UseLog::use;

    G_UseTargets(firer, activator);

    // ASSERT rather than EXPECT, since the lines below index into the log and must not run if it
    // is shorter.
    ASSERT_EQ(UseLog::calls.size(), 2u);
    EXPECT_EQ(UseLog::calls[0].first, t1);
    EXPECT_EQ(UseLog::calls[1].first, t2);
    EXPECT_EQ(UseLog::calls[0].second, activator);
    EXPECT_NE(state().console.find("WARNING: Entity used itself.\n"), std::string::npos);
}

TEST(UseTargets, NoTargetOrKilltargetFiresNothing) {
    Level lv;
    UseLog::calls.clear();
    Edict* firer = lv.box({}, {}, {});
    Edict* named = lv.box({}, {}, {});
    // A named entity with a use function is present, so a null target that wrongly matched
    // something would show up in the log.
    named->targetname = name_a;
    named->use = UseLog::use;
    G_UseTargets(firer, nullptr);
    EXPECT_TRUE(UseLog::calls.empty());
    EXPECT_EQ(named->inuse, 1);
    EXPECT_EQ(state().console, "");
}

// A firer of class func_door skips targets of class func_areaportal.
TEST(UseTargets, DoorsLeaveTheirPortalsAlone) {
    Level lv;
    UseLog::calls.clear();
    Edict* door = lv.box({}, {}, {});
    door->classname = const_cast<char*>("func_door");
    door->target = name_a;
    Edict* portal = lv.box({}, {}, {});
    portal->classname = const_cast<char*>("func_areaportal");
    portal->targetname = name_a;
    portal->use = UseLog::use;
    G_UseTargets(door, nullptr);
    EXPECT_TRUE(UseLog::calls.empty());

    // The same entity under another class name now fires the portal, so the class name alone made
    // the difference.
    door->classname = const_cast<char*>("func_button");
    G_UseTargets(door, nullptr);
    EXPECT_EQ(UseLog::calls.size(), 1u);
}

// Killtargets are handled before targets. The firer shares the name it kills and has the lower
// slot, so it is freed first, and the call returns without reaching the victim or firing the
// target.
TEST(UseTargets, KilltargetRemovingTheFirerStopsTheFiring) {
    Level lv;
    UseLog::calls.clear();
    Edict* firer = lv.box({}, {}, {});
    Edict* victim = lv.box({}, {}, {});
    Edict* target = lv.box({}, {}, {});
    firer->targetname = name_b;
    firer->killtarget = name_b;
    firer->target = name_a;
    victim->targetname = name_b;
    target->targetname = name_a;
    target->use = UseLog::use;

    G_UseTargets(firer, nullptr);

    EXPECT_EQ(firer->inuse, 0);
    EXPECT_EQ(victim->inuse, 1);  // after the firer in slot order: never reached
    EXPECT_TRUE(UseLog::calls.empty());
    EXPECT_NE(state().console.find("entity was removed while using killtargets\n"), std::string::npos);
}

// With a delay, G_UseTargets fires nothing itself but spawns a DelayedUse entity that carries the
// target, killtarget and activator. Called at frame 10 (1.0 s) with a delay of 2, it comes due at
// 3.0 s, which is frame 30.
TEST(UseTargets, DelayedFiringRunsLaterWithTheFirstActivator) {
    Level lv;
    UseLog::calls.clear();
    Edict* relay = lv.box({}, {}, {});
    relay->delay = 2;
    relay->target = name_a;
    relay->killtarget = name_b;
    Edict* target = lv.box({}, {}, {});
    target->targetname = name_a;
    target->use = UseLog::use;
    Edict* doomed = lv.box({}, {}, {});
    doomed->targetname = name_b;
    Edict* activator = lv.client(1, "player");

    lv.at_frame(10);
    G_UseTargets(relay, activator);
    EXPECT_TRUE(UseLog::calls.empty());
    // The relay holds no pointer to the entity it spawned, so the test finds it by class name.
    Edict* delayed = G_Find(nullptr, FOFS(classname), "DelayedUse");
    ASSERT_NE(delayed, nullptr);

    for (int frame = 11; frame <= 30; frame++) {
        lv.at_frame(frame);
        // Only this entity is run, so whatever fires during the loop comes from its think
        // function.
        G_RunEntity(delayed);
        if (frame < 30) {
            EXPECT_TRUE(UseLog::calls.empty()) << "frame " << frame;
        }
    }
    ASSERT_EQ(UseLog::calls.size(), 1u);
    EXPECT_EQ(UseLog::calls[0].second, activator);
    EXPECT_EQ(doomed->inuse, 0);
    EXPECT_EQ(delayed->inuse, 0);  // the delayed firing frees itself
}

TEST(UseTargets, DelayWithoutActivatorIsNoted) {
    Level lv;
    Edict* relay = lv.box({}, {}, {});
    // The relay has no target at all, yet the note appears at once: the delay is dealt with before
    // the targets are looked at.
    relay->delay = 1;
    G_UseTargets(relay, nullptr);
    EXPECT_NE(state().console.find("Think_Delay with no activator\n"), std::string::npos);
}

TEST(UseTargets, MessageIsCentredAsDataAndBotsOnlyHearIt) {
    Level lv;
    Edict* player = lv.client(1, "player");
    Edict* bot = lv.client(2, "bot");
    Edict* firer = lv.box({}, {}, {});
    // The percent codes are bait. Used as a format string, this message would make the printing
    // code read arguments that were never passed, and %n would write through one.
    firer->message = const_cast<char*>("100%s %n done");

    G_UseTargets(firer, player);
    G_UseTargets(firer, bot);
    // A noise index set on the firer replaces the default talk sound.
    firer->noise_index = gi.soundindex("misc/secret.wav");
    G_UseTargets(firer, player);

    // Three firings give three sounds but only two centre prints, as the one aimed at the bot
    // prints nothing.
    ASSERT_EQ(state().center_prints.size(), 2u);
    EXPECT_EQ(state().center_prints[0].client, 1);
    EXPECT_EQ(state().center_prints[0].format, "%s");
    EXPECT_EQ(state().center_prints[0].text, "100%s %n done");
    ASSERT_EQ(state().sounds.size(), 3u);
    EXPECT_EQ(state().sounds[0].name, "misc/talk1.wav");
    EXPECT_EQ(state().sounds[1].entity, 2);  // the bot hears it
    EXPECT_EQ(state().sounds[1].name, "misc/talk1.wav");
    EXPECT_EQ(state().sounds[2].name, "misc/secret.wav");
    EXPECT_EQ(state().sounds[0].channel, channel_any);
    EXPECT_EQ(state().sounds[0].attenuation, falloff_normal);
}

// ---- searches ----

TEST(Find, WalksOnFromTheLastResultAndIgnoresFreeSlots) {
    Level lv;
    Edict* a = lv.box({}, {}, {});
    Edict* gone = lv.box({}, {}, {});
    Edict* b = lv.box({}, {}, {});
    a->classname = const_cast<char*>("Light");
    gone->classname = const_cast<char*>("light");
    b->classname = const_cast<char*>("LIGHT");
    // The flag is cleared by hand instead of calling G_FreeEdict, which would also change the
    // class name. The name still matches, so only the inuse check can skip this slot.
    gone->inuse = 0;
    EXPECT_EQ(G_Find(nullptr, FOFS(classname), "light"), a);
    EXPECT_EQ(G_Find(a, FOFS(classname), "light"), b);
    EXPECT_EQ(G_Find(b, FOFS(classname), "light"), nullptr);
    // A null string to match gives no result instead of being compared.
    EXPECT_EQ(G_Find(nullptr, FOFS(target), nullptr), nullptr);
}

TEST(Find, RadiusUsesTheBoxCentreAndSkipsNonSolid) {
    Level lv;
    // origin 100 away but the box centre is within 10
    const vec3 here{0, 1000, 0};  // away from the world's own centre
    // The box spans -100 to -90 in x around an origin at +100, so its centre lies at 100 - 95 = 5
    // units from the search point.
    Edict* offset_box = lv.box(here + vec3{100, 0, 0}, {-100, -5, -5}, {-90, 5, 5});
    // It lies exactly on the search point and would be found at any radius if non-solid entities
    // were not skipped.
    Edict* ghost = lv.box(here, {}, {}, MOVETYPE_NONE, SOLID_NOT);
    Edict* far_box = lv.box(here + vec3{50, 0, 0}, {-1, -1, -1}, {1, 1, 1});
    (void)ghost;
    EXPECT_EQ(findradius(nullptr, here, 10), offset_box);
    EXPECT_EQ(findradius(offset_box, here, 10), nullptr);
    // The centre of far_box is exactly 50 away, so the radius is inclusive.
    EXPECT_EQ(findradius(offset_box, here, 50), far_box);
}

TEST(PickTarget, ChoosesOnlyAmongTheFirstEight) {
    Level lv;
    std::vector<Edict*> named;
    for (int i = 0; i < 12; i++) {
        named.push_back(lv.box({}, {}, {}));
        named.back()->targetname = name_a;
    }
    // Seeds the C library's rand, so that picks drawn from it repeat from run to run.
    std::srand(7);
    std::vector<int> seen(12);
    for (int i = 0; i < 400; i++) {
        Edict* e = G_PickTarget("a");
        auto it = std::find(named.begin(), named.end(), e);
        // A null result would not be in the list either, so this also guards the index below.
        ASSERT_NE(it, named.end());
        seen[size_t(it - named.begin())]++;
    }
    // With even odds, the chance that one of eight candidates is missed in 400 picks is about 8 *
    // (7/8)^400, far too small to matter.
    for (int i = 0; i < 8; i++) EXPECT_GT(seen[size_t(i)], 0) << i;
    for (int i = 8; i < 12; i++) EXPECT_EQ(seen[size_t(i)], 0) << i;

    // An unknown name and a null name both return null, each with its own console note.
    EXPECT_EQ(G_PickTarget("missing"), nullptr);
    EXPECT_EQ(G_PickTarget(nullptr), nullptr);
    EXPECT_NE(state().console.find("G_PickTarget: target missing not found\n"), std::string::npos);
    EXPECT_NE(state().console.find("G_PickTarget called with NULL targetname\n"), std::string::npos);
}

// ---- directions ----

TEST(Directions, YawAndAnglesInWholeDegrees) {
    // Angles are pitch, yaw, roll. A negative yaw is wrapped by adding 360, so -90 becomes 270.
    // Pitch is wrapped the same way and then negated: 45 degrees down is -45, then 315, stored as
    // -315. A zero vector has no heading and takes the straight-down branch, hence -270.
    struct Case {
        vec3 dir;
        float yaw;
        vec3 angles;
    };
    const Case cases[] = {
        {{1, 0, 0}, 0, {0, 0, 0}},
        {{0, 1, 0}, 90, {0, 90, 0}},
        {{0, -1, 0}, 270, {0, 270, 0}},
        {{-1, 0, 0}, 180, {0, 180, 0}},
        {{1, 1, 0}, 45, {0, 45, 0}},
        {{1, 0.5f, 0}, 26, {0, 26, 0}},  // 26.57 truncated
        {{0, 0, 1}, 0, {-90, 0, 0}},
        {{0, 0, -1}, 0, {-270, 0, 0}},
        {{1, 0, 1}, 0, {-45, 0, 0}},
        {{1, 0, -1}, 0, {-315, 0, 0}},
        {{0, 0, 0}, 0, {-270, 0, 0}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(vectoyaw(c.dir), c.yaw) << vtos(c.dir);
        vec3 angles;
        vectoangles(c.dir, angles);
        // Two vtos results fit in one message because each call writes to a different buffer.
        EXPECT_EQ(angles, c.angles) << vtos(c.dir) << " gave " << vtos(angles);
    }
}

// Yaw -1 and -2 are special values meaning straight up and straight down. Other angles go through
// the usual forward vector.
TEST(Directions, MovedirFromMapAngles) {
    struct Case {
        vec3 angles, movedir;
    };
    const Case cases[] = {
        {{0, -1, 0}, {0, 0, 1}},
        {{0, -2, 0}, {0, 0, -1}},
        {{0, 90, 0}, {0, 1, 0}},
        {{0, 0, 0}, {1, 0, 0}},
    };
    for (const Case& c : cases) {
        // G_SetMovedir clears the angles it is given, so it gets a copy and the table stays
        // constant.
        vec3 angles = c.angles, movedir;
        G_SetMovedir(angles, movedir);
        // The sine and cosine of 90 degrees are not exact in floating point, so the result is
        // compared with a tolerance.
        EXPECT_NEAR(movedir.x, c.movedir.x, 1e-5);
        EXPECT_NEAR(movedir.y, c.movedir.y, 1e-5);
        EXPECT_NEAR(movedir.z, c.movedir.z, 1e-5);
        EXPECT_EQ(angles, vec3{});
    }
}

TEST(Text, VtosTruncatesAndStaysInItsSlot) {
    // Truncation is toward zero, so -2.9 prints as -2 and not -3.
    EXPECT_STREQ(vtos({1.9f, -2.9f, 0}), "(1 -2 0)");
    // Map values far beyond an int still give bounded text.
    const char* huge = vtos({-1e10f, 1e30f, NAN});
    // Values are held to six digits either side of zero and NaN prints as 0, as converting such
    // floats straight to int is undefined.
    EXPECT_STREQ(huge, "(-999999 999999 0)");
    // A result lasts until eight more calls.
    const char* first = vtos({1, 2, 3});
    // Results rotate through eight buffers. Seven more calls fill the others, and the eighth comes
    // back round to the first.
    for (int i = 0; i < 7; i++) vtos({9, 9, 9});
    EXPECT_STREQ(first, "(1 2 3)");
    vtos({9, 9, 9});
    EXPECT_STRNE(first, "(1 2 3)");
}

// ---- view tests ----

TEST(View, VisibleThroughWindowsButNotSlimeOrWalls) {
    struct Case {
        int contents;
        bool visible;
    };
    const Case cases[] = {
        {0, true},
        {contents_solid, false},
        {contents_slime, false},
        {contents_lava, false},
        {contents_window, true},
        {contents_water, true},
    };
    for (const Case& c : cases) {
        Level lv;
        // The slab spans x 40 to 60, between the two entities, and is tall enough to cross the
        // line between eyes at height 22. Contents 0 adds no brush and leaves the view clear.
        if (c.contents) state().world.push_back({{40, -50, -50}, {60, 50, 50}, c.contents});
        Edict* a = lv.box({0, 0, 0}, {-16, -16, -24}, {16, 16, 32});
        Edict* b = lv.box({100, 0, 0}, {-16, -16, -24}, {16, 16, 32});
        a->viewheight = b->viewheight = 22;
        EXPECT_EQ(visible(a, b), c.visible) << "contents " << c.contents;
    }
}

// The wall's top is at z 10. With no view height the line runs at z 0 and hits it; with eyes at 22
// it passes over.
TEST(View, VisibleUsesTheEyes) {
    Level lv;
    state().world.push_back({{40, -50, -50}, {60, 50, 10}, contents_solid});  // a low wall
    Edict* a = lv.box({0, 0, 0}, {}, {});
    Edict* b = lv.box({100, 0, 0}, {}, {});
    EXPECT_FALSE(visible(a, b));
    a->viewheight = b->viewheight = 22;
    EXPECT_TRUE(visible(a, b));
}

TEST(View, ConesByLimit) {
    // b at 100 units, at the given yaw off a's facing (a faces +x).
    struct Case {
        float degrees;
        bool wide, medium, narrow;
    };
    const Case cases[] = {
        {0, true, true, true},
        {44, true, true, true},    // cos 0.72
        {50, true, true, false},   // cos 0.64
        {68, true, false, false},  // cos 0.37
        {75, false, false, false}, // cos 0.26
        {180, false, false, false},
    };
    for (const Case& c : cases) {
        Level lv;
        Edict* a = lv.box({}, {}, {});
        double r = c.degrees * M_PI / 180;
        Edict* b = lv.box({float(100 * std::cos(r)), float(100 * std::sin(r)), 0}, {}, {});
        EXPECT_EQ(infront(a, b), c.wide) << c.degrees;
        EXPECT_EQ(infront2(a, b), c.medium) << c.degrees;
        EXPECT_EQ(infront3(a, b), c.narrow) << c.degrees;
        a->angles = {0, 180, 0};  // turned round, only the reverse cases hold
        // Facing the other way, b is 180 minus the given angle off. The 75 degree row becomes 105
        // off and still fails, so only the 180 degree row, now dead ahead, passes.
        EXPECT_EQ(infront(a, b), c.degrees > 105) << c.degrees;
    }
}

TEST(View, LadderProbesAboveAndBelow) {
    struct Case {
        vec3 mins, maxs;
        bool touching;
    };
    const Case cases[] = {
        {{5, 5, 40}, {12, 12, 60}, true},      // catches the (+8, +8) probe at +48
        {{-12, 5, 40}, {-5, 12, 60}, true},    // (-8, +8)
        {{-2, -2, -45}, {2, 2, -35}, true},    // below the feet
        {{-2, -2, 0}, {2, 2, 30}, false},      // only at the waist: missed
        {{20, 20, 40}, {30, 30, 60}, false},   // beside the probes
    };
    // The entity stands at the world origin, so brush coordinates are also offsets from it and can
    // be read directly against the probe positions.
    for (const Case& c : cases) {
        Level lv;
        state().world.push_back({c.mins, c.maxs, contents_ladder});
        Edict* e = lv.box({}, {}, {});
        EXPECT_EQ(TouchingLadder(e), c.touching) << vtos(c.mins);
    }
}

TEST(View, TeamMembersBySideOrNumberedTeam) {
    Level lv;
    Edict* a = lv.client(1, "player");
    Edict* b = lv.client(2, "bot");
    Edict* item = lv.box({}, {}, {});
    EXPECT_FALSE(TeamMembers(a, b));  // team 0 is no team
    a->client->resp.team_number = b->client->resp.team_number = 3;
    EXPECT_TRUE(TeamMembers(a, b));
    // A plain box is not a player, so it shares no team with one.
    EXPECT_FALSE(TeamMembers(a, item));
    a->client->resp.ctf_team = 1;
    b->client->resp.ctf_team = 2;
    // Both still have team number 3, but with ctf on that number is ignored and only ctf_team
    // counts.
    fakehost::set_cvar("ctf", "1");
    EXPECT_FALSE(TeamMembers(a, b));  // the side decides now
    b->client->resp.ctf_team = 1;
    EXPECT_TRUE(TeamMembers(a, b));
}

// ---- printing ----

TEST(Print, HelpersPassTextAsDataAndNeverReachBots) {
    Level lv;
    lv.client(1, "player");
    // Spelt with a capital here and in lower case in other tests; both count as bots and are sent
    // no text.
    Edict* bot = lv.client(2, "Bot");
    const char* outside = "%s%n%x 50%";

    bprintf2(print_high, "%s says hi\n", outside);
    cprintf2(bot, print_high, "%s", outside);
    // A null entity stands for the server console, which gets nothing while "dedicated" is off.
    cprintf2(nullptr, print_high, "%s", outside);
    cprintf2(g_edicts + 1, print_chat, "%s", outside);
    nprintf(print_high, "node %d\n", 4);  // "node_debug" is off

    // Of the five calls only the broadcast and the chat line arrive, both at client 1. The bot,
    // the console and the disabled node note account for the rest.
    ASSERT_EQ(state().prints.size(), 2u);
    for (const auto& p : state().prints) {
        EXPECT_EQ(p.client, 1);
        EXPECT_EQ(p.format, "%s");
    }
    EXPECT_EQ(state().prints[0].text, "%s%n%x 50% says hi\n");
    EXPECT_EQ(state().prints[0].level, print_high);
    EXPECT_EQ(state().prints[1].level, print_chat);

    // A dedicated server's console gets broadcasts; node notes go to players only.
    state().prints.clear();
    fakehost::set_cvar("dedicated", "1");
    fakehost::set_cvar("node_debug", "1");
    bprintf2(print_high, "Timelimit hit.\n");
    nprintf(print_medium, "node %d\n", 4);
    // The broadcast arrives twice, first at the console (client 0) and then at the player; the
    // node note arrives once.
    ASSERT_EQ(state().prints.size(), 3u);
    EXPECT_EQ(state().prints[0].client, 0);
    EXPECT_EQ(state().prints[1].client, 1);
    EXPECT_EQ(state().prints[2].client, 1);
    EXPECT_EQ(state().prints[2].text, "node 4\n");
}

TEST(Print, LongTextIsCutNotOverrun) {
    Level lv;
    lv.client(1, "player");
    std::string big(100000, 'x');
    bprintf2(print_high, "%s", big.c_str());
    ASSERT_EQ(state().prints.size(), 1u);
    // The 100000 characters are cut to 65535, which with the terminating zero makes 64 KiB.
    EXPECT_EQ(state().prints[0].text.size(), 65535u);
}

// ---- touching and telefrags ----

struct TouchLog {
    static inline std::vector<Edict*> touched;
    static void touch(Edict* self, Edict*, Plane* plane, Surface*) {
        // Touching a trigger is an overlap and not a collision, so there is no plane to pass.
        EXPECT_EQ(plane, nullptr);
        touched.push_back(self);
    }
};

// The mover reaches x 16 and hit starts at 12, so they overlap; away starts at 192. The silent
// trigger overlaps too but has no touch function, and must be skipped rather than called through a
// null pointer.
TEST(Touch, OverlappedTriggersInUseWithATouch) {
    Level lv;
    TouchLog::touched.clear();
    Edict* mover = lv.box({0, 0, 0}, {-16, -16, -16}, {16, 16, 16});
    Edict* hit = lv.box({20, 0, 0}, {-8, -8, -8}, {8, 8, 8}, MOVETYPE_NONE, SOLID_TRIGGER);
    Edict* silent = lv.box({0, 0, 0}, {-8, -8, -8}, {8, 8, 8}, MOVETYPE_NONE, SOLID_TRIGGER);
    Edict* away = lv.box({200, 0, 0}, {-8, -8, -8}, {8, 8, 8}, MOVETYPE_NONE, SOLID_TRIGGER);
    hit->touch = away->touch = TouchLog::touch;
    (void)silent;
    G_TouchTriggers(mover);
    EXPECT_EQ(TouchLog::touched, std::vector<Edict*>{hit});

    // A dead player touches nothing.
    TouchLog::touched.clear();
    Edict* player = lv.client(1, "player");
    player->origin = {20, 0, 0};
    // The world finds entities by their linked position, so a changed origin counts only after
    // relinking. The player now stands at the centre of hit, and only its zero health keeps the
    // trigger quiet.
    gi.linkentity(player);
    player->health = 0;
    G_TouchTriggers(player);
    EXPECT_TRUE(TouchLog::touched.empty());
}

TEST(KillBox, ClearBoxAndUnkillableObstacle) {
    Level lv;
    Edict* arriving = lv.box({0, 0, 0}, {-16, -16, -24}, {16, 16, 32});
    // Taken out of the world so that the entity cannot be found as an obstacle to itself.
    gi.unlinkentity(arriving);
    EXPECT_TRUE(KillBox(arriving));

    // Something in the way that stays solid: the box is not clear.
    Edict* pillar = lv.box({10, 0, 0}, {-4, -4, -4}, {4, 4, 4});
    // With damage off the pillar cannot be killed out of the way. It spans x 6 to 14, well inside
    // the arriving box, so KillBox has to report failure and leave it standing.
    pillar->takedamage = DAMAGE_NO;
    EXPECT_FALSE(KillBox(arriving));
    EXPECT_EQ(pillar->inuse, 1);
}

}  // namespace
