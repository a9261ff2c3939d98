// The cost of dmhost --record: frames of a bot match on the arena with and
// without a recorder writing every frame (to /dev/null, so the disk is not
// what is measured), and the bytes it writes per frame.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <string>

#include "recorder.h"
#include "server.h"

namespace {

void run_match(benchmark::State& state, bool record) {
    std::string basedir = host::make_scratch_basedir(RAVOK_DATA_DIR);
    host::Recorder recorder;
    std::string error;
    host::ServerOptions o;
    o.basedir = basedir;
    o.module_path = RAVOK_MODULE_PATH;
    o.keep_console = false;
    o.record_events = record;
    if (record) {
        if (!recorder.open("/dev/null", error)) {
            state.SkipWithError(error.c_str());
            return;
        }
        o.after_frame = [&recorder](host::Server& s) { recorder.after_frame(s); };
    }
    {
        host::Server server(o);
        server.load_map("arena");
        server.execute("sv addbots 6");
        if (!server.level_running()) {
            state.SkipWithError("the arena did not load");
            return;
        }
        server.run_frames(50);
        for (auto _ : state) {
            if (server.run_frames(1) != 1) {
                state.SkipWithError("the level stopped");
                break;
            }
        }
        if (record) {
            state.counters["bytes_per_frame"] = double(recorder.bytes_written()) / double(recorder.frames_written());
            recorder.finish(server, error);
        }
    }
    std::error_code ec;
    std::filesystem::remove_all(basedir, ec);
}

void BM_BotMatch(benchmark::State& state) { run_match(state, false); }
void BM_BotMatchRecorded(benchmark::State& state) { run_match(state, true); }

}  // namespace

BENCHMARK(BM_BotMatch)->Iterations(2000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BotMatchRecorded)->Iterations(2000)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
