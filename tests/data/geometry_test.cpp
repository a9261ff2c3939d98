// The bundled maps' geometry, through the host's own traces: players spawn
// in clear space above a floor, items settle on a floor, liquids and ladders
// are where the maps say, slopes are walkable.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "bundle.h"
#include "core/protocol.h"

using bundle::Entity;

namespace {

const vec3 player_mins{-16, -16, -24}, player_maxs{16, 16, 32};
const vec3 item_mins{-15, -15, -15}, item_maxs{15, 15, 15};
// A spawn places the player 10 above the spot (9 for the spot, 1 more).
constexpr float spawn_raise = 10;

struct LoadedMap {
    host::Level level;
    std::vector<Entity> ents;
    host::World world;
    bool ok = false;
    explicit LoadedMap(const std::string& name) {
        ok = bundle::load_map(name, level, ents);
        if (ok) world.load(level);
    }
};

bool boxes_overlap(vec3 amin, vec3 amax, vec3 bmin, vec3 bmax) {
    for (int a = 0; a < 3; ++a)
        if (amin[a] >= bmax[a] || bmin[a] >= amax[a]) return false;
    return true;
}

}  // namespace

TEST(BundledGeometry, SpawnSpotsAreClearAndAboveAFloor) {
    for (const auto& name : bundle::map_names()) {
        SCOPED_TRACE(name);
        LoadedMap m(name);
        if (!m.ok) continue;
        std::vector<vec3> spots;
        for (const auto& e : m.ents) {
            if (!bundle::is_spawn_spot(e.classname())) continue;
            vec3 o = e.origin();
            SCOPED_TRACE(e.classname() + " at " + e.get("origin"));
            spots.push_back(o);
            for (float raise : {0.0f, spawn_raise}) {
                vec3 p = o + vec3{0, 0, raise};
                TraceResult t = m.world.trace(p, &player_mins, &player_maxs, p, nullptr, mask_player_solid);
                EXPECT_FALSE(t.startsolid || t.allsolid) << "player box stuck at height +" << raise;
            }
            vec3 start = o + vec3{0, 0, spawn_raise};
            TraceResult down =
                m.world.trace(start, &player_mins, &player_maxs, start - vec3{0, 0, 64}, nullptr, mask_player_solid);
            EXPECT_LT(down.fraction, 1.0f) << "no floor within 64 below";
            EXPECT_GE(down.plane.normal.z, 0.7f) << "lands on a slope too steep to stand on";
            // Movers are built in place; a spot must not be inside one.
            for (size_t n = 1; n < m.level.models.size(); ++n) {
                vec3 mins{1e9f, 1e9f, 1e9f}, maxs{-1e9f, -1e9f, -1e9f};
                for (const auto& b : m.level.models[n].brushes)
                    for (int a = 0; a < 3; ++a) {
                        mins[a] = std::min(mins[a], b.mins[a]);
                        maxs[a] = std::max(maxs[a], b.maxs[a]);
                    }
                EXPECT_FALSE(boxes_overlap(o + player_mins, o + player_maxs + vec3{0, 0, spawn_raise}, mins, maxs))
                    << "spot inside inline model *" << n;
            }
        }
        // Deathmatch spots become 64-wide pads: two spots closer than that
        // would stand players inside each other's pad.
        for (size_t i = 0; i < spots.size(); ++i)
            for (size_t j = i + 1; j < spots.size(); ++j) {
                vec3 d = spots[i] - spots[j];
                EXPECT_TRUE(std::fabs(d.x) >= 64 || std::fabs(d.y) >= 64 || std::fabs(d.z) >= 64)
                    << "spots " << i << " and " << j << " overlap";
            }
    }
}

// An item drops up to 128 units to the floor and is removed when its box
// starts inside something.
TEST(BundledGeometry, ItemsSettleOnAFloor) {
    for (const auto& name : bundle::map_names()) {
        SCOPED_TRACE(name);
        LoadedMap m(name);
        if (!m.ok) continue;
        for (const auto& e : m.ents) {
            if (!bundle::is_item(e.classname())) continue;
            SCOPED_TRACE(e.classname() + " at " + e.get("origin"));
            vec3 o = e.origin();
            TraceResult t = m.world.trace(o, &item_mins, &item_maxs, o - vec3{0, 0, 128}, nullptr, mask_solid);
            EXPECT_FALSE(t.startsolid) << "item starts inside solid";
            EXPECT_LT(t.fraction, 1.0f) << "no floor within 128 below";
            EXPECT_GE(t.plane.normal.z, 0.7f);
        }
    }
}

// What tests and players rely on: the liquids, ladders and steps are where
// the map descriptions say.
TEST(BundledGeometry, ContentsAtDocumentedPlaces) {
    struct Case {
        const char* map;
        vec3 point;
        int contents;  // expected contents bits there; 0 = empty space
    };
    const Case cases[] = {
        {"box", {0, 0, 128}, 0},
        {"box", {0, 0, -1}, contents_solid},
        {"box", {0, 0, 257}, contents_solid},
        {"water", {-384, 0, -16}, contents_water},  // over the shallow step
        {"water", {-384, 0, -25}, contents_solid},  // the step itself
        {"water", {-192, 0, -120}, contents_water}, // deep end
        {"water", {144, 0, -32}, contents_slime},
        {"water", {368, 0, -32}, contents_lava},
        {"water", {0, 0, 64}, 0},
        {"ladder", {126, 0, 100}, contents_ladder},
        {"ladder", {126, 0, 220}, contents_ladder},  // above the ledge top
        {"ladder", {130, 0, 100}, contents_solid},
        {"stairs", {-240, -256, 15}, contents_solid},  // first stair, top z 16
        {"stairs", {-240, -256, 17}, 0},
        {"stairs", {-16, -256, 127}, contents_solid},  // eighth stair, top z 128
        {"stairs", {128, 0, 23}, contents_solid},      // the 24-unit step
        {"stairs", {128, 0, 25}, 0},
        {"stairs", {-128, 256, 62}, contents_solid},  // ramp half way: top z 64
        {"stairs", {-128, 256, 66}, 0},
        {"door", {8, 0, 48}, 0},  // the doorway; the door itself is an inline model
        {"arena", {0, 0, -80}, contents_water},
        {"arena", {0, 0, 64}, 0},
        {"arena", {0, -600, -32}, contents_lava},
        {"arena", {0, -318, 100}, contents_ladder},
        {"arena", {0, 400, 127}, contents_solid},   // north balcony
        {"arena", {0, -400, 127}, contents_solid},  // south balcony
        {"arena", {-600, 0, 80}, 0},                // corridor loop
        {"arena", {-520, 0, 48}, 0},                // west doorway
        {"ctfbase", {0, 0, 63}, contents_solid},    // middle block
        {"ctfbase", {-520, 0, 64}, 0},              // red doorway
        {"ctfbase", {520, 0, 64}, 0},               // blue doorway
    };
    std::string loaded;
    std::unique_ptr<LoadedMap> m;
    for (const Case& c : cases) {
        if (loaded != c.map) {
            m = std::make_unique<LoadedMap>(c.map);
            loaded = c.map;
        }
        if (!m->ok) continue;
        int got = m->world.point_contents(c.point);
        EXPECT_EQ(got & (contents_solid | mask_liquid | contents_ladder), c.contents)
            << c.map << " at " << c.point.x << " " << c.point.y << " " << c.point.z;
    }
}

// A ladder volume is only climbable against a wall; slopes must be walkable.
TEST(BundledGeometry, LaddersBackOntoWallsAndSlopesAreWalkable) {
    for (const auto& name : bundle::map_names()) {
        SCOPED_TRACE(name);
        LoadedMap m(name);
        if (!m.ok) continue;
        for (const auto& b : m.level.models[0].brushes) {
            if (b.contents & contents_ladder) {
                vec3 c = (b.mins + b.maxs) * 0.5f;
                c.z = b.mins.z + 32;
                bool backed = false;
                for (int a = 0; a < 2; ++a)
                    for (float s : {-1.0f, 1.0f}) {
                        vec3 p = c;
                        p[a] = (s < 0 ? b.mins[a] : b.maxs[a]) + s;
                        if (m.world.point_contents(p) & contents_solid) backed = true;
                    }
                EXPECT_TRUE(backed) << "ladder at " << c.x << " " << c.y << " stands free";
            }
            if (!(b.contents & contents_solid)) continue;
            for (const auto& p : b.planes)
                if (p.normal.z > 0.001f && p.normal.z < 0.999f) {
                    EXPECT_GE(p.normal.z, 0.7f) << "slope too steep in brush at " << b.mins.x << " " << b.mins.y;
                }
        }
    }
}
