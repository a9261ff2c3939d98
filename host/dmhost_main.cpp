// dmhost: the dedicated host operators run.
//
//   dmhost [options] [+command args ...]
//
// Console lines come from the "+" commands, then the script (or standard
// input), and run in order. Everything goes to standard output. With
// --realtime and "--script -", frames run at their pace while console lines
// are read as they arrive. At exit a summary line gives frames run, frames
// per second and the module's and the host's mean and 99th-percentile frame
// times.
//
// --save-inputs FILE keeps everything the run is given in an input file;
// --replay FILE runs those inputs again, giving the same output (but for
// the closing timing line) and the same match log.
#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "inputs.h"
#include "level_check.h"
#include "server.h"

namespace {

void usage() {
    printf(
        "usage: dmhost [options] [+command args ...]\n"
        "  --basedir DIR    data directory (default: the bundled data)\n"
        "  --game NAME      game directory under basedir (default ravok)\n"
        "  --module PATH    game module (default: game.so beside dmhost)\n"
        "  --frames N       stop after N frames\n"
        "  --realtime       run 10 frames per second instead of as fast as possible\n"
        "  --seed N         srand seed before each level load (default 1)\n"
        "  --script FILE    console lines to run; \"-\" reads standard input\n"
        "  --check MAP      check a level (a map name or a .lvl file) and exit\n"
        "  --save-inputs FILE  keep the run's inputs in FILE, to replay it\n"
        "  --replay FILE    run the inputs kept in FILE again\n");
}

bool parse_number(const char* text, long& out) {
    char* end = nullptr;
    long v = strtol(text, &end, 10);
    if (!*text || *end || v < 0) return false;
    out = v;
    return true;
}

// Quotes a "+" command argument again if it holds blanks, so that the console
// splits it back into the one argument the shell gave.
std::string console_word(const std::string& word) {
    if (word.find_first_of(" \t") == std::string::npos || word.find('"') != std::string::npos) return word;
    return "\"" + word + "\"";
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
    host::ServerOptions options;
    options.echo = true;
    options.keep_console = false;
    options.record_events = false;
    std::string script, check_map;
    long frame_limit = 0;
    std::vector<std::string> plus_lines;
    std::string save_inputs, replay_file;
    bool run_inputs_given = false;  // seed, game, frame limit or script: a replay takes them from its file

    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto value = [&](const char* option) -> const char* {
            if (i + 1 >= argc) {
                printf("dmhost: %s needs a value\n", option);
                exit(2);
            }
            return argv[++i];
        };
        long number = 0;
        if (a == "--seed" || a == "--game" || a == "--frames" || a == "--script") run_inputs_given = true;
        if (a == "--basedir") {
            options.basedir = value("--basedir");
        } else if (a == "--game") {
            options.game = value("--game");
        } else if (a == "--module") {
            options.module_path = value("--module");
        } else if (a == "--frames") {
            const char* v = value("--frames");
            if (!parse_number(v, number)) {
                printf("dmhost: --frames: bad number \"%s\"\n", v);
                return 2;
            }
            frame_limit = number;
        } else if (a == "--realtime") {
            options.realtime = true;
        } else if (a == "--seed") {
            const char* v = value("--seed");
            if (!parse_number(v, number)) {
                printf("dmhost: --seed: bad number \"%s\"\n", v);
                return 2;
            }
            options.seed = unsigned(number);
        } else if (a == "--check") {
            check_map = value("--check");
        } else if (a == "--script") {
            script = value("--script");
        } else if (a == "--save-inputs") {
            save_inputs = value("--save-inputs");
        } else if (a == "--replay") {
            replay_file = value("--replay");
        } else if (a == "--help" || a == "-h") {
            usage();
            return 0;
        } else if (!a.empty() && a[0] == '+') {
            std::string line = a.substr(1);
            while (i + 1 < argc && argv[i + 1][0] != '+') line += " " + console_word(argv[++i]);
            plus_lines.push_back(line);
        } else {
            printf("dmhost: unknown option \"%s\"\n", a.c_str());
            usage();
            return 2;
        }
    }
    if (!check_map.empty()) {
        options.echo = false;
        host::LevelCheckReport report = host::check_level(options, check_map);
        fputs(report.text().c_str(), stdout);
        return report.errors() ? 1 : 0;
    }
    host::InputFile inputs;
    if (!replay_file.empty()) {
        // The run's own inputs are the file's: only where the data and the
        // module are, and the pace, may be given.
        if (!save_inputs.empty() || run_inputs_given || !plus_lines.empty()) {
            fprintf(stderr, "dmhost: --replay takes its seed, game, frame limit and console lines from the file; "
                            "only --basedir, --module and --realtime go with it\n");
            return 2;
        }
        std::string error;
        if (!host::read_input_file(replay_file, inputs, error)) {
            fprintf(stderr, "dmhost: %s\n", error.c_str());
            return 2;
        }
        options.seed = inputs.seed;
        options.game = inputs.game;
        frame_limit = inputs.max_frames;
        options.local_clock = inputs.local_clock;
    } else if (!save_inputs.empty()) {
        options.local_clock = local_seconds_now();
    }
    options.max_frames = frame_limit;
    // A paced run is a live server: a module error does not end it. A replay
    // keeps the rule of the run it replays, whatever its own pace.
    const bool batch = replay_file.empty() ? !options.realtime : !inputs.realtime;

    // The run's output is hashed as it goes, for the input file's check.
    host::Sha256 output_hash;
    if (!save_inputs.empty() || !replay_file.empty())
        options.output_tap = [&output_hash](std::string_view text) { output_hash.add(text); };

    int status = 0;
    {
        host::Server server(options);
        auto stop_now = [&]() {
            if (server.quit_requested()) return true;
            if (frame_limit > 0 && server.frames_run() >= frame_limit) return true;
            if (batch && server.error_happened()) return true;
            return false;
        };
        host::InputWriter saved;
        if (!save_inputs.empty() && !start_saving(saved, save_inputs, server, frame_limit)) return 2;
        auto run_line = [&](const std::string& line) {
            saved.line(server.frames_run(), line);
            server.execute(line);
            fflush(stdout);
        };

        if (!replay_file.empty()) {
            if (!same_build(server, inputs, replay_file)) return 1;
            status = replay(server, inputs, replay_file, run_line);
            script.clear();
            plus_lines.clear();
            frame_limit = 0;
            options.realtime = false;
        }

        for (const std::string& line : plus_lines) {
            if (stop_now()) break;
            run_line(line);
        }
        if (script == "-" && options.realtime && !stop_now()) {
            // A live server: frames keep running at their pace while console
            // lines are read whenever they arrive.
            std::string pending;
            bool input_open = true;
            while (!stop_now()) {
                pollfd input{0, POLLIN, 0};
                while (input_open && poll(&input, 1, 0) > 0) {
                    char buffer[4096];
                    ssize_t n = read(0, buffer, sizeof buffer);
                    if (n <= 0) {
                        input_open = false;
                        break;
                    }
                    pending.append(buffer, size_t(n));
                }
                for (size_t end; !stop_now() && (end = pending.find('\n')) != std::string::npos;) {
                    run_line(pending.substr(0, end));
                    pending.erase(0, end + 1);
                }
                if (!input_open && !pending.empty() && !stop_now()) {
                    run_line(pending);
                    pending.clear();
                }
                if (stop_now()) break;
                if (server.level_running())
                    server.run_frames(1);
                else if (!input_open)
                    break;
                else
                    poll(&input, 1, 100);
                fflush(stdout);
            }
        } else if (!script.empty() && !stop_now()) {
            std::ifstream file;
            std::istream* in = &std::cin;
            if (script != "-") {
                file.open(script);
                if (!file) {
                    printf("dmhost: cannot open script \"%s\"\n", script.c_str());
                    status = 2;
                }
                in = &file;
            }
            std::string line;
            while (status == 0 && !stop_now() && std::getline(*in, line)) run_line(line);
        }
        // With a frame limit, the level runs on until it is reached; a
        // realtime server without one runs until it is stopped.
        while (!stop_now() && server.level_running() && (frame_limit > 0 || options.realtime)) {
            if (server.run_frames(frame_limit > 0 ? frame_limit - server.frames_run() : 10) == 0) break;
            fflush(stdout);
        }
        saved.end(server.frames_run(), output_hash.hex());
        if (!replay_file.empty() && status == 0 && !inputs.output_sha256.empty() &&
            output_hash.hex() != inputs.output_sha256) {
            fflush(stdout);
            fprintf(stderr, "dmhost: replay of %s diverged: its output differs from the run's\n", replay_file.c_str());
            status = 1;
        }
        if (server.error_happened() && batch) status = 1;
        // A refused module also ends a batch run with a failure.
        if (!server.module_loaded() && !server.error_text().empty() && batch) status = 1;
        server.shutdown();
        printf("%s\n", server.timing_summary().c_str());
    }
    fflush(stdout);
    return status;
}
