// Cost of a whole frame on the bundled arena as the player count grows: 10
// bots alone, then 10 bots and scripted fighters that run, strafe, turn and
// shoot (32 and 64 players), each with no node table and with a full
// 512-node table. Prints one table: instructions per frame (callgrind, when
// valgrind is installed), frames per second, and the mean and 99th
// percentile of the whole frame, the module's part and the host's part.
//
//   bench_frame_bench [--frames N] [--warmup N] [--callgrind-frames N] [--no-callgrind]
//
// Every row runs in a child process of its own (the module keeps its globals
// for the life of a process); under callgrind only the measured frames are
// counted (--toggle-collect on measured_frames).
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "core/protocol.h"
#include "server.h"
#include "world.h"

namespace {

constexpr int bot_count = 10;
constexpr int table_nodes = 512;

// ---- a full node table for the arena ------------------------------------------
// Points where a standing player fits on a floor, on a grid over the whole
// level, thinned evenly to 512; nodes within 192 units of each other with a
// clear line and no more than a step between them are linked by distance.

void put_u32(std::string& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(char((v >> (8 * i)) & 0xff));
}
void put_f32(std::string& out, float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    put_u32(out, bits);
}
void put_stamp(std::string& out) {
    out.append("RAVOKDM NODE TABLE", 19);  // 18 characters and the zero byte
    out.append("v02", 4);
}

bool write_node_table(const std::string& level_path, const std::string& out_path, std::string& error) {
    host::Level level;
    if (!host::load_level_file(level_path, level, error)) return false;
    host::World world;
    world.load(level);
    const vec3 mins{-16, -16, -24}, maxs{16, 16, 32};
    std::vector<vec3> spots;
    for (float x = -656; x <= 656; x += 32) {
        for (float y = -656; y <= 656; y += 32) {
            // Downward sweeps from several heights find every floor under the point.
            float top = 380;
            while (top > -150) {
                vec3 a{x, y, top}, b{x, y, -200};
                TraceResult tr = world.trace(a, &mins, &maxs, b, nullptr, mask_player_solid);
                if (!tr.startsolid && tr.fraction < 1 && tr.plane.normal.z > 0.7f &&
                    !(world.point_contents(tr.endpos) & (contents_lava | contents_slime | contents_water)))
                    spots.push_back(tr.endpos);
                top = (tr.startsolid ? top : tr.endpos.z) - 80;
            }
        }
    }
    if (spots.size() < size_t(table_nodes)) {
        error = "only " + std::to_string(spots.size()) + " floor spots on the level";
        return false;
    }
    std::vector<vec3> nodes;
    for (int i = 0; i < table_nodes; ++i) nodes.push_back(spots[size_t(i) * spots.size() / table_nodes]);

    std::string out;
    put_stamp(out);
    put_u32(out, table_nodes);
    put_u32(out, 0);  // node generation off: the table stays as written
    for (int i = 0; i < table_nodes; ++i) {
        put_u32(out, 0);  // normal node
        put_u32(out, 0);  // standing
        put_f32(out, nodes[i].x);
        put_f32(out, nodes[i].y);
        put_f32(out, nodes[i].z);
        for (int j = 0; j < table_nodes; ++j) {
            float cost = 65535.0f;
            vec3 d = nodes[j] - nodes[i];
            float length = std::sqrt(DotProduct(d, d));
            if (i != j && length < 192 && std::fabs(d.z) <= 18 &&
                world.trace(nodes[i], nullptr, nullptr, nodes[j], nullptr, mask_solid).fraction == 1)
                cost = length;
            put_f32(out, cost);
        }
    }
    put_stamp(out);
    std::filesystem::create_directories(std::filesystem::path(out_path).parent_path());
    std::ofstream file(out_path, std::ios::binary);
    file.write(out.data(), std::streamsize(out.size()));
    if (!file) {
        error = "cannot write " + out_path;
        return false;
    }
    return true;
}

// ---- one row, in a child process --------------------------------------------------

// What a scripted fighter sends on a frame: full run forward, strafing one
// way then the other, always turning, firing three frames in four.
UserCmd fighter_move(int fighter, long frame) {
    int side = ((frame / 12 + fighter) % 2) ? 300 : -300;
    float yaw = float((fighter * 37 + frame * 9) % 360);
    float pitch = float(int((frame + fighter * 5) % 30) - 15);
    int buttons = (frame + fighter) % 4 != 0 ? 1 : 0;
    return host::make_move(400, side, 0, buttons, pitch, yaw);
}

struct RowResult {
    long frames = 0;
    double fps = 0, frame_mean = 0, frame_p99 = 0;
    host::FrameTiming timing;
};

double p99_of(std::vector<double> v) {
    if (v.empty()) return 0;
    size_t k = std::min(v.size() - 1, size_t(std::ceil(0.99 * double(v.size()))) - 1);
    std::nth_element(v.begin(), v.begin() + long(k), v.end());
    return v[k];
}

struct Match {
    host::Server& server;
    std::vector<int> fighters;
    long frame = 0;

    bool step() {
        for (size_t i = 0; i < fighters.size(); ++i) server.set_move(fighters[i], fighter_move(int(i), frame));
        ++frame;
        return server.run_frames(1) == 1;
    }
};

// The frames callgrind counts (--toggle-collect names this function).
__attribute__((noinline)) bool measured_frames(Match& match, long frames, std::vector<double>& frame_us) {
    for (long i = 0; i < frames; ++i) {
        auto start = std::chrono::steady_clock::now();
        if (!match.step()) return false;
        frame_us.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
    }
    return true;
}

int run_row(int players, bool table, long warmup, long frames) {
    std::string basedir = host::make_scratch_basedir(RAVOK_DATA_DIR);
    if (basedir.empty()) {
        fprintf(stderr, "cannot make a scratch data directory\n");
        return 1;
    }
    std::string node_file = basedir + "/ravok/nodes/arena.ntb";
    std::error_code ec;
    if (!table) {
        std::filesystem::remove(node_file, ec);
    } else {
        // A bundled table of the full size is used as it is; otherwise one is made.
        bool bundled = std::filesystem::exists(node_file, ec) &&
                       std::filesystem::file_size(node_file, ec) >= size_t(table_nodes) * table_nodes * 4;
        std::string error;
        if (!bundled && !write_node_table(basedir + "/ravok/maps/arena.lvl", node_file, error)) {
            fprintf(stderr, "node table: %s\n", error.c_str());
            return 1;
        }
    }
    int status = 0;
    {
        host::ServerOptions o;
        o.basedir = basedir;
        o.module_path = RAVOK_MODULE_PATH;
        o.keep_console = false;
        o.echo = getenv("FRAME_BENCH_ECHO") != nullptr;
        o.record_events = false;
        host::Server server(o);
        server.set_cvar("deathmatch", "1");
        server.set_cvar("maxclients", std::to_string(players));
        server.set_cvar("timelimit", "0");
        server.set_cvar("fraglimit", "0");
        if (!server.load_map("arena") || !server.execute("sv addbots " + std::to_string(bot_count))) {
            fprintf(stderr, "the arena did not start\n");
            return 1;
        }
        // Fighters join one every third frame, as players arrive on a
        // server; then the warm-up lets the match settle.
        Match match{server, {}, 0};
        for (int i = 0; i < players - bot_count; ++i) {
            char name[32];
            snprintf(name, sizeof name, "fighter%02d", i);
            int n = server.connect(name);
            if (!n) {
                fprintf(stderr, "%s could not join\n", name);
                return 1;
            }
            match.fighters.push_back(n);
            for (int f = 0; f < 3; ++f)
                if (!match.step()) {
                    fprintf(stderr, "the level stopped while fighters joined\n");
                    return 1;
                }
        }
        for (long i = 0; i < warmup; ++i)
            if (!match.step()) {
                fprintf(stderr, "the level stopped in the warm-up\n");
                return 1;
            }
        server.reset_timing();
        std::vector<double> frame_us;
        frame_us.reserve(size_t(frames));
        if (!measured_frames(match, frames, frame_us)) {
            fprintf(stderr, "the level stopped\n");
            status = 1;
        }
        host::FrameTiming t = server.timing();
        double sum = 0;
        for (double v : frame_us) sum += v;
        double mean = frame_us.empty() ? 0 : sum / double(frame_us.size());
        printf("row %ld %.1f %.1f %.1f %.1f %.1f %.1f %.1f\n", long(frame_us.size()),
               sum > 0 ? 1e6 * double(frame_us.size()) / sum : 0, mean, p99_of(frame_us), t.module_mean_us,
               t.module_p99_us, t.host_mean_us, t.host_p99_us);
    }
    std::filesystem::remove_all(basedir, ec);
    return status;
}

// ---- the table, in the parent ---------------------------------------------------------

std::string self_path() {
    char buffer[4096];
    ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0) return "";
    buffer[n] = 0;
    return buffer;
}

std::string run_capture(const std::string& command) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return out;
    char buffer[512];
    while (fgets(buffer, sizeof buffer, pipe)) out += buffer;
    if (pclose(pipe) != 0) return "";
    return out;
}

bool parse_row(const std::string& text, RowResult& r) {
    size_t at = text.find("row ");
    if (at == std::string::npos) return false;
    host::FrameTiming& t = r.timing;
    return sscanf(text.c_str() + at, "row %ld %lf %lf %lf %lf %lf %lf %lf", &r.frames, &r.fps, &r.frame_mean,
                  &r.frame_p99, &t.module_mean_us, &t.module_p99_us, &t.host_mean_us, &t.host_p99_us) == 8;
}

// Instructions counted by callgrind over the measured frames; -1 on failure.
double callgrind_instructions(const std::string& self, int players, bool table, long warmup, long frames) {
    char out_file[] = "/tmp/frame_bench_callgrind_XXXXXX";
    int fd = mkstemp(out_file);
    if (fd < 0) return -1;
    close(fd);
    std::string command = "valgrind --tool=callgrind --collect-atstart=no --toggle-collect='*measured_frames*' "
                          "--callgrind-out-file=" + std::string(out_file) + " '" + self + "' --row " +
                          std::to_string(players) + (table ? " table" : " none") + " " + std::to_string(warmup) +
                          " " + std::to_string(frames) + " 2>/dev/null";
    std::string text = run_capture(command);
    double total = -1;
    std::ifstream in(out_file);
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("summary:", 0) == 0 || line.rfind("totals:", 0) == 0) total = std::atof(line.c_str() + line.find(':') + 1);
    std::remove(out_file);
    RowResult r;
    if (!parse_row(text, r) || r.frames <= 0 || total < 0) return -1;
    return total / double(r.frames);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 6 && std::strcmp(argv[1], "--row") == 0)
        return run_row(std::atoi(argv[2]), std::strcmp(argv[3], "table") == 0, std::atol(argv[4]), std::atol(argv[5]));

    long frames = 600, warmup = 150, callgrind_frames = 100;
    bool callgrind = true;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto number = [&]() { return i + 1 < argc ? std::atol(argv[++i]) : 0L; };
        if (a == "--frames") frames = number();
        else if (a == "--warmup") warmup = number();
        else if (a == "--callgrind-frames") callgrind_frames = number();
        else if (a == "--no-callgrind") callgrind = false;
        else {
            fprintf(stderr, "usage: %s [--frames N] [--warmup N] [--callgrind-frames N] [--no-callgrind]\n", argv[0]);
            return 2;
        }
    }
    if (frames <= 0 || warmup < 0 || callgrind_frames <= 0) {
        fprintf(stderr, "frame counts must be positive\n");
        return 2;
    }
    std::string self = self_path();
    if (callgrind && std::system("valgrind --version >/dev/null 2>&1") != 0) {
        printf("(valgrind is not installed: no instruction counts)\n");
        callgrind = false;
    }
    printf("arena, %ld warm-up frames, %ld timed frames%s\n\n", warmup, frames,
           callgrind ? (", " + std::to_string(callgrind_frames) + " frames under callgrind").c_str() : "");
    printf("| players | node table | instructions per frame | fps | frame mean | frame p99 | module mean | module p99 | host mean | host p99 |\n");
    printf("|---|---|---|---|---|---|---|---|---|---|\n");
    fflush(stdout);
    int status = 0;
    for (int players : {10, 32, 64}) {
        for (bool table : {false, true}) {
            RowResult r;
            std::string text = run_capture("'" + self + "' --row " + std::to_string(players) +
                                           (table ? " table " : " none ") + std::to_string(warmup) + " " +
                                           std::to_string(frames));
            if (!parse_row(text, r)) {
                printf("| %d | %s | failed |\n", players, table ? "512 nodes" : "none");
                status = 1;
                continue;
            }
            std::string instructions = "-";
            if (callgrind) {
                double per_frame = callgrind_instructions(self, players, table, warmup, callgrind_frames);
                char buffer[32];
                snprintf(buffer, sizeof buffer, "%.2f M", per_frame / 1e6);
                instructions = per_frame < 0 ? "failed" : buffer;
            }
            std::string label = players == bot_count ? "10 bots" : std::to_string(players) + " (10 + " + std::to_string(players - bot_count) + ")";
            printf("| %s | %s | %s | %.0f | %.0f us | %.0f us | %.0f us | %.0f us | %.0f us | %.0f us |\n",
                   label.c_str(), table ? "512 nodes" : "none", instructions.c_str(), r.fps, r.frame_mean,
                   r.frame_p99, r.timing.module_mean_us, r.timing.module_p99_us, r.timing.host_mean_us,
                   r.timing.host_p99_us);
            fflush(stdout);
        }
    }
    return status;
}
