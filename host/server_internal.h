// Internal state of the host Server, shared by its source files.
#pragma once

#include <csetjmp>
#include <chrono>
#include <deque>
#include <memory>
#include <string>
#include <unordered_map>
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
    void decode(const Delivery& delivery);

    // commands
    CommandLine command;
    std::deque<std::string> queued;
    void run_queued();
    bool running_queue = false;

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
    std::vector<float> module_us, host_us;
    double frame_seconds = 0;
    Clock::time_point first_frame_start{}, last_frame_end{};
    int import_depth = 0;
    Clock::duration import_time{};
    Clock::duration module_time{};
    Clock::time_point next_realtime_frame{};
    long long clock_shown = 0;  // the "localclock" second last handed over
    void update_local_clock();

    // output
    void out(std::string_view text);
    void outf(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
    template <class T>
    T& record(T&& event) {
        event.frame = server.frames_run_;
        server.events_.emplace_back(std::move(event));
        return std::get<T>(server.events_.back());
    }
    bool recording() const { return server.options_.record_events; }
    void warn(const std::string& text);  // console note + HostWarningEvent
    void client_output(int client, std::string_view tag, std::string_view text);
    // Text printed to a client since its last line break, shown once the
    // line is complete (the module may build one line from several prints).
    std::map<int, std::string> pending_client_text;

    // helpers
    int entity_number(const Edict* ent) const;  // -1 when not an entity of the array
    bool is_client_slot(int n) const { return n >= 1 && n <= server.maxclients_; }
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
