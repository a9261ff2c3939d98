// The gravity vortex, run by the real host with the module in-process: the
// throw through the hand routine, its phases, the one-at-a-time rule, what it
// pulls and what it destroys.
#include <cmath>

#include "../weapons/weapon_fixture.h"

namespace weapontest {
namespace {

// The module keeps a single vortex for the whole game in vortex_pointer and vortexstate. The
// helpers drive it and the tests follow its phases through these two globals.
class VortexTest : public WeaponTest {
protected:
    int prints_to(const Edict* ent, const std::string& text) const {
        int n = 0;
        for (auto* e : server->find_events<host::ClientPrintEvent>())
            if (e->client == edict_index(ent) && e->text == text) ++n;
        return n;
    }

    // Presses attack, holds it `hold_frames` frames past priming, lets go and
    // returns the vortex in flight (null when none left the hand).
    Edict* throw_vortex(Edict* ent, int hold_frames) {
        // The hand holds the primed vortex at gun frame 11, so `hold_frames` starts counting
        // there, whatever the earlier frames took.
        ent->client->buttons = button_attack;
        for (int i = 0; i < 30 && ent->client->gunframe != 11; ++i) server->run_frames(1);
        EXPECT_EQ(ent->client->gunframe, 11);
        server->run_frames(hold_frames);
        ent->client->buttons = 0;
        // Counted before the release, so sounds of earlier throws do not pass for this one.
        int throws = sounds_named("weapons/vortex/throw.wav");
        for (int i = 0; i < 3 && sounds_named("weapons/vortex/throw.wav") == throws; ++i) server->run_frames(1);
        // The throw also picks the next weapon; these tests keep the vortex in hand.
        ent->client->newweapon = nullptr;
        // The new sound decides, not the pointer alone: after a refused throw vortex_pointer may
        // still name somebody else's vortex.
        return sounds_named("weapons/vortex/throw.wav") > throws ? vortex_pointer.get() : nullptr;
    }

    // A vortex dropped straight onto the floor at (x, y), run until it opens.
    Edict* open_vortex_at(Edict* owner, float x, float y) {
        // Aimed straight down from 20 units, so it lands almost at once and close to the given x
        // and y.
        fire_vortex(owner, {x, y, 20}, {0, 0, -1}, 100);
        Edict* vortex = vortex_pointer;
        for (int i = 0; i < 60 && vortexstate != VORTEX_ACTIVE; ++i) server->run_frames(1);
        EXPECT_EQ(vortexstate, VORTEX_ACTIVE);
        return vortex;
    }
};

// The two rows check both ends of the hold: released at once it leaves at about 580, after 30 more
// frames at about twice that.
TEST_F(VortexTest, ThrowSpeedGrowsWithTheHold) {
    struct Case {
        int hold_frames;
        float speed;
    } cases[] = {{0, 580}, {30, 1160}};
    for (const Case& c : cases) {
        // Needed for each row, since a vortex still in play would have the second throw refused.
        start();
        Edict* thrower = place_player(1, "Vic", {-400, dry_lane, 25});
        arm(thrower, "Gravity Vortex");
        Edict* vortex = throw_vortex(thrower, c.hold_frames);
        ASSERT_NE(vortex, nullptr) << c.hold_frames;
        EXPECT_NEAR(vortex->velocity.x, c.speed, 25) << c.hold_frames;
        EXPECT_EQ(vortexstate, VORTEX_THROWN);
        EXPECT_STREQ(vortex->classname, "vortex");
        EXPECT_EQ(count_of(thrower, "Gravity Vortex"), 0);
        EXPECT_EQ(sounds_named("weapons/vortex/throw.wav"), 1);
    }
}

// Walks through the phases in order: thrown, rising, active, none. The height at landing is kept
// to measure the rise, and each wait is bounded so that a stuck phase fails instead of hanging.
TEST_F(VortexTest, LandsRisesOpensAndEnds) {
    Edict* thrower = place_player(1, "Vic", {-400, dry_lane, 25});
    fire_vortex(thrower, {0, 0, 20}, {0, 0, -1}, 100);
    Edict* vortex = vortex_pointer;
    for (int i = 0; i < 10 && vortexstate == VORTEX_THROWN; ++i) server->run_frames(1);
    ASSERT_EQ(vortexstate, VORTEX_RISING);
    float landed_z = vortex->origin.z;

    for (int i = 0; i < 40 && vortexstate != VORTEX_ACTIVE; ++i) server->run_frames(1);
    ASSERT_EQ(vortexstate, VORTEX_ACTIVE);
    EXPECT_NEAR(vortex->origin.z - landed_z, 45, 8);
    EXPECT_NE(find_class("blackhole"), nullptr);
    int particles = 0;
    for (int i = 0; i < globals.num_edicts; ++i)
        if (g_edicts[i].inuse && g_edicts[i].classname && std::strcmp(g_edicts[i].classname, "blackholestuff") == 0)
            ++particles;
    EXPECT_EQ(particles, 7);
    EXPECT_EQ(sounds_named("weapons/vortex/storm.wav"), 1);

    // Drifts at 50 units a second while active.
    server->run_frames(1);
    EXPECT_NEAR(VectorLength(vortex->velocity), 50, 0.5);

    // With the frame above this makes 149 frames, 14.9 seconds, and the vortex must still be open.
    // Five frames later it must have ended, which puts its active life near 15 seconds.
    server->run_frames(148);
    EXPECT_EQ(vortexstate, VORTEX_ACTIVE);
    EXPECT_TRUE(effects(fx_big_blast).empty());
    server->run_frames(5);
    EXPECT_EQ(vortexstate, VORTEX_NONE);
    // Both globals must be reset, or later throws would be refused.
    EXPECT_EQ(vortex_pointer, nullptr);
    EXPECT_EQ(find_class("vortex"), nullptr);
    EXPECT_EQ(effects(fx_big_blast).size(), 1u);
    EXPECT_EQ(effects(fx_big_blast_large).size(), 1u);
    // The black hole effect may outlast the vortex by a few frames, so it is checked separately,
    // along with its own pointer.
    server->run_frames(3);
    EXPECT_EQ(find_class("blackhole"), nullptr);
    EXPECT_EQ(black, nullptr);
}

TEST_F(VortexTest, OnlyOneAtATimeForEveryone) {
    Edict* thrower = place_player(1, "Vic", {-400, dry_lane, 25});
    Edict* other = place_player(2, "Ann", {-400, slime_lane, 25});
    count_of(thrower, "Gravity Vortex") = 2;
    arm(thrower, "Gravity Vortex");
    arm(other, "Gravity Vortex");
    // Set again after arm(), so that the thrower still has one left for the attempt that must be
    // refused.
    count_of(thrower, "Gravity Vortex") = 2;
    ASSERT_NE(throw_vortex(thrower, 0), nullptr);

    const std::string refusal = "Only one Gravity Vortex can be active at the same time...try later!";
    for (int i = 0; i < 20 && thrower->client->weaponstate != WEAPON_READY; ++i) server->run_frames(1);
    // The player whose vortex is in play is refused just like the other one, and neither loses an
    // item.
    for (Edict* ent : {thrower, other}) {
        int before = count_of(ent, "Gravity Vortex");
        EXPECT_EQ(throw_vortex(ent, 0), nullptr) << ent->client->pers.netname;
        EXPECT_EQ(prints_to(ent, refusal), 1) << ent->client->pers.netname;
        EXPECT_EQ(count_of(ent, "Gravity Vortex"), before);
        for (int i = 0; i < 40 && ent->client->weaponstate != WEAPON_READY; ++i) server->run_frames(1);
    }

    // Once it has gone, a new one may be thrown.
    for (int i = 0; i < 300 && vortexstate != VORTEX_NONE; ++i) server->run_frames(1);
    ASSERT_EQ(vortexstate, VORTEX_NONE);
    other->client->newweapon = nullptr;
    count_of(other, "Gravity Vortex") = 1;
    EXPECT_NE(throw_vortex(other, 0), nullptr);
}

TEST_F(VortexTest, RemovedBehindItsBackDoesNotBlockTheNextThrow) {
    Edict* thrower = place_player(1, "Vic", {-400, dry_lane, 25});
    fire_vortex(thrower, {0, 0, 100}, {1, 0, 0}, 100);
    // A crushing mover frees the entity without the vortex's own end.
    G_FreeEdict(vortex_pointer);
    server->run_frames(1);
    arm(thrower, "Gravity Vortex");
    // Succeeds only if the module notices that its vortex is gone; a state left at thrown would
    // refuse it.
    EXPECT_NE(throw_vortex(thrower, 0), nullptr);
}

TEST_F(VortexTest, PullsPlayersInAndKillsTheNearOnesForTheThrower) {
    Edict* thrower = place_player(1, "Vic", {-400, dry_lane, 25});
    Edict* far = place_player(2, "Far", {300, 0, 25});
    Edict* vortex = open_vortex_at(thrower, 0, 0);
    ASSERT_NE(vortex, nullptr);
    // Placed only once the vortex is open and 40 units from it, so that the single frame below is
    // the one that kills him.
    Edict* near = place_player(3, "Near", vortex->origin + vec3{40, 0, 0});
    // Cleared so that the velocity measured afterwards is the pull of one frame.
    far->velocity = {};
    server->run_frames(1);

    EXPECT_LE(near->health, 0);
    EXPECT_EQ(meansOfDeath, MOD_VORTEX);
    EXPECT_EQ(thrower->client->resp.score, 1);
    EXPECT_GT(far->health, 0);
    // Pulled towards the vortex, harder than the random stir.
    vec3 towards = vortex->origin - far->origin;
    VectorNormalize(towards);
    // The dot product keeps just the part of the velocity that points at the vortex, so sideways
    // stirring does not count.
    EXPECT_GT(DotProduct(far->velocity, towards), 250);
}

// Map items within reach go away to come back later; dropped items are
// destroyed; flags are never pulled.
TEST_F(VortexTest, ItemsNearTheVortex) {
    Edict* thrower = place_player(1, "Vic", {-400, dry_lane, 25});
    Edict* vortex = open_vortex_at(thrower, 0, 0);
    ASSERT_NE(vortex, nullptr);

    auto spawn_item = [&](const char* classname, vec3 at, int spawnflags) {
        Edict* ent = G_Spawn();
        ent->classname = const_cast<char*>(classname);
        ent->origin = at;
        ent->spawnflags = spawnflags;
        ED_CallSpawn(ent);
        // Added again in case the spawn function cleared them; the DROPPED_ITEM bit is what
        // separates the two items in this test.
        ent->spawnflags |= spawnflags;
        return ent;
    };
    Edict* map_item = spawn_item("item_health", vortex->origin + vec3{20, 0, 0}, 0);
    Edict* dropped = spawn_item("item_armor_shard", vortex->origin + vec3{0, 20, 0}, DROPPED_ITEM);
    Edict* flag = G_Spawn();
    flag->classname = const_cast<char*>("item_flag_team1");
    // An ordinary item under a flag's classname, so sparing it must depend on the name.
    flag->item = item("Armor Shard");
    flag->origin = vortex->origin + vec3{-20, 0, 0};
    flag->solid = SOLID_TRIGGER;
    gi.linkentity(flag);
    ASSERT_TRUE(map_item->inuse && map_item->item);
    ASSERT_TRUE(dropped->inuse && dropped->item);
    ASSERT_TRUE(dropped->spawnflags & DROPPED_ITEM) << dropped->spawnflags;
    server->run_frames(1);

    EXPECT_TRUE(map_item->inuse);
    // Hidden from clients but still in use, with its next think 9 to 40 seconds away to bring it
    // back.
    EXPECT_TRUE(map_item->svflags & SVF_NOCLIENT);
    EXPECT_GE(map_item->nextthink, level.time + 9);
    EXPECT_LE(map_item->nextthink, level.time + 40.1);
    float respawn_at = map_item->nextthink;
    server->run_frames(3);
    // Once away it is left where it will come back.
    EXPECT_FLOAT_EQ(map_item->nextthink, respawn_at);
    // The slot may already hold another entity, so an item in it is required as well before the
    // shard counts as surviving.
    EXPECT_FALSE(dropped->inuse && dropped->item);
    ASSERT_TRUE(flag->inuse);
    EXPECT_FALSE(flag->svflags & SVF_NOCLIENT);
    EXPECT_EQ(flag->velocity, vec3_origin);
}

}  // namespace
}  // namespace weapontest
