// Internal state of the host Server, shared by its source files.
#pragma once

#include <csetjmp>
#include <chrono>
#include <deque>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <array>
#include <vector>

#include "server.h"

namespace host {

using Clock = std::chrono::steady_clock;

// Names to indices from 1 upward; index 0 is "no resource".
struct Registry {
    explicit Registry(const char* k) : kind(k) {}
    const char* kind;
    std::vector<std::string> names{std::string()};
    std::unordered_map<std::string, int> indices;
    static constexpr int capacity = 256;  // indices 0..255
};
// The models registry keeps index 1 for the level being played.
constexpr int level_model_index = 1;

struct HumanClient {
    bool connected = false;
    bool begun = false;
    std::string name;
    std::string userinfo;
    UserCmd cmd{};
    int message_level = 0;  // "msg" userinfo key: prints below it are dropped
};

struct TaggedBlock {
    size_t size;
    int tag;
};

// Splits a console line as a console does: blanks separate, double quotes
// group (and are removed); args is the raw rest after the first word with
// quotes kept and surrounding blanks and line ends trimmed.
struct CommandLine {
    std::vector<std::string> argv;
    std::string args;
    void parse(const std::string& line);
    int argc() const { return int(argv.size()); }
    const std::string& arg(int n) const;
    // The raw text after the first n words.
    static std::string rest_after(const std::string& line, int words);
};

// One console command: a row of console_commands().
struct ConsoleLine;
struct ConsoleCommand {
    const char* name;
    const char* usage;
    const char* help;
    bool needs_level;  // refused while no level runs
    bool (*run)(ConsoleLine& line);
};
const std::vector<ConsoleCommand>& console_commands();

// A layout string as readable rows: positions become rows (top to bottom),
// pictures, texts, scoreboard entries and menu lines become words; "if STAT"
// reads the client's stats.
std::vector<std::string> render_layout(const Server& server, int client, const std::string& layout);
// Frame times in a fixed-size histogram, so a server that runs for days keeps
// the same few kilobytes: 0.1 us steps below 1 ms, then steps of 0.5 % up to
// about 100 s (longer frames count in the last step). The mean is exact; the
// 99th percentile is the middle of its step, within the observed extremes.
class FrameTimes {
public:
    void add(float us);
    void clear();
    long count() const { return count_; }
    double mean() const { return count_ ? sum_ / double(count_) : 0; }
    double percentile99() const;

private:
    static constexpr int linear_steps = 10000;  // 0.1 us each, up to 1000 us
    static constexpr int log_steps = 2310;      // x1.005 each, up to ~1e8 us
    static constexpr double linear_limit = 1000.0;
    static int step_of(double us);
    static double middle_of(int step);
    std::vector<uint32_t> counts_ = std::vector<uint32_t>(linear_steps + log_steps, 0);
    long count_ = 0;
    double sum_ = 0, min_ = 0, max_ = 0;
};

struct Server::Impl {
    Server& server;
    explicit Impl(Server& s) : server(s) {}

    // console variables: records allocated once and never moved
    std::vector<std::unique_ptr<ConsoleVar>> cvars;
    std::unordered_map<std::string, ConsoleVar*> cvar_index;
    ConsoleVar* cvar_head = nullptr;
    bool latch_active = false;  // a level has been loaded: latched sets wait

    ConsoleVar* cvar_find(const char* name) const;
    ConsoleVar* cvar_create(const char* name, const char* value, int flags);
    ConsoleVar* cvar_get(const char* name, const char* value, int flags);  // the cvar slot
    ConsoleVar* cvar_set(const char* name, const char* value, bool force, bool from_console);
    void cvar_apply_latched();
    static void cvar_store(ConsoleVar* v, const char* value);

    // tagged memory
    std::unordered_map<void*, TaggedBlock> blocks;
    long allocations = 0, frees = 0;
    void* tag_malloc(int size, int tag);
    void tag_free(void* block);
    void free_tags(int tag);

    // config strings and registries
    std::vector<std::string> configstrings;
    Registry models{"model"}, sounds{"sound"}, images{"image"};
    int register_name(Registry& r, const char* name);

    // messages
    std::vector<uint8_t> message;
    bool message_overflow = false;
    static constexpr size_t message_capacity = 65536;
    void write_bytes(const void* data, size_t n);
    void send(const Delivery& delivery);
    void decode(Delivery& delivery, bool recipients_resolved);
    void resolve_recipients(Delivery& delivery);
    // Line of sight between two points, remembered for the rest of the frame.
    struct SightLine {
        float key[6];
        bool clear;
    };
    std::vector<SightLine> frame_sight_lines;
    static constexpr size_t max_frame_sight_lines = 512;
    bool sight_line(const vec3& from, const vec3& to);

    // commands
    CommandLine command;
    std::deque<std::string> queued;
    void run_queued();
    bool running_queue = false;
    int exec_depth = 0;

    // clients
    std::vector<HumanClient> humans;  // by entity number
    std::vector<std::string> layouts;  // last layout per entity number

    // calls into the module: every one goes through guard(), which the error
    // slot longjmps back to
    static constexpr int max_guard_depth = 8;
    jmp_buf* guards[max_guard_depth] = {};
    int guard_depth = 0;

    // loader
    void* dl_handle = nullptr;
    std::string loaded_path;
    std::string scratch_module_copy;
    std::string saved_cwd;
    bool module_refused = false;

    // timing
    FrameTimes module_us, host_us;
    double frame_seconds = 0;
    Clock::time_point first_frame_start{}, last_frame_end{};
    int import_depth = 0;
    Clock::duration import_time{};
    Clock::duration module_time{};
    Clock::time_point next_realtime_frame{};
    long long clock_shown = 0;  // the "localclock" second last handed over
    void update_local_clock();

    // output: game output goes to standard output, host errors and
    // warnings to standard error (both kept in the console text)
    void out(std::string_view text, bool to_stderr = false);
    void outf(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
    void errf(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
    template <class T>
    void record(T&& event) {
        event.frame = server.frames_run_;
        if (server.options_.on_event) server.options_.on_event(Event(event));
        if (server.options_.record_events) server.events_.emplace_back(std::move(event));
    }
    bool recording() const { return server.options_.record_events || bool(server.options_.on_event); }
    void warn(const std::string& text);  // console note + HostWarningEvent
    void client_output(int client, std::string_view tag, std::string_view text);
    // Text printed to a client since its last line break, shown once the
    // line is complete (the module may build one line from several prints).
    std::map<int, std::string> pending_client_text;

    // Texts printed to the console since the frame began (or the console
    // line ran): a broadcast's per-client copies are these again.
    std::unordered_set<std::string> console_texts_this_frame;
    std::string console_pending_line;
    long output_bytes = 0;  // console output so far, standard output and error
    void console_print_seen(const std::string& text);

    // level read-back
    long level_start_frame = 0;  // frames_run when the level began
    std::array<int, 2> capture_counts{};  // captures seen this level: red, blue
    std::vector<long> slot_since;  // per client slot: frames_run when it came into use, -1 free
    void track_slots();

    // helpers
    int entity_number(const Edict* ent) const;  // -1 when not an entity of the array
    bool is_client_slot(int n) const { return n >= 1 && n <= server.maxclients_; }
    // The "maxclients" setting as a slot count within [0, most] (0 when it
    // is not a number).
    int slots_from_setting(int most) const;
    // Client slots open this level: a latched lower "maxclients" closes the
    // slots above it (the records made at start-up stay).
    int open_client_slots() const { return slots_from_setting(server.maxclients_); }
    // Disconnects, with a message to each, the people in slots the level
    // about to begin no longer has.
    void drop_clients_above_open_slots();
    void sync_world();
    bool begin_level(const std::string& mapname, const std::string& spawnpoint, const Level& level);
    void run_one_frame();
    void deliver_frame();
    void begin_humans();
    void error(const char* text);  // from the error slot; does not return
};

// The one current Server the import slots forward to.
extern Server* current_server;
HostImports make_imports();

// Guarded call into the module: false when the module raised an error. The
// module keeps no C++ object with a destructor live across a call that may
// reach the error slot, and the host keeps none between here and the call,
// so the longjmp back over those frames skips no cleanup.
#define HOST_GUARDED_CALL(impl, call_expr)                                    \
    ([&]() -> bool {                                                           \
        jmp_buf host_guard_buffer;                                             \
        const int host_guard_level = (impl).guard_depth;                       \
        if (host_guard_level >= Server::Impl::max_guard_depth) return false;   \
        (impl).guards[host_guard_level] = &host_guard_buffer;                  \
        (impl).guard_depth = host_guard_level + 1;                             \
        if (setjmp(host_guard_buffer) == 0) {                                  \
            call_expr;                                                         \
            (impl).guard_depth = host_guard_level;                             \
            return true;                                                       \
        }                                                                      \
        (impl).guard_depth = host_guard_level;                                 \
        (impl).import_depth = 0;                                               \
        return false;                                                          \
    }())

}  // namespace host
