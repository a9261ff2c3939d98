// The module linked into the test and run in-process by the real host, on a
// closed room. Bots are set up by hand in client slots (classname "bot", a
// cleared client record) so that the combat and goal rules can be driven
// directly without the bot lifecycle.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bots/bots.h"
#include "core/core.h"
#include "items/items.h"
#include "player/player.h"
#include "server.h"
#include "weapons/weapons.h"
#include "world/world.h"
#include "support/support.h"

namespace bottest {

// A closed room, x and y -512..512, floor at z 0, with extra text appended.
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
)" + entities;
}

inline std::string item_at(const std::string& classname, int x, int y) {
    return "{ \"classname\" \"" + classname + "\" \"origin\" \"" + std::to_string(x) + " " + std::to_string(y) +
           " 24\" }\n";
}

class BotTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(scratch.ok());
    }
    void TearDown() override {
        numplayers = 0;
        numturrets = 0;
        for (Edict*& t : turrets) t = nullptr;
        Bot_InitNodes();
        server.reset();
    }

    // Loads the level and settles its items (three frames) before any bot is made.
    host::Server& start(const std::string& level_text, long frames = 3) {
        host::ServerOptions options;
        options.basedir = scratch.path();
        options.entry_point = GetGameAPI;
        server = std::make_unique<host::Server>(options);
        server->force_cvar("dmflags", "524288");  // no techs: they would roll extra random numbers
        std::string error;
        EXPECT_TRUE(server->load_module(&error)) << error;
        EXPECT_TRUE(server->load_level_text("bottest", level_text)) << server->console_text();
        EXPECT_FALSE(server->error_happened()) << server->error_text();
        if (frames) server->run_frames(frames);
        numplayers = 0;
        numturrets = 0;
        Bot_InitNodes();
        return *server;
    }

    // A player record by hand in a client slot, listed in `players`; bots
    // have the classname "bot". Facing +x, AK42 in hand.
    Edict* make_client(int slot, vec3 origin, bool bot = true) {
        Edict* ent = g_edicts + slot;
        Client* client = game.clients + (slot - 1);
        std::memset(static_cast<void*>(client), 0, sizeof(Client));
        ent->client = client;
        ent->inuse = 1;
        ent->classname = const_cast<char*>(bot ? "bot" : "player");
        ent->health = 100;
        ent->max_health = 100;
        ent->deadflag = DEAD_NO;
        ent->viewheight = 22;
        ent->movetype = MOVETYPE_WALK;
        ent->origin = origin;
        ent->angles = {0, 0, 0};
        ent->enemy = nullptr;
        ent->noise_entity = nullptr;
        ent->noise_entity2 = nullptr;
        std::snprintf(client->pers.netname, sizeof client->pers.netname, "%s%d", bot ? "bot" : "man", slot);
        for (int& limit : client->pers.max_ammo) limit = 50;
        client->pers.max_ammo[ammo_shells] = 100;
        client->pers.max_ammo[ammo_cells] = 200;
        client->pers.max_ammo[ammo_vortex] = 1;
        client->pers.max_ammo[ammo_laser_turret] = 1;
        client->pers.max_ammo[ammo_rocket_turret] = 1;
        client->pers.weapon = row("weapon_ak42");
        give(ent, "weapon_ak42", 1);
        client->bot_skill = 3;
        players[numplayers++] = ent;
        return ent;
    }

    static const ItemDef* row(const char* classname) {
        const ItemDef* item = FindItemByClassname(classname);
        EXPECT_NE(item, nullptr) << classname;
        return item;
    }
    static void give(Edict* ent, const char* classname, int count) {
        ent->client->pers.inventory[item_index(row(classname))] = count;
    }

    // An item entity of a row by hand, present (solid trigger), not on any list.
    Edict* loose_item(const char* classname, vec3 origin) {
        Edict* e = G_Spawn();
        e->item = row(classname);
        e->classname = const_cast<char*>(e->item->classname);
        e->origin = origin;
        e->solid = SOLID_TRIGGER;
        e->mins = {-15, -15, -15};
        e->maxs = {15, 15, 15};
        e->touch = Touch_Item;
        gi.linkentity(e);
        return e;
    }

    // A health entity: every size shares the catalogue row "Health".
    Edict* loose_health(vec3 origin) {
        Edict* e = loose_item("item_armor_shard", origin);
        e->item = FindItem("Health");
        e->classname = const_cast<char*>("item_health");
        return e;
    }

    // Node graph: a chain of nodes 100 apart along +y from `start`, each
    // linked to its neighbours, so the route from node 0 to node k has k steps.
    void chain_of_nodes(vec3 start, int count) {
        Bot_InitNodes();
        for (int i = 0; i < count; ++i) {
            ++numnodes;
            nodes[numnodes].origin = start + vec3{0, 100.0f * float(i), 0};
            nodes[numnodes].kind = NODE_NORMAL;
            nodes[numnodes].crouch = 0;
            for (double& link : nodes[numnodes].links) link = no_link;
        }
        for (int i = 0; i < count; ++i) {
            nodes[i].links[i] = 1.0;
            if (i + 1 < count) nodes[i].links[i + 1] = nodes[i + 1].links[i] = 100.0;
        }
    }

    static std::vector<std::string> classes_of(Edict* list) {
        std::vector<std::string> names;
        for (Edict* e = list; e && names.size() < 100; e = e->item_list_next) names.emplace_back(e->classname);
        return names;
    }

    support::ScratchGame scratch;
    std::unique_ptr<host::Server> server;
};

}  // namespace bottest
