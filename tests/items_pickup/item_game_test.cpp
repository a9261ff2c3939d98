// Items and damage with clients connected through the real host: a map item
// taken by walking onto it, and the corpse a respawn leaves behind.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "core/core.h"
#include "items/items.h"
#include "log/log.h"
#include "player/player.h"
#include "server.h"
#include "world/world.h"
#include "support/support.h"

namespace {

// A closed room with one deathmatch spot; `extra` adds map entities.
std::string room(const std::string& extra = "") {
    return R"({
"classname" "worldspawn"
"_box" "-256 -256 -16 256 256 0"
"_box" "-256 -256 256 256 256 272"
"_box" "-272 -256 0 -256 256 256"
"_box" "256 -256 0 272 256 256"
"_box" "-256 -272 0 256 -256 256"
"_box" "-256 256 0 256 272 256"
}
{ "classname" "info_player_deathmatch" "origin" "-200 -200 25" }
)" + extra;
}

class ItemGameTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(scratch.ok());
    }
    void TearDown() override {
        if (server) {
            EXPECT_FALSE(server->error_happened()) << server->error_text();
        }
        server.reset();
        sl_CloseLogFile(&gi);  // the match log keeps references to the host's settings
    }

    // No techs and no spawn protection: they would change the figures.
    host::Server& start(const std::string& level_text) {
        host::ServerOptions options;
        options.basedir = scratch.path();
        options.entry_point = GetGameAPI;
        server = std::make_unique<host::Server>(options);
        server->force_cvar("dmflags", "524288");
        server->force_cvar("start_invulnerable_time", "0");
        server->force_cvar("dntg", "0");
        std::string error;
        EXPECT_TRUE(server->load_module(&error)) << error;
        EXPECT_TRUE(server->load_level_text("itemgame", level_text)) << server->console_text();
        return *server;
    }

    support::ScratchGame scratch;
    std::unique_ptr<host::Server> server;
};

TEST_F(ItemGameTest, APlayerStandingOnAMapItemTakesItOnceItHasSettled) {
    host::Server& s = start(room(R"({ "classname" "item_armor_body" "origin" "-200 -200 24" })"));
    int n = s.connect("Walker");
    ASSERT_NE(n, 0);
    const ItemDef* body = FindItem("Body Armor");
    ASSERT_NE(body, nullptr);
    Edict* player = g_edicts + n;
    Edict* armor = nullptr;
    for (int i = 1; i < s.num_edicts(); ++i)
        if (g_edicts[i].inuse && g_edicts[i].item == body) armor = g_edicts + i;
    ASSERT_NE(armor, nullptr);

    s.run_frames(1);  // the item has not settled yet: it is no trigger
    EXPECT_EQ(player->client->pers.inventory[item_index(body)], 0);

    s.run_frames(4);
    EXPECT_EQ(player->client->pers.inventory[item_index(body)], 100);
    auto sounds = s.find_events<host::SoundEvent>(
        [&](const host::SoundEvent& e) { return e.sound == body->pickup_sound; });
    ASSERT_EQ(sounds.size(), 1u);
    EXPECT_EQ(sounds[0]->entity, n);
    // Hidden for its 20 s, then back at the spot the map gave it.
    EXPECT_TRUE(armor->inuse);
    EXPECT_TRUE(armor->svflags & SVF_NOCLIENT);
    EXPECT_EQ(armor->think, DoRespawn);
    EXPECT_NEAR(armor->nextthink - level.time, 20, 0.45);
}

TEST_F(ItemGameTest, ACorpseNeedsMoreThanOneHundredFiftyDamageToGib) {
    host::Server& s = start(room());
    int n = s.connect("Victim");
    ASSERT_NE(n, 0);
    s.run_frames(3);
    Edict* player = g_edicts + n;

    // Two deaths, two bodies in the queue.
    Edict* bodies[2];
    for (Edict*& body : bodies) {
        body = g_edicts + game.maxclients + 1 + level.body_que;
        player->origin = {0, 0, 25};  // away from the spot, or the next spawn telefrags the body
        gi.linkentity(player);
        T_Damage(player, g_edicts, g_edicts, vec3{1, 0, 0}, player->origin, vec3{}, 110, 0, 0, MOD_LAVA);
        ASSERT_EQ(player->deadflag, DEAD_DEAD);
        ASSERT_EQ(player->health, -10);  // a corpse, not gibs
        respawn(player);
        ASSERT_EQ(body->health, 100);
        ASSERT_NE(body->die, nullptr);
    }
    s.clear_events();
    auto gib_sounds = [&] {
        return s.find_events<host::SoundEvent>([](const host::SoundEvent& e) { return e.sound == "misc/udeath.wav"; })
            .size();
    };

    T_Damage(bodies[0], g_edicts, g_edicts, vec3{1, 0, 0}, bodies[0]->origin, vec3{}, 150, 0, 0, MOD_ROCKET);
    EXPECT_EQ(bodies[0]->health, -50);
    EXPECT_EQ(bodies[0]->takedamage, DAMAGE_YES);
    EXPECT_EQ(bodies[0]->modelindex, 255);
    EXPECT_EQ(gib_sounds(), 0u);

    T_Damage(bodies[1], g_edicts, g_edicts, vec3{1, 0, 0}, bodies[1]->origin, vec3{}, 151, 0, 0, MOD_ROCKET);
    EXPECT_EQ(bodies[1]->takedamage, DAMAGE_NO);
    EXPECT_EQ(bodies[1]->modelindex, s.model_index_of("models/objects/gibs/skull/tris.md2"));
    EXPECT_EQ(gib_sounds(), 1u);
}

}  // namespace
