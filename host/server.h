// The headless host: loads the game module, hands it the 44 import slots,
// runs levels, human clients and the frame loop, and records everything the
// module tells the host (prints, sounds, config strings, decoded messages,
// errors) so that dmhost can show it and tests can check it.
//
// One Server is current at a time: the import table has no context argument,
// so every slot forwards to the Server that loaded the module.
//
// Client numbers used throughout are entity numbers: client slot 1 is entity 1
// (the first player record), up to "maxclients".
#pragma once

#include <array>
#include <functional>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/engine.h"
#include "world.h"

namespace host {

class Server;


// ---- recorded events --------------------------------------------------------

struct EventBase {
    long frame = 0;  // frames run when the event happened
};

// How a message left the host: multicast to a destination around an origin,
// or unicast to one client.
struct Delivery {
    bool multicast = false;
    vec3 origin;            // multicast position
    int destination = 0;    // dest_hearable / dest_visible
    int target = 0;         // unicast: entity number
    bool reliable = false;  // unicast flag
    std::vector<int> recipients;  // client entity numbers the message reached
};

struct ConsolePrintEvent : EventBase {
    std::string text;  // module text for the server console (debug_printf, client_printf(null))
};
struct ClientPrintEvent : EventBase {
    int client = 0;
    int level = 0;
    std::string text;
    bool broadcast = false;  // came through broadcast_printf
};
struct CenterPrintEvent : EventBase {
    int client = 0;
    std::string text;
};
struct SoundEvent : EventBase {
    bool positioned = false;
    int entity = 0;  // -1 when the positioned sound had no entity
    int channel = 0;
    int soundindex = 0;
    std::string sound;  // registered name of the index
    float volume = 0, attenuation = 0, timeofs = 0;
    vec3 origin;  // positioned sounds: the position; others: the entity origin
};
struct ConfigStringEvent : EventBase {
    int slot = 0;
    std::string text;
};
struct MuzzleFlashEvent : EventBase {
    Delivery delivery;
    int entity = 0;
    int flash = 0;
};
// Fields by effect: pos+dir (0 1 2 4 9 12 13 14), pos+pos2 (3 11 23), pos
// (5 6 7 8 17 18 20 21), count+pos+dir+color (10 15), entity+pos+pos2+pos3 (24).
struct TempEffectEvent : EventBase {
    Delivery delivery;
    int code = 0;
    vec3 pos, pos2, pos3, dir;
    int count = 0, color = 0, entity = 0;
};
struct LayoutEvent : EventBase {
    Delivery delivery;
    std::string text;
};
struct InventoryEvent : EventBase {
    Delivery delivery;
    std::array<int16_t, 256> counts{};
};
// A message the host could not decode, or a send that could not be done.
struct BadMessageEvent : EventBase {
    std::string reason;
    std::vector<uint8_t> bytes;
};
// The module's error slot.
struct ErrorEvent : EventBase {
    std::string text;
};
struct QueuedCommandEvent : EventBase {
    std::string text;
};
// A call the host refused (bad config-string slot, full registry, bad entity...).
struct HostWarningEvent : EventBase {
    std::string text;
};

using Event = std::variant<ConsolePrintEvent, ClientPrintEvent, CenterPrintEvent, SoundEvent, ConfigStringEvent,
                           MuzzleFlashEvent, TempEffectEvent, LayoutEvent, InventoryEvent, BadMessageEvent,
                           ErrorEvent, QueuedCommandEvent, HostWarningEvent>;

struct ServerOptions {
    std::string basedir;      // "" = the bundled data directory
    std::string game = "ravok";  // the "game" setting: the game directory under basedir
    std::string module_path;  // "" = game.so beside the running program
    // When set, the module linked into this program: its GetGameAPI is used
    // instead of loading module_path (its globals then live as long as the
    // program, across Servers).
    GetGameAPIFunction entry_point = nullptr;
    std::string workdir;      // the module opens "./<game>/..." from here; "" = basedir
    unsigned seed = 1;        // srand(seed) before every level load
    bool echo = false;        // copy console output to standard output
    bool keep_console = true; // keep console output for console_text()
    bool record_events = true;
    bool realtime = false;    // pace frames at 10 per second
    bool dedicated = true;    // pre-set "dedicated" "1" so broadcasts reach the console
    long max_frames = 0;      // stop running frames after this many in total; 0 = no limit
    // Frames run right after SpawnEntities, before the players of a level
    // change begin (an engine lets a new level settle this way). 0 keeps a
    // level's frame count equal to the frames a caller runs.
    int settle_frames = 0;

    // Where the writable files go: the module's working directory, holding
    // the match log and <game>/nodes/, with the read-only files of
    // basedir/<game> reached through links (see prepare_home). "" = no home:
    // the module works in workdir.
    std::string homedir;
    // Relative file names in console lines ("exec FILE") are read from here;
    // "" = the directory the Server was made in.
    std::string launch_dir;
    bool json = false;   // status, dumps and the summary as JSON lines
    bool quiet = false;  // a text printed to the console and then to every client in one frame is shown once

    // Each event as it is recorded (also when record_events is off).
    std::function<void(const Event&)> on_event;
    // After every frame; false stops the frames being run (an interrupt).
    std::function<bool()> between_frames;
    // After every level start (players begun), before the next frame.
    std::function<void()> on_level_start;
    // Called after every frame, outside the frame's timing (recordings).
    std::function<void(Server&)> after_frame;
    // Nonzero: the host's wall clock, handed to the module as the setting
    // "localclock": these seconds since 1970, counted in local time, at the
    // first frame, and 0.1 s more every frame. A replay gets the clock of the
    // run it replays this way; 0 leaves the module on the system clock.
    long long local_clock = 0;
    // When set, sees every piece of console output as it is made.
    std::function<void(std::string_view)> output_tap;
};

struct TagStats {
    long blocks = 0;
    long bytes = 0;
};
struct MemoryStats {
    long blocks = 0;  // live blocks, all tags
    long bytes = 0;
    long allocations = 0;  // ever made
    long frees = 0;        // blocks released (singly or by tag)
    std::map<int, TagStats> by_tag;  // live blocks per tag
};

struct FrameTiming {
    long frames = 0;
    double seconds = 0;       // wall time from the first frame's start to the last frame's end
    double busy_seconds = 0;  // time spent inside frames
    double module_mean_us = 0, module_p99_us = 0;
    double host_mean_us = 0, host_p99_us = 0;
};

// One client as "status" shows it.
struct ClientStatus {
    int number = 0;
    std::string name;
    bool bot = false;
    int frags = 0;
    int health = 0;
    double seconds = 0;  // connected for (host frames since the slot came into use)
    std::string team;    // "RED", "BLUE", "team N" or ""
    vec3 origin;
};

class Server {
public:
    explicit Server(ServerOptions options = {});
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    const ServerOptions& options() const { return options_; }
    void set_event_hook(std::function<void(const Event&)> hook) { options_.on_event = std::move(hook); }
    void set_between_frames_hook(std::function<bool()> hook) { options_.between_frames = std::move(hook); }
    void set_level_start_hook(std::function<void()> hook) { options_.on_level_start = std::move(hook); }

    // ---- console variables (usable before the module loads) ----
    // As the console's "set": read-only variables refuse, latched ones wait for
    // the next level once a level has run. False (with a console note) on refusal.
    bool set_cvar(const std::string& name, const std::string& value);
    void force_cvar(const std::string& name, const std::string& value);
    ConsoleVar* find_cvar(const std::string& name) const;
    std::string cvar_string(const std::string& name) const;  // "" when missing
    float cvar_value(const std::string& name) const;         // 0 when missing
    std::vector<std::string> cvar_names() const;             // every setting, in creation order

    // ---- module ----
    // Loads the module (once). On refusal returns false; error() gets the text,
    // which is also printed on the console.
    bool load_module(std::string* error = nullptr);
    bool module_loaded() const { return exports_ != nullptr; }
    void shutdown();  // Shutdown and unload; the destructor does it too
    GameExports* exports() const { return exports_; }
    // Runs fn(context) as a call into the module: when it reaches the error
    // slot, the call ends there and false comes back (for unit tests that call
    // module functions directly with this Server's import table).
    bool guarded_call(void (*fn)(void*), void* context);
    // The import table this host hands to modules.
    static HostImports imports();

    // ---- levels ----
    // basedir/<game>/maps/NAME.lvl; loads the module first if needed.
    bool load_map(const std::string& name);
    // Level text given directly (fixtures inside tests).
    bool load_level_text(const std::string& mapname, const std::string& text);
    bool level_running() const { return level_running_; }
    // The maps a "map" command finds: home first, then basedir; sorted names.
    std::vector<std::string> map_directories() const;
    std::vector<std::string> map_names() const;
    const std::string& map_name() const { return map_name_; }
    World& world() { return world_; }

    // Runs up to n frames; returns how many ran (fewer after an error, when no
    // level runs, or at max_frames).
    long run_frames(long n);
    long frames_run() const { return frames_run_; }
    FrameTiming timing() const;
    void reset_timing();  // forget the frames timed so far (benchmarks skip a warm-up)
    std::string timing_summary() const;  // "frames N, fps F, module mean ..."

    // ---- the console, exactly as dmhost runs it ----
    // False on an unknown command or a bad argument (nothing changed then).
    bool execute(const std::string& line);
    bool quit_requested() const { return quit_requested_; }
    long map_failures() const { return map_failures_; }  // "map" and "gamemap" lines that failed
    void request_quit() { quit_requested_ = true; }
    // Runs the lines of a file (relative names from launch_dir); false at the
    // first line that fails.
    bool exec_file(const std::string& path);

    // ---- clients ----
    // Returns the client's entity number, or 0 when refused or no slot is free.
    // The userinfo gets "name" set to NAME.
    int connect(const std::string& name, const std::string& userinfo = "");
    bool disconnect(int client);
    bool set_userinfo(int client, const std::string& userinfo);
    bool client_command(int client, const std::string& line);  // ClientCommand, argv from line
    bool server_command(const std::string& args);              // ServerCommand with "sv ARGS"
    bool set_move(int client, const UserCmd& cmd);             // sent every frame from now on
    // Client by number or name ("" or unknown: 0).
    int find_client(const std::string& number_or_name) const;
    bool is_human(int client) const;
    // The client other than `except` whose name is NAME in any case, or 0.
    int client_named(const std::string& name, int except) const;
    std::string client_name(int client) const;
    std::string userinfo(int client) const;
    int max_clients() const { return maxclients_; }

    // ---- read-back ----
    const std::string& console_text() const { return console_; }
    long output_bytes() const;  // console output so far (also when not kept)
    void clear_console() { console_.clear(); }
    bool console_contains(std::string_view text) const { return console_.find(text) != std::string::npos; }

    const std::vector<Event>& events() const { return events_; }
    void clear_events() { events_.clear(); }
    template <class T>
    std::vector<const T*> find_events() const {
        std::vector<const T*> found;
        for (const Event& e : events_)
            if (const T* p = std::get_if<T>(&e)) found.push_back(p);
        return found;
    }
    template <class T, class Pred>
    std::vector<const T*> find_events(Pred pred) const {
        std::vector<const T*> found;
        for (const Event& e : events_)
            if (const T* p = std::get_if<T>(&e); p && pred(*p)) found.push_back(p);
        return found;
    }
    template <class T>
    const T* last_event() const {
        for (auto it = events_.rbegin(); it != events_.rend(); ++it)
            if (const T* p = std::get_if<T>(&*it)) return p;
        return nullptr;
    }
    // Texts printed to one client (client_printf and broadcasts), in order.
    std::vector<std::string> prints_to(int client) const;

    const std::string& configstring(int slot) const;  // "" when out of range
    std::string model_name(int index) const;
    std::string sound_name(int index) const;
    std::string image_name(int index) const;
    int model_index_of(const std::string& name) const;  // 0 when not registered
    int sound_index_of(const std::string& name) const;
    int image_index_of(const std::string& name) const;

    EdictShared* edict(int number) const;  // null when out of range or no module
    Edict* edict_pointer(int number) const { return reinterpret_cast<Edict*>(edict(number)); }
    int num_edicts() const;
    int max_edicts() const;
    PlayerState* player_state(int client) const;  // null when not a client slot
    const std::string& last_layout(int client) const;
    std::vector<ClientStatus> client_statuses() const;
    std::array<int, 2> captures() const;  // capture-the-flag captures this level: red, blue
    double level_time() const;            // seconds since the level began

    bool error_happened() const { return error_count_ > 0; }
    int error_count() const { return error_count_; }
    const std::string& error_text() const { return error_text_; }  // last error
    void clear_error() { error_count_ = 0; error_text_.clear(); }

    MemoryStats memory_stats() const;

    // ---- the import slots call these (public for the C slot functions) ----
    struct Impl;
    Impl& impl() { return *impl_; }

private:
    friend struct Impl;
    friend struct ConsoleLine;
    ServerOptions options_;
    Impl* impl_;
    World world_;
    GameExports* exports_ = nullptr;
    bool level_running_ = false;
    bool quit_requested_ = false;
    long map_failures_ = 0;
    std::string map_name_;
    long frames_run_ = 0;
    int maxclients_ = 0;
    int error_count_ = 0;
    std::string error_text_;
    std::string console_;
    std::vector<Event> events_;
};

// A sound, temporary effect or muzzle flash as one line of text (or of
// JSON); "" for other events.
std::string describe_event(const Server& server, const Event& event, bool as_json);

// Human-readable names for quick test messages.
const char* temp_effect_name(int code);

// The data directory and the module dmhost uses when none is given: beside
// the program in a build tree, or where an install puts them.
std::string find_default_basedir();
std::string find_default_module();

// The writable home: $XDG_DATA_HOME/ravok, else ~/.local/share/ravok.
std::string default_homedir();
// Makes homedir/<game> the module's view of the game directory: every entry
// of basedir/<game> is reached through a link of the same name (an entry the
// home holds itself is left alone and wins), except "nodes", a directory of
// the home's own into which bundled node tables are copied when the home has
// none for that map, so that saving a table never writes into basedir.
bool prepare_home(const std::string& basedir, const std::string& homedir, const std::string& game,
                  std::string& error);

// Makes a fresh directory under the system temporary folder holding a copy of
// basedir (every game directory, maps included), for runs whose files (match
// log, node tables) must not touch the bundled data. Returns "" on failure.
std::string make_scratch_basedir(const std::string& basedir);

// A UserCmd as dmhost's "move" builds it: msec 100, angles in degrees.
UserCmd make_move(int forward, int side, int up, int buttons = 0, float pitch = 0, float yaw = 0);

}  // namespace host
