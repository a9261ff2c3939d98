// Map items at level load and at respawn: the base classes turned into the
// extended ones, the bans with their fallbacks, the dmflags removals, and
// the re-roll of an item that respawns, all seen through the models the host
// recorded for the item entities.
#include <set>

#include "pickup_fixture.h"

namespace pickuptest {
namespace {

constexpr int spots = 45;  // copies of a class per level: every roll shows up

struct LoadCase {
    const char* name;
    const char* map_class;
    Settings settings;
    std::set<std::string> models;  // what the spots may hold; empty = every spot is removed
    bool all_models_seen;          // every model of the set shows up among the spots
};

class LoadSubstitution : public PickupTest, public ::testing::WithParamInterface<LoadCase> {};

TEST_P(LoadSubstitution, SpotsHoldOnlyWhatTheRulesAllow) {
    const LoadCase& c = GetParam();
    start(room_with(many(c.map_class, spots)), c.settings);
    std::set<std::string> seen;
    for (Edict* e : items()) {
        std::string model = model_of(e);
        EXPECT_TRUE(c.models.count(model)) << c.map_class << " became " << model << " (" << e->classname << ")";
        EXPECT_EQ(e->item->world_model, model) << "the row and the model disagree";
        seen.insert(model);
    }
    if (c.models.empty()) {
        EXPECT_TRUE(items().empty());
    }
    if (c.all_models_seen) {
        EXPECT_EQ(seen, c.models);
    }
}

const char* const sword = "models/weapons/g_sword/tris.md2";
const char* const chainsaw = "models/weapons/g_chsaw/tris.md2";
const char* const buzzsaw = "models/weapons/g_buzzsw/tris.md2";
const char* const railgun = "models/weapons/g_rail/tris.md2";
const char* const lturret = "models/items/ammo/lturret/tris.md2";
const char* const rturret = "models/items/ammo/rturret/tris.md2";
const char* const grapple = "models/items/grapple/tris.md2";
const char* const arrows = "models/items/ammo/arrows/tris.md2";
const char* const parrows = "models/items/ammo/parrows/tris.md2";
const char* const earrows = "models/items/ammo/earrows/tris.md2";

INSTANTIATE_TEST_SUITE_P(
    Items, LoadSubstitution,
    ::testing::Values(
        LoadCase{"shotgun_is_a_melee_weapon", "weapon_shotgun", {}, {sword, chainsaw}, true},
        LoadCase{"bullets_are_arrows", "ammo_bullets", {}, {arrows, parrows, earrows}, true},
        LoadCase{"machinegun_is_a_crossbow", "weapon_machinegun", {}, {"models/weapons/g_bow/tris.md2"}, true},
        LoadCase{"chaingun_is_an_airgun", "weapon_chaingun", {}, {"models/weapons/g_air/tris.md2"}, true},
        // The sword falls back to the chainsaw, which is banned too; a rolled
        // chainsaw is not checked at load.
        LoadCase{"sword_and_chainsaw_banned", "weapon_shotgun", {{"ban_sword", "1"}, {"ban_chainsaw", "1"}},
                 {chainsaw}, true},
        LoadCase{"sword_banned", "weapon_shotgun", {{"ban_sword", "1"}}, {chainsaw}, true},
        LoadCase{"railgun_banned", "weapon_railgun", {{"ban_railgun", "1"}}, {buzzsaw}, true},
        LoadCase{"buzzsaw_banned", "weapon_railgun", {{"ban_buzzsaw", "1"}}, {railgun}, true},
        // BFG -> vortex (banned) -> laser turret; a rolled vortex -> laser turret.
        LoadCase{"bfg_and_vortex_banned", "weapon_bfg", {{"ban_bfg", "1"}, {"ban_vortex", "1"}}, {lturret}, true},
        LoadCase{"whole_heavy_family_banned", "weapon_bfg",
                 {{"ban_bfg", "1"}, {"ban_vortex", "1"}, {"ban_defenceturret", "1"}, {"ban_rocketturret", "1"}},
                 {}, false},
        LoadCase{"vortex_falls_to_rocket_turret", "weapon_bfg",
                 {{"ban_bfg", "1"}, {"ban_vortex", "1"}, {"ban_defenceturret", "1"}}, {rturret}, true},
        // Only the grappling hook is allowed among the power-ups.
        LoadCase{"powerups_fall_to_the_grapple", "item_quad",
                 {{"ban_quaddamage", "1"}, {"ban_jetpack", "1"}, {"ban_invisibility", "1"}, {"ban_adrenaline", "1"},
                  {"ban_silencer", "1"}},
                 {grapple}, true},
        // A negative setting is no ban at load, and no fallback either.
        LoadCase{"negative_ban_at_load", "weapon_railgun", {{"ban_railgun", "-1"}, {"ban_buzzsaw", "-1"}},
                 {railgun, buzzsaw}, true},
        LoadCase{"super_shotgun_banned", "weapon_supershotgun", {{"ban_supershotgun", "1"}}, {}, false},
        LoadCase{"crossbow_banned_removes_machinegun_spots", "weapon_machinegun", {{"ban_crossbow", "1"}}, {},
                 false},
        LoadCase{"hyperblaster_banned", "weapon_hyperblaster", {{"ban_hyperblaster", "1"}}, {}, false},
        LoadCase{"body_armor_banned", "item_armor_body", {{"ban_bodyarmor", "1"}}, {}, false},
        LoadCase{"shard_ban_has_a_trailing_space", "item_armor_shard", {{"ban_armorshard ", "1"}}, {}, false},
        LoadCase{"mega_health_banned", "item_health_mega", {{"ban_health_mega", "1"}}, {}, false},
        LoadCase{"no_armor_dmflag", "item_power_screen", {{"dmflags", "526336"}}, {}, false},
        LoadCase{"no_health_dmflag", "item_adrenaline", {{"dmflags", "524289"}}, {}, false},
        LoadCase{"no_powerups_dmflag", "item_invulnerability", {{"dmflags", "524290"}}, {}, false},
        LoadCase{"infinite_ammo_removes_pure_ammo", "ammo_cells", {{"dmflags", "532480"}}, {}, false},
        LoadCase{"infinite_ammo_keeps_thrown_weapons", "ammo_vortex", {{"dmflags", "532480"}},
                 {"models/objects/rings/tris.md2"}, true},
        LoadCase{"flags_only_in_ctf", "item_flag_team1", {}, {}, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PickupTest, MapItemsSettleAndRegisterWhatTheyCanBecome) {
    start(room_with(item_at("weapon_shotgun", 0, 0) + item_at("ammo_shells", 64, 0, "\"spawnflags\" \"1\"") +
                    item_at("item_health_mega", 128, 0) +
                    "{ \"classname\" \"ammo_cells\" \"origin\" \"256 0 -8\" }\n"));
    // Every member of the melee family is registered, whichever was rolled.
    EXPECT_NE(server->model_index_of(sword), 0);
    EXPECT_NE(server->model_index_of(chainsaw), 0);

    Edict* melee = item_spawned_at(0, 0);
    ASSERT_NE(melee, nullptr);
    EXPECT_NEAR(melee->origin.z, 15, 0.1);  // dropped onto the floor
    EXPECT_EQ(melee->solid, SOLID_TRIGGER);
    EXPECT_EQ(melee->renderfx, render_glow);
    EXPECT_EQ(melee->effects, effect_rotate);
    EXPECT_GE(melee->nextthink, level.time + 59.8f);  // the periodic re-roll
    EXPECT_LE(melee->nextthink, level.time + 140);

    // Map spawn flags on anything but the power cube are cleared with a note.
    EXPECT_TRUE(server->console_contains("ammo_shells at (64 0 24) has invalid spawnflags set\n"));
    Edict* shells = item_spawned_at(64, 0);
    ASSERT_NE(shells, nullptr);
    EXPECT_EQ(shells->spawnflags, 0);
    EXPECT_FALSE(shells->svflags & SVF_NOCLIENT);

    Edict* mega = item_spawned_at(128, 0);
    ASSERT_NE(mega, nullptr);
    EXPECT_EQ(model_of(mega), "models/items/mega_h/tris.md2");
    EXPECT_EQ(mega->count, 100);
    EXPECT_EQ(mega->style, 3);

    // An item inside the floor is removed with a note.
    EXPECT_TRUE(server->console_contains("droptofloor: ammo_cells startsolid at (256 0 -8)\n"));
    EXPECT_EQ(item_spawned_at(256, 0), nullptr);
}

// The periodic re-roll: every item lying untaken comes back within its family
// after 60 to 140 s, with the respawn column of the bans.
struct RespawnCase {
    const char* name;
    const char* map_class;
    Settings settings;
    const char* load_model;  // what the spot holds after loading
    const char* respawn_model;  // null: the spot is removed
};

class RespawnBan : public PickupTest, public ::testing::WithParamInterface<RespawnCase> {};

TEST_P(RespawnBan, RespawnTurnsIntoTheReplacement) {
    const RespawnCase& c = GetParam();
    start(room_with(item_at(c.map_class, 0, 0)), c.settings);
    Edict* spot = item_spawned_at(0, 0);
    ASSERT_NE(spot, nullptr);
    EXPECT_EQ(model_of(spot), c.load_model);

    server->run_frames(1410);  // past the latest re-roll and its settling
    Edict* after = item_spawned_at(0, 0);
    if (!c.respawn_model) {
        EXPECT_EQ(after, nullptr);
        return;
    }
    ASSERT_NE(after, nullptr);
    EXPECT_EQ(model_of(after), c.respawn_model);
    EXPECT_EQ(after->item->world_model, std::string(c.respawn_model));
    EXPECT_NEAR(after->origin.z, 15, 0.1);
    EXPECT_EQ(after->solid, SOLID_TRIGGER);
    EXPECT_FALSE(after->svflags & SVF_NOCLIENT);
}

INSTANTIATE_TEST_SUITE_P(
    Items, RespawnBan,
    ::testing::Values(
        RespawnCase{"chainsaw_becomes_sword", "weapon_chainsaw", {{"ban_chainsaw", "1"}}, chainsaw, sword},
        RespawnCase{"both_melee_banned", "weapon_chainsaw", {{"ban_chainsaw", "1"}, {"ban_sword", "1"}}, chainsaw,
                    nullptr},
        // At respawn a negative sword setting bans as well.
        RespawnCase{"negative_sword_ban", "weapon_sword", {{"ban_sword", "-1"}, {"ban_chainsaw", "1"}}, sword,
                    nullptr},
        RespawnCase{"proxy_launcher_becomes_grenade_launcher", "weapon_proxyminelauncher",
                    {{"ban_proxylauncher", "1"}}, "models/weapons/g_proxyl/tris.md2",
                    "models/weapons/g_launch/tris.md2"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace pickuptest
