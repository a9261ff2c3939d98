// Route search and nearest-node lookups, per query: the plain scans kept in
// reference_route.h against the module's indexed search, at 64, 256 and 512
// nodes. Graphs are laid out like walked ones: nodes about 100 units apart
// on a few floors, linked to the nodes within 160 units by distance.
#include <benchmark/benchmark.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <random>
#include <string>

#include "bots/bots.h"
#include "bots/nav_index.h"
#include "reference_route.h"
#include "server.h"

extern "C" GameExports* GetGameAPI(HostImports* imports);

namespace {

void walked_graph(int count, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> jitter(-30, 30);
    Bot_InitNodes();
    int side = int(std::ceil(std::sqrt(count / 2.0)));
    for (int i = 0; i < count; i++) {
        int floor = i % 2, cell = i / 2;
        numnodes++;
        nodes[numnodes].origin = vec3{float(cell % side) * 100 + jitter(rng), float(cell / side) * 100 + jitter(rng),
                                      float(floor) * 40 + jitter(rng) * 0.3f};
    }
    for (int a = 0; a < count; a++) {
        nodes[a].links[a] = 1.0;
        for (int b = 0; b < count; b++) {
            vec3 d = nodes[a].origin - nodes[b].origin;
            float length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
            if (a != b && length <= 160) nodes[a].links[b] = length;
        }
    }
    Bot_NodesChanged();
}

struct Queries {
    std::mt19937 rng{42};
    int pick() { return int(rng() % unsigned(numnodes + 1)); }
};

void BM_ReferenceSearch(benchmark::State& state) {
    walked_graph(int(state.range(0)), 1);
    Queries q;
    for (auto _ : state) benchmark::DoNotOptimize(reference::shortest_path(q.pick(), q.pick()));
}

// Queries as play makes them: many searches between graph changes.
void BM_IndexedSearch(benchmark::State& state) {
    walked_graph(int(state.range(0)), 1);
    Queries q;
    for (auto _ : state) benchmark::DoNotOptimize(Bot_ShortestPath(q.pick(), q.pick()));
}

// A node linked before every query, as people walking place them: the
// query rescans the rows that changed and builds its start node's tree.
void BM_IndexedSearchAfterLinking(benchmark::State& state) {
    walked_graph(int(state.range(0)), 1);
    Queries q;
    for (auto _ : state) {
        int n = q.pick();
        nav::row_changed(n);
        for (int j = 0; j <= numnodes; j++)
            if (nodes[n].links[j] != no_link) nav::row_changed(j);
        benchmark::DoNotOptimize(Bot_ShortestPath(q.pick(), q.pick()));
    }
}

// The worst case: the whole table replaced (loaded) before every query.
void BM_IndexedSearchAfterReload(benchmark::State& state) {
    walked_graph(int(state.range(0)), 1);
    Queries q;
    for (auto _ : state) {
        Bot_NodesChanged();
        benchmark::DoNotOptimize(Bot_ShortestPath(q.pick(), q.pick()));
    }
}

BENCHMARK(BM_ReferenceSearch)->Arg(64)->Arg(256)->Arg(512);
BENCHMARK(BM_IndexedSearch)->Arg(64)->Arg(256)->Arg(512);
BENCHMARK(BM_IndexedSearchAfterLinking)->Arg(64)->Arg(256)->Arg(512);
BENCHMARK(BM_IndexedSearchAfterReload)->Arg(64)->Arg(256)->Arg(512);

// ---- lookups need the level's traces: arena, filled to the given count ----

struct Arena {
    std::string basedir = host::make_scratch_basedir(RAVOK_DATA_DIR);
    std::unique_ptr<host::Server> server;
    Arena() {
        host::ServerOptions o;
        o.basedir = basedir;
        o.entry_point = GetGameAPI;
        server = std::make_unique<host::Server>(o);
        server->force_cvar("node_debug", "0");
        std::string error;
        server->load_module(&error);
        server->load_map("arena");
    }
    ~Arena() {
        server.reset();
        std::error_code ec;
        std::filesystem::remove_all(basedir, ec);
    }
};

void arena_graph(int count) {
    Bot_InitNodes();
    Bot_BuildNodes(count > 256 ? 48 : count > 128 ? 64 : 128);
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> x(-650, 650), z(-150, 300);
    while (numnodes < count - 1) {
        Bot_PlaceNode(vec3{x(rng), x(rng), z(rng)}, NODE_NORMAL, 0);
        Bot_CalcNode(nullptr, numnodes);
    }
    while (numnodes > count - 1) numnodes--;  // a smaller table: the first nodes only
    Bot_NodesChanged();
}

template <bool indexed>
void lookup(benchmark::State& state) {
    static Arena arena;
    arena_graph(int(state.range(0)));
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> x(-650, 650), z(-150, 300);
    for (auto _ : state) {
        vec3 p{x(rng), x(rng), z(rng)};
        benchmark::DoNotOptimize(indexed ? Bot_FindNodeAtEnt(p) : reference::find_node_at(p));
    }
    state.counters["nodes"] = numnodes + 1;
}

void BM_ReferenceNearestNode(benchmark::State& state) { lookup<false>(state); }
void BM_IndexedNearestNode(benchmark::State& state) { lookup<true>(state); }
BENCHMARK(BM_ReferenceNearestNode)->Arg(64)->Arg(256)->Arg(512);
BENCHMARK(BM_IndexedNearestNode)->Arg(64)->Arg(256)->Arg(512);

}  // namespace

BENCHMARK_MAIN();
