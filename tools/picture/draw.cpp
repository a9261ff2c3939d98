// Drawing a level top-down with cairo: floors shaded by height and coloured
// by contents, brush entities, spawn spots, items, teleporters, then the
// node graph, a route and a heatmap on request, a scale bar and a legend.
#include <cairo-svg.h>
#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <set>

#include "core/protocol.h"
#include "picture.h"

namespace picture {

namespace {

// Sizes in pixels. They do not grow with --scale, so the text and the legend keep their size while
// the map grows; layout_for adds them up.
constexpr double margin = 40;
constexpr double title_height = 30;
constexpr double legend_width = 240;
constexpr double footer_height = 50;
constexpr double pi = 3.14159265358979323846;

// rfind with position 0 can match only at the start, so a long string is not searched through.
bool starts_with(const std::string& s, const char* head) { return s.rfind(head, 0) == 0; }

void set(cairo_t* cr, Colour c, double alpha = 1) { cairo_set_source_rgba(cr, c.r, c.g, c.b, alpha); }
// Factors above 1 are allowed, as for the weapon labels; cairo clamps a component that passes 1.
Colour scaled(Colour c, double f) { return {c.r * f, c.g * f, c.b * f}; }

constexpr Colour background{0.10, 0.11, 0.13};
constexpr Colour text_colour{0.92, 0.92, 0.92};

// ---- brush classification ----

struct DrawnBrush {
    // Points into the loaded level, which must stay unchanged while the picture is painted.
    const host::Brush* brush;
    vec3 offset;
    vec3 lo, hi;
};

// True only for brushes that do nothing but clip. One that is solid as well is left to be drawn as
// a floor or a ceiling.
bool is_clip(int contents) { return (contents & (contents_player_clip | contents_walker_clip)) && !(contents & contents_solid); }

// A ceiling (or sky) has open air just below its bottom and ground further
// down: drawn filled it would hide the floor the players walk on.
bool is_ceiling(const DrawnBrush& b, const std::vector<DrawnBrush>& world) {
    // Sky counts as overhead wherever it is, without looking for ground below.
    if (b.brush->surface_flags & surface_sky) return true;
    // The probe point lies one unit below the middle of the underside; only this point is tested,
    // not the whole area of the brush.
    vec3 c{(b.lo.x + b.hi.x) / 2, (b.lo.y + b.hi.y) / 2, b.lo.z - 1};
    bool ground_below = false;
    for (const DrawnBrush& o : world) {
        // Skips the brush itself and those whose bounds, seen from above, do not contain the
        // probe.
        if (&o == &b || c.x < o.lo.x || c.x > o.hi.x || c.y < o.lo.y || c.y > o.hi.y) continue;
        // Example: a slab with its bottom at 128 over a floor with its top at 0 is probed at 127,
        // finds open air with ground below and is a ceiling. A crate standing on that floor is
        // probed at -1, inside the floor, and is not. This return wins even if ground was already
        // found.
        if (c.z >= o.lo.z && c.z <= o.hi.z && (o.brush->contents & contents_solid)) return false;  // rests on it
        if (o.hi.z <= c.z) ground_below = true;
    }
    return ground_below;
}

// Adds the path only; the caller sets the colour and fills or strokes. World y grows north and
// picture y grows down, so the top edge comes from hi.y.
void rect_path(cairo_t* cr, const Layout& L, vec3 lo, vec3 hi) {
    cairo_rectangle(cr, L.px(lo.x), L.py(hi.y), (hi.x - lo.x) * L.scale, (hi.y - lo.y) * L.scale);
}

// The direction a sloped top rises in, for a small arrow on ramps.
bool ramp_rise(const host::Brush& b, double& dx, double& dy) {
    // Takes the first plane that faces up at a slant. Flat tops have a normal z near 1, walls near
    // 0 and undersides below 0, so none of these count.
    for (const host::BrushPlane& p : b.planes) {
        if (p.normal.z > 0.01f && p.normal.z < 0.99f) {
            double len = std::hypot(p.normal.x, p.normal.y);
            if (len < 1e-6) continue;
            // The horizontal part of an upward normal points downhill, hence the minus. A normal
            // of (0.6, 0, 0.8) gives (-1, 0): the ramp rises to the west.
            dx = -p.normal.x / len;
            dy = -p.normal.y / len;
            return true;
        }
    }
    return false;
}

// Adds a closed shape around (x, y) to the path, and the caller fills it. The angle changes sign
// because cairo's y axis points down, which makes its positive rotation clockwise on screen.
void arrow(cairo_t* cr, double x, double y, double angle_deg, double size) {
    // A point towards the angle (world degrees: 0 east, 90 north).
    double a = -angle_deg * pi / 180;
    // Restoring undoes the move and the rotation but keeps the shape: cairo's current path is not
    // part of the saved state, and its points were transformed as they were added.
    cairo_save(cr);
    cairo_translate(cr, x, y);
    cairo_rotate(cr, a);
    cairo_move_to(cr, size, 0);
    cairo_line_to(cr, -size * 0.7, size * 0.6);
    // This point lies on the axis, ahead of the two back corners, and cuts the notch that makes
    // the direction readable at small sizes.
    cairo_line_to(cr, -size * 0.35, 0);
    cairo_line_to(cr, -size * 0.7, -size * 0.6);
    cairo_close_path(cr);
    cairo_restore(cr);
}

// Unlike arrow(), this works in picture coordinates and puts the tip exactly at (x2, y2). The two
// sides open 0.45 radians, about 26 degrees, either way from the line.
void arrow_head(cairo_t* cr, double x1, double y1, double x2, double y2, double size) {
    double a = std::atan2(y2 - y1, x2 - x1);
    cairo_move_to(cr, x2, y2);
    cairo_line_to(cr, x2 - size * std::cos(a - 0.45), y2 - size * std::sin(a - 0.45));
    cairo_line_to(cr, x2 - size * std::cos(a + 0.45), y2 - size * std::sin(a + 0.45));
    cairo_close_path(cr);
}

void label(cairo_t* cr, double x, double y, const std::string& text, double size, Colour c) {
    cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, size);
    set(cr, c);
    // The point is the left end of the text's baseline, not its top corner.
    cairo_move_to(cr, x, y);
    cairo_show_text(cr, text.c_str());
    cairo_new_path(cr);  // the next shape must not start from the text's end
}

// ---- entity kinds ----

struct BrushEntityKind {
    // Compared with the start of the classname, so one row covers a whole family of entities.
    const char* prefix;
    const char* legend;
    Colour colour;
};
// The order matters. The first matching prefix wins, so "func_" has to come after the more exact
// func_ rows. Rows 2 (train) and 5 (other) are also used by index in train_path and
// brush_entities, so a new row must not move them.
constexpr BrushEntityKind brush_entity_kinds[] = {
    {"func_door", "door", {0.80, 0.52, 0.25}},
    {"func_plat", "plat", {0.60, 0.38, 0.82}},
    {"func_train", "train and its path", {0.20, 0.70, 0.70}},
    {"func_button", "button", {0.92, 0.82, 0.20}},
    {"trigger_", "trigger (outline)", {0.85, 0.85, 0.40}},
    {"func_", "other brush entity", {0.45, 0.60, 0.45}},
};
// Null means that no prefix fits; brush_entities then falls back to the "other" row.
const BrushEntityKind* brush_entity_kind(const std::string& classname) {
    for (const BrushEntityKind& k : brush_entity_kinds)
        if (starts_with(classname, k.prefix)) return &k;
    return nullptr;
}

struct SpawnKind {
    // Compared whole, unlike the prefixes of the brush entity and item tables.
    const char* classname;
    const char* legend;
    Colour colour;
};
constexpr SpawnKind spawn_kinds[] = {
    {"info_player_deathmatch", "deathmatch spawn", {1.00, 1.00, 1.00}},
    {"info_player_team1", "red team spawn", {1.00, 0.25, 0.25}},
    {"info_player_team2", "blue team spawn", {0.30, 0.50, 1.00}},
    {"info_player_start", "player start", {0.65, 0.65, 0.65}},
    {"info_player_intermission", "intermission view", {1.00, 0.85, 0.10}},
};

struct ItemKind {
    const char* prefix;
    const char* legend;
    Colour colour;
};
// First match wins here too: "item_armor_body" is caught by the armor row, while "item_quad" falls
// through to the general "item_" row, which therefore has to come after the flags, health and
// armor.
constexpr ItemKind item_kinds[] = {
    {"item_flag_team1", "red flag", {1.00, 0.10, 0.10}},
    {"item_flag_team2", "blue flag", {0.15, 0.35, 1.00}},
    {"weapon_", "weapon", {0.95, 0.25, 0.20}},
    {"ammo_", "ammunition", {0.95, 0.80, 0.20}},
    {"item_health", "health", {0.25, 0.88, 0.35}},
    {"item_armor", "armor", {0.35, 0.80, 0.98}},
    {"item_", "powerup or other item", {0.92, 0.35, 0.92}},
    {"key_", "key", {0.95, 0.95, 0.70}},
};
// Null marks an entity that is not an item, which items() skips.
const ItemKind* item_kind(const std::string& classname) {
    for (const ItemKind& k : item_kinds)
        if (starts_with(classname, k.prefix)) return &k;
    return nullptr;
}

constexpr Colour teleporter_colour{0.30, 0.95, 0.95};
constexpr Colour route_colour{1.00, 0.85, 0.00};
constexpr Colour two_way_colour{0.62, 0.62, 0.62};
constexpr Colour one_way_colour{1.00, 0.55, 0.15};

// Indexed by node kind. It must keep the same order and length as the table in node_colour, and
// its last index is NODE_INAIR_KIND.
const char* node_kind_names[] = {"normal", "plat", "button", "teleport", "train", "red base", "blue base", "ladder", "in air"};

// Returns the first entity in map order with this targetname, so further ones of the same name are
// ignored. An empty name matches nothing. The pointer leads into map.entities.
const MapEntity* find_target(const LevelMap& map, const std::string& name) {
    if (name.empty()) return nullptr;
    for (const MapEntity& e : map.entities)
        if (e.value("targetname") == name) return &e;
    return nullptr;
}

vec3 entity_centre(const LevelMap& map, const MapEntity& e) {
    // Model 0 is the world itself, so only higher numbers mark a brush entity. Its centre is the
    // middle of the model's bounds plus the offset: bounds 0 to 64 with an offset of 128 give 160.
    // Everything else uses its origin.
    if (e.model > 0 && e.model < int(map.level.models.size())) {
        const host::BrushModel& m = map.level.models[e.model];
        return {(m.mins.x + m.maxs.x) / 2 + e.model_offset.x, (m.mins.y + m.maxs.y) / 2 + e.model_offset.y,
                (m.mins.z + m.maxs.z) / 2 + e.model_offset.z};
    }
    return e.origin();
}

// ---- the parts of the picture ----

struct Painter {
    // Created and destroyed by draw_picture; the painter only borrows it. Colour, line width and
    // dash stay set from one method to the next, so each sets what it needs and turns its dashes
    // off again.
    cairo_t* cr;
    const DrawRequest& req;
    const LevelMap& map;
    Layout L;
    // The drawing methods put names in and legend() looks them up by exact text, so a name changed
    // in one place has to be changed in the other, or its entry vanishes from the legend.
    std::set<std::string> used;  // legend entries that appear in the picture

    // Sorts the world's brushes into three groups: floors are filled from low to high, then
    // ceilings and clips go over them as dashed outlines that leave the floor visible.
    void world() {
        std::vector<DrawnBrush> brushes;
        for (const host::Brush& b : map.level.models[0].brushes) brushes.push_back({&b, {}, b.mins, b.maxs});
        // These point into brushes, which is complete by now; adding to it later could move its
        // elements and leave the pointers dangling.
        std::vector<const DrawnBrush*> floors, overhead, clips;
        for (const DrawnBrush& b : brushes) {
            // Tested before is_ceiling, so a clip brush hanging over a floor is listed as a clip
            // and not as a ceiling.
            if (is_clip(b.brush->contents))
                clips.push_back(&b);
            else if (is_ceiling(b, brushes))
                overhead.push_back(&b);
            else
                floors.push_back(&b);
        }
        // The range covers floors only. Counting high ceilings or sky would squeeze the floors'
        // shades together.
        float zlo = 1e9f, zhi = -1e9f;
        for (const DrawnBrush* b : floors) {
            zlo = std::min(zlo, b->hi.z);
            zhi = std::max(zhi, b->hi.z);
        }
        auto liquid = [](const DrawnBrush* b) {
            return (b->brush->contents & (contents_water | contents_slime | contents_lava)) != 0;
        };
        // Lower tops are painted first, so higher ones cover them as they would seen from above.
        // At the same height liquids come later and stay visible; the stable sort keeps map order
        // for the rest.
        std::stable_sort(floors.begin(), floors.end(), [&](const DrawnBrush* a, const DrawnBrush* b) {
            if (a->hi.z != b->hi.z) return a->hi.z < b->hi.z;
            return !liquid(a) && liquid(b);
        });
        for (const DrawnBrush* b : floors) {
            // With floor tops from 0 to 256, a top at 64 has t = 0.25: a solid is drawn at 0.35 +
            // 0.65 * 0.25, about 0.51 of its colour, a liquid at 0.775. If all tops are level, t
            // is 1, which also avoids dividing by zero.
            double t = zhi > zlo ? (b->hi.z - zlo) / (zhi - zlo) : 1;
            Colour base = contents_colour(b->brush->contents, b->brush->surface_flags);
            Colour fill = scaled(base, liquid(b) ? 0.7 + 0.3 * t : 0.35 + 0.65 * t);
            rect_path(cr, L, b->lo, b->hi);
            set(cr, fill);
            // Keeps the rectangle in the path so that the stroke below can outline it in a darker
            // shade.
            cairo_fill_preserve(cr);
            set(cr, scaled(fill, 0.6));
            cairo_set_line_width(cr, 1);
            cairo_stroke(cr);
            double dx, dy;
            if (ramp_rise(*b->brush, dx, dy)) {
                double cx = L.px((b->lo.x + b->hi.x) / 2), cy = L.py((b->lo.y + b->hi.y) / 2);
                // ramp_rise gives a direction in world axes, and arrow() expects world degrees, so
                // no sign is changed here.
                arrow(cr, cx, cy, std::atan2(dy, dx) * 180 / pi, 10);
                set(cr, scaled(fill, 0.5));
                cairo_fill(cr);
                used.insert("ramp");
            }
            used.insert(contents_legend(b->brush->contents));
        }
        static const double dash[] = {4, 4};
        cairo_set_dash(cr, dash, 2, 0);
        for (const DrawnBrush* b : overhead) {
            bool sky = b->brush->surface_flags & surface_sky;
            rect_path(cr, L, b->lo, b->hi);
            set(cr, sky ? contents_colour(0, surface_sky) : Colour{0.5, 0.5, 0.5}, 0.5);
            cairo_set_line_width(cr, 1);
            cairo_stroke(cr);
            used.insert(sky ? "sky (outline)" : "ceiling (outline)");
        }
        for (const DrawnBrush* b : clips) {
            rect_path(cr, L, b->lo, b->hi);
            set(cr, contents_colour(b->brush->contents, 0), 0.9);
            cairo_set_line_width(cr, 1.5);
            cairo_stroke(cr);
            used.insert("player clip (outline)");
        }
        // The dash pattern stays with the cairo context, so without this reset the outlines of the
        // brush entities would be dashed as well.
        cairo_set_dash(cr, nullptr, 0, 0);
    }

    // Tests the bits in the same order as contents_colour, so a brush with several of them gets a
    // name that fits its colour. The strings must equal those in legend().
    static std::string contents_legend(int contents) {
        if (contents & contents_lava) return "lava";
        if (contents & contents_slime) return "slime";
        if (contents & contents_water) return "water";
        if (contents & contents_ladder) return "ladder";
        if (contents & contents_window) return "window";
        return "solid (lighter is higher)";
    }

    void brush_entities() {
        for (const MapEntity& e : map.entities) {
            // Model 0 has already been drawn by world(), and numbers outside the table have
            // nothing to draw.
            if (e.model <= 0 || e.model >= int(map.level.models.size())) continue;
            const BrushEntityKind* kind = brush_entity_kind(e.classname());
            if (!kind) kind = &brush_entity_kinds[5];
            bool trigger = starts_with(e.classname(), "trigger_");
            for (const host::Brush& b : map.level.models[e.model].brushes) {
                // The offset moves the model's brushes to where the entity is placed in the level.
                rect_path(cr, L, b.mins + e.model_offset, b.maxs + e.model_offset);
                // Triggers get an outline only, since filling them would hide the floor they lie
                // on.
                if (!trigger) {
                    set(cr, kind->colour, 0.85);
                    cairo_fill_preserve(cr);
                }
                set(cr, trigger ? kind->colour : scaled(kind->colour, 0.55));
                cairo_set_line_width(cr, trigger ? 1 : 1.5);
                cairo_stroke(cr);
            }
            if (e.classname() == "trigger_teleport") continue;  // drawn with the teleporters
            used.insert(kind->legend);
            if (e.classname() == "func_train") train_path(e);
        }
    }

    // Follows the target names from the train to its first corner and on from corner to corner,
    // then draws the stops as a dashed line with a dot at each.
    void train_path(const MapEntity& train) {
        std::vector<vec3> points;
        std::set<const MapEntity*> seen;
        const MapEntity* corner = find_target(map, train.value("target"));
        // The walk ends at a corner without a findable target, at a corner seen before, or after
        // 256 points. Without the seen set a looping track would go round until the limit.
        while (corner && !seen.count(corner) && points.size() < 256) {
            seen.insert(corner);
            points.push_back(corner->origin());
            corner = find_target(map, corner->value("target"));
        }
        if (points.empty()) return;
        static const double dash[] = {6, 3};
        cairo_set_dash(cr, dash, 2, 0);
        set(cr, brush_entity_kinds[2].colour);
        cairo_set_line_width(cr, 2);
        for (size_t i = 0; i < points.size(); ++i) {
            if (i == 0)
                cairo_move_to(cr, L.px(points[i].x), L.py(points[i].y));
            else
                cairo_line_to(cr, L.px(points[i].x), L.py(points[i].y));
        }
        if (corner && points.size() > 1) cairo_close_path(cr);  // the path loops
        cairo_stroke(cr);
        // Solid lines again before the dots and before the next entity's outline.
        cairo_set_dash(cr, nullptr, 0, 0);
        for (const vec3& p : points) {
            cairo_arc(cr, L.px(p.x), L.py(p.y), 3, 0, 2 * pi);
            cairo_fill(cr);
        }
    }

    void teleporters() {
        for (const MapEntity& e : map.entities) {
            std::string cls = e.classname();
            if (cls != "misc_teleporter" && cls != "trigger_teleport") continue;
            // entity_centre serves both classes: the middle of the model for an entity made of
            // brushes, the origin for one without a model.
            vec3 from = entity_centre(map, e);
            double x = L.px(from.x), y = L.py(from.y);
            set(cr, teleporter_colour);
            cairo_set_line_width(cr, 2);
            cairo_new_sub_path(cr);
            cairo_arc(cr, x, y, 7, 0, 2 * pi);
            cairo_stroke(cr);
            used.insert("teleporter to its destination");
            const MapEntity* dest = find_target(map, e.value("target"));
            // The ring and its legend entry stay even when the destination is not found; only the
            // line and the arrow are left out.
            if (!dest) continue;
            vec3 to = dest->origin();
            double tx = L.px(to.x), ty = L.py(to.y);
            static const double dash[] = {3, 3};
            cairo_set_dash(cr, dash, 2, 0);
            cairo_move_to(cr, x, y);
            cairo_line_to(cr, tx, ty);
            cairo_stroke(cr);
            cairo_set_dash(cr, nullptr, 0, 0);
            // Turned to the destination's own yaw, not along the dashed line. The fill uses the
            // teleporter colour that is still set.
            arrow(cr, tx, ty, dest->yaw(), 7);
            cairo_fill(cr);
        }
    }

    void spawns() {
        for (const MapEntity& e : map.entities) {
            for (const SpawnKind& k : spawn_kinds) {
                if (e.classname() != k.classname) continue;
                vec3 o = e.origin();
                double x = L.px(o.x), y = L.py(o.y);
                // The arrow shows the spot's yaw. It is filled, then edged in the background
                // colour so that it stands out on bright floors.
                arrow(cr, x, y, e.yaw(), 8);
                set(cr, k.colour);
                cairo_fill_preserve(cr);
                set(cr, background);
                cairo_set_line_width(cr, 1);
                cairo_stroke(cr);
                // The intermission view gets a ring as well, to tell it from the spots where
                // players appear.
                if (std::strcmp(k.classname, "info_player_intermission") == 0) {
                    cairo_new_sub_path(cr);
                    cairo_arc(cr, x, y, 10, 0, 2 * pi);
                    set(cr, k.colour);
                    cairo_stroke(cr);
                }
                used.insert(k.legend);
            }
        }
    }

    void items() {
        for (const MapEntity& e : map.entities) {
            const ItemKind* k = item_kind(e.classname());
            if (!k) continue;
            vec3 o = e.origin();
            double x = L.px(o.x), y = L.py(o.y);
            // Flags are drawn almost twice as wide as other items, with a radius of 8 against 4.5
            // pixels.
            bool flag = starts_with(e.classname(), "item_flag");
            cairo_arc(cr, x, y, flag ? 8 : 4.5, 0, 2 * pi);
            set(cr, k->colour);
            cairo_fill_preserve(cr);
            set(cr, background);
            cairo_set_line_width(cr, 1);
            cairo_stroke(cr);
            // substr(7) cuts off "weapon_", so "weapon_railgun" is labelled "railgun". Only
            // weapons carry a label.
            if (starts_with(e.classname(), "weapon_"))
                label(cr, x + 6, y - 5, e.classname().substr(7), 9, scaled(k->colour, 1.05));
            used.insert(k->legend);
        }
    }

    // Draws the links alone and needs req.graph to be set. The nodes follow in graph_nodes(),
    // after the route, so that they cover the ends of the lines.
    void graph() {
        const NodeGraph& g = *req.graph;
        auto at = [&](int n) { return std::make_pair(L.px(g.nodes[n].origin.x), L.py(g.nodes[n].origin.y)); };
        for (size_t i = 0; i < g.nodes.size(); ++i) {
            for (auto [j, cost] : g.nodes[i].links) {
                // A link to a node outside the table is skipped, because both the lookup below and
                // at() index with it.
                if (j < 0 || j >= int(g.nodes.size())) continue;
                // Looks through the far node's links for one that leads back, which decides
                // between a plain line and an arrow.
                bool back = false;
                for (auto [k, c2] : g.nodes[j].links)
                    if (k == int(i)) back = true;
                // With links both ways between 3 and 7, the pair is drawn when i is 3 and skipped
                // when i is 7. A one-way link from 7 to 3 has no way back, so it is still drawn.
                if (back && j < int(i)) continue;  // a two-way link is drawn once
                auto [x1, y1] = at(int(i));
                auto [x2, y2] = at(j);
                set(cr, back ? two_way_colour : one_way_colour, 0.9);
                cairo_set_line_width(cr, back ? 1 : 1.5);
                cairo_move_to(cr, x1, y1);
                cairo_line_to(cr, x2, y2);
                cairo_stroke(cr);
                if (!back) {
                    // The head sits just outside the far node.
                    double len = std::hypot(x2 - x1, y2 - y1);
                    // On links of 12 pixels or less there is no room for a head, and the division
                    // by len is avoided for nodes at the same place.
                    if (len > 12) {
                        double hx = x2 - (x2 - x1) * 6 / len, hy = y2 - (y2 - y1) * 6 / len;
                        arrow_head(cr, x1, y1, hx, hy, 7);
                        cairo_fill(cr);
                    }
                    used.insert("one-way link");
                } else {
                    used.insert("two-way link");
                }
            }
        }
    }

    void route() {
        const RouteRequest& r = *req.route;
        const NodeGraph* g = req.graph;
        double fx = L.px(r.from.x), fy = L.py(r.from.y), tx = L.px(r.to.x), ty = L.py(r.to.y);
        // Without a path only the two end marks are drawn. Otherwise the line runs from the start
        // point through the nodes to the goal, so it includes the stretches on and off the graph.
        if (g && !r.nodes.empty()) {
            set(cr, route_colour, 0.9);
            cairo_set_line_width(cr, 4);
            cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
            cairo_move_to(cr, fx, fy);
            for (int n : r.nodes) cairo_line_to(cr, L.px(g->nodes[n].origin.x), L.py(g->nodes[n].origin.y));
            cairo_line_to(cr, tx, ty);
            cairo_stroke(cr);
            for (int n : r.nodes) {
                // All the circles are gathered in one path. Without a new sub-path cairo would
                // join each circle to the one before it with a straight line.
                cairo_new_sub_path(cr);
                cairo_arc(cr, L.px(g->nodes[n].origin.x), L.py(g->nodes[n].origin.y), 7, 0, 2 * pi);
            }
            cairo_set_line_width(cr, 2);
            cairo_stroke(cr);
        }
        // The stroke or fill before has emptied the path, so the start dot is not joined to
        // anything. It is a green disc, and the goal is a red cross.
        cairo_arc(cr, fx, fy, 6, 0, 2 * pi);
        set(cr, {0.2, 1.0, 0.3});
        cairo_fill(cr);
        cairo_set_line_width(cr, 3);
        set(cr, {1.0, 0.2, 0.2});
        cairo_move_to(cr, tx - 6, ty - 6);
        cairo_line_to(cr, tx + 6, ty + 6);
        cairo_move_to(cr, tx + 6, ty - 6);
        cairo_line_to(cr, tx - 6, ty + 6);
        cairo_stroke(cr);
        used.insert(r.nodes.empty() ? "route: none found" : "route (start, goal)");
    }

    void graph_nodes() {
        const NodeGraph& g = *req.graph;
        for (const GraphNode& n : g.nodes) {
            double x = L.px(n.origin.x), y = L.py(n.origin.y);
            cairo_arc(cr, x, y, 4, 0, 2 * pi);
            set(cr, node_colour(n.kind));
            cairo_fill_preserve(cr);
            set(cr, background);
            cairo_set_line_width(cr, 1);
            cairo_stroke(cr);
            // A kind outside the table is listed as "normal", which agrees with node_colour giving
            // it the first colour.
            int kind = n.kind >= 0 && n.kind <= NODE_INAIR_KIND ? n.kind : 0;
            used.insert(std::string("node: ") + node_kind_names[kind]);
        }
    }
    // The highest valid index of node_kind_names; graph_nodes() and legend() both rely on it as
    // their bound.
    static constexpr int NODE_INAIR_KIND = 8;

    // Adds a soft round spot for each sample to a grid with one cell per pixel, scales the sum by
    // its highest value and lays it over the map as a half-transparent image.
    void heat() {
        const std::vector<HeatSample>& samples = *req.heat;
        // The grid stops at the map's right edge, so the legend panel stays free of heat.
        int w = L.map_right, h = L.height;
        if (w <= 0 || h <= 0) return;
        std::vector<float> grid(size_t(w) * size_t(h), 0.0f);
        // The spread is 32 world units but at least 2 pixels, so that spots do not vanish at small
        // scales. At a scale of 0.5 it is 16 pixels, the radius 48 and the kernel 97 entries long.
        double sigma = std::max(2.0, 32 * L.scale);
        int radius = int(std::ceil(sigma * 3));
        std::vector<float> kernel(size_t(2 * radius + 1));
        // One row of weights is enough: a round Gaussian is the product of a horizontal and a
        // vertical one, which the loops below multiply. At the cut-off of three sigma the weight
        // is down to about 0.01.
        for (int i = -radius; i <= radius; ++i) kernel[size_t(i + radius)] = float(std::exp(-(i * i) / (2 * sigma * sigma)));
        for (const HeatSample& s : samples) {
            int cx = int(std::lround(L.px(s.x))), cy = int(std::lround(L.py(s.y)));
            for (int dy = -radius; dy <= radius; ++dy) {
                int y = cy + dy;
                // Only the part of a spot inside the grid is added, so samples near or beyond the
                // edge cannot write outside it.
                if (y < 0 || y >= h) continue;
                float ky = kernel[size_t(dy + radius)];
                for (int dx = -radius; dx <= radius; ++dx) {
                    int x = cx + dx;
                    if (x < 0 || x >= w) continue;
                    grid[size_t(y) * size_t(w) + size_t(x)] += ky * kernel[size_t(dx + radius)];
                }
            }
        }
        float peak = 0;
        for (float v : grid) peak = std::max(peak, v);
        // With no sample near the map there is nothing to show, and dividing by the peak would
        // fail.
        if (peak <= 0) return;
        cairo_surface_t* img = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
        cairo_surface_flush(img);
        unsigned char* data = cairo_image_surface_get_data(img);
        // Rows are found by cairo's stride in bytes, which need not equal the width times four.
        int stride = cairo_image_surface_get_stride(img);
        for (int y = 0; y < h; ++y) {
            uint32_t* row = reinterpret_cast<uint32_t*>(data + size_t(y) * size_t(stride));
            for (int x = 0; x < w; ++x) {
                // Relative to the busiest pixel of this picture, so the same colour in two
                // pictures need not mean the same number of samples.
                double v = grid[size_t(y) * size_t(w) + size_t(x)] / peak;
                // Below two per cent the pixel stays fully transparent; otherwise the faint tails
                // of the spots would tint wide areas blue.
                if (v < 0.02) {
                    row[x] = 0;
                    continue;
                }
                Colour c = heat_colour(v);
                // The opacity grows with the heat, from about 0.22 at v = 0.02 to 0.8 from v =
                // 0.75 up, so the level stays visible even under the hottest places.
                double a = std::min(1.0, 0.25 + v) * 0.8;
                // ARGB32 holds colours already multiplied by alpha, in one native 32-bit word, so
                // each channel is scaled by a before it is packed.
                auto ch = [&](double comp) { return uint32_t(std::lround(comp * a * 255)); };
                row[x] = uint32_t(std::lround(a * 255)) << 24 | ch(c.r) << 16 | ch(c.g) << 8 | ch(c.b);
            }
        }
        // The pixels were written behind cairo's back; it has to be told before it uses the
        // surface as a source.
        cairo_surface_mark_dirty(img);
        cairo_set_source_surface(cr, img, 0, 0);
        cairo_paint(cr);
        cairo_surface_destroy(img);
    }

    static Colour heat_colour(double v) {
        // Blue, cyan, green, yellow, red.
        static const Colour stops[] = {{0, 0, 1}, {0, 1, 1}, {0, 1, 0}, {1, 1, 0}, {1, 0, 0}};
        // Five stops make four equal steps. v = 0.6 gives pos 2.4, so i is 2 and f 0.4: a mix 0.4
        // of the way from green to yellow, (0.4, 1, 0).
        double pos = std::clamp(v, 0.0, 1.0) * 4;
        // The limit of 3 keeps i + 1 inside the table: v = 1 uses the last pair with f = 1 and
        // gives pure red.
        int i = std::min(3, int(pos));
        double f = pos - i;
        return {stops[i].r + (stops[i + 1].r - stops[i].r) * f, stops[i].g + (stops[i + 1].g - stops[i].g) * f,
                stops[i].b + (stops[i + 1].b - stops[i].b) * f};
    }

    void title() {
        std::string text = map.name;
        // The level's message is taken from the first entity; a map without entities shows its
        // name alone.
        std::string message = map.entities.empty() ? "" : map.entities[0].value("message");
        if (!message.empty()) text += ": " + message;
        if (req.heat) text += "  (" + req.heat_title + ")";
        label(cr, margin, 24, text, 16, text_colour);
    }

    void scale_bar() {
        static const int lengths[] = {32, 64, 128, 256, 512, 1024, 2048, 4096};
        int units = lengths[0];
        // The lengths ascend, so the last one that fits within 200 pixels stays. At a scale of
        // 0.5, 256 units take 128 pixels while 512 would take 256, so the bar shows 256. If none
        // fits, it stays at 32.
        for (int len : lengths)
            if (len * L.scale <= 200) units = len;
        double x = margin, y = L.height - 20;
        set(cr, text_colour);
        cairo_set_line_width(cr, 2);
        cairo_move_to(cr, x, y - 6);
        cairo_line_to(cr, x, y);
        cairo_line_to(cr, x + units * L.scale, y);
        cairo_line_to(cr, x + units * L.scale, y - 6);
        cairo_stroke(cr);
        label(cr, x + units * L.scale + 8, y, std::to_string(units) + " units", 11, text_colour);
    }

    void legend() {
        double x = L.map_right + 10, y = margin + 10;
        set(cr, {0.16, 0.17, 0.20});
        // The panel is filled over the right-hand strip, covering whatever the drawing methods
        // left beyond the map's edge.
        cairo_rectangle(cr, L.map_right, 0, L.width - L.map_right, L.height);
        cairo_fill(cr);
        label(cr, x, y, "Legend", 13, text_colour);
        y += 20;
        // The shape picks the sample: 0 a box, 1 a dot, 2 an arrow, 3 a line and 4 a thick line. A
        // name that was not used returns before y moves, so the list has no gaps.
        auto entry = [&](const std::string& name, Colour c, int shape) {
            if (!used.count(name)) return;
            if (shape == 0) {
                cairo_rectangle(cr, x, y - 9, 14, 10);
                set(cr, c);
                cairo_fill(cr);
            } else if (shape == 1) {
                cairo_arc(cr, x + 7, y - 4, 4.5, 0, 2 * pi);
                set(cr, c);
                cairo_fill(cr);
            } else if (shape == 2) {
                arrow(cr, x + 7, y - 4, 0, 7);
                set(cr, c);
                cairo_fill(cr);
            } else {
                cairo_move_to(cr, x, y - 4);
                cairo_line_to(cr, x + 14, y - 4);
                set(cr, c);
                cairo_set_line_width(cr, shape == 4 ? 4 : 2);
                cairo_stroke(cr);
            }
            label(cr, x + 22, y, name, 11, text_colour);
            y += 17;
        };
        entry("solid (lighter is higher)", contents_colour(contents_solid, 0), 0);
        for (const char* n : {"water", "slime", "lava", "ladder", "window"}) {
            int c = std::strcmp(n, "water") == 0   ? contents_water
                    : std::strcmp(n, "slime") == 0 ? contents_slime
                    : std::strcmp(n, "lava") == 0  ? contents_lava
                    : std::strcmp(n, "ladder") == 0 ? contents_ladder
                                                    : contents_window;
            entry(n, contents_colour(c, 0), 0);
        }
        entry("ramp", {0.3, 0.3, 0.3}, 2);
        entry("sky (outline)", contents_colour(0, surface_sky), 3);
        entry("ceiling (outline)", {0.5, 0.5, 0.5}, 3);
        entry("player clip (outline)", contents_colour(contents_player_clip, 0), 3);
        // The trigger row comes from the same table and so gets a filled box here, although the
        // map shows only outlines.
        for (const BrushEntityKind& k : brush_entity_kinds) entry(k.legend, k.colour, 0);
        entry("teleporter to its destination", teleporter_colour, 3);
        for (const SpawnKind& k : spawn_kinds) entry(k.legend, k.colour, 2);
        for (const ItemKind& k : item_kinds) entry(k.legend, k.colour, 1);
        for (int kind = 0; kind <= NODE_INAIR_KIND; ++kind)
            entry(std::string("node: ") + node_kind_names[kind], node_colour(kind), 1);
        entry("two-way link", two_way_colour, 3);
        entry("one-way link", one_way_colour, 3);
        entry("route (start, goal)", route_colour, 4);
        entry("route: none found", {1.0, 0.2, 0.2}, 3);
        if (req.heat) {
            y += 8;
            label(cr, x, y, "heat: " + req.heat_title, 11, text_colour);
            y += 8;
            for (int i = 0; i < 120; ++i) {
                // The 120 strips of one pixel use i / 119, so the bar runs exactly from 0 to 1,
                // from the colour for rare to the one for often.
                cairo_rectangle(cr, x + i, y, 1, 10);
                set(cr, heat_colour(i / 119.0));
                cairo_fill(cr);
            }
            y += 24;
            label(cr, x, y, "rare", 10, text_colour);
            label(cr, x + 100, y, "often", 10, text_colour);
        }
    }

    // The order is the stacking: later calls cover earlier ones. The route lies over the links and
    // under the nodes, heat lies over the whole map, and the legend comes last because it needs
    // the complete set of used names.
    void paint_all() {
        set(cr, background);
        cairo_paint(cr);
        world();
        brush_entities();
        teleporters();
        items();
        spawns();
        if (req.graph) graph();
        if (req.route) route();
        if (req.graph) graph_nodes();
        if (req.heat) heat();
        title();
        scale_bar();
        legend();
    }
};

}  // namespace

// The first match decides, so sky wins over all contents, and a liquid over ladder or window.
// Whatever is left, solid included, gets the light grey that world() shades by height.
Colour contents_colour(int contents, int surface_flags) {
    if (surface_flags & surface_sky) return {0.55, 0.75, 0.95};
    if (contents & contents_lava) return {0.95, 0.35, 0.05};
    if (contents & contents_slime) return {0.35, 0.80, 0.20};
    if (contents & contents_water) return {0.15, 0.35, 0.90};
    if (contents & contents_ladder) return {0.62, 0.42, 0.20};
    if (contents & contents_window) return {0.60, 0.82, 0.88};
    if (contents & (contents_player_clip | contents_walker_clip) && !(contents & contents_solid))
        return {0.85, 0.30, 0.85};
    return {0.78, 0.78, 0.80};
}

// Covers the same kinds in the same order as node_kind_names. A number outside the table gets the
// colour of kind 0, so it never indexes past the end.
Colour node_colour(int kind) {
    static const Colour colours[] = {
        {0.96, 0.96, 0.96}, {0.70, 0.40, 0.95}, {1.00, 0.90, 0.20}, {0.20, 1.00, 1.00}, {0.10, 0.75, 0.65},
        {1.00, 0.20, 0.20}, {0.25, 0.45, 1.00}, {0.95, 0.55, 0.10}, {1.00, 0.60, 0.80},
    };
    return kind >= 0 && kind < int(std::size(colours)) ? colours[kind] : colours[0];
}

// Places the map below the title and left of the legend. With x from -512 to 512 at a scale of
// 0.5, origin_x is 40 + 256 = 296, map_right is 512 + 80 = 592 and the width 832.
Layout layout_for(const LevelMap& map, double scale) {
    Layout L;
    L.scale = scale;
    double map_w = (map.maxs.x - map.mins.x) * scale, map_h = (map.maxs.y - map.mins.y) * scale;
    // Chosen so that mins.x lands on the left margin; the line below puts maxs.y, the northern
    // edge, just under the title.
    L.origin_x = margin - map.mins.x * scale;
    L.origin_y = margin + title_height + map.maxs.y * scale;
    L.map_right = int(std::ceil(map_w + 2 * margin));
    L.width = L.map_right + int(legend_width);
    // The height has a floor of 620 pixels, so a small map still leaves a tall panel for the
    // legend.
    L.height = std::max(int(std::ceil(map_h + 2 * margin + title_height + footer_height)), 620);
    return L;
}

// Takes a finished Layout instead of working one out, so the caller decides which picture the
// numbers describe.
std::string layout_json(const LevelMap& map, const Layout& L) {
    char text[512];
    std::snprintf(text, sizeof text,
                  "{\"map\":\"%s\",\"width\":%d,\"height\":%d,\"map_width\":%d,\"scale\":%.6g,"
                  "\"origin\":[%.6g,%.6g],\"mins\":[%g,%g,%g],\"maxs\":[%g,%g,%g]}",
                  map.name.c_str(), L.width, L.height, L.map_right, L.scale, L.origin_x, L.origin_y, map.mins.x,
                  map.mins.y, map.mins.z, map.maxs.x, map.maxs.y, map.maxs.z);
    return text;
}

// Paints the same request once for each path given and stops at the first failure, with the reason
// in error. The PNG comes first, so it may already exist when the SVG fails. An empty path skips
// that format.
bool draw_picture(const DrawRequest& req, const std::string& png_path, const std::string& svg_path,
                  std::string& error) {
    Layout L = layout_for(*req.map, req.scale);
    // Checked before any surface is made, so a scale too large for the map gives a message with
    // the size instead of a huge allocation.
    if (L.width > 16384 || L.height > 16384) {
        error = "the picture would be " + std::to_string(L.width) + "x" + std::to_string(L.height) +
                " pixels; choose a smaller --scale";
        return false;
    }
    auto paint = [&](cairo_surface_t* surface) {
        cairo_t* cr = cairo_create(surface);
        // Every surface gets a fresh painter, so the set of legend names starts empty each time.
        Painter painter{cr, req, *req.map, L, {}};
        painter.paint_all();
        // A cairo context keeps its first error and ignores later drawing, so one look at the end
        // covers all the calls. It has to be read before the context is destroyed.
        cairo_status_t status = cairo_status(cr);
        cairo_destroy(cr);
        return status;
    };
    if (!png_path.empty()) {
        cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, L.width, L.height);
        cairo_status_t status = paint(surface);
        // Written only if the painting succeeded; a failure of either step reaches the same
        // message below.
        if (status == CAIRO_STATUS_SUCCESS) status = cairo_surface_write_to_png(surface, png_path.c_str());
        cairo_surface_destroy(surface);
        if (status != CAIRO_STATUS_SUCCESS) {
            error = png_path + ": " + cairo_status_to_string(status);
            return false;
        }
    }
    if (!svg_path.empty()) {
        cairo_surface_t* surface = cairo_svg_surface_create(svg_path.c_str(), L.width, L.height);
        cairo_status_t status = paint(surface);
        // Finishing writes out the rest of the SVG, so the surface's status is read only
        // afterwards and includes errors in writing the file.
        cairo_surface_finish(surface);
        if (status == CAIRO_STATUS_SUCCESS) status = cairo_surface_status(surface);
        cairo_surface_destroy(surface);
        if (status != CAIRO_STATUS_SUCCESS) {
            error = svg_path + ": " + cairo_status_to_string(status);
            return false;
        }
    }
    return true;
}

}  // namespace picture
