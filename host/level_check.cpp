// The level check: static checks of a level file against the game's entity
// definitions and geometry, then one start of the level in the module.
#include "level_check.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "core/protocol.h"
#include "name_match.h"
#include "world.h"

namespace host {

namespace fs = std::filesystem;

// Both counts are worked out from the findings on each call, so they cannot drift from the list;
// whatever is not an error is a warning.
int LevelCheckReport::errors() const {
    return int(std::count_if(findings.begin(), findings.end(), [](const CheckFinding& f) { return f.error; }));
}
int LevelCheckReport::warnings() const { return int(findings.size()) - errors(); }

std::string LevelCheckReport::text() const {
    std::string out;
    for (const CheckFinding& f : findings) out += f.where + ": " + (f.error ? "error: " : "warning: ") + f.text + "\n";
    // The closing line drops the plural for exactly one, as in "q: 1 error, 0 warnings".
    out += map + ": " + std::to_string(errors()) + " error" + (errors() == 1 ? "" : "s") + ", " +
           std::to_string(warnings()) + " warning" + (warnings() == 1 ? "" : "s") + "\n";
    return out;
}

// An unreadable file gives empty lists with loaded false, which check_entities() takes as a sign
// to skip the class and key tests. A readable file sets loaded even when it declares nothing.
EntityDefinitions load_entity_definitions(const std::string& path) {
    EntityDefinitions defs;
    std::ifstream in(path);
    if (!in) return defs;
    defs.loaded = true;
    for (std::string line; std::getline(in, line);) {
        // The comment is cut before the words are read, so "class light # lamp" still declares
        // light. Lines with fewer than two words are passed over, and words after the second are
        // ignored.
        if (size_t hash = line.find('#'); hash != std::string::npos) line.erase(hash);
        std::istringstream words(line);
        std::string kind, name;
        if (!(words >> kind >> name)) continue;
        if (kind == "class") defs.classes.push_back(name);
        else if (kind == "key") defs.keys.push_back(name);
    }
    return defs;
}

namespace {

// One entity block of the level file as the map author wrote it.
struct EntityBlock {
    // Pairs keep file order and duplicates. Entry k of pair_lines is the line of the key in
    // pairs[k], so the two vectors must grow together.
    int line = 0;
    std::vector<std::pair<std::string, std::string>> pairs;
    std::vector<int> pair_lines;
    // Gives the first value whose key matches without regard to case. An absent key and an empty
    // value both give "", so callers that care ask has() first.
    std::string value(const std::string& key) const {
        for (const auto& [k, v] : pairs)
            if (strcasecmp_ascii(k, key)) return v;
        return "";
    }
    bool has(const std::string& key) const {
        for (const auto& kv : pairs)
            if (strcasecmp_ascii(kv.first, key)) return true;
        return false;
    }
    static bool strcasecmp_ascii(const std::string& a, const std::string& b) {
        if (a.size() != b.size()) return false;
        // The cast to unsigned char matters because tolower() is undefined for negative values,
        // which a plain char may hold for non-ASCII bytes.
        for (size_t i = 0; i < a.size(); ++i)
            if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
                return false;
        return true;
    }
};

// Blocks of "key" "value" pairs; the level parser has already refused any
// text that is not well formed, so this only has to follow good text.
std::vector<EntityBlock> read_blocks(const std::string& text) {
    // Quoted strings alternate between key and value, with have_key telling which one comes next.
    // Lines are counted only outside quotes, which is enough because the parser refuses a quote
    // that runs past its line.
    std::vector<EntityBlock> blocks;
    int line = 1;
    size_t at = 0;
    bool inside = false;
    std::string pending_key;
    int pending_line = 0;
    bool have_key = false;
    while (at < text.size()) {
        char c = text[at];
        if (c == '\n') {
            ++line;
            ++at;
        } else if (c == '/' && at + 1 < text.size() && text[at + 1] == '/') {
            while (at < text.size() && text[at] != '\n') ++at;
        } else if (c == '{') {
            blocks.emplace_back();
            blocks.back().line = line;
            inside = true;
            have_key = false;
            ++at;
        } else if (c == '}') {
            inside = false;
            ++at;
        } else if (c == '"') {
            // The whole quoted string is taken in one step, so braces and "//" inside a value are
            // never read as syntax.
            size_t end = text.find('"', at + 1);
            if (end == std::string::npos) break;
            std::string token = text.substr(at + 1, end - at - 1);
            at = end + 1;
            if (!inside || blocks.empty()) continue;
            if (!have_key) {
                pending_key = token;
                // The key's own line is kept, because its value may stand on a later line.
                pending_line = line;
                have_key = true;
            } else {
                blocks.back().pairs.emplace_back(pending_key, token);
                blocks.back().pair_lines.push_back(pending_line);
                have_key = false;
            }
        } else {
            ++at;
        }
    }
    return blocks;
}

std::string suggestion(const std::string& word, const std::vector<std::string>& known) {
    std::string best;
    // The strict comparison below accepts up to 3 edits, or a quarter of the length for long
    // words: the 22 letters of "info_player_deathmatch" allow 22 / 4 = 5. On a tie the name
    // declared first is kept.
    size_t best_distance = std::max<size_t>(3, word.size() / 4) + 1;
    for (const std::string& k : known) {
        size_t d = edit_distance(word, k);
        if (d < best_distance) {
            best_distance = d;
            best = k;
        }
    }
    return best.empty() ? "" : " (did you mean \"" + best + "\"?)";
}

// Needs three numbers at the start of the text and ignores anything after them. Missing or short
// text returns false and leaves the output alone.
bool parse_vector(const std::string& text, vec3& out) {
    float x, y, z;
    if (std::sscanf(text.c_str(), "%f %f %f", &x, &y, &z) != 3) return false;
    out = {x, y, z};
    return true;
}

std::string position_text(const vec3& p) {
    char buffer[96];
    std::snprintf(buffer, sizeof buffer, "(%g %g %g)", double(p.x), double(p.y), double(p.z));
    return buffer;
}

// The classes players start on, and the box a player takes there.
const char* const player_spot_classes[] = {"info_player_deathmatch", "info_player_start", "info_player_team1",
                                           "info_player_team2"};
// Both boxes are offsets from the entity's origin: a player spot at z 24 has its feet at z 0.
const vec3 player_mins{-16, -16, -24}, player_maxs{16, 16, 32};
const vec3 item_mins{-15, -15, -15}, item_maxs{15, 15, 15};
// How far down, in units, a floor is looked for below a spot or item.
constexpr float floor_search = 1024;

bool is_item_class(const std::string& c) {
    // rfind() with position 0 can match only at the start, so these are prefix tests.
    return c.rfind("item_", 0) == 0 || c.rfind("weapon_", 0) == 0 || c.rfind("ammo_", 0) == 0 ||
           c.rfind("key_", 0) == 0;
}

// Console lines a level start always prints, which say nothing about the level.
bool routine_console_line(const std::string& line) {
    // Entries are looked for anywhere in a line, so a short one hides every line that contains it.
    // Keep new entries specific, or real notes about a level will be dropped.
    static const char* const routine[] = {"====", "------- Server", "Starting Map", "entities inhibited",
                                          "teams with", "nodes read from", "map(s) loaded", "Forcing deathmatch",
                                          "Could not find file", "Dynamic", "Svcmd", "...", "MOTD is too long"};
    if (line.find_first_not_of(" \t\r") == std::string::npos) return true;
    for (const char* r : routine)
        if (line.find(r) != std::string::npos) return true;
    return false;
}

// Writes straight into the caller's report, which must outlive it. Each check adds its findings
// through add().
struct Checker {
    LevelCheckReport& report;
    std::string file;  // shown in "FILE:LINE"

    void add(bool error, int line, const std::string& text) {
        report.findings.push_back({error, line > 0 ? file + ":" + std::to_string(line) : file, text});
    }
};

// Works in two passes: the first collects class counts and target names over the whole file, so an
// entity may refer to one that stands later; the second reports on each entity. Checks on the
// level as a whole follow. The blocks must come from the same text as the level, since they are
// matched by position.
void check_entities(Checker& c, const std::vector<EntityBlock>& blocks, const EntityDefinitions& defs,
                    const World& world, const Level& level) {
    std::set<std::string> classes(defs.classes.begin(), defs.classes.end());
    // Keys are compared in lower case, while class names must match the definitions exactly.
    std::set<std::string> keys;
    for (const std::string& k : defs.keys) {
        std::string lower = k;
        for (char& ch : lower) ch = char(std::tolower(static_cast<unsigned char>(ch)));
        keys.insert(lower);
    }
    // Inline models are numbered in file order over the entities that carry
    // geometry, as the level parser numbers them.
    std::vector<int> model_of(blocks.size(), 0);
    // The world is model 0 and is left out. With a light, a door with a "_box" and a plat with a
    // "_box" after it, model_of becomes 0, 0, 1, 2; 0 on a later entity means no geometry.
    for (size_t i = 1, next = 1; i < blocks.size(); ++i)
        if (blocks[i].has("_box") || blocks[i].has("_ramp")) model_of[i] = int(next++);
    std::map<std::string, int> count;
    std::set<std::string> targetnames, targeted;
    for (const EntityBlock& b : blocks) {
        std::string cls = b.value("classname");
        ++count[cls];
        if (b.has("targetname")) targetnames.insert(b.value("targetname"));
        // These four keys count as firing whatever they name; the mover check below relies on the
        // set.
        for (const char* key : {"target", "killtarget", "pathtarget", "deathtarget"})
            if (b.has(key)) targeted.insert(b.value(key));
    }

    for (size_t i = 0; i < blocks.size(); ++i) {
        const EntityBlock& b = blocks[i];
        std::string cls = b.value("classname");
        if (!b.has("classname")) {
            c.add(true, b.line, "entity without a \"classname\"");
            // The remaining checks depend on the class, so an entity without one gets this single
            // finding.
            continue;
        }
        int classnames = 0;
        // Each match adds 1. value() returns only the first classname, so a doubled one would
        // otherwise go unnoticed.
        for (const auto& kv : b.pairs) classnames += EntityBlock::strcasecmp_ascii(kv.first, "classname");
        if (classnames > 1) c.add(true, b.line, "entity names its \"classname\" " + std::to_string(classnames) +
                                                    " times (a lost brace between two entities?)");
        if (defs.loaded && !classes.count(cls))
            c.add(true, b.line, "unknown class \"" + cls + "\"" + suggestion(cls, defs.classes));
        if (defs.loaded) {
            for (size_t k = 0; k < b.pairs.size(); ++k) {
                const std::string& key = b.pairs[k].first;
                // Keys starting with "_" are not for the module, so the definitions need not
                // declare them.
                if (key.empty() || key[0] == '_') continue;
                std::string lower = key;
                for (char& ch : lower) ch = char(std::tolower(static_cast<unsigned char>(ch)));
                if (!keys.count(lower))
                    c.add(true, b.pair_lines[k], "unknown key \"" + key + "\" on " + cls + suggestion(key, defs.keys));
            }
        }
        // Placement, target and mover checks do not apply to the world, but its keys have been
        // checked above.
        if (i == 0) continue;  // the world
        std::string name = cls;
        vec3 origin;
        // Without a readable origin the entity is still checked for targets and travel, but not
        // placed in the geometry.
        bool has_origin = parse_vector(b.value("origin"), origin);
        if (has_origin) name += " at " + position_text(origin);

        bool player_spot = std::find(std::begin(player_spot_classes), std::end(player_spot_classes), cls) !=
                           std::end(player_spot_classes);
        if ((player_spot || is_item_class(cls)) && has_origin) {
            const vec3& mins = player_spot ? player_mins : item_mins;
            const vec3& maxs = player_spot ? player_maxs : item_maxs;
            int mask = player_spot ? mask_player_solid : mask_solid;
            // Start and end are the same point, so this only asks whether the box already overlaps
            // something solid there.
            TraceResult inside = world.trace(origin, &mins, &maxs, origin, nullptr, mask);
            if (inside.startsolid) {
                c.add(true, b.line, name + (player_spot ? " is inside solid: players spawning there are stuck"
                                                        : " is inside solid: the game removes it"));
            } else {
                vec3 below = origin;
                below.z -= floor_search;
                // Drops the same box straight down by floor_search; the fraction is the share of
                // that distance covered before a hit, and 1 means nothing was hit.
                TraceResult down = world.trace(origin, &mins, &maxs, below, nullptr, mask);
                if (down.fraction >= 1)
                    c.add(true, b.line, name + (player_spot ? " has no floor below: players fall for ever"
                                                            : " has no floor below: it never settles"));
                else if (!player_spot && down.fraction * floor_search > 128)
                    c.add(false, b.line, name + " is " + std::to_string(int(down.fraction * floor_search)) +
                                             " units above the floor; it falls when the level starts");
            }
        }
        // A target_spawner is exempt: its target is not held to naming an entity in the level.
        if (b.has("target") && !targetnames.count(b.value("target")) && cls != "target_spawner")
            c.add(false, b.line, name + " targets \"" + b.value("target") + "\", which no entity is named");
        bool mover = cls == "func_door" || cls == "func_plat" || cls == "func_button" || cls == "func_door_secret";
        // A mover without a targetname is not reported, since it does not wait for another entity
        // to fire it.
        if (mover && b.has("targetname") && !targeted.count(b.value("targetname")))
            c.add(false, b.line, cls + " \"" + b.value("targetname") + "\" waits to be fired, but nothing fires it");
        // Compares how far the mover would go with its own size, taken from the parsed model. This
        // is the last check on an entity, so the continue below skips nothing else.
        if ((cls == "func_door" || cls == "func_plat") && model_of[i]) {
            int index = model_of[i];
            if (index <= 0 || index >= int(level.models.size())) continue;
            const BrushModel& m = level.models[size_t(index)];
            vec3 size = m.maxs - m.mins;
            // The lip is the part of the mover that does not travel, 8 units unless the key is
            // given.
            float lip = b.has("lip") ? float(std::atof(b.value("lip").c_str())) : 8.0f;
            float travel;
            if (cls == "func_plat") {
                // A given height replaces the size less lip and is used as it stands.
                travel = b.has("height") ? float(std::atof(b.value("height").c_str())) : size.z - lip;
            } else {
                float angle = b.has("angle") ? float(std::atof(b.value("angle").c_str())) : 0.0f;
                // Angles -1 and -2 mean vertical movement, so the height counts. Any other angle
                // projects the box on the direction of travel: a door 64 by 16 gives 64 at angle 0
                // and 16 at angle 90, so it travels 56 or 8 units.
                float along = angle == -1 || angle == -2 ? size.z
                                                         : std::abs(std::cos(angle * 3.14159265f / 180)) * size.x +
                                                               std::abs(std::sin(angle * 3.14159265f / 180)) * size.y;
                travel = along - lip;
            }
            // A door 8 units deep along its path with the default lip has 8 - 8 = 0 left and is
            // reported.
            if (travel <= 0)
                c.add(true, b.line, cls + " (model *" + std::to_string(index) + ") cannot move: its travel is " +
                                        std::to_string(int(travel)) + " units (size less lip)");
        }
    }

    // The checks below read the first block as the world, so they need it to be worldspawn.
    if (blocks.empty() || blocks[0].value("classname") != "worldspawn") return;
    if (level.models.empty() || level.models[0].brushes.empty())
        c.add(true, blocks[0].line, "the world has no geometry (no \"_box\" or \"_ramp\" on worldspawn)");
    // Looking up an absent class adds it with a count of 0, which is harmless as the map is not
    // walked afterwards.
    if (!count["info_player_deathmatch"] && !count["info_player_start"])
        c.add(true, 0, "no info_player_deathmatch: players have nowhere to spawn");
    if (!count["info_player_intermission"])
        c.add(false, 0, "no info_player_intermission: the intermission is seen from a deathmatch spot");
    // Any one of the four classes marks the level as capture-the-flag, and then all four are
    // required: a lone red flag yields three errors.
    bool ctf = count["item_flag_team1"] || count["item_flag_team2"] || count["info_player_team1"] ||
               count["info_player_team2"];
    if (ctf) {
        for (const char* needed : {"item_flag_team1", "item_flag_team2", "info_player_team1", "info_player_team2"})
            if (!count[needed])
                c.add(true, 0, std::string("capture-the-flag level without ") + needed);
    }
}

// Starts the level once in the module (in a scratch game directory) and
// reports what the game says about it.
void check_in_game(Checker& c, const ServerOptions& options, const std::string& basedir, const std::string& game,
                   const std::string& level_path, const std::string& map) {
    // Works on a scratch directory that is removed at the end. Failures to set up the run are
    // warnings, because they say nothing about the level itself.
    std::string scratch = make_scratch_basedir(basedir);
    if (scratch.empty()) {
        c.add(false, 0, "could not make a scratch game directory; the level was not started");
        return;
    }
    // Passing an error code keeps these file calls from throwing, so a failure does not leave the
    // function before the scratch directory is removed.
    std::error_code ec;
    fs::path target = fs::path(scratch) / game / "maps" / (map + ".lvl");
    fs::create_directories(target.parent_path(), ec);
    fs::copy_file(level_path, target, fs::copy_options::overwrite_existing, ec);
    {
        // A copy, so the caller's options stay as they are. The enclosing block ends the server's
        // life before its directory is deleted.
        ServerOptions o = options;
        o.basedir = scratch;
        o.workdir.clear();
        // The check's own server: no home, and none of the caller's hooks.
        o.homedir.clear();
        o.on_event = nullptr;
        o.between_frames = nullptr;
        o.on_level_start = nullptr;
        o.echo = false;
        o.keep_console = true;
        o.realtime = false;
        o.max_frames = 0;
        Server server(o);
        if (!server.load_module()) {
            c.add(false, 0, "the module could not be loaded, so the level was not started: " + server.error_text());
        } else {
            // Drops what loading the module printed, so that only the level's own lines are read
            // below.
            server.clear_console();
            bool started = server.load_map(map);
            // Running some frames also catches what entities print after the load. The console is
            // read even when the load failed, as it may hold the reason.
            if (started) server.run_frames(30);
            std::istringstream lines(server.console_text());
            for (std::string line; std::getline(lines, line);) {
                // Lines about unknown fields are left out here; check_entities() reports unknown
                // keys with their line when definitions are loaded.
                if (routine_console_line(line) || line.find("is not a field") != std::string::npos) continue;
                // The prefix "ERROR: " is 7 characters long, hence the substr(7) that leaves just
                // the message.
                bool fatal = line.rfind("ERROR: ", 0) == 0;
                c.add(fatal, 0, fatal ? "the game stopped the level: " + line.substr(7) : "the game says: " + line);
            }
            // Added only when the server recorded no error of its own, so one failure is not
            // reported twice.
            if (!started && !server.error_happened()) c.add(true, 0, "the level did not start");
        }
    }
    fs::remove_all(scratch, ec);
}

}  // namespace

// Goes from cheap to costly: open the file, parse it, check the entities, then start the level. A
// file that cannot be opened or parsed ends the check with that one error, since the later steps
// need a complete level.
LevelCheckReport check_level(const ServerOptions& options, const std::string& map_in, bool in_game) {
    LevelCheckReport report;
    std::string basedir, game = options.game;
    {
        // Lives only for this block, so it is gone before check_in_game() makes its own server.
        Server resolver(options);  // resolves the default and relative base directories
        basedir = resolver.options().basedir;
    }
    std::string map = map_in, path;
    // An argument is taken as a path only if it ends in ".lvl" and exists. Otherwise it names a
    // map of the game directory, with or without the ending: "q" and a missing "q.lvl" both look
    // for maps/q.lvl.
    if (map.size() > 4 && map.compare(map.size() - 4, 4, ".lvl") == 0 && fs::exists(map)) {
        path = map;
        map = fs::path(map).stem().string();
    } else {
        if (map.size() > 4 && map.compare(map.size() - 4, 4, ".lvl") == 0) map.resize(map.size() - 4);
        path = basedir + "/" + game + "/maps/" + map + ".lvl";
    }
    report.map = map;
    // Keeps a reference to the local report, so findings added through it are in what is returned.
    // Only the file name is shown, not its directory.
    Checker c{report, fs::path(path).filename().string()};
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        c.add(true, 0, "cannot open " + path);
        return report;
    }
    std::stringstream text;
    text << in.rdbuf();
    std::string body = text.str();
    // The three bytes hold no newline, so line numbers stay true to the file.
    if (body.rfind("\xEF\xBB\xBF", 0) == 0) body.erase(0, 3);
    Level level;
    std::string error;
    if (!parse_level(body, c.file, level, error)) {
        // The parser's message "q.lvl:12: reason" is cut at the first ": " into the place
        // "q.lvl:12" and the text, so it prints like any other finding.
        size_t split = error.find(": ");
        report.findings.push_back({true, split == std::string::npos ? c.file : error.substr(0, split),
                                   split == std::string::npos ? error : error.substr(split + 2)});
        return report;
    }
    World world;
    world.load(level);
    EntityDefinitions defs = load_entity_definitions(basedir + "/" + game + "/entities.def");
    // Only a warning: placement, target and mover checks still run without definitions.
    if (!defs.loaded) c.add(false, 0, "no " + game + "/entities.def: classes and keys were not checked");
    // read_blocks() relies on parse_level() having accepted this same text, so the order of these
    // steps matters.
    check_entities(c, read_blocks(body), defs, world, level);
    if (in_game) check_in_game(c, options, basedir, game, path, map);
    return report;
}

}  // namespace host
