// Gibs, thrown heads and explosion ends, called directly with a small
// import table.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/core.h"
#include "fake_imports.h"
#include "items/items.h"
#include "weapons/weapons.h"
#include "world/world.h"

namespace {

class GibTest : public ::testing::Test {
protected:
    void SetUp() override {
        fake::install(512);
        level = LevelState{};
        level.time = 10;
        std::srand(7);
        // The corpse queue holds the first slots after the clients.
        for (int i = 0; i < body_queue_size; ++i) G_Spawn()->classname = const_cast<char*>("bodyque");
        victim = G_Spawn();
        victim->origin = {100, 200, 300};
        victim->mins = {-16, -16, -24};
        victim->maxs = {16, 16, 32};
        fake::linkentity(victim);
    }
    void TearDown() override { fake::free_tags(tag_level); }

    Edict* victim = nullptr;
};

const ItemDef* first_row_with(int flag) {
    for (int i = 0; i < num_catalogue_rows; ++i)
        if (itemlist[i].flags & flag) return &itemlist[i];
    return nullptr;
}

TEST_F(GibTest, GibSpeedDependsOnTheDoubledDamage) {
    // Damage 24 is thrown with the 0.7 factor, 25 (doubled to 50) with 1.2.
    float slow_max_xy = 0, slow_max_z = 0, fast_min_z = 1e9f, fast_max_xy = 0;
    for (int i = 0; i < 200; ++i) {
        int before = globals.num_edicts;
        ThrowGib(victim, "models/objects/gibs/sm_gib1/tris.md2", i % 2 ? 25 : 24, 0);
        Edict* gib = &g_edicts[globals.num_edicts - 1];
        ASSERT_EQ(globals.num_edicts, before + 1);
        float xy = std::max(std::fabs(gib->velocity.x), std::fabs(gib->velocity.y));
        if (i % 2) {
            fast_min_z = std::min(fast_min_z, gib->velocity.z);
            fast_max_xy = std::max(fast_max_xy, xy);
        } else {
            slow_max_z = std::max(slow_max_z, gib->velocity.z);
            slow_max_xy = std::max(slow_max_xy, xy);
        }
        // Inside the victim's box, and gone within 2 to 4 s.
        for (int a = 0; a < 3; ++a) {
            EXPECT_GE(gib->origin[a], victim->absmin[a]);
            EXPECT_LE(gib->origin[a], victim->absmax[a]);
        }
        EXPECT_GE(gib->nextthink, level.time + 2);
        EXPECT_LE(gib->nextthink, level.time + 4);
    }
    EXPECT_LE(slow_max_xy, 70.0f);
    EXPECT_LE(slow_max_z, 210.0f);
    EXPECT_GE(fast_min_z, 240.0f);
    EXPECT_GT(fast_max_xy, 70.0f);
    EXPECT_LE(fast_max_xy, 120.0f);
}

TEST_F(GibTest, GibKindChoosesTossOrBounce) {
    victim->velocity = {0, 0, 1000};  // the clip still caps the rise at 500
    ThrowGib(victim, "models/objects/gibs/arm/tris.md2", 10, 0);
    Edict* organic = &g_edicts[globals.num_edicts - 1];
    ThrowGib(victim, "models/objects/gibs/arm/tris.md2", 10, 1);
    Edict* hard = &g_edicts[globals.num_edicts - 1];

    EXPECT_EQ(organic->movetype, MOVETYPE_TOSS);
    EXPECT_EQ(organic->touch, gib_touch);
    EXPECT_EQ(hard->movetype, MOVETYPE_BOUNCE);
    EXPECT_EQ(hard->touch, nullptr);
    for (Edict* gib : {organic, hard}) {
        EXPECT_STREQ(gib->classname, "gib");
        EXPECT_EQ(gib->velocity.z, 500.0f);
        EXPECT_EQ(gib->solid, SOLID_NOT);
        EXPECT_EQ(gib->takedamage, DAMAGE_YES);
        EXPECT_TRUE(gib->effects & effect_gib);
        EXPECT_TRUE(gib->flags & FL_NO_KNOCKBACK);
        EXPECT_EQ(gib->die, gib_die);
        EXPECT_EQ(gib->think, G_FreeEdict);
        EXPECT_EQ(fake::state().models.at(size_t(gib->modelindex - 1)), "models/objects/gibs/arm/tris.md2");
    }
}

TEST_F(GibTest, OrganicGibGoesQuietOnTheGround) {
    ThrowGib(victim, "models/objects/gibs/sm_meat/tris.md2", 10, 0);
    Edict* gib = &g_edicts[globals.num_edicts - 1];
    Plane floor{};
    floor.normal = {0, 0, 1};

    gib_touch(gib, g_edicts, &floor, nullptr);  // still in the air
    EXPECT_EQ(gib->touch, gib_touch);
    EXPECT_TRUE(fake::state().played.empty());

    gib->groundentity = g_edicts;
    gib_touch(gib, g_edicts, &floor, nullptr);
    EXPECT_EQ(gib->touch, nullptr);
    ASSERT_EQ(fake::state().played.size(), 1u);
    const fake::Sound& thud = fake::state().played[0];
    EXPECT_EQ(thud.ent, gib);
    EXPECT_EQ(thud.name, "misc/fhit3.wav");
    EXPECT_EQ(thud.channel, channel_voice);
    EXPECT_EQ(thud.attenuation, falloff_normal);
}

TEST_F(GibTest, ClientHeadTurnsTheVictimItself) {
    Client client{};
    victim->client = &client;
    victim->velocity = {0, 0, 900};
    victim->effects = effect_quad;
    victim->frame = 40;
    victim->sound = 3;
    victim->takedamage = DAMAGE_AIM;
    victim->think = G_FreeEdict;  // whatever think it had stays
    ThrowClientHead(victim, 10);

    EXPECT_EQ(victim->origin.z, 332.0f);
    EXPECT_EQ(fake::state().models.at(size_t(victim->modelindex - 1)), "models/objects/gibs/skull/tris.md2");
    EXPECT_EQ(victim->effects, effect_gib);
    EXPECT_EQ(victim->frame, 0);
    EXPECT_EQ(victim->sound, 0);
    EXPECT_EQ(victim->movetype, MOVETYPE_BOUNCE);
    EXPECT_EQ(victim->takedamage, DAMAGE_NO);
    EXPECT_EQ(victim->mins, (vec3{-16, -16, 0}));
    EXPECT_EQ(victim->maxs, (vec3{16, 16, 16}));
    EXPECT_GT(victim->velocity.z, 900.0f + 140.0f - 0.01f);  // added, never clipped
    EXPECT_EQ(client.anim_priority, 5);
    EXPECT_EQ(client.anim_end, 0);
    EXPECT_EQ(victim->think, G_FreeEdict);
}

TEST_F(GibTest, ExplosionEndsByKindOfEntity) {
    ConsoleVar dedicated_on{};
    dedicated_on.value = 1;
    ConsoleVar* saved_dedicated = dedicated;
    dedicated = &dedicated_on;

    // A plain object: effect at its origin to those who can see it, then freed.
    Edict* crate = G_Spawn();
    crate->origin = {1, 2, 3};
    BecomeExplosion1(crate);
    ASSERT_EQ(fake::state().multicasts.size(), 1u);
    const fake::Multicast& blast = fake::state().multicasts[0];
    EXPECT_EQ(blast.bytes, (std::vector<int>{msg_temp_effect, fx_explosion}));
    EXPECT_EQ(blast.positions, (std::vector<vec3>{{1, 2, 3}}));
    EXPECT_EQ(blast.to, dest_visible);
    EXPECT_FALSE(crate->inuse);

    // A map weapon comes back; a dropped one has no home and is freed.
    const ItemDef* weapon = first_row_with(IT_WEAPON);
    ASSERT_NE(weapon, nullptr);
    Edict* placed = G_Spawn();
    placed->item = weapon;
    BecomeExplosion1(placed);
    EXPECT_TRUE(placed->inuse);
    Edict* dropped = G_Spawn();
    dropped->item = weapon;
    dropped->spawnflags = DROPPED_PLAYER_ITEM;
    BecomeExplosion1(dropped);
    EXPECT_FALSE(dropped->inuse);

    // A flag is sent home with a broadcast naming its own side; no blast.
    fake::state().multicasts.clear();
    Edict* flag = G_Spawn();
    flag->classname = const_cast<char*>("item_flag_team2");
    BecomeExplosion1(flag);
    EXPECT_EQ(fake::state().printed, "The BLUE flag has returned!\n");
    EXPECT_TRUE(fake::state().multicasts.empty());

    // A tech is handed to the tech code; no blast either.
    const ItemDef* tech = first_row_with(IT_TECH);
    ASSERT_NE(tech, nullptr);
    Edict* held = G_Spawn();
    held->item = tech;
    BecomeExplosion1(held);
    EXPECT_TRUE(fake::state().multicasts.empty());

    // A turret leaves the turret list whatever the case of its class name.
    Edict* turret = G_Spawn();
    turret->classname = const_cast<char*>("Rocket_Turret");
    int saved_count = numturrets;
    turrets[0] = turret;
    numturrets = 1;
    BecomeExplosion2(turret);
    EXPECT_EQ(numturrets, 0);
    ASSERT_EQ(fake::state().multicasts.size(), 1u);
    EXPECT_EQ(fake::state().multicasts[0].bytes, (std::vector<int>{msg_temp_effect, fx_explosion_b}));
    EXPECT_FALSE(turret->inuse);
    numturrets = saved_count;

    dedicated = saved_dedicated;
}

TEST_F(GibTest, TeleporterDestinationIsASolidPad) {
    Edict* pad = G_Spawn();
    pad->origin = {0, 0, 50};
    SP_misc_teleporter_dest(pad);
    EXPECT_EQ(fake::state().models.at(size_t(pad->modelindex - 1)), "models/objects/dmspot/tris.md2");
    EXPECT_EQ(pad->solid, SOLID_BBOX);
    EXPECT_EQ(pad->skinnum, 0);
    EXPECT_EQ(pad->absmin, (vec3{-32, -32, 26}));
    EXPECT_EQ(pad->absmax, (vec3{32, 32, 34}));
}

}  // namespace

namespace {

// Near the end of the slots gibs reuse the oldest decoration's slot instead of
// taking the last free ones, which players, items and projectiles need.
TEST_F(GibTest, GibsNeverTakeTheLastSlots) {
    const char* model = "models/objects/gibs/sm_gib1/tris.md2";
    const int reserve = std::max(64, game.maxentities / 8);
    std::vector<Edict*> thrown;
    while (game.maxentities - globals.num_edicts > reserve) {
        ThrowGib(victim, model, 10, 0);
        thrown.push_back(&g_edicts[globals.num_edicts - 1]);
        level.time += 0.01f;
    }
    const int full = globals.num_edicts;
    // The next gibs take the oldest gibs' slots, oldest first.
    for (int i = 0; i < 5; ++i) {
        ThrowGib(victim, model, 10, 0);
        EXPECT_EQ(globals.num_edicts, full);
        EXPECT_EQ(thrown[i]->classname, std::string("gib"));
        EXPECT_FLOAT_EQ(thrown[i]->timestamp, level.time) << i;
        level.time += 0.01f;
    }
    // A freed slot that may be reused is taken before any gib's.
    Edict* freed = thrown[10];
    G_FreeEdict(freed);
    level.time += 1;
    ThrowGib(victim, model, 10, 0);
    EXPECT_TRUE(freed->inuse);
    EXPECT_FLOAT_EQ(freed->timestamp, level.time);
    EXPECT_FLOAT_EQ(thrown[11]->timestamp, 10 + 0.01f * 11);  // untouched
    // Everything else still gets the reserved slots, up to the last one.
    for (int i = full; i < game.maxentities; ++i) EXPECT_EQ(G_Spawn(), &g_edicts[i]);
    // With no gib left to give way, a gib is simply not thrown.
    for (Edict* e = g_edicts + game.maxclients + body_queue_size + 1; e < g_edicts + full; ++e)
        e->flags &= ~FL_DECORATION;
    int used = 0;
    for (int i = 0; i < game.maxentities; ++i) used += g_edicts[i].inuse;
    ThrowGib(victim, model, 10, 0);
    int after = 0;
    for (int i = 0; i < game.maxentities; ++i) after += g_edicts[i].inuse;
    EXPECT_EQ(after, used);
}

}  // namespace
