// Reading a level for drawing: the host's own parser gives the geometry and
// the entity text; the entities are split out of that text.
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "picture.h"

namespace picture {

namespace {

// The final %c catches leftovers: "1 2 3" converts three values and passes, "1 2 3 x" converts
// four and fails. Trailing blanks are accepted.
bool read_vector(const std::string& text, vec3& out) {
    float x, y, z;
    char extra;
    if (std::sscanf(text.c_str(), "%f %f %f %c", &x, &y, &z, &extra) != 3) return false;
    // %f also accepts "nan" and "inf", which would spoil the bounds computed from these values.
    if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(z)) return false;
    out = {x, y, z};
    return true;
}

// The directory goes first, so a dot in a folder name is not taken for the extension. Only the
// last dot cuts: "maps/a.b.lvl" gives "a.b".
std::string stem_of(const std::string& path) {
    size_t slash = path.find_last_of('/');
    std::string file = slash == std::string::npos ? path : path.substr(slash + 1);
    size_t dot = file.rfind('.');
    return dot == std::string::npos ? file : file.substr(0, dot);
}

bool ends_with(const std::string& s, const std::string& tail) {
    // The size test must come first, or the unsigned subtraction would wrap around.
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

}  // namespace

vec3 MapEntity::origin() const {
    vec3 v;
    if (!read_vector(value("origin"), v)) v = {};
    return v;
}

// A readable "angles" wins and its middle number is the yaw, so "0 90 0" gives 90; otherwise
// "angle" is used.
float MapEntity::yaw() const {
    vec3 angles;
    if (has("angles") && read_vector(value("angles"), angles)) return angles.y;
    return float(std::atof(value("angle").c_str()));
}

std::vector<MapEntity> parse_entities(const std::string& text) {
    // The host writes one "key" "value" pair per line between braces, with
    // no comments: a quoted text ends at the next quote.
    std::vector<MapEntity> out;
    MapEntity* current = nullptr;
    std::vector<std::string> words;
    size_t i = 0;
    auto flush_pair = [&]() {
        // A pair outside braces is dropped, and a repeated key keeps its last value.
        if (current && words.size() == 2) current->keys[words[0]] = words[1];
        words.clear();
    };
    while (i < text.size()) {
        char c = text[i];
        if (c == '{') {
            out.emplace_back();
            // Adding an entity may move the vector's storage, so the pointer is taken anew each
            // time.
            current = &out.back();
            words.clear();
            ++i;
        } else if (c == '}') {
            flush_pair();
            current = nullptr;
            ++i;
        } else if (c == '"') {
            size_t close = text.find('"', i + 1);
            // An unclosed quote ends the scan, keeping the entities and pairs read so far.
            if (close == std::string::npos) break;
            words.push_back(text.substr(i + 1, close - i - 1));
            if (words.size() == 2) flush_pair();
            // Jumping past the closing quote keeps braces inside quoted text from opening or
            // closing an entity.
            i = close + 1;
        } else {
            ++i;
        }
    }
    // This waits until all pairs are read, since "origin" may come before or after "model". A
    // model of "*3" gives number 3.
    for (MapEntity& e : out) {
        std::string model = e.value("model");
        if (model.size() > 1 && model[0] == '*') e.model = std::atoi(model.c_str() + 1);
        if (e.model > 0 && e.has("origin")) e.model_offset = e.origin();
    }
    return out;
}

bool load_level_map(const std::string& name_or_path, const std::string& basedir, const std::string& game,
                    LevelMap& out, std::string& error) {
    std::string path = name_or_path;
    if (!ends_with(path, ".lvl")) {
        if (path.empty() || path.find('/') != std::string::npos || path.find("..") != std::string::npos) {
            error = "bad map name \"" + name_or_path + "\" (give a map name or a .lvl file)";
            return false;
        }
        path = basedir + "/" + game + "/maps/" + name_or_path + ".lvl";
    }
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        error = path + ": cannot open the level file";
        return false;
    }
    std::ostringstream text;
    text << file.rdbuf();
    out.text = text.str();
    out.name = stem_of(path);
    if (!host::parse_level(out.text, path, out.level, error)) return false;
    out.entities = parse_entities(out.level.entity_text);

    bool first = true;
    for (size_t m = 0; m < out.level.models.size(); ++m) {
        vec3 offset;
        // If several entities name the same model, the last one's offset is used.
        for (const MapEntity& e : out.entities)
            if (e.model == int(m)) offset = e.model_offset;
        for (const host::Brush& b : out.level.models[m].brushes) {
            vec3 lo = b.mins + offset, hi = b.maxs + offset;
            // The first brush seeds the bounds, so they do not depend on what out held before.
            // Brushes spanning 0 to 64 and 32 to 128 on one axis give 0 to 128.
            if (first) {
                out.mins = lo;
                out.maxs = hi;
                first = false;
            }
            for (int a = 0; a < 3; ++a) {
                out.mins[a] = std::min(out.mins[a], lo[a]);
                out.maxs[a] = std::max(out.maxs[a], hi[a]);
            }
        }
    }
    if (first) {
        error = path + ": the level has no brushes to draw";
        return false;
    }
    return true;
}

}  // namespace picture
