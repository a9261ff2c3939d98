// Cost of the host's collision queries on the bundled arena with 32 linked
// player boxes: short player-sized box moves, long point traces (shots,
// sight lines), test boxes, point contents and trigger queries.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "core/protocol.h"
#include "world.h"

namespace {

// Times five kinds of collision query on one scene that they share. The first benchmark to call
// scene() builds it: the level is loaded, open spots are found, then player boxes and triggers are
// linked. The timed loops link nothing further, so the benchmarks can run in any order. A counter
// walks through the spots, so runs of equal length ask the same questions.
struct alignas(8) Record {
    // Raw storage for one entity, viewed as Edict or EdictShared. The world is given
    // edict_record_size as its stride while the vector steps by sizeof(Record), so that size has
    // to be a multiple of 8 for the two to agree.
    unsigned char bytes[edict_record_size];
};

// A level of about 200 boxes, for when the arena is missing.
std::string generated_level() {
    std::string text = "{\n\"classname\" \"worldspawn\"\n\"_box\" \"-1024 -1024 -16 1024 1024 0\"\n";
    char line[128];
    for (int i = 0; i < 200; ++i) {
        // Fourteen columns, 140 units apart: box 15 falls in column 1 of row 1, at (-840, -840).
        // The last, box 199, starts at (-560, 980) and ends at y 1020, still on the floor.
        int x = (i % 14) * 140 - 980, y = (i / 14) * 140 - 980;
        std::snprintf(line, sizeof line, "\"_box\" \"%d %d 0 %d %d %d\"\n", x, y, x + 40, y + 40, 32 + (i % 5) * 32);
        text += line;
    }
    return text + "}\n";
}

struct Scene {
    host::World world;
    std::vector<Record> records;
    std::vector<vec3> points;  // spots in the open
    uint32_t seed = 12345;

    float next(float lo, float hi) {
        // Unsigned wrap-around serves as the modulus. The upper 24 bits give a fraction from 0 to
        // just under 1; half way, 2^23, turns the range -640 to 640 into 0.
        seed = seed * 1664525u + 1013904223u;
        return lo + (hi - lo) * float(seed >> 8) / float(1u << 24);
    }

    Scene() {
        host::Level level;
        std::string error;
        if (!host::load_level_file(std::string(RAVOK_DATA_DIR) + "/ravok/maps/arena.lvl", level, error))
            host::parse_level(generated_level(), "generated.lvl", level, error);
        world.load(level);
        records.assign(256, Record{});
        world.set_entities(reinterpret_cast<Edict*>(records.data()), edict_record_size, 256);
        const vec3 mins{-16, -16, -24}, maxs{16, 16, 32};
        // Spots where a player box fits, found by test boxes.
        while (points.size() < 64) {
            vec3 p{next(-640, 640), next(-640, 640), next(30, 300)};
            // No entity is linked yet, so the level alone can refuse a spot.
            if (!world.trace(p, &mins, &maxs, p, nullptr, mask_player_solid).startsolid) points.push_back(p);
        }
        for (int i = 1; i <= 32; ++i) {
            EdictShared* s = reinterpret_cast<EdictShared*>(&records[i]);
            s->number = i;
            s->inuse = 1;
            s->origin = points[i];
            s->mins = mins;
            s->maxs = maxs;
            s->solid = 2;
            world.link(reinterpret_cast<Edict*>(s));
        }
        for (int i = 33; i < 96; ++i) {  // item triggers
            EdictShared* s = reinterpret_cast<EdictShared*>(&records[i]);
            s->number = i;
            s->origin = {next(-640, 640), next(-640, 640), 16};
            s->mins = {-15, -15, -15};
            s->maxs = {15, 15, 15};
            s->solid = 1;
            world.link(reinterpret_cast<Edict*>(s));
        }
    }
    Edict* edict(int n) { return reinterpret_cast<Edict*>(&records[n]); }
};

Scene& scene() {
    static Scene s;
    return s;
}

void BM_BoxMove(benchmark::State& state) {
    Scene& sc = scene();
    const vec3 mins{-16, -16, -24}, maxs{16, 16, 32};
    size_t i = 0;
    for (auto _ : state) {
        vec3 a = sc.points[i % sc.points.size()];
        vec3 b = a + vec3{30, 12, -20};
        benchmark::DoNotOptimize(sc.world.trace(a, &mins, &maxs, b, sc.edict(1 + i % 32), mask_player_solid));
        ++i;
    }
}
BENCHMARK(BM_BoxMove);

void BM_LongPointTrace(benchmark::State& state) {
    Scene& sc = scene();
    size_t i = 0;
    for (auto _ : state) {
        vec3 a = sc.points[i % sc.points.size()];
        // The two indexes differ by 6i + 3, which is odd and so not a multiple of the 64 spots:
        // the target is never the start.
        vec3 b = sc.points[(i * 7 + 3) % sc.points.size()];
        b = a + (b - a) * 8.0f;  // well past the target, as shots go
        benchmark::DoNotOptimize(sc.world.trace(a, nullptr, nullptr, b, nullptr, mask_shot));
        ++i;
    }
}
BENCHMARK(BM_LongPointTrace);

void BM_TestBox(benchmark::State& state) {
    Scene& sc = scene();
    const vec3 mins{-16, -16, -24}, maxs{16, 16, 32};
    size_t i = 0;
    for (auto _ : state) {
        // Spots 1 to 32 hold a linked player box, so half of the spots are tested against one.
        vec3 a = sc.points[i % sc.points.size()];
        benchmark::DoNotOptimize(sc.world.trace(a, &mins, &maxs, a, nullptr, mask_player_solid));
        ++i;
    }
}
BENCHMARK(BM_TestBox);

void BM_PointContents(benchmark::State& state) {
    Scene& sc = scene();
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(sc.world.point_contents(sc.points[i % sc.points.size()]));
        ++i;
    }
}
BENCHMARK(BM_PointContents);

void BM_TouchTriggers(benchmark::State& state) {
    Scene& sc = scene();
    std::vector<Edict*> list(1024);
    size_t i = 0;
    for (auto _ : state) {
        vec3 a = sc.points[i % sc.points.size()];
        // One unit larger than the player box on every side.
        vec3 lo = a + vec3{-17, -17, -25}, hi = a + vec3{17, 17, 33};
        benchmark::DoNotOptimize(sc.world.box_edicts(lo, hi, list.data(), 1024, 2));
        ++i;
    }
}
BENCHMARK(BM_TouchTriggers);

}  // namespace

BENCHMARK_MAIN();
