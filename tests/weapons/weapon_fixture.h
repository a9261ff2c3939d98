// Weapons run by the real host with the module in-process: a closed room with
// a dry lane, a water lane and a slime lane, players placed straight into
// their client slots and armed directly, and helpers that read back what the
// host was told.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "core/core.h"
#include "items/items.h"
#include "player/player.h"
#include "server.h"
#include "shared/shared.h"
#include "weapons/weapons.h"
#include "world/world.h"
#include "support/support.h"

namespace weapontest {

// Lanes run along +x: dry at y -150, water at y 0 (pool x 60..120), slime at
// y 150 (pool x 60..120). The pools reach from the floor to z 100.
inline const std::string room_level =
    R"({
"classname" "worldspawn"
"message" "Weapon Range"
)" +
    support::room_boxes(-512, -256, 512, 256, 256) +
    R"("_box" "60 -40 0 120 40 100 water"
"_box" "60 110 0 120 190 100 slime"
}
{
"classname" "info_player_deathmatch"
"origin" "-400 -200 25"
}
)";

constexpr float dry_lane = -150;
constexpr float water_lane = 0;
constexpr float slime_lane = 150;

class WeaponTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(scratch.ok());
        start();
    }
    void TearDown() override {
        if (server) {
            EXPECT_FALSE(server->error_happened()) << server->error_text();
        }
        server.reset();
    }

    // Techs and spawn protection would change every figure, so they are off.
    void start(const std::string& dmflags = "524288") {
        host::ServerOptions options;
        options.basedir = scratch.path();
        options.entry_point = GetGameAPI;
        server.reset();
        server = std::make_unique<host::Server>(options);
        server->force_cvar("dmflags", dmflags);
        server->force_cvar("deathmatch", "1");
        server->force_cvar("start_invulnerable_time", "0");
        server->force_cvar("dntg", "0");
        std::string error;
        ASSERT_TRUE(server->load_module(&error)) << error;
        ASSERT_TRUE(server->load_level_text("range", room_level)) << server->console_text();
        server->clear_events();
    }

    // A living player in client slot `slot`, standing at `origin`, facing +x.
    Edict* place_player(int slot, const char* name, vec3 origin) {
        Edict* ent = support::player_in_slot(slot, name, origin, std::string("\\name\\") + name + "\\skin\\male/grunt\\hand\\0");
        ent->client->pers.connected = 1;
        ent->viewheight = 22;
        ent->modelindex = 255;
        ent->skinnum = slot - 1;
        ent->mass = 200;
        ent->angles = {};
        ent->client->v_angle = {};
        gi.linkentity(ent);
        return ent;
    }

    // A target that takes damage but is not a player; `monster` lets rails pass.
    Edict* place_thing(vec3 origin, float half = 32, bool monster = false, int health = 5000) {
        Edict* ent = G_Spawn();
        ent->classname = const_cast<char*>("thing");
        ent->health = health;
        ent->takedamage = DAMAGE_YES;
        ent->solid = SOLID_BBOX;
        ent->movetype = MOVETYPE_NONE;
        ent->mins = {-half, -half, -half};
        ent->maxs = {half, half, half};
        ent->origin = origin;
        if (monster) ent->svflags |= SVF_MONSTER;
        gi.linkentity(ent);
        return ent;
    }

    static const ItemDef* item(const char* pickup_name) {
        const ItemDef* row = FindItem(pickup_name);
        EXPECT_NE(row, nullptr) << pickup_name;
        return row;
    }
    static int& count_of(Edict* ent, const char* pickup_name) {
        const ItemDef* row = item(pickup_name);
        return ent->client->pers.inventory[row ? item_index(row) : 0];
    }

    // Puts the weapon in hand and runs frames until it is raised.
    void arm(Edict* ent, const char* weapon, const char* ammo = nullptr, int ammo_count = 0) {
        count_of(ent, weapon) = 1;
        if (ammo) count_of(ent, ammo) = ammo_count;
        ent->client->newweapon = item(weapon);
        ChangeWeapon(ent);
        for (int i = 0; i < 20 && ent->client->weaponstate != WEAPON_READY; ++i) server->run_frames(1);
        ASSERT_EQ(ent->client->weaponstate, WEAPON_READY) << weapon;
        ASSERT_EQ(ent->client->pers.weapon, item(weapon));
    }

    std::vector<const host::MuzzleFlashEvent*> flashes() const {
        return server->find_events<host::MuzzleFlashEvent>();
    }
    std::vector<const host::TempEffectEvent*> effects(int code) const {
        return server->find_events<host::TempEffectEvent>([code](const host::TempEffectEvent& e) {
            return e.code == code;
        });
    }
    int sounds_named(const char* name) const {
        return int(server->find_events<host::SoundEvent>([name](const host::SoundEvent& e) {
                           return e.sound == name;
                       }).size());
    }

    // Holds attack until the first muzzle flash (at most `limit` frames), then lets go.
    bool fire_once(Edict* ent, int limit = 5) {
        size_t before = flashes().size();
        ent->client->buttons = button_attack;
        bool fired = false;
        for (int i = 0; i < limit && !fired; ++i) {
            server->run_frames(1);
            fired = flashes().size() > before;
        }
        ent->client->buttons = 0;
        return fired;
    }

    Edict* find_class(const char* classname) const {
        for (int i = 0; i < globals.num_edicts; ++i)
            if (g_edicts[i].inuse && g_edicts[i].classname && std::strcmp(g_edicts[i].classname, classname) == 0)
                return g_edicts + i;
        return nullptr;
    }

    support::ScratchGame scratch;
    std::unique_ptr<host::Server> server;
};

}  // namespace weapontest
