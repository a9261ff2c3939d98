// What the fuzz targets share: a scratch copy of the bundled game directory
// for the files they write, and a host with the module linked in, built fresh
// for every input so that a finding replays from its input alone.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/core.h"
#include "log/log.h"
#include "server.h"
#include "server_internal.h"

extern "C" GameExports* GetGameAPI(HostImports* imports);

namespace fuzz {

using Settings = std::vector<std::pair<std::string, std::string>>;

// The bundled data copied once per process; removed at exit.
inline const std::string& basedir() {
    static struct Scratch {
        std::string dir;
        Scratch() {
            dir = host::make_scratch_basedir(RAVOK_DATA_DIR);
            if (dir.empty()) {
                std::fprintf(stderr, "fuzz: cannot copy %s\n", RAVOK_DATA_DIR);
                std::abort();
            }
        }
        ~Scratch() {
            std::error_code ec;
            std::filesystem::remove_all(dir, ec);
        }
    } scratch;
    return scratch.dir;
}

inline std::string game_path(const std::string& relative) { return basedir() + "/ravok/" + relative; }

inline void write_file(const std::string& path, const void* data, size_t size) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(static_cast<const char*>(data), std::streamsize(size));
}

inline void write_file(const std::string& path, const std::string& text) { write_file(path, text.data(), text.size()); }

inline std::string bundled(const std::string& relative) {
    std::ifstream in(std::string(RAVOK_DATA_DIR) + "/ravok/" + relative, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A finding the sanitizers cannot see (a fatal module error a player or a
// file reached, a level that stops): print it and abort so libFuzzer keeps
// the input.
[[noreturn]] inline void finding(const std::string& what, const std::string& detail) {
    std::fflush(stdout);
    std::fprintf(stderr, "==fuzz== FINDING: %s: %s\n", what.c_str(), detail.c_str());
    std::fflush(stderr);
    std::abort();
}

// The host of one input. max_frames bounds the frames an input can ask for.
struct Match {
    std::unique_ptr<host::Server> server;

    explicit Match(const Settings& settings = {}, long max_frames = 400) {
        host::ServerOptions options;
        options.basedir = basedir();
        options.entry_point = GetGameAPI;
        options.keep_console = std::getenv("RAVOK_FUZZ_ECHO") != nullptr;
        options.echo = options.keep_console;
        options.record_events = false;
        options.max_frames = max_frames;
        server = std::make_unique<host::Server>(options);
        for (const auto& [name, value] : settings) server->force_cvar(name, value);
    }
    ~Match() {
        // The linked module outlives its host, and the match log keeps
        // references to that host's settings: forget them when it goes.
        server.reset();
        sl_CloseLogFile(&gi);
    }
    host::Server& operator*() { return *server; }
    host::Server* operator->() { return server.get(); }

    // A module error is a finding where nothing the input holds may reach one.
    void expect_no_error(const char* where) {
        if (server->error_happened()) finding(std::string("module error ") + where, server->error_text());
    }
};

// The input as lines (at most max_lines; a line break ends a line, "\r" too).
inline std::vector<std::string> split_lines(const uint8_t* data, size_t size, size_t max_lines) {
    std::vector<std::string> lines;
    std::string line;
    for (size_t i = 0; i < size && lines.size() < max_lines; ++i) {
        char c = char(data[i]);
        if (c == '\n' || c == '\r') {
            lines.push_back(std::move(line));
            line.clear();
        } else {
            line += c;
        }
    }
    if (!line.empty() && lines.size() < max_lines) lines.push_back(std::move(line));
    return lines;
}

}  // namespace fuzz
