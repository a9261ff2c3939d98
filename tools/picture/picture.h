// dmpicture: top-down pictures of a level (PNG and SVG through cairo), with
// the bots' node graph, a route as their search gives it, and heatmaps of
// recorded matches laid over it.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "world.h"

namespace picture {

// ---- the level ----

struct MapEntity {
    std::map<std::string, std::string> keys;
    int model = 0;        // inline model number ("*n"), 0 for none
    vec3 model_offset;    // where the model's brushes sit: the entity's "origin"

    std::string value(const std::string& key) const {
        auto it = keys.find(key);
        return it == keys.end() ? std::string() : it->second;
    }
    bool has(const std::string& key) const { return keys.count(key) != 0; }
    std::string classname() const { return value("classname"); }
    vec3 origin() const;  // "origin", 0 when missing or malformed
    float yaw() const;    // "angle", or the yaw of "angles"
};

struct LevelMap {
    std::string name;       // the map name (file stem)
    std::string text;       // the level file as written
    host::Level level;      // parsed geometry and entity text
    std::vector<MapEntity> entities;  // entity 0 is the world
    vec3 mins, maxs;        // bounds of every brush of every model
};

// Reads "NAME" from basedir/<game>/maps/NAME.lvl, or a path ending in ".lvl".
// False with a reason naming the file.
bool load_level_map(const std::string& name_or_path, const std::string& basedir, const std::string& game,
                    LevelMap& out, std::string& error);
// Splits the host's entity text into entities.
std::vector<MapEntity> parse_entities(const std::string& entity_text);

// ---- the node graph ----

struct GraphNode {
    vec3 origin;
    int kind = 0;
    bool crouch = false;
    std::vector<std::pair<int, float>> links;  // (to, cost) for every linked other node
};
struct NodeGraph {
    std::vector<GraphNode> nodes;
};

// Loads the level into the host with the module linked in and lets the
// module read the node table file, so the graph is exactly what the bots use.
class NavSession {
public:
    NavSession();
    ~NavSession();
    // False with a reason when the level or the node table cannot be loaded.
    bool open(const LevelMap& map, const std::string& basedir, const std::string& game,
              const std::string& node_file, std::string& error);
    const NodeGraph& graph() const { return graph_; }
    // The route the bots' search gives between the nodes nearest two points
    // (node numbers from start to goal); empty when there is none.
    std::vector<int> route(vec3 from, vec3 to);

private:
    struct Impl;
    Impl* impl_;
    NodeGraph graph_;
};

// ---- heatmaps ----

struct HeatSample {
    float x, y;
};
enum class HeatKind { positions, deaths };
// Reads the samples of one recording: every frame's position of each living
// player, or each death's position. player "" takes everyone. False with a
// reason for a file that is not a recording.
bool read_heat_samples(const std::string& path, HeatKind kind, const std::string& player,
                       std::vector<HeatSample>& out, std::string& error);

// ---- drawing ----

struct Layout {
    double scale = 0.5;   // pixels per world unit
    double origin_x = 0;  // pixel of world x = 0
    double origin_y = 0;  // pixel of world y = 0 (y grows north, pixels grow down)
    int width = 0, height = 0;
    int map_right = 0;    // the legend starts here
    double px(float x) const { return origin_x + x * scale; }
    double py(float y) const { return origin_y - y * scale; }
};
Layout layout_for(const LevelMap& map, double scale);

struct RouteRequest {
    bool wanted = false;
    vec3 from, to;
    std::vector<int> nodes;  // filled by the search
};

struct DrawRequest {
    const LevelMap* map = nullptr;
    const NodeGraph* graph = nullptr;   // null: no graph
    const RouteRequest* route = nullptr;
    const std::vector<HeatSample>* heat = nullptr;
    std::string heat_title;
    double scale = 0.5;
};

// Draws to PNG and/or SVG ("" skips one). False with a reason.
bool draw_picture(const DrawRequest& request, const std::string& png_path, const std::string& svg_path,
                  std::string& error);
// The picture's layout as JSON, for the viewer.
std::string layout_json(const LevelMap& map, const Layout& layout);

// Colours, shared with the legend (0..1 components).
struct Colour {
    double r, g, b;
};
Colour contents_colour(int contents, int surface_flags);
Colour node_colour(int kind);

}  // namespace picture
