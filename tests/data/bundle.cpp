/*
 * Finds the level files and turns the entity text inside them into key and value pairs that tests
 * can query. The text passes through two stages, first into tokens and then into brace-delimited
 * blocks, and each block keeps its pairs in file order. Loading a map runs the host's level parser
 * first and hands its entity text to that splitter.
 */
#include "bundle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

namespace bundle {

std::vector<std::string> map_names() {
    std::vector<std::string> names;
    for (const auto& f : std::filesystem::directory_iterator(game_dir() / "maps"))
        if (f.path().extension() == ".lvl") names.push_back(f.path().stem().string());
    // Directory iteration has no specified order, so sorting gives each run the same sequence.
    std::sort(names.begin(), names.end());
    return names;
}

std::string Entity::get(const std::string& key) const {
    // The first pair wins when a block repeats a key.
    for (const auto& [k, v] : pairs)
        if (k == key) return v;
    return "";
}

vec3 Entity::origin() const {
    vec3 o;
    std::sscanf(get("origin").c_str(), "%f %f %f", &o.x, &o.y, &o.z);
    return o;
}

// A tokenizing error returns no entities at all, while an error between or inside blocks returns
// the blocks completed before it.
std::vector<Entity> entities_of(const std::string& text) {
    std::vector<Entity> out;
    std::vector<std::string> tokens;
    for (size_t i = 0; i < text.size();) {
        char c = text[i];
        if (std::isspace(static_cast<unsigned char>(c))) {
            ++i;
        } else if (c == '/' && i + 1 < text.size() && text[i + 1] == '/') {
            while (i < text.size() && text[i] != '\n') ++i;
        } else if (c == '{' || c == '}') {
            tokens.emplace_back(1, c);
            ++i;
        } else if (c == '"') {
            size_t close = text.find('"', i + 1);
            if (close == std::string::npos) {
                ADD_FAILURE() << "unterminated quote in entity text";
                return out;
            }
            // The leading quote marks the token as a string, so a quoted brace is two characters
            // long and cannot pass for a block delimiter. The block loop strips it again with
            // substr(1).
            tokens.push_back("\"" + text.substr(i + 1, close - i - 1));
            i = close + 1;
        } else {
            ADD_FAILURE() << "stray character '" << c << "' in entity text";
            return out;
        }
    }
    for (size_t i = 0; i < tokens.size();) {
        if (tokens[i] != "{") {
            ADD_FAILURE() << "expected { in entity text, found " << tokens[i];
            return out;
        }
        Entity e;
        ++i;
        while (i + 1 < tokens.size() && tokens[i] != "}") {
            e.pairs.emplace_back(tokens[i].substr(1), tokens[i + 1].substr(1));
            i += 2;
        }
        if (i >= tokens.size() || tokens[i] != "}") {
            ADD_FAILURE() << "entity block without closing brace";
            return out;
        }
        ++i;
        out.push_back(std::move(e));
    }
    return out;
}

bool load_map(const std::string& name, host::Level& level, std::vector<Entity>& ents) {
    std::string error;
    if (!host::load_level_file(map_path(name).string(), level, error)) {
        ADD_FAILURE() << name << ": " << error;
        return false;
    }
    ents = entities_of(level.entity_text);
    return true;
}

std::vector<Entity> of_class(const std::vector<Entity>& ents, const std::string& classname) {
    std::vector<Entity> out;
    for (const auto& e : ents)
        if (e.classname() == classname) out.push_back(e);
    return out;
}

bool is_spawn_spot(const std::string& c) {
    return c == "info_player_deathmatch" || c == "info_player_start" || c == "info_player_team1" ||
           c == "info_player_team2";
}

bool is_item(const std::string& c) {
    // With position 0, rfind can match only at the start, so this is a prefix test.
    return c.rfind("item_", 0) == 0 || c.rfind("weapon_", 0) == 0 || c.rfind("ammo_", 0) == 0 ||
           c.rfind("key_", 0) == 0;
}

}  // namespace bundle
