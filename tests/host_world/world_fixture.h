// A small level and an entity array for the world tests.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/protocol.h"
#include "world.h"

namespace world_test {

// Floor: top at z 0. Wall: x 256..272. Water pool x -256..-128 (top z 64),
// ladder volume in front of the wall, window pane at y 200, a ramp rising in
// +x from z 0 to 64 over x 0..128 at y 300..400, a sky ceiling at z 512.
// Door "*1" drawn at x 400..416; water brush entity "*2"; "*3" a bar drawn
// around its origin (600 0 0) from x 600..700, y -8..8, z 0..16.
inline const char* level_text = R"({
"classname" "worldspawn"
// the floor and walls
"_box" "-1024 -1024 -16 1024 1024 0"
"_box" "256 -1024 0 272 1024 256"
"_box" "-256 -256 0 -128 -128 64 water"
"_box" "240 -64 0 254 64 128 ladder"
"_box" "-64 196 0 64 204 128 window"
"_ramp" "0 300 0 128 400 64 +x"
"_box" "-1024 -1024 512 1024 1024 528 sky"
}
{
"classname" "func_door"
"_box" "400 -32 0 416 32 128"
}
{
"classname" "func_water"
"_box" "-600 -600 0 -500 -500 100 water"
}
{
"classname" "func_rotating"
"origin" "600 0 0"
"_box" "600 -8 0 700 8 16"
}
)";

struct alignas(8) Record {
    unsigned char bytes[edict_record_size];
};
static_assert(sizeof(Record) == edict_record_size);

class WorldFixture : public ::testing::Test {
protected:
    static constexpr int max_edicts = 64;

    void SetUp() override {
        host::Level level;
        std::string error;
        ASSERT_TRUE(host::parse_level(level_text, "test.lvl", level, error)) << error;
        world.load(level);
        records.assign(max_edicts, Record{});
        world.set_entities(edict(0), edict_record_size, max_edicts);
        for (int i = 0; i < max_edicts; ++i) sh(i)->number = i;
    }

    Edict* edict(int n) { return reinterpret_cast<Edict*>(&records[n]); }
    EdictShared* sh(int n) { return reinterpret_cast<EdictShared*>(&records[n]); }

    // A linked box entity (solid 2) at origin with a 32x32x56 player box.
    Edict* body(int n, vec3 origin) {
        EdictShared* s = sh(n);
        s->inuse = 1;
        s->origin = origin;
        s->mins = {-16, -16, -24};
        s->maxs = {16, 16, 32};
        s->solid = 2;
        world.link(edict(n));
        return edict(n);
    }

    // A linked brush entity (solid 3) using inline model "*model".
    Edict* brush_entity(int n, int model, vec3 origin, vec3 angles = {}) {
        EdictShared* s = sh(n);
        s->inuse = 1;
        s->solid = 3;
        s->origin = origin;
        s->angles = angles;
        std::string name = "*" + std::to_string(model);
        EXPECT_TRUE(world.set_model(edict(n), name.c_str(), 10 + model));
        return edict(n);
    }

    TraceResult point_trace(vec3 a, vec3 b, int mask = mask_shot, Edict* pass = nullptr) {
        return world.trace(a, nullptr, nullptr, b, pass, mask);
    }
    TraceResult box_trace(vec3 a, vec3 b, vec3 mins, vec3 maxs, int mask = mask_player_solid, Edict* pass = nullptr) {
        return world.trace(a, &mins, &maxs, b, pass, mask);
    }

    host::World world;
    std::vector<Record> records;
};

}  // namespace world_test
