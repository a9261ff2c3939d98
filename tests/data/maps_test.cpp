// The bundled maps: each parses, uses only classes and keys the game knows,
// and carries what the maps are for (spawn points, flags, movers, liquids).
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "bundle.h"
#include "core/protocol.h"

using bundle::Entity;

namespace {

// Every class the entity spawner knows: its spawn table and the item catalogue.
const std::set<std::string> known_classes = {
    "item_health", "item_health_small", "item_health_large", "item_health_mega", "info_player_start",
    "info_player_deathmatch", "info_player_coop", "info_player_intermission", "func_plat", "func_button",
    "func_door", "func_door_secret", "func_door_rotating", "func_rotating", "func_train", "func_water",
    "func_conveyor", "func_timer", "func_killbox", "trigger_elevator", "trigger_always", "trigger_once",
    "trigger_multiple", "trigger_relay", "trigger_push", "trigger_hurt", "trigger_key", "trigger_counter",
    "trigger_gravity", "trigger_monsterjump", "target_temp_entity", "target_speaker", "target_explosion",
    "target_changelevel", "target_secret", "target_goal", "target_splash", "target_spawner", "target_blaster",
    "target_crosslevel_trigger", "target_crosslevel_target", "target_laser", "target_help",
    "target_lightramp", "target_earthquake", "func_areaportal", "func_clock", "func_wall", "func_object",
    "func_explosive", "target_character", "target_string", "viewthing", "light", "light_mine1", "light_mine2",
    "info_null", "func_group", "info_notnull", "path_corner", "point_combat", "misc_explobox", "misc_banner",
    "misc_satellite_dish", "misc_gib_arm", "misc_gib_leg", "misc_gib_head", "misc_deadsoldier", "misc_viper",
    "misc_viper_bomb", "misc_bigviper", "misc_strogg_ship", "misc_teleporter", "misc_teleporter_dest",
    "misc_blackhole", "misc_eastertank", "misc_easterchick", "misc_easterchick2", "info_player_team1",
    "info_player_team2", "misc_ctf_banner", "misc_ctf_small_banner", "trigger_teleport",
    "info_teleport_destination", "worldspawn",
    // item catalogue
    "item_armor_body", "item_armor_combat", "item_armor_jacket", "item_armor_shard", "item_power_screen",
    "item_power_shield", "weapon_ak42", "weapon_sword", "weapon_chainsaw", "weapon_crossbow",
    "weapon_poisoncrossbow", "weapon_explosivecrossbow", "weapon_shotgun", "weapon_supershotgun",
    "weapon_explosivesupershotgun", "weapon_machinegun", "weapon_chaingun", "weapon_airfist", "ammo_grenades",
    "ammo_flashgrenades", "ammo_lasermines", "ammo_poisongrenades", "ammo_proxymines",
    "weapon_grenadelauncher", "weapon_flashgrenadelauncher", "weapon_poisongrenadelauncher",
    "weapon_proxyminelauncher", "weapon_rocketlauncher", "weapon_hominglauncher", "weapon_hyperblaster",
    "weapon_railgun", "weapon_buzzsaw", "weapon_bfg", "ammo_vortex", "ammo_laserturret", "ammo_rocketturret",
    "ammo_shells", "ammo_explosiveshells", "ammo_bullets", "ammo_arrows", "ammo_poisonarrows",
    "ammo_explosivearrows", "ammo_cells", "ammo_rockets", "ammo_homing", "ammo_slugs", "ammo_buzzes",
    "item_quad", "item_jet", "item_grapple", "item_invulnerability", "item_silencer", "item_invisibility",
    "item_breather", "item_enviro", "item_ancient_head", "item_adrenaline", "item_bandolier", "item_pack",
    "key_data_cd", "key_power_cube", "key_pyramid", "key_data_spinner", "key_pass", "key_blue_key",
    "key_red_key", "key_commander_head", "key_airstrike_target", "item_flag_team1", "item_flag_team2",
    "item_tech1", "item_tech2", "item_tech3", "item_tech4"};

// Keys the entity parser stores (matched ignoring case there; the maps use
// lower case throughout). Geometry keys begin with "_" and are skipped.
const std::set<std::string> known_keys = {
    "classname", "model", "target", "targetname", "pathtarget", "deathtarget", "killtarget", "combattarget",
    "message", "team", "map", "origin", "angles", "move_origin", "move_angles", "angle", "spawnflags", "style",
    "count", "health", "sounds", "dmg", "mass", "speed", "accel", "decel", "wait", "delay", "random", "volume",
    "attenuation", "light", "lip", "distance", "height", "noise", "item", "gravity", "sky", "nextmap",
    "pausetime", "skyrotate", "minyaw", "maxyaw", "minpitch", "maxpitch", "skyaxis"};

// File stems without the .lvl extension, the form map_names() returns. The list is a minimum:
// further maps in the directory are accepted, and the tests that loop over map_names() check those
// too.
const char* const required_maps[] = {"arena", "ctfbase",     "box",    "spawns",      "single_spawn", "items",
                                     "water", "ladder",      "stairs", "door",        "changelevel",  "nextmap"};

// Looks only at model 0, the world's own brushes, so a liquid or ladder that belongs to a brush
// entity does not count. One shared bit is enough for a match when contents holds several. at(0)
// throws if the level has no models instead of reading past the end.
bool world_has_contents(const host::Level& level, int contents) {
    for (const auto& b : level.models.at(0).brushes)
        if (b.contents & contents) return true;
    return false;
}

}  // namespace

// Uses EXPECT inside the loop, so one run reports every missing map and not just the first.
TEST(BundledMaps, RequiredMapsArePresent) {
    auto names = bundle::map_names();
    for (const char* want : required_maps)
        EXPECT_NE(std::find(names.begin(), names.end(), want), names.end()) << "missing map " << want;
}

// Every map loads, starts with a titled world, names only known classes and
// keys, and each brush entity got a valid inline model.
TEST(BundledMaps, ParseWithKnownClassesAndKeys) {
    // The loop covers whatever is in the maps directory, so a newly added map is checked without
    // being listed here.
    for (const auto& name : bundle::map_names()) {
        SCOPED_TRACE(name);
        host::Level level;
        std::vector<Entity> ents;
        // load_map has already recorded the failure, so the loop moves on and the remaining maps
        // are still checked.
        if (!bundle::load_map(name, level, ents)) continue;
        // Must be an ASSERT because ents[0] is read next. It leaves the whole test, so maps later
        // in the order go unchecked when it fails.
        ASSERT_FALSE(ents.empty());
        EXPECT_EQ(ents[0].classname(), "worldspawn");
        EXPECT_FALSE(ents[0].get("message").empty()) << "world has no level title";
        ASSERT_FALSE(level.models.empty());
        EXPECT_FALSE(level.models[0].brushes.empty());
        // Counts the entities that carry a model key, to be compared with the level's model list
        // after the loop.
        size_t inline_models = 0;
        for (size_t i = 0; i < ents.size(); ++i) {
            const Entity& e = ents[i];
            EXPECT_TRUE(known_classes.count(e.classname())) << "unknown class '" << e.classname() << "'";
            // Together with the check on ents[0], this makes the world the first entity and the
            // only one of its class.
            EXPECT_TRUE(i == 0 || e.classname() != "worldspawn") << "second worldspawn";
            for (const auto& [k, v] : e.pairs)
                if (k.empty() || k[0] != '_') {
                    // An empty key also reaches this lookup and fails, since the set has no empty
                    // name.
                    EXPECT_TRUE(known_keys.count(k)) << e.classname() << ": unknown key '" << k << "'";
                }
            std::string model = e.get("model");
            if (!model.empty()) {
                ++inline_models;
                // Skips the leading asterisk, so "*3" gives 3. The text is not empty here, so the
                // pointer reaches at worst the terminator, and atoi then returns 0, which the
                // check for a positive number rejects. Index 0 is refused as well because it is
                // the world itself.
                int n = std::atoi(model.c_str() + 1);
                EXPECT_EQ(model[0], '*');
                EXPECT_GT(n, 0);
                EXPECT_LT(n, static_cast<int>(level.models.size()));
            }
        }
        // The extra one is the world's model, which is not counted in the loop. A map with a door
        // and a trigger has two entities with a model and must have three models; a fourth would
        // be a brush model that no entity uses.
        EXPECT_EQ(inline_models + 1, level.models.size());
    }
}

// The counts are exact, so adding a deathmatch spot to one of these maps means changing its row
// here. Only info_player_deathmatch is counted; spots of the other spawn classes do not affect the
// result.
TEST(BundledMaps, SmallMapsHaveTheirSpawnCounts) {
    struct Case {
        const char* map;
        size_t deathmatch_spots;
    };
    // The arena and ctfbase are left out because their own tests set a lower bound on deathmatch
    // spots, not an exact number.
    for (const Case c : {Case{"box", 1}, Case{"single_spawn", 1}, Case{"spawns", 4}, Case{"nextmap", 1},
                         Case{"items", 1}, Case{"water", 1}, Case{"ladder", 1}, Case{"stairs", 1},
                         Case{"door", 1}, Case{"changelevel", 1}}) {
        SCOPED_TRACE(c.map);
        host::Level level;
        std::vector<Entity> ents;
        if (!bundle::load_map(c.map, level, ents)) continue;
        EXPECT_EQ(bundle::of_class(ents, "info_player_deathmatch").size(), c.deathmatch_spots);
    }
}

// Spawn spots have a minimum, while the door and the platform must each be the only one of their
// class. Liquids and the ladder are looked for in the world's brushes, not among the entities.
TEST(BundledMaps, ArenaHasWhatADeathmatchMapNeeds) {
    host::Level level;
    std::vector<Entity> ents;
    ASSERT_TRUE(bundle::load_map("arena", level, ents));
    EXPECT_GE(bundle::of_class(ents, "info_player_deathmatch").size(), 8u);
    EXPECT_EQ(bundle::of_class(ents, "func_door").size(), 1u);
    EXPECT_EQ(bundle::of_class(ents, "func_plat").size(), 1u);
    EXPECT_FALSE(bundle::of_class(ents, "info_player_intermission").empty());
    EXPECT_TRUE(world_has_contents(level, contents_water));
    EXPECT_TRUE(world_has_contents(level, contents_lava));
    EXPECT_TRUE(world_has_contents(level, contents_ladder));
    // One of every family an arena should offer.
    for (const char* prefix : {"weapon_", "ammo_", "item_armor_", "item_health", "item_quad"}) {
        // Matches by prefix, so "item_health" is satisfied by item_health_small or any other size,
        // and "item_quad" by the full class name. One matching entity per prefix is enough.
        bool found = std::any_of(ents.begin(), ents.end(),
                                 [&](const Entity& e) { return e.classname().rfind(prefix, 0) == 0; });
        EXPECT_TRUE(found) << "no " << prefix << " item in the arena";
    }
}

// Compares the two sides by flag position, by the number of team spawns and by the half each spawn
// lies in. Only the flags have to be exact mirror images; the spawns may be placed differently
// within their halves.
TEST(BundledMaps, CtfBaseHasTwoMatchingSides) {
    host::Level level;
    std::vector<Entity> ents;
    ASSERT_TRUE(bundle::load_map("ctfbase", level, ents));
    EXPECT_EQ(bundle::of_class(ents, "item_flag_team1").size(), 1u);
    EXPECT_EQ(bundle::of_class(ents, "item_flag_team2").size(), 1u);
    size_t red = bundle::of_class(ents, "info_player_team1").size();
    size_t blue = bundle::of_class(ents, "info_player_team2").size();
    EXPECT_GE(red, 2u);
    EXPECT_EQ(red, blue);
    // Every spawn after a player's first uses the deathmatch spots.
    EXPECT_GE(bundle::of_class(ents, "info_player_deathmatch").size(), 4u);
    // The red flag is in the red half, the blue one mirrored across x = 0.
    vec3 f1 = bundle::of_class(ents, "item_flag_team1")[0].origin();
    vec3 f2 = bundle::of_class(ents, "item_flag_team2")[0].origin();
    EXPECT_LT(f1.x, 0);
    // Only x changes sign: a red flag at -500 32 40 requires the blue one at 500 32 40. The
    // comparison can be exact because negating a float does not round.
    EXPECT_EQ(f2, (vec3{-f1.x, f1.y, f1.z}));
    // The bounds are strict on both sides, so a team spawn at x = 0 belongs to neither half and
    // fails.
    for (const auto& s : bundle::of_class(ents, "info_player_team1")) EXPECT_LT(s.origin().x, 0);
    for (const auto& s : bundle::of_class(ents, "info_player_team2")) EXPECT_GT(s.origin().x, 0);
}

// The exits named by the test maps lead to maps that exist.
TEST(BundledMaps, LevelExitsNameExistingMaps) {
    auto names = bundle::map_names();
    // Captures names by reference, so the list has to outlive the lambda, as it does within this
    // test.
    auto exists = [&](const std::string& m) { return std::find(names.begin(), names.end(), m) != names.end(); };
    host::Level level;
    std::vector<Entity> ents;
    ASSERT_TRUE(bundle::load_map("nextmap", level, ents));
    // The world entity carries this exit as a key, so no trigger is involved. That the box map
    // exists is checked by RequiredMapsArePresent.
    EXPECT_EQ(ents[0].get("nextmap"), "box");

    // load_map replaces ents as a whole, so nothing from the nextmap level remains in the lookups
    // below.
    ASSERT_TRUE(bundle::load_map("changelevel", level, ents));
    auto exits = bundle::of_class(ents, "target_changelevel");
    // Exactly one exit is required, which also guards the exits[0] reads that follow.
    ASSERT_EQ(exits.size(), 1u);
    EXPECT_TRUE(exists(exits[0].get("map"))) << exits[0].get("map");
    auto triggers = bundle::of_class(ents, "trigger_multiple");
    ASSERT_EQ(triggers.size(), 1u);
    // The trigger and the exit are linked by name: the trigger's target has to equal the exit's
    // targetname for the one to refer to the other.
    EXPECT_EQ(triggers[0].get("target"), exits[0].get("targetname"));
    EXPECT_FALSE(triggers[0].get("model").empty()) << "the exit trigger has no volume";
}
