// Play quality by node graph, side by side with the same seeds (a report, not
// a timed test): on arena with 10 bots, items picked up per bot-minute, frags
// per minute and time stuck, with no graph, a graph laid by scripted players
// walking the map, and the graph built from the level; on ctfbase with 8
// bots in capture the flag, captures per hour of game time. Then the frame
// cost with 10 bots and 22 scripted players on a full table of arena.
//
//   bench_nav_play_bench [minutes [frames]]   (game minutes per arena run,
//   default 10; capture the flag runs six times as long; "frames": only the
//   frame cost, over that many minutes)
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "bots/bots.h"
#include "core/core.h"
#include "world/world.h"
#include "server.h"

// Each run makes a fresh in-process server over one shared scratch data directory, loads a map,
// adds bots or steered clients, and steps the game frame by frame while reading its edicts
// directly. The node table files in that directory carry state from one run to the next: they are
// deleted, written, hidden or put back before the server that should see the result is made, so
// the order of the runs matters. The game code is linked in, which makes numnodes and the Bot_
// functions process-wide, and each server is destroyed before the next one is created.
extern "C" GameExports* GetGameAPI(HostImports* imports);

namespace {

// The game steps ten frames a second, which is why stuck frames are divided by 10 wherever seconds
// are printed.
constexpr int frames_per_minute = 600;
constexpr int stuck_window = 50;  // 5 s
constexpr float stuck_distance = 64;

float distance(vec3 a, vec3 b) {
    vec3 d = a - b;
    return std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
}

// Owns the data directory and deletes it at the end. It has to outlive every server made from it;
// main holds the one instance while the servers are locals of the functions it calls.
struct Scratch {
    std::string dir = host::make_scratch_basedir(RAVOK_DATA_DIR);
    ~Scratch() {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    std::string node_file(const std::string& map) const { return dir + "/ravok/nodes/" + map + ".ntb"; }
};

// Settings are forced before the module loads, so the game sees them from its first start. The
// caller's settings go in after the fixed ones and win when a name appears in both. The limits are
// zeroed so that no level ends before its planned number of frames.
std::unique_ptr<host::Server> make_server(const Scratch& scratch, std::vector<std::pair<std::string, std::string>> settings) {
    host::ServerOptions o;
    o.basedir = scratch.dir;
    o.entry_point = GetGameAPI;
    o.seed = 1;
    auto server = std::make_unique<host::Server>(o);
    server->force_cvar("timelimit", "0");
    server->force_cvar("fraglimit", "0");
    server->force_cvar("capturelimit", "0");
    server->force_cvar("node_debug", "0");
    server->force_cvar("botchat", "0");
    for (auto& [name, value] : settings) server->force_cvar(name, value);
    std::string error;
    // A module that fails to load ends the whole process, so callers can use the returned server
    // without a check.
    if (!server->load_module(&error)) {
        std::fprintf(stderr, "module: %s\n", error.c_str());
        std::exit(1);
    }
    return server;
}

// ---- scripted players walking waypoint tours ----

struct Waypoint {
    float x, y;
    bool jump = false;
};

// Tours of arena as people would walk it to lay nodes: the hall floor, the
// stairs and balconies and ramp, the corridor loop (over the lava pit), the
// pool, and the ladder and the plat to the south balcony.
const std::vector<std::vector<Waypoint>> arena_tours = {
    {{-450, -260}, {250, -260}, {250, -150}, {470, -150}, {470, 280}, {250, 280}, {-250, 280}, {-250, 160},
     {-480, 160}, {-480, -260}},
    {{-384, 150}, {-384, 360}, {-384, 440}, {384, 440}, {384, 360}, {384, 40}, {0, 200}, {-384, 150}},
    {{450, 0}, {600, 0}, {600, 600}, {-600, 600}, {-600, 0}, {-450, 0}, {0, 200}, {450, 0}, {600, 0}, {600, -600},
     {100, -600}, {-120, -600, true}, {-600, -600}, {-600, 0}, {-450, 0}, {0, 200}, {450, 0}},
    {{0, 200}, {0, 60}, {0, -60}, {100, 0}, {-100, 0}, {0, -200}, {0, 200}},
    {{0, -250}, {0, -330}, {0, -420}, {-400, -420}, {400, -420}, {250, -420}, {250, -250}, {384, -256},
     {384, -256}, {0, -250}},
};

// One steered client and its place in a tour. The tour is only pointed to, so the list of tours
// must outlive the walker. The last_progress fields remember where and when it last got clear of a
// spot, which is how steer notices that it is blocked.
struct Walker {
    int client = 0;
    const std::vector<Waypoint>* tour = nullptr;
    size_t next = 0;
    vec3 last_progress_origin{};
    long last_progress_frame = 0;
};

// Called once per walker before each server frame. It moves on to the next waypoint when needed,
// then sends a full run towards the current one. A client without an edict or client data is left
// alone for that frame.
void steer(host::Server& server, Walker& w, long frame) {
    Edict* e = server.edict_pointer(w.client);
    if (!e || !e->client) return;
    const Waypoint& p = (*w.tour)[w.next];
    float dx = p.x - e->origin.x, dy = p.y - e->origin.y;
    // A waypoint counts as reached within 32 units, measured flat so that height on stairs or in
    // the pool does not matter. It is also given up after more than 40 frames (4 s) without
    // progress, so a blocked walker goes on with its tour instead of pushing at a wall.
    if (std::sqrt(dx * dx + dy * dy) < 32 || frame - w.last_progress_frame > 40) {
        w.next = (w.next + 1) % w.tour->size();
        w.last_progress_frame = frame;
        w.last_progress_origin = e->origin;
    }
    // Progress means getting more than 48 units from the last recorded spot; jitter on one spot
    // does not restart the 40-frame timer.
    if (distance(e->origin, w.last_progress_origin) > 48) {
        w.last_progress_frame = frame;
        w.last_progress_origin = e->origin;
    }
    const Waypoint& q = (*w.tour)[w.next];
    float yaw = std::atan2(q.y - e->origin.y, q.x - e->origin.x) * 180.0f / float(M_PI);
    // The yaw above is a world direction, so the client's angle offsets are cleared to keep them
    // from turning the move away from it.
    for (auto& a : e->client->delta_angles) a = 0;
    // The jump flag belongs to the waypoint being approached, so up is held for the whole leg:
    // between (100, -600) and (-120, -600) the walker jumps all the way over. Up also stays held
    // while rising, in water and on ladders, to climb out.
    int up = (q.jump || e->waterlevel > 0 || e->client->pm_velocity[2] > 0 || TouchingLadder(e)) ? 300 : 0;
    server.set_move(w.client, host::make_move(300, 0, up, 0, 0, yaw));
}

// Tours are dealt out in turn: 10 walkers on 5 tours make two per tour, and with 22 the first two
// tours get five each and the rest four. A refused connection (client 0) ends the joining, so
// fewer walkers than asked may come back.
std::vector<Walker> add_walkers(host::Server& server, int count, const std::vector<std::vector<Waypoint>>& tours) {
    std::vector<Walker> walkers;
    for (int i = 0; i < count; i++) {
        Walker w;
        w.client = server.connect("walker" + std::to_string(i));
        if (!w.client) break;
        w.tour = &tours[size_t(i) % tours.size()];
        walkers.push_back(w);
    }
    server.run_frames(1);
    return walkers;
}

// Lays a node table on arena by walking it, and saves it as the map's table.
void walk_arena_graph(const Scratch& scratch) {
    // The bundled table has to go before the map loads, or the walkers would add to it instead of
    // starting from nothing.
    std::filesystem::remove(scratch.node_file("arena"));
    auto server = make_server(scratch, {{"dntg", "1"}});
    server->load_map("arena");
    std::vector<Walker> walkers = add_walkers(*server, 10, arena_tours);
    for (long f = 0; f < 3 * frames_per_minute; f++) {
        for (Walker& w : walkers) steer(*server, w, f);
        server->run_frames(1);
        // Recorded events and console text pile up with every frame; dropping them every 100
        // frames bounds the memory.
        if (f % 100 == 0) {
            server->clear_events();
            server->clear_console();
        }
    }
    // Saving reads the game's live node table, so it has to happen while this server still exists.
    // The file it leaves is what the next arena server plays with.
    Bot_SaveNodes();
    std::printf("walked graph: %d nodes from 10 scripted players in 3 minutes\n", numnodes + 1);
}

// ---- measuring bots ----

struct BotTrack {
    std::vector<vec3> history;  // origin per frame while alive, restarted at each respawn
    float last_pickup = 0;
    int last_score = 0;
};

// Totals over all bots of one run. Frags stay 0 in capture the flag, and the two flag counts stay
// 0 outside it.
struct PlayResult {
    int nodes = 0;
    double bot_minutes = 0;
    long pickups = 0;
    long frags = 0;
    long stuck_frames = 0;
    long alive_frames = 0;
    long captures = 0;
    long flag_pickups = 0;
    double minutes = 0;
    std::map<std::tuple<int, int, int>, long> stuck_at;  // stuck frames by 128-unit cell
};

// Counts by the wording of the console messages, over every event still recorded. The caller must
// clear the events after each call except the last, or the same capture is counted again.
void count_flag_events(const host::Server& server, PlayResult& r) {
    for (const auto* p : server.find_events<host::ConsolePrintEvent>()) {
        if (p->text.find(" captured the ") != std::string::npos) r.captures++;
        if (p->text.find(" got the ") != std::string::npos) r.flag_pickups++;
    }
}

// Adds the bots, then reads each bot's state after every frame and compares it with the frame
// before. The node count is taken before the measured frames, so it describes the graph the bots
// started with.
PlayResult play(host::Server& server, int bots, int minutes, bool ctf) {
    server.server_command("addbots " + std::to_string(bots) + " 3");
    server.run_frames(1);
    PlayResult r;
    r.nodes = numnodes + 1;
    std::vector<BotTrack> track(size_t(server.max_edicts()));
    const long frames = long(minutes) * frames_per_minute;
    for (long f = 0; f < frames; f++) {
        server.run_frames(1);
        // Clients are edicts 1 to max_clients; edict 0 is not a player. The class name check keeps
        // out empty slots and clients that are not bots.
        for (int n = 1; n <= server.max_clients(); n++) {
            Edict* e = server.edict_pointer(n);
            if (!e->inuse || !e->client || !e->classname || std::string(e->classname) != "bot") continue;
            BotTrack& t = track[size_t(n)];
            Client* cl = e->client;
            // The pickup time moving forward marks a new item. A bot is looked at once per frame,
            // so several items taken in the same frame count as one.
            if (cl->pickup_msg_time > t.last_pickup + 0.01f) {
                r.pickups++;
                t.last_pickup = cl->pickup_msg_time;
            }
            // Only rises are added, while the remembered score follows falls too: a score going 5,
            // 4, 5 gives 5 + 0 + 1 = 6 frags, so a lost point does not hide a later frag.
            if (!ctf && cl->resp.score > t.last_score) r.frags += cl->resp.score - t.last_score;
            t.last_score = cl->resp.score;
            if (e->health <= 0 || e->deadflag) {
                // Without this, the jump from the place of death to the spawn point would be
                // measured as walking.
                t.history.clear();
                continue;
            }
            r.alive_frames++;
            t.history.push_back(e->origin);
            // Compares with the origin 50 frames back, so a life needs 51 entries before it can
            // count as stuck: a bot standing still for its first 60 live frames adds 10 stuck
            // frames. The distance is a straight line, so circling on a small spot counts as well.
            if (t.history.size() > size_t(stuck_window)) {
                if (distance(t.history[t.history.size() - 1 - stuck_window], e->origin) < stuck_distance) {
                    r.stuck_frames++;
                    // Gives the centre of the 128-unit cell: 130 becomes 192 and -10 becomes -64.
                    // Rounding down rather than towards zero keeps the cells on either side of 0
                    // apart.
                    auto cell = [](float v) { return int(std::floor(v / 128)) * 128 + 64; };
                    r.stuck_at[{cell(e->origin.x), cell(e->origin.y), cell(e->origin.z)}]++;
                }
            }
        }
        if (f % 100 == 0) {
            // Flag messages have to be counted before the clear below drops them.
            if (ctf) count_flag_events(server, r);
            server.clear_events();
            server.clear_console();
        }
    }
    // Picks up the flag messages of the frames since the last clear.
    if (ctf) count_flag_events(server, r);
    r.minutes = minutes;
    r.bot_minutes = double(bots) * minutes;
    return r;
}

void print_arena_row(const char* name, const PlayResult& r) {
    // The share is of live frames, while the last column spreads stuck seconds over all bot time,
    // dead time included: 600 stuck frames in 100 bot-minutes print as 0.6.
    double stuck_share = r.alive_frames ? 100.0 * double(r.stuck_frames) / double(r.alive_frames) : 0;
    std::printf("| %-13s | %5d | %8.2f | %7.2f | %6.1f %% | %8.1f |\n", name, r.nodes, double(r.pickups) / r.bot_minutes,
                double(r.frags) / r.minutes, stuck_share, double(r.stuck_frames) / 10.0 / r.bot_minutes);
}

// ---- the frame cost with a full table ----

// With `full` a 512-node table; without, no graph at all ("dntg" off), which
// sets the navigation's share of the frame apart.
void frame_cost(const Scratch& scratch, int minutes, bool full) {
    std::filesystem::remove(scratch.node_file("arena"));
    auto server = make_server(scratch, {{"dntg", full ? "1" : "0"}, {"maxclients", "32"}});
    server->load_map("arena");
    Bot_InitNodes();
    if (full) Bot_BuildNodes(48);
    int built = numnodes + 1;
    // Up to a full table: more nodes on walkable spots of the hall and loop.
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> xy(-660, 660);
    // numnodes is the highest index in use, so the table is full at max_nodes - 1. The fixed
    // generator seed gives the same candidate points on every run.
    while (full && numnodes < max_nodes - 1) {
        vec3 p{xy(rng), xy(rng), 29};
        vec3 below = p - vec3{0, 0, 40};
        TraceResult tr = gi.trace(&p, nullptr, nullptr, &below, nullptr, 3);
        // Keeps a point only if it is outside solid and the trace hits something within 40 units
        // below it, so nodes do not hang in the air or sit inside walls.
        if (tr.startsolid || tr.fraction == 1.0f) continue;
        Bot_PlaceNode(p, NODE_NORMAL, 0);
        Bot_CalcNode(nullptr, numnodes);
    }
    std::vector<Walker> walkers = add_walkers(*server, 22, arena_tours);
    server->server_command("addbots 10 3");
    // Lets the 10 bots and the walkers get going for 100 frames that are left out of the wall and
    // CPU samples.
    for (long f = 0; f < 100; f++) {
        for (Walker& w : walkers) steer(*server, w, f);
        server->run_frames(1);
    }
    std::printf("\nframe cost: arena, %d nodes (%d built, the rest added), %zu scripted players walking, 10 bots\n",
                numnodes + 1, built, walkers.size());
    // Wall time, and the thread's own CPU time, which a busy machine that
    // takes the CPU away mid-frame does not inflate.
    std::vector<double> wall, cpu;
    const long frames = long(minutes) * frames_per_minute;
    for (long f = 0; f < frames; f++) {
        for (Walker& w : walkers) steer(*server, w, f);
        // Steering is done before the clocks start and clearing after they stop, so the bench's
        // own work stays out of the samples.
        timespec c0, c1;
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &c0);
        auto t0 = std::chrono::steady_clock::now();
        server->run_frames(1);
        auto t1 = std::chrono::steady_clock::now();
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &c1);
        wall.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
        // The nanosecond part may be negative when a second rolls over; the sum still holds: 1 s
        // and -998,000,000 ns give 1,000,000 - 998,000 = 2000 us.
        cpu.push_back(double(c1.tv_sec - c0.tv_sec) * 1e6 + double(c1.tv_nsec - c0.tv_nsec) / 1e3);
        if (f % 100 == 0) {
            server->clear_events();
            server->clear_console();
        }
    }
    // Sorts the caller's samples in place and reads percentiles by index: of 600 samples p50 is
    // index 300 and p99 index 594. It needs at least one sample, which a run of one minute or more
    // provides.
    auto report = [](const char* what, std::vector<double>& us) {
        std::sort(us.begin(), us.end());
        double mean = 0;
        for (double v : us) mean += v;
        mean /= double(us.size());
        std::printf("whole frame, %s, over %zu frames: mean %.1f us, p50 %.1f us, p99 %.1f us, max %.1f us\n", what,
                    us.size(), mean, us[us.size() / 2], us[us.size() * 99 / 100], us.back());
    };
    report("wall time", wall);
    report("thread CPU time", cpu);
    std::printf("dmhost-style summary of the whole run: %s\n", server->timing_summary().c_str());
}

void arena_table(const Scratch& scratch, int minutes) {
    // The runs below delete and overwrite the arena table, so the bundled one is set aside first
    // for the last run.
    const std::string bundled = scratch.node_file("arena") + ".bundled";
    std::filesystem::copy_file(scratch.node_file("arena"), bundled);
    std::printf("arena, 10 bots, %d game minutes per run, seed 1\n\n", minutes);
    PlayResult none, walked, built;
    {
        std::filesystem::remove(scratch.node_file("arena"));
        auto server = make_server(scratch, {});
        server->load_map("arena");
        none = play(*server, 10, minutes, false);
    }
    walk_arena_graph(scratch);
    {
        auto server = make_server(scratch, {});
        server->load_map("arena");
        walked = play(*server, 10, minutes, false);
    }
    {
        std::filesystem::copy_file(bundled, scratch.node_file("arena"), std::filesystem::copy_options::overwrite_existing);
        auto server = make_server(scratch, {});
        server->load_map("arena");
        built = play(*server, 10, minutes, false);
    }
    std::printf("\n| graph         | nodes | pickups/bot-min | frags/min | stuck | stuck s/bot-min |\n");
    std::printf("|---------------|-------|----------|---------|----------|----------|\n");
    print_arena_row("none", none);
    print_arena_row("human-walked", walked);
    print_arena_row("built", built);
    std::printf("\nwhere bots were stuck longest (cell centres, bot-seconds):\n");
    for (const auto& [name, r] : {std::pair{"none", &none}, {"human-walked", &walked}, {"built", &built}}) {
        std::vector<std::pair<long, std::tuple<int, int, int>>> worst;
        for (const auto& [at, frames] : r->stuck_at) worst.push_back({frames, at});
        // Sorting through reverse iterators puts the cells with the most stuck frames first.
        std::sort(worst.rbegin(), worst.rend());
        std::printf("  %-13s", name);
        for (size_t i = 0; i < worst.size() && i < 4; i++)
            std::printf(" (%d %d %d) %.0f s;", std::get<0>(worst[i].second), std::get<1>(worst[i].second),
                        std::get<2>(worst[i].second), double(worst[i].first) / 10);
        std::printf("\n");
    }
}

void ctf_table(const Scratch& scratch, int minutes) {
    const int ctf_minutes = 6 * minutes;  // captures are rare: a longer run
    std::printf("\nctfbase, 8 bots, capture the flag, %d game minutes per run, seed 1\n\n", ctf_minutes);
    std::printf("| graph | nodes | flag pickups | captures | captures/hour |\n");
    std::printf("|-------|-------|--------------|----------|---------------|\n");
    for (bool with_table : {false, true}) {
        // The run without a graph must come first: it moves the table out of the way, and the
        // second run moves it back.
        if (!with_table) std::filesystem::rename(scratch.node_file("ctfbase"), scratch.node_file("ctfbase") + ".off");
        else std::filesystem::rename(scratch.node_file("ctfbase") + ".off", scratch.node_file("ctfbase"));
        auto server = make_server(scratch, {{"ctf", "1"}});
        server->load_map("ctfbase");
        PlayResult r = play(*server, 8, ctf_minutes, true);
        std::printf("| %-5s | %5d | %12ld | %8ld | %13.1f |\n", with_table ? "built" : "none", r.nodes, r.flag_pickups,
                    r.captures,
                    double(r.captures) * 60.0 / r.minutes);
    }
}

}  // namespace

int main(int argc, char** argv) {
    // Text that is not a number reads as 0 and is raised to one minute, so there is always
    // something to divide by.
    int minutes = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    Scratch scratch;
    if (scratch.dir.empty()) return 1;
    const std::string only = argc > 2 ? argv[2] : "";
    if (only == "frames") {
        frame_cost(scratch, minutes, true);
        frame_cost(scratch, minutes, false);
        return 0;
    }
    // A second argument of "ctf" runs capture the flag alone. The arena table comes before the
    // frame cost because frame_cost deletes the arena node file that arena_table starts by
    // copying.
    if (only != "ctf") arena_table(scratch, minutes);
    ctf_table(scratch, minutes);
    if (only != "ctf") {
        // A fifth of the play time is enough samples here: 10 minutes give 2, or 1200 frames.
        // Below 5 the division gives 0, hence the minimum of one.
        frame_cost(scratch, std::max(1, minutes / 5), true);
        frame_cost(scratch, std::max(1, minutes / 5), false);
    }
    return 0;
}
