// dmhost: the dedicated host operators run.
//
//   dmhost [options] [+command args ...]
//
// Console lines come from the "+" commands, then the script (or standard
// input, with line editing and history on a terminal), and run in order.
// Game output goes to standard output, errors and warnings to standard
// error. A batch run (not --realtime, not a terminal) stops at the first map
// or console line that fails. SIGINT and SIGTERM stop the frames, shut the
// game down and print the summary: frames run, frames per second and the
// module's and the host's mean and 99th-percentile frame times.
#include <poll.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#ifdef RAVOK_HAVE_READLINE
#include <readline/history.h>
#include <readline/readline.h>
#endif

#include "dmhost_options.h"
#include "inputs.h"
#include "level_check.h"
#include "recorder.h"
#include "server.h"

namespace {

namespace fs = std::filesystem;

volatile sig_atomic_t stop_signal = 0;
void on_stop_signal(int signal) { stop_signal = signal; }

void install_signal_handlers() {
    struct sigaction action {};
    action.sa_handler = on_stop_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART: a blocked read or poll returns at once
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

int fail_start(const std::string& reason, int status) {
    fprintf(stderr, "dmhost: %s\n", reason.c_str());
    return status;
}

std::string current_directory() {
    std::error_code ec;
    fs::path here = fs::current_path(ec);
    return ec ? std::string(".") : here.string();
}

// A temporary home for runs under the test suite that name none, removed at exit.
struct ScratchHome {
    std::string path;
    ~ScratchHome() {
        std::error_code ec;
        if (!path.empty()) fs::remove_all(path, ec);
    }
};

// The console lines of one run, wherever they come from, and what a failed
// one means.
struct Run {
    host::Server& server;
    const host::DmhostSettings& settings;
    bool batch = true;
    std::string failure;  // one-line reason the batch run stopped
    bool line_failed = false;  // ... because of a map or console line
    long map_failures_seen = 0;
    bool in_level_hook = false;
    host::InputWriter* saved = nullptr;  // --save-inputs: every line with its frame
    std::chrono::steady_clock::time_point next_progress = std::chrono::steady_clock::now();

    bool stop_now() const {
        if (stop_signal || server.quit_requested() || !failure.empty()) return true;
        if (settings.frames > 0 && server.frames_run() >= settings.frames) return true;
        if (batch && server.error_happened()) return true;
        return false;
    }

    // A line that begins with "-" may fail without stopping a batch run.
    void run_line(const std::string& text, const std::string& where) {
        if (saved) saved->line(server.frames_run(), text);
        size_t start = text.find_first_not_of(" \t");
        bool may_fail = start != std::string::npos && text[start] == '-';
        const std::string line = may_fail ? text.substr(start + 1) : text;
        bool ok = server.execute(line) || may_fail;
        fflush(stdout);
        if (batch && server.error_happened() && failure.empty())
            failure = "the game stopped with an error: " + server.error_text();
        if (!batch || settings.keep_going) return;
        if (!ok && failure.empty()) failure = where + ": \"" + line + "\" failed";
        if (server.map_failures() > map_failures_seen && failure.empty() && !may_fail)
            failure = "a map failed to load (" + where + ": \"" + line + "\")";
        map_failures_seen = server.map_failures();
        line_failed = line_failed || !failure.empty();
    }

    // A level changed by the game itself (rotation) that failed to load.
    void check_queued_failures() {
        if (!batch || settings.keep_going) return;
        if (server.map_failures() > map_failures_seen && failure.empty())
            failure = "the game's next map failed to load";
        map_failures_seen = server.map_failures();
        line_failed = line_failed || !failure.empty();
    }

    void level_started() {
        if (in_level_hook) return;  // a hook line that loads a map does not run the hooks again
        in_level_hook = true;
        for (const std::string& line : settings.each_level) {
            if (stop_now()) break;
            run_line(line, "--each-level");
        }
        in_level_hook = false;
    }

    bool between_frames() {
        if (stop_signal || !failure.empty()) return false;
        if (batch && settings.progress > 0) {
            auto now = std::chrono::steady_clock::now();
            if (now >= next_progress) {
                progress_line();
                next_progress = now + std::chrono::seconds(settings.progress);
            }
        }
        return true;
    }

    void progress_line() {
        std::string leader = "nobody";
        int best = 0;
        bool any = false;
        for (const host::ClientStatus& c : server.client_statuses()) {
            if (!any || c.frags > best) {
                leader = c.name;
                best = c.frags;
                any = true;
            }
        }
        fflush(stdout);
        fprintf(stderr, "dmhost: frame %ld, level time %.1f s, map %s, leader %s (%d frags)\n", server.frames_run(),
                server.level_time(), server.map_name().c_str(), leader.c_str(), best);
    }

    void show_event(const host::Event& event) {
        std::string text = host::describe_event(server, event, settings.json);
        if (!text.empty()) printf("%s\n", text.c_str());
    }
};

// Lines typed at a terminal, through readline's callback interface so that
// frames, signals and input can be waited for together.
#ifdef RAVOK_HAVE_READLINE
std::deque<std::string>* typed_lines = nullptr;
bool typed_end = false;
bool prompt_down = false;  // the handler is removed until the line has run
void on_typed_line(char* text) {
    rl_callback_handler_remove();
    if (!text) {
        typed_end = true;
        return;
    }
    prompt_down = true;
    if (*text) add_history(text);
    typed_lines->push_back(text);
    free(text);
}
#endif

// Console lines from standard input as they arrive; with --realtime, frames
// run at their pace meanwhile.
void run_standard_input(Run& run) {
    const bool terminal = isatty(0);
    std::deque<std::string> lines;
    std::string pending;
    bool input_open = true;
#ifdef RAVOK_HAVE_READLINE
    if (terminal) {
        static char held_output[1 << 16];
        setvbuf(stdout, held_output, _IOFBF, sizeof held_output);
        // The prompt and the editing go straight to the terminal.
        if (FILE* direct = fdopen(dup(1), "w")) {
            setvbuf(direct, nullptr, _IONBF, 0);
            rl_outstream = direct;
        }
        typed_lines = &lines;
        rl_catch_signals = 0;
        rl_callback_handler_install("] ", on_typed_line);
    }
#endif
    while (!run.stop_now()) {
        bool frames_due = run.settings.realtime && run.server.level_running();
        if (input_open) {
            pollfd input{0, POLLIN, 0};
            int ready = poll(&input, 1, frames_due ? 0 : 200);
            if (ready > 0) {
#ifdef RAVOK_HAVE_READLINE
                if (terminal) {
                    rl_callback_read_char();
                    if (typed_end) input_open = false;
                } else
#endif
                {
                    char buffer[4096];
                    ssize_t n = read(0, buffer, sizeof buffer);
                    if (n <= 0) {
                        input_open = false;
                    } else {
                        pending.append(buffer, size_t(n));
                        for (size_t end; (end = pending.find('\n')) != std::string::npos;) {
                            lines.push_back(pending.substr(0, end));
                            pending.erase(0, end + 1);
                        }
                    }
                    if (!input_open && !pending.empty()) lines.push_back(pending);
                }
            }
        }
        // On a terminal standard output is held (fully buffered) while lines
        // and frames run; when they printed, the prompt is taken away, the
        // output shown and the prompt drawn again below it.
        const long printed_before = run.server.output_bytes();
        while (!lines.empty() && !run.stop_now()) {
            std::string line = lines.front();
            lines.pop_front();
            run.run_line(line, "standard input");
        }
        if (!run.stop_now() && frames_due) {
            run.server.run_frames(1);
            run.check_queued_failures();
        }
        const bool output_due = run.server.output_bytes() != printed_before;
#ifdef RAVOK_HAVE_READLINE
        if (terminal && output_due && !typed_end && !prompt_down) rl_clear_visible_line();
#endif
        fflush(stdout);
#ifdef RAVOK_HAVE_READLINE
        if (terminal && prompt_down && !typed_end && !run.stop_now()) {
            prompt_down = false;
            rl_callback_handler_install("] ", on_typed_line);
        } else if (terminal && output_due && !typed_end && !run.stop_now()) {
            rl_on_new_line();
            rl_redisplay();
        }
#endif
        if (run.stop_now()) break;
        if (!frames_due && !input_open) break;
    }
#ifdef RAVOK_HAVE_READLINE
    if (terminal && !typed_end && !prompt_down) rl_callback_handler_remove();
    if (terminal) printf("\n");
#endif
}

// The local wall clock as seconds since 1970 counted in local time (what
// the host hands the module as "localclock").
long long local_seconds_now() {
    time_t now = time(nullptr);
    tm local{};
    if (now == time_t(-1) || !localtime_r(&now, &local)) return 0;
    return (long long)now + local.tm_gmtoff;
}

// Runs frames until `frame` frames have run in all; false when the replay
// cannot get there (no level, an error, the frame limit) or is past it.
bool replay_reach(host::Server& server, long frame) {
    while (server.frames_run() < frame) {
        if (!server.level_running() || server.run_frames(frame - server.frames_run()) == 0) break;
        fflush(stdout);
    }
    return server.frames_run() == frame;
}

// Creates the input file of a run; false (with the reason on standard
// error) when the module cannot be read or the file not created.
bool start_saving(host::InputWriter& saved, const std::string& path, const host::Server& server, long frame_limit) {
    const host::ServerOptions& options = server.options();
    host::InputFile header;
    header.module_sha256 = host::file_sha256(options.module_path);
    header.game = options.game;
    header.seed = options.seed;
    header.max_frames = frame_limit;
    header.realtime = options.realtime;
    header.local_clock = options.local_clock;
    if (header.module_sha256.empty()) {
        fprintf(stderr, "dmhost: cannot read the module %s to name its build\n", options.module_path.c_str());
        return false;
    }
    std::string error;
    if (!saved.open(path, header, error)) {
        fprintf(stderr, "dmhost: %s\n", error.c_str());
        return false;
    }
    return true;
}

// True when the module about to be loaded is the build the input file
// names; otherwise says so on standard error.
bool same_build(const host::Server& server, const host::InputFile& inputs, const std::string& path) {
    std::string build = host::file_sha256(server.options().module_path);
    if (build == inputs.module_sha256) return true;
    fprintf(stderr,
            "dmhost: %s was made with another module build (sha256 %s); %s is %s%s: "
            "the replay would not be that run\n",
            path.c_str(), inputs.module_sha256.c_str(), server.options().module_path.c_str(),
            build.empty() ? "unreadable" : "sha256 ", build.c_str());
    return false;
}

// Runs the lines of an input file at their frames, then on to its end.
// Returns the exit status: 0, or 1 when the replay cannot follow the file
// (said on standard error).
template <class RunLine>
int replay(host::Server& server, const host::InputFile& inputs, const std::string& path, RunLine run_line) {
    auto diverged = [&](const std::string& what) {
        fflush(stdout);
        fprintf(stderr, "dmhost: replay of %s diverged: %s, but the replay is at frame %ld\n", path.c_str(),
                what.c_str(), server.frames_run());
        return 1;
    };
    for (const host::InputLine& line : inputs.lines) {
        if (!replay_reach(server, line.frame))
            return diverged("line " + std::to_string(line.file_line) + " ran at frame " + std::to_string(line.frame));
        run_line(line.text);
    }
    if (inputs.end_frame >= 0 && !replay_reach(server, inputs.end_frame))
        return diverged("the run ended at frame " + std::to_string(inputs.end_frame));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string start_dir = current_directory();
    host::DmhostSettings settings;
    host::ParseOutcome parsed =
        host::parse_dmhost_command_line(std::vector<std::string>(argv + 1, argv + argc), start_dir, settings);
    switch (parsed.kind) {
        case host::ParseOutcome::help:
        case host::ParseOutcome::version:
            fputs(parsed.text.c_str(), stdout);
            return 0;
        case host::ParseOutcome::bad:
            fprintf(stderr, "dmhost: %s\ndmhost: \"dmhost --help\" lists the options\n", parsed.text.c_str());
            return 2;
        case host::ParseOutcome::run:
            break;
    }

    // A replay takes the run's seed, game, frame limit and console lines
    // from its file; only where the data, home and module are may be given.
    host::InputFile inputs;
    if (!settings.replay.empty()) {
        if (!settings.save_inputs.empty() || settings.seed != 1 || settings.game != "ravok" || settings.frames != 0 ||
            !settings.script.empty() || !settings.plus_lines.empty() || !settings.each_level.empty()) {
            fprintf(stderr, "dmhost: --replay takes its seed, game, frame limit and console lines from the file; "
                            "only --basedir, --homedir, --module and --realtime may be added\n");
            return 2;
        }
        std::string error;
        if (!host::read_input_file(settings.replay, inputs, error)) {
            fprintf(stderr, "dmhost: %s\n", error.c_str());
            return 2;
        }
        settings.seed = long(inputs.seed);
        settings.game = inputs.game;
        settings.frames = inputs.max_frames;
    }

    // Everything named on the command line is checked before anything runs.
    const std::string basedir = settings.basedir.empty() ? host::find_default_basedir() : settings.basedir;
    std::error_code ec;
    std::string missing;
    if (!fs::is_directory(basedir, ec))
        missing = "no data directory " + basedir + (settings.basedir.empty() ? " (give --basedir DIR)" : "");
    else if (!fs::is_directory(fs::path(basedir) / settings.game, ec))
        missing = "no game directory \"" + settings.game + "\" in " + basedir;
    if (!missing.empty()) {
        if (!settings.keep_going) return fail_start(missing, 2);
        fprintf(stderr, "dmhost: %s\n", missing.c_str());
    }
    if (!settings.module_path.empty() && !fs::is_regular_file(settings.module_path, ec))
        return fail_start("no module " + settings.module_path, 2);
    if (!settings.check.empty()) {
        host::ServerOptions check_options;
        check_options.basedir = basedir;
        check_options.game = settings.game;
        check_options.module_path = settings.module_path;
        check_options.launch_dir = start_dir;
        host::LevelCheckReport report = host::check_level(check_options, settings.check);
        fputs(report.text().c_str(), stdout);
        return report.errors() ? 1 : 0;
    }
    std::ifstream script_file;
    if (!settings.script.empty() && settings.script != "-") {
        script_file.open(settings.script);
        if (!script_file) return fail_start("cannot open script " + settings.script, 2);
    }
    ScratchHome scratch_home;
    std::string homedir = settings.homedir;
    if (homedir.empty() && getenv("RAVOK_TEST")) {
        char name[] = "/tmp/ravok-home-XXXXXX";
        if (mkdtemp(name)) scratch_home.path = homedir = name;
    }
    if (homedir.empty()) homedir = host::default_homedir();
    if (homedir.empty()) return fail_start("no home directory: set HOME or give --homedir DIR", 2);

    host::ServerOptions options;
    options.basedir = basedir;
    options.game = settings.game;
    options.module_path = settings.module_path;
    options.homedir = homedir;
    options.launch_dir = start_dir;
    options.realtime = settings.realtime;
    options.seed = unsigned(settings.seed);
    options.max_frames = settings.frames;
    options.echo = true;
    options.keep_console = false;
    options.record_events = false;
    options.json = settings.json;
    options.quiet = settings.quiet;

    if (!settings.replay.empty())
        options.local_clock = inputs.local_clock;
    else if (!settings.save_inputs.empty())
        options.local_clock = local_seconds_now();
    // The run's output is hashed as it goes, for the input file's check.
    host::Sha256 output_hash;
    if (!settings.save_inputs.empty() || !settings.replay.empty())
        options.output_tap = [&output_hash](std::string_view text) { output_hash.add(text); };

    host::Recorder recorder;
    if (!settings.record.empty()) {
        std::string error;
        if (!recorder.open(settings.record, error)) return fail_start("--record: " + error, 2);
        options.record_events = true;
        options.after_frame = [&recorder](host::Server& s) { recorder.after_frame(s); };
    }

    const bool reads_terminal = settings.script == "-" && isatty(0);
    int status = 0;
    bool started = true;
    {
        host::Server server(options);
        Run run{server, settings, true, {}, false, 0, false, {}};
        run.batch = !settings.realtime && !reads_terminal;
        // A replay keeps the rule of the run it replays, whatever its own pace.
        if (!settings.replay.empty()) run.batch = !inputs.realtime;
        host::InputWriter saved;
        if (!settings.save_inputs.empty()) {
            if (!start_saving(saved, settings.save_inputs, server, settings.frames)) return 2;
            run.saved = &saved;
        }
        if (!settings.replay.empty() && !same_build(server, inputs, settings.replay)) return 1;
        run.next_progress = std::chrono::steady_clock::now() + std::chrono::seconds(settings.progress);
        server.set_level_start_hook([&run]() { run.level_started(); });
        server.set_between_frames_hook([&run]() { return run.between_frames(); });
        if (settings.events) server.set_event_hook([&run](const host::Event& e) { run.show_event(e); });
        install_signal_handlers();

        if (!settings.replay.empty())
            status = replay(server, inputs, settings.replay,
                            [&run, &settings](const std::string& line) { run.run_line(line, settings.replay); });
        for (size_t i = 0; i < settings.plus_lines.size() && !run.stop_now(); ++i)
            run.run_line(settings.plus_lines[i], "+ command " + std::to_string(i + 1));
        if (settings.script == "-") {
            run_standard_input(run);
        } else if (script_file.is_open()) {
            std::string line;
            for (long number = 1; !run.stop_now() && std::getline(script_file, line); ++number)
                run.run_line(line, settings.script + ":" + std::to_string(number));
        }
        // With a frame limit, the level runs on until it is reached; a
        // realtime server without one runs until it is stopped.
        while (settings.replay.empty() && !run.stop_now() && server.level_running() &&
               (settings.frames > 0 || settings.realtime)) {
            if (server.run_frames(settings.frames > 0 ? settings.frames - server.frames_run() : 10) == 0) break;
            run.check_queued_failures();
            fflush(stdout);
        }
        run.check_queued_failures();
        saved.end(server.frames_run(), output_hash.hex());
        if (!settings.replay.empty() && status == 0 && !inputs.output_sha256.empty() &&
            output_hash.hex() != inputs.output_sha256) {
            fflush(stdout);
            fprintf(stderr, "dmhost: replay of %s diverged: its output differs from the run's\n",
                    settings.replay.c_str());
            status = 1;
        }

        if (server.error_happened() && run.batch) {
            status = 1;
            if (run.failure.empty()) run.failure = "the game stopped with an error: " + server.error_text();
        }
        // A refused module also ends a batch run with a failure.
        if (!server.module_loaded() && !server.error_text().empty() && run.batch) {
            status = 1;
            if (run.failure.empty()) run.failure = server.error_text();
        }
        if (!run.failure.empty()) status = 1;
        started = server.frames_run() > 0 || status == 0;
        server.shutdown();
        std::string record_error;
        if (!settings.record.empty() && !recorder.finish(server, record_error)) {
            fprintf(stderr, "dmhost: --record: %s\n", record_error.c_str());
            status = 1;
        }
        if (started) {
            if (settings.json) {
                host::FrameTiming t = server.timing();
                nlohmann::json summary{{"frames", t.frames},
                                       {"fps", t.seconds > 0 ? double(t.frames) / t.seconds : 0.0},
                                       {"module_mean_us", t.module_mean_us},
                                       {"module_p99_us", t.module_p99_us},
                                       {"host_mean_us", t.host_mean_us},
                                       {"host_p99_us", t.host_p99_us}};
                printf("%s\n", nlohmann::json{{"summary", summary}}.dump().c_str());
            } else {
                printf("%s\n", server.timing_summary().c_str());
            }
        }
        fflush(stdout);
        if (!run.failure.empty())
            fprintf(stderr, "dmhost: stopped: %s%s\n", run.failure.c_str(),
                    run.line_failed ? " (--keep-going goes on after failures)" : "");
    }
    if (stop_signal) {
        fprintf(stderr, "dmhost: stopped by signal %d; the game was shut down\n", int(stop_signal));
        return 128 + int(stop_signal);
    }
    return status;
}
