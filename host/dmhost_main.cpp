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
#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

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
        "  --check MAP      check a level (a map name or a .lvl file) and exit\n");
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

}  // namespace

int main(int argc, char** argv) {
    host::ServerOptions options;
    options.echo = true;
    options.keep_console = false;
    options.record_events = false;
    std::string script, check_map;
    long frame_limit = 0;
    std::vector<std::string> plus_lines;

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
    options.max_frames = frame_limit;
    const bool batch = !options.realtime;

    int status = 0;
    {
        host::Server server(options);
        auto stop_now = [&]() {
            if (server.quit_requested()) return true;
            if (frame_limit > 0 && server.frames_run() >= frame_limit) return true;
            if (batch && server.error_happened()) return true;
            return false;
        };
        auto run_line = [&](const std::string& line) {
            server.execute(line);
            fflush(stdout);
        };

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
        if (server.error_happened() && batch) status = 1;
        // A refused module also ends a batch run with a failure.
        if (!server.module_loaded() && !server.error_text().empty() && batch) status = 1;
        server.shutdown();
        printf("%s\n", server.timing_summary().c_str());
    }
    fflush(stdout);
    return status;
}
