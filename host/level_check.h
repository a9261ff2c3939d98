// The level check a map author runs before shipping a level: the level file
// is read as the host reads it, its entities are compared with the game's
// entity definitions, spawn spots and items are tried against the geometry,
// and the level is then started once in the module so that every note the
// game prints about it is reported too.
#pragma once

#include <string>
#include <vector>

#include "server.h"

namespace host {

struct CheckFinding {
    bool error = false;  // false: a warning
    std::string where;   // "FILE:LINE" or "FILE"
    std::string text;
};

struct LevelCheckReport {
    std::string map;
    std::vector<CheckFinding> findings;
    int errors() const;
    int warnings() const;
    // One line a finding ("FILE:LINE: error: text"), then the count line.
    std::string text() const;
};

// The entity classes and keys a game directory declares in "entities.def":
// lines "class NAME" and "key NAME"; '#' starts a comment.
struct EntityDefinitions {
    std::vector<std::string> classes, keys;
    bool loaded = false;
};
EntityDefinitions load_entity_definitions(const std::string& path);

// Checks map NAME of the game directory (or a level file given by a path
// ending in ".lvl"). The options say where the game directory and the
// module are; the module run uses a scratch copy of the game directory, so
// nothing is written beside the level.
// in_game false leaves out the start in the module (a module linked into the
// program has one set of globals, which a running game is using).
LevelCheckReport check_level(const ServerOptions& options, const std::string& map, bool in_game = true);

}  // namespace host
