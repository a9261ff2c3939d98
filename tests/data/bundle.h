// Helpers shared by the bundled-data tests: paths into data/, the entity
// blocks of a parsed level and small lookups over them.
#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "core/engine.h"
#include "world.h"

namespace bundle {

inline std::filesystem::path game_dir() { return std::filesystem::path(RAVOK_DATA_DIR) / "ravok"; }
inline std::filesystem::path map_path(const std::string& name) {
    return game_dir() / "maps" / (name + ".lvl");
}

// Every bundled map name, sorted.
std::vector<std::string> map_names();

struct Entity {
    std::vector<std::pair<std::string, std::string>> pairs;
    std::string get(const std::string& key) const;  // "" when absent
    std::string classname() const { return get("classname"); }
    vec3 origin() const;                              // "origin", 0 0 0 when absent
};

// Splits entity text into blocks. Fails the calling test on malformed text.
std::vector<Entity> entities_of(const std::string& entity_text);

// Loads a bundled map; fails the calling test (and returns false) on error.
bool load_map(const std::string& name, host::Level& level, std::vector<Entity>& ents);

std::vector<Entity> of_class(const std::vector<Entity>& ents, const std::string& classname);

// Class names that stand for a player spawn spot.
bool is_spawn_spot(const std::string& classname);
// Class names that the item spawner drops to the floor (catalogue rows and
// the four health classes).
bool is_item(const std::string& classname);

}  // namespace bundle
