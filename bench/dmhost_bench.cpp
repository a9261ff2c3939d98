// Frames per second of the host running the empty arena: the host must never
// be what limits a match.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <string>

#include "server.h"

namespace {

// One Server for the whole run: the module is loaded once per process.
struct Arena {
    std::string basedir = host::make_scratch_basedir(RAVOK_DATA_DIR);
    std::unique_ptr<host::Server> server;
    explicit Arena(bool recording) {
        host::ServerOptions o;
        o.basedir = basedir;
        o.module_path = RAVOK_MODULE_PATH;
        o.keep_console = recording;
        o.record_events = recording;
        server = std::make_unique<host::Server>(o);
        server->load_map("arena");
    }
    ~Arena() {
        server.reset();
        std::error_code ec;
        std::filesystem::remove_all(basedir, ec);
    }
};

void run_arena(benchmark::State& state, bool recording) {
    Arena arena(recording);
    host::Server& server = *arena.server;
    if (!server.level_running()) {
        state.SkipWithError("the arena did not load");
        return;
    }
    for (auto _ : state) {
        if (server.run_frames(1) != 1) {
            state.SkipWithError("the level stopped");
            break;
        }
        if (recording && server.events().size() > 100000) server.clear_events();
        if (recording && server.console_text().size() > (1u << 20)) server.clear_console();
    }
    state.counters["frames_per_second"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    host::FrameTiming t = server.timing();
    state.counters["host_mean_us"] = t.host_mean_us;
    state.counters["module_mean_us"] = t.module_mean_us;
}

// As dmhost runs: console straight to the output (here: dropped), nothing kept.
void BM_EmptyArena(benchmark::State& state) { run_arena(state, false); }
// As the tests run: every event and all console text kept.
void BM_EmptyArenaRecording(benchmark::State& state) { run_arena(state, true); }

}  // namespace

BENCHMARK(BM_EmptyArena);
BENCHMARK(BM_EmptyArenaRecording);
BENCHMARK_MAIN();
