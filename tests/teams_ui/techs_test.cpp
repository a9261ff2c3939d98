// Techs in a deathmatch room: spawning, pickup rules, drops and the effects.
#include "teams_ui_fixture.h"

namespace teamsui {
namespace {

using Techs = TeamsUiTest;

// The two waits straddle the spawn delay: at ten frames a second, 15 frames is 1.5 s and nothing
// is there yet, and 10 more make 2.5 s.
TEST_F(Techs, FourTechsSpawnAfterTwoSecondsUnlessDisabled) {
    // 524288 is 0x80000, a single dmflags bit; with it set, no class in tnames may have an entity.
    struct Case { const char* dmflags; size_t each; } cases[] = {{"0", 1}, {"524288", 0}};
    for (const Case& c : cases) {
        start({{"dmflags", c.dmflags}});
        server->run_frames(15);
        EXPECT_TRUE(entities_of("item_tech1").empty()) << "too early";
        server->run_frames(10);
        for (int i = 0; tnames[i]; i++) {
            std::vector<Edict*> techs = entities_of(tnames[i]);
            ASSERT_EQ(techs.size(), c.each) << c.dmflags << " " << tnames[i];
            for (Edict* t : techs) {
                EXPECT_EQ(t->spawnflags, DROPPED_ITEM);
                EXPECT_EQ(t->think, TechThink);
                EXPECT_GT(t->nextthink, level.time + 55);
            }
        }
        // start() builds the new server before its assignment drops the old one, so without this
        // reset two servers would be alive at once over the same linked-in module.
        server.reset();
    }
}

// The second load happens on the same running server. A count of exactly one fails both if the
// spawn is not scheduled again and if techs of the first load carry over.
TEST_F(Techs, ALevelStartedWithoutTheLevelExitStillGetsItsTechs) {
    start();
    server->run_frames(25);
    ASSERT_TRUE(server->load_level_text("teamroom", room_level)) << server->console_text();
    server->run_frames(25);
    for (int i = 0; tnames[i]; i++) EXPECT_EQ(entities_of(tnames[i]).size(), 1u) << tnames[i];
}

TEST_F(Techs, SecondTechIsRefusedWithAMessageAtMostEveryTwoSeconds) {
    start({{"dmflags", "524288"}});  // only the tech this test puts down
    int p = join("Alice");
    server->run_frames(25);
    // count() returns a reference into the player's inventory, so this hands over the tech without
    // going through the pickup rules.
    count(p, "item_tech1") = 1;
    SpawnTech(FindItemByClassname("item_tech2"), FindTechSpawn());
    Edict* other = entities_of("item_tech2").at(0);
    server->clear_events();
    Touch_Item(other, ent(p), nullptr, nullptr);
    // No frame runs between the two touches, so level time stands still and the second refusal
    // must be silent: two touches, one centre print.
    Touch_Item(other, ent(p), nullptr, nullptr);
    EXPECT_TRUE(other->inuse);
    EXPECT_EQ(count(p, "item_tech2"), 0);
    auto centred = server->find_events<host::CenterPrintEvent>();
    ASSERT_EQ(centred.size(), 1u);
    EXPECT_EQ(centred[0]->text, "You already have a TECH powerup.");

    count(p, "item_tech1") = 0;
    Touch_Item(other, ent(p), nullptr, nullptr);
    EXPECT_EQ(count(p, "item_tech2"), 1);
    EXPECT_FALSE(other->inuse);
}

TEST_F(Techs, DeathDropIsFreeToRetakeButCommandDropKeepsTheDropperOut) {
    start();
    int p = join("Alice");
    count(p, "item_tech3") = 1;
    CTFDeadDropTech(ent(p));
    EXPECT_EQ(count(p, "item_tech3"), 0);
    std::vector<Edict*> dead = entities_of("item_tech3");
    // A count of one relies on the level's own item_tech3 not having spawned yet; running two
    // seconds of frames before this point would add a second one.
    ASSERT_EQ(dead.size(), 1u);
    EXPECT_EQ(dead[0]->owner, nullptr);
    EXPECT_EQ(dead[0]->think, TechThink);
    dead[0]->touch(dead[0], ent(p), nullptr, nullptr);
    EXPECT_EQ(count(p, "item_tech3"), 1) << "the dead may take it back at once";

    ASSERT_TRUE(server->client_command(p, "drop tech"));
    EXPECT_EQ(count(p, "item_tech3"), 0);
    std::vector<Edict*> dropped = entities_of("item_tech3");
    ASSERT_EQ(dropped.size(), 1u);
    EXPECT_EQ(dropped[0]->owner, ent(p));
    EXPECT_EQ(dropped[0]->think, TechThink);
    EXPECT_NEAR(dropped[0]->nextthink, level.time + 60, 0.05);
    server->run_frames(15);  // past the one-second make-touchable step of other drops
    dropped[0]->touch(dropped[0], ent(p), nullptr, nullptr);
    EXPECT_EQ(count(p, "item_tech3"), 0);
    EXPECT_TRUE(dropped[0]->inuse);
}

TEST_F(Techs, ShieldHalvesAndAmplifierDoublesOnlyForTheirHolder) {
    start();
    int holder = join("Alice");
    int plain = join("Bob");
    count(holder, "item_tech1") = 1;
    // Halving is integer division: 7 becomes 3, and 1 becomes 0, so a one-point hit on the holder
    // does nothing.
    struct Case { int damage, shielded; } cases[] = {{0, 0}, {1, 0}, {7, 3}, {100, 50}};
    for (const Case& c : cases) {
        EXPECT_EQ(CTFApplyResistance(ent(holder), c.damage), c.shielded) << c.damage;
        EXPECT_EQ(CTFApplyResistance(ent(plain), c.damage), c.damage) << c.damage;
    }
    server->clear_events();
    CTFApplyResistance(ent(holder), 4);
    EXPECT_EQ(sounds(holder), std::vector<std::string>{"ctf/tech1.wav"});

    count(holder, "item_tech1") = 0;
    count(holder, "item_tech2") = 1;
    EXPECT_EQ(CTFApplyStrength(ent(holder), 15), 30);
    EXPECT_EQ(CTFApplyStrength(ent(plain), 15), 15);
    EXPECT_FALSE(CTFApplyStrengthSound(ent(plain)));

    // During quad damage the other sound, and at most once a second.
    cl(holder)->quad_framenum = float(level.framenum + 100);
    server->clear_events();
    EXPECT_TRUE(CTFApplyStrengthSound(ent(holder)));
    // The result tells whether the player holds the amplifier, not whether a sound played: both
    // calls return true, but only one sound event is recorded.
    EXPECT_TRUE(CTFApplyStrengthSound(ent(holder)));
    EXPECT_EQ(sounds(holder), std::vector<std::string>{"ctf/tech2x.wav"});
    // 11 frames is 1.1 s, just past the one-second hold, so the next call may sound again.
    server->run_frames(11);
    server->clear_events();
    cl(holder)->quad_framenum = 0;
    CTFApplyStrengthSound(ent(holder));
    EXPECT_EQ(sounds(holder), std::vector<std::string>{"ctf/tech2.wav"});
}

TEST_F(Techs, AutoDocHealsToOneHundredFiftyAndStops) {
    start();
    int p = join("Alice");
    count(p, "item_tech4") = 1;
    EXPECT_TRUE(CTFHasRegeneration(ent(p)));
    EXPECT_FALSE(CTFApplyHaste(ent(p)));
    ent(p)->health = 148;
    server->clear_events();
    // The healing comes from the server's own frames, not from a call here. Starting two points
    // below the cap shows that it lands on 150 without overshooting.
    server->run_frames(2);
    EXPECT_EQ(ent(p)->health, 150);
    int healed_sounds = 0;
    for (const std::string& s : sounds(p)) healed_sounds += s == "ctf/tech4.wav";
    EXPECT_EQ(healed_sounds, 1);
    server->run_frames(20);
    EXPECT_EQ(ent(p)->health, 150);

    ent(p)->health = 170;  // above the cap: nothing happens
    server->run_frames(10);
    EXPECT_EQ(ent(p)->health, 170);
}

}  // namespace
}  // namespace teamsui
