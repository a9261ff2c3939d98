// Damage and death run by the real host with the module in-process: a room
// split by a wall, players placed straight into their client slots, and
// helpers that read back what the host was told.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/core.h"
#include "items/items.h"
#include "player/player.h"
#include "server.h"
#include "shared/shared.h"
#include "support/support.h"
#include "world/world.h"

namespace combattest {

// A closed room 512 units wide; a wall at x -8..8 closes the half y > 0
// (from y 0 to the far wall), so the half y < 0 stays open.
inline const std::string room_level =
    support::level_text("Combat Room", support::room_boxes(-256, -256, 256, 256, 256) + "\"_box\" \"-8 0 0 8 256 256\"\n",
                        support::entity({{"classname", "info_player_deathmatch"}, {"origin", "-200 -200 25"}}));

class CombatTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(scratch.ok()); }
    void TearDown() override {
        if (server) {
            EXPECT_FALSE(server->error_happened()) << server->error_text();
        }
        server.reset();
    }

    // Loads the module and the room. Techs and spawn protection would change
    // every figure, so they are off unless a test sets them.
    host::Server& start(const std::string& dmflags = "524288",
                        std::initializer_list<std::pair<const char*, const char*>> settings = {}) {
        server.reset();  // one host at a time
        server = support::linked_server(scratch.path(), support::quiet_settings);
        server->force_cvar("dmflags", dmflags);
        for (auto& [name, value] : settings) server->force_cvar(name, value);
        std::string error;
        EXPECT_TRUE(server->load_module(&error)) << error;
        EXPECT_TRUE(server->load_level_text("combat", room_level));
        server->run_frames(5);  // the clock runs: level.time 0.5
        server->clear_events();
        server->clear_console();
        return *server;
    }

    // A living player in client slot `slot`, standing at `origin`, facing +x.
    Edict* place_player(int slot, const char* name, vec3 origin, const char* skin = "male/grunt") {
        Edict* ent = support::player_in_slot(slot, name, origin, std::string("\\name\\") + name + "\\skin\\" + skin);
        ent->mass = 200;
        ent->angles = {};
        ent->velocity = {};
        ent->flags = 0;
        ent->deadflag = DEAD_NO;
        ent->enemy = nullptr;
        gi.linkentity(ent);
        return ent;
    }

    // A thing that takes damage but is not a player.
    Edict* place_thing(vec3 origin, int health = 50) {
        Edict* ent = G_Spawn();
        ent->classname = const_cast<char*>("thing");
        ent->health = health;
        ent->takedamage = DAMAGE_YES;
        ent->solid = SOLID_BBOX;
        ent->movetype = MOVETYPE_STEP;
        ent->mins = {-8, -8, -8};
        ent->maxs = {8, 8, 8};
        ent->origin = origin;
        gi.linkentity(ent);
        return ent;
    }

    // A non-solid point (an explosion's centre, a projectile).
    Edict* place_point(vec3 origin) {
        Edict* ent = G_Spawn();
        ent->classname = const_cast<char*>("point");
        ent->origin = origin;
        return ent;
    }

    static int& count_of(Edict* ent, const char* pickup_name) {
        const ItemDef* item = FindItem(pickup_name);
        EXPECT_NE(item, nullptr) << pickup_name;
        return ent->client->pers.inventory[item ? item_index(item) : 0];
    }

    // Temporary effects of one code sent since the events were cleared.
    int effects_of(int code) const {
        return int(server->find_events<host::TempEffectEvent>([code](const host::TempEffectEvent& e) {
                                  return e.code == code;
                              }).size());
    }

    // Texts printed to one client at the obituary level, joined.
    std::string medium_prints_to(int client) const { return support::joined_prints(*server, client, print_medium); }

    // One hit straight on the target from the attacker's side.
    void hit(Edict* targ, Edict* attacker, int damage, int dflags = 0, int mod = MOD_MACHINEGUN,
             int knockback = 0) {
        vec3 point = targ->origin + vec3{8, 0, 0};
        T_Damage(targ, attacker, attacker, vec3{1, 0, 0}, point, vec3{-1, 0, 0}, damage, knockback, dflags, mod);
    }

    support::ScratchGame scratch;
    std::unique_ptr<host::Server> server;
};

}  // namespace combattest
