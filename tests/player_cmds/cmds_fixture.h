// A room with players, run by the real host with the module linked in, so a
// test can type commands as a client does and read the records they change.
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
#include "support/support.h"

namespace cmdtest {

inline const std::string room_level =
    R"({
"classname" "worldspawn"
"message" "Command Room"
)" +
    support::room_boxes(-512, -512, 512, 512, 256) +
    R"(}
{ "classname" "info_player_deathmatch" "origin" "-300 0 25" }
{ "classname" "info_player_deathmatch" "origin" "300 0 25" }
{ "classname" "info_player_deathmatch" "origin" "0 300 25" }
)";

class CommandTest : public ::testing::Test {
protected:
    void TearDown() override { server.reset(); }

    // Starts the room with the given settings set before the module loads.
    host::Server& start(std::initializer_list<std::pair<const char*, const char*>> settings = {}) {
        server = support::linked_server("", {{"dntg", "0"}});
        for (auto& [name, value] : settings) server->force_cvar(name, value);
        EXPECT_TRUE(server->load_level_text("cmdroom", room_level)) << server->console_text();
        return *server;
    }

    // A begun player, after one frame.
    int join(const std::string& name) { return support::join(*server, name); }

    Edict* ent(int n) { return server->edict_pointer(n); }
    Client* cl(int n) { return ent(n)->client; }
    int& count(int n, const char* pickup_name) {
        const ItemDef* it = FindItem(pickup_name);
        EXPECT_NE(it, nullptr) << pickup_name;
        return cl(n)->pers.inventory[it ? item_index(it) : 0];
    }

    void type(int n, const std::string& line) {
        server->clear_events();
        EXPECT_TRUE(server->client_command(n, line)) << server->console_text();
    }

    // The texts one client was sent by client_printf at the given level.
    std::vector<std::string> prints(int n, int level = print_high) { return support::prints(*server, n, level); }
    std::string joined_prints(int n, int level = print_high) { return support::joined_prints(*server, n, level); }

    std::unique_ptr<host::Server> server;
};

}  // namespace cmdtest
