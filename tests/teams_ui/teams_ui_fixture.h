// A room with deathmatch spots run by the real host with the module linked
// in, so a test can drive players and read the records the team displays use.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/core.h"
#include "items/items.h"
#include "player/player.h"
#include "server.h"
#include "teams/teams.h"
#include "world/world.h"
#include "support/support.h"

namespace teamsui {

inline const char* room_level = R"({
"classname" "worldspawn"
"message" "Team Room"
"_box" "-1024 -1024 -16 1024 1024 0"
}
{ "classname" "info_player_deathmatch" "origin" "-300 0 25" }
{ "classname" "info_player_deathmatch" "origin" "300 0 25" }
{ "classname" "info_player_deathmatch" "origin" "0 300 25" }
)";

class TeamsUiTest : public ::testing::Test {
protected:
    // Open menus are closed first: shutting the module down does not free
    // them yet (reported), and the join menu opens for every begun player.
    void TearDown() override {
        if (server)
            for (int n = 1; n <= game.maxclients; n++)
                if (Edict* e = server->edict_pointer(n); e && e->client) PMenu_Close(e);
        server.reset();
    }

    host::Server& start(std::initializer_list<std::pair<const char*, const char*>> settings = {},
                        const char* level = room_level) {
        server = support::linked_server("", {{"dntg", "0"}});
        for (auto& [name, value] : settings) server->force_cvar(name, value);
        EXPECT_TRUE(server->load_level_text("teamroom", level)) << server->console_text();
        return *server;
    }

    int join(const std::string& name) { return support::join(*server, name); }

    Edict* ent(int n) { return server->edict_pointer(n); }
    Client* cl(int n) { return ent(n)->client; }
    int& count(int n, const char* classname) {
        const ItemDef* it = FindItemByClassname(classname);
        EXPECT_NE(it, nullptr) << classname;
        return cl(n)->pers.inventory[it ? item_index(it) : 0];
    }

    std::vector<Edict*> entities_of(const char* classname) {
        std::vector<Edict*> out;
        for (Edict* e = nullptr; (e = G_Find(e, FOFS(classname), classname));) out.push_back(e);
        return out;
    }

    std::vector<std::string> prints(int n, int level) {
        std::vector<std::string> out;
        for (const host::ClientPrintEvent* e : server->find_events<host::ClientPrintEvent>())
            if (e->client == n && e->level == level) out.push_back(e->text);
        return out;
    }
    std::vector<std::string> sounds(int n) {
        std::vector<std::string> out;
        for (const host::SoundEvent* e : server->find_events<host::SoundEvent>())
            if (e->entity == n) out.push_back(e->sound);
        return out;
    }
    std::string last_layout(int n) {
        std::string text;
        for (const host::LayoutEvent* e : server->find_events<host::LayoutEvent>())
            if (e->delivery.target == n) text = e->text;
        return text;
    }

    std::unique_ptr<host::Server> server;
};

}  // namespace teamsui
