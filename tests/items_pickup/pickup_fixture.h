// The module linked into the test and run in-process by the real host, on
// small rooms of items, so a test sees both what the host records (models,
// sounds) and the module's own records (inventories, item rows).
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/core.h"
#include "items/items.h"
#include "server.h"
#include "world/world.h"
#include "support/support.h"

namespace pickuptest {

// A closed room, x and y -512..512, floor at z 0, with one deathmatch spot.
inline std::string room_with(const std::string& entities) {
    return R"({
"classname" "worldspawn"
"_box" "-528 -528 -16 528 528 0"
"_box" "-528 -528 256 528 528 272"
"_box" "-528 -528 0 -512 528 256"
"_box" "512 -528 0 528 528 256"
"_box" "-512 -528 0 512 -512 256"
"_box" "-512 512 0 512 528 256"
}
{ "classname" "info_player_deathmatch" "origin" "0 -400 25" }
{ "classname" "info_player_deathmatch" "origin" "0 400 25" }
)" + entities;
}

// One map item at (x, y, 24) with optional extra keys.
inline std::string item_at(const std::string& classname, int x, int y, const std::string& extra = "") {
    return "{ \"classname\" \"" + classname + "\" \"origin\" \"" + std::to_string(x) + " " + std::to_string(y) +
           " 24\" " + extra + " }\n";
}

// `count` copies of a class on a grid (64 apart), so rolled substitutions
// are seen many times in one level.
inline std::string many(const std::string& classname, int count, int row = 0) {
    std::string text;
    for (int i = 0; i < count; ++i) text += item_at(classname, -448 + 64 * (i % 15), -256 + 64 * row + 64 * (i / 15));
    return text;
}

using Settings = std::vector<std::pair<std::string, std::string>>;

class PickupTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(scratch.ok());
    }
    void TearDown() override {
        server.reset();
    }

    // Loads a level with the settings given first (ban settings are latched),
    // then runs `frames` frames (three settle every item on the floor).
    host::Server& start(const std::string& level_text, const Settings& settings = {}, long frames = 3,
                        unsigned seed = 1) {
        host::ServerOptions options;
        options.basedir = scratch.path();
        options.entry_point = GetGameAPI;
        options.seed = seed;
        server = std::make_unique<host::Server>(options);
        server->force_cvar("dmflags", "524288");  // no techs: they would roll extra random numbers
        for (const auto& [name, value] : settings) server->force_cvar(name, value);
        std::string error;
        EXPECT_TRUE(server->load_module(&error)) << error;
        EXPECT_TRUE(server->load_level_text("pickuptest", level_text)) << server->console_text();
        EXPECT_FALSE(server->error_happened()) << server->error_text();
        if (frames) server->run_frames(frames);
        return *server;
    }

    // Item entities in use, in slot order.
    std::vector<Edict*> items() const {
        std::vector<Edict*> found;
        for (int i = 1; i < server->num_edicts(); ++i) {
            Edict* e = server->edict_pointer(i);
            if (e->inuse && e->item) found.push_back(e);
        }
        return found;
    }
    // The item entity the map put at (x, y), or null when it is gone.
    Edict* item_spawned_at(float x, float y) const {
        for (Edict* e : items())
            if (e->spawn_origin.x == x && e->spawn_origin.y == y) return e;
        return nullptr;
    }
    std::string model_of(const Edict* e) const { return server->model_name(e->modelindex); }

    // Gives client slot 1 a record by hand, as a spawned player would have it:
    // full health, the AK42 in hand and the usual carry limits.
    Edict* make_player(int slot = 1) {
        Edict* player = g_edicts + slot;
        Client* client = game.clients + (slot - 1);
        std::memset(static_cast<void*>(client), 0, sizeof(Client));
        player->client = client;
        player->inuse = 1;
        player->classname = const_cast<char*>("player");
        player->health = 100;
        player->max_health = 100;
        player->movetype = MOVETYPE_WALK;
        player->origin = {0, 0, 25};
        for (int& limit : client->pers.max_ammo) limit = 50;
        client->pers.max_ammo[ammo_shells] = 100;
        client->pers.max_ammo[ammo_cells] = 200;
        client->pers.weapon = FindItem("AK42 Assault Pistol");
        return player;
    }
    int& count(Edict* player, const char* pickup_name) {
        const ItemDef* row = FindItem(pickup_name);
        EXPECT_NE(row, nullptr) << pickup_name;
        return player->client->pers.inventory[item_index(row)];
    }

    // A fresh item entity of a row, lying at the player's feet, as SpawnItem
    // leaves it (without the random substitutions of map items).
    Edict* loose_item(const char* pickup_name, int entity_count = 0) {
        Edict* e = G_Spawn();
        e->item = FindItem(pickup_name);
        EXPECT_NE(e->item, nullptr) << pickup_name;
        e->classname = const_cast<char*>(e->item && e->item->classname ? e->item->classname : "item_health");
        e->count = entity_count;
        e->solid = SOLID_TRIGGER;
        e->touch = Touch_Item;
        return e;
    }

    support::ScratchGame scratch;
    std::unique_ptr<host::Server> server;
};

}  // namespace pickuptest
