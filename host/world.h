// The host's world: level geometry (convex brushes with contents and surface
// flags, inline brush models), traces, point contents, entity linking with a
// spatial index, box queries and area portals.
#pragma once

#include <string>
#include <vector>

#include "core/engine.h"

namespace host {

struct BrushPlane {
    vec3 normal;  // points out of the brush
    float dist;   // DotProduct(normal, p) <= dist inside
};

struct Brush {
    // Every face plus the axial planes of the bounds (redundant "bevels" that
    // keep box sweeps against sloped faces exact near the edges).
    std::vector<BrushPlane> planes;
    vec3 mins, maxs;  // bounds of the brush
    int contents = 0;
    int surface_flags = 0;  // surface_sky etc.
};

struct BrushModel {
    std::vector<Brush> brushes;
    vec3 mins, maxs;  // bounds in model space
};

// Geometry helpers shared by the level parser and the tests.
Brush make_box_brush(vec3 mins, vec3 maxs, int contents, int surface_flags);
// A wedge inside the box whose top rises from mins.z to maxs.z along rise_axis
// (0 x, 1 y) in direction rise_sign (+1 or -1).
Brush make_ramp_brush(vec3 mins, vec3 maxs, int rise_axis, int rise_sign, int contents, int surface_flags);
void compute_model_bounds(BrushModel& model);

// A parsed level file: the entity text handed to the module (geometry keys,
// which begin with "_", stay in it; the module skips them) and the geometry.
// models[0] is the world; models[n] is inline model "*n", and the entity that
// owned those boxes has a "model" "*n" pair added to the entity text.
struct Level {
    std::string entity_text;
    std::vector<BrushModel> models;
};

// Parses level text. On failure returns false and sets error to
// "<file>:<line>: <reason>".
bool parse_level(const std::string& text, const std::string& file_name, Level& out, std::string& error);
bool load_level_file(const std::string& path, Level& out, std::string& error);

class World {
public:
    World();
    ~World();
    World(const World&) = delete;
    World& operator=(const World&) = delete;

    // Replaces the geometry and forgets every link. Area portals all start closed.
    void load(const Level& level);

    // The module's entity array, needed to find entities and the world entity.
    void set_entities(Edict* base, int record_size, int max_edicts);
    void set_num_edicts(int n);

    // Inline model lookup: "*n" -> bounds; false for other names or bad n.
    bool inline_model_bounds(const char* name, vec3& mins, vec3& maxs) const;
    int inline_model_count() const;

    // Solid brush entities collide through their modelindex: the runtime
    // tells the world which registered index names which model ("*n").
    // Other names clear the index's mapping.
    void register_model(int modelindex, const char* name);
    // The setmodel slot in one call: records the index, sets modelindex and,
    // for "*n", mins/maxs from the model and links the entity. False for an
    // inline name the level does not have.
    bool set_model(Edict* ent, const char* name, int modelindex);

    void link(Edict* ent);    // absmin/absmax/size, linkcount++, filed by solid kind
    void unlink(Edict* ent);

    TraceResult trace(const vec3& start, const vec3* mins, const vec3* maxs, const vec3& end,
                      Edict* passent, int contentmask) const;
    int point_contents(const vec3& p) const;
    // False when no point of the box can have any of the contents: no level
    // brush with them and no linked brush entity whose model has them comes
    // near. A quick test before many point_contents probes of one region.
    bool contents_may_reach(const vec3& mins, const vec3& maxs, int contents) const;
    int box_edicts(const vec3& mins, const vec3& maxs, Edict** list, int maxcount, int areatype) const;

    void set_area_portal_state(int portal, bool open);
    bool area_portal_open(int portal) const;
    bool areas_connected(int area1, int area2) const;
    // Line of sight through solid world geometry between the two points.
    bool in_pvs(const vec3& a, const vec3& b) const;
    bool in_phs(const vec3& a, const vec3& b) const;

private:
    struct Impl;
    Impl* impl_;
};

}  // namespace host
