// Shared helpers of the tool tests: running the programs, reading back the
// pictures they draw and the layouts and recordings they write.
#pragma once

#include <cairo.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "server.h"

namespace toolstest {

struct Outcome {
    int status = -1;  // exit status, -1 when it did not exit normally
    std::string out, err;
};

inline std::string read_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

inline std::string shell_word(const std::string& word) {
    std::string q = "'";
    for (char c : word) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// Runs a program with its arguments; standard output and error are kept.
inline Outcome run(const std::string& dir, const std::vector<std::string>& argv) {
    std::string line;
    for (const std::string& a : argv) line += shell_word(a) + " ";
    std::string out = dir + "/run.out", err = dir + "/run.err";
    line += "> " + shell_word(out) + " 2> " + shell_word(err) + " < /dev/null";
    int raw = std::system(line.c_str());
    Outcome r;
    r.status = raw != -1 && WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    r.out = read_text(out);
    r.err = read_text(err);
    return r;
}

// A scratch copy of the bundled data that a test may add maps and files to.
struct Scratch {
    std::string dir;
    Scratch() {
        dir = host::make_scratch_basedir(RAVOK_DATA_DIR);
        EXPECT_FALSE(dir.empty());
    }
    ~Scratch() {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    std::string path(const std::string& name) const { return dir + "/" + name; }
    void write(const std::string& name, const std::string& text) const {
        std::filesystem::create_directories(std::filesystem::path(path(name)).parent_path());
        std::ofstream(path(name), std::ios::binary) << text;
    }
};

struct Rgb {
    int r = 0, g = 0, b = 0;
};

class Picture {
public:
    explicit Picture(const std::string& path) {
        surface_ = cairo_image_surface_create_from_png(path.c_str());
        ok_ = cairo_surface_status(surface_) == CAIRO_STATUS_SUCCESS;
    }
    ~Picture() { cairo_surface_destroy(surface_); }
    Picture(const Picture&) = delete;
    Picture& operator=(const Picture&) = delete;
    bool ok() const { return ok_; }
    int width() const { return ok_ ? cairo_image_surface_get_width(surface_) : 0; }
    int height() const { return ok_ ? cairo_image_surface_get_height(surface_) : 0; }
    Rgb at(int x, int y) const {
        if (!ok_ || x < 0 || y < 0 || x >= width() || y >= height()) return {-1, -1, -1};
        cairo_surface_flush(surface_);
        const unsigned char* row = cairo_image_surface_get_data(surface_) + size_t(y) * size_t(cairo_image_surface_get_stride(surface_));
        uint32_t v = reinterpret_cast<const uint32_t*>(row)[x];
        return {int(v >> 16 & 255), int(v >> 8 & 255), int(v & 255)};
    }

private:
    cairo_surface_t* surface_;
    bool ok_ = false;
};

// The picture's pixel of a world point, from the layout dmpicture wrote.
struct PixelMap {
    double scale = 0, ox = 0, oy = 0;
    explicit PixelMap(const nlohmann::json& layout) {
        scale = layout.at("scale").get<double>();
        ox = layout.at("origin").at(0).get<double>();
        oy = layout.at("origin").at(1).get<double>();
    }
    int x(double wx) const { return int(std::lround(ox + wx * scale)); }
    int y(double wy) const { return int(std::lround(oy - wy * scale)); }
};

inline nlohmann::json read_json(const std::string& path) {
    return nlohmann::json::parse(read_text(path), nullptr, false);
}

inline std::vector<nlohmann::json> read_lines(const std::string& path) {
    std::vector<nlohmann::json> out;
    std::istringstream in(read_text(path));
    std::string line;
    while (std::getline(in, line)) out.push_back(nlohmann::json::parse(line, nullptr, false));
    return out;
}

// Output of a dmhost run without its last line, the timing summary.
inline std::string without_summary(const std::string& out) {
    size_t end = out.rfind("\nframes ");
    return end == std::string::npos ? out : out.substr(0, end + 1);
}

}  // namespace toolstest

namespace toolstest {

// A yard with one spawn spot facing east, a rocket launcher and rockets on
// the way east, then a lava pit across the yard.
inline const char* yard_level = R"({
"classname" "worldspawn"
"message" "Test Yard"
"_box" "-512 -256 -16 256 256 0"
"_box" "384 -256 -16 512 256 0"
"_box" "256 -256 -80 384 256 -64"
"_box" "256 -256 -64 384 256 -8 lava"
"_box" "-528 -272 -80 -512 272 256"
"_box" "512 -272 -80 528 272 256"
"_box" "-512 -272 -80 512 -256 256"
"_box" "-512 256 -80 512 272 256"
"_box" "-512 -256 0 -448 -192 64"
}
{ "classname" "info_player_deathmatch" "origin" "-384 0 24" "angle" "0" }
{ "classname" "weapon_rocketlauncher" "origin" "-256 0 24" }
{ "classname" "ammo_rockets" "origin" "-192 0 24" }
)";

// dmhost's arguments for a seeded match on the yard: Alice runs east holding
// fire, takes the launcher and ends in the lava; a bot joins her.
inline std::vector<std::string> yard_match(const Scratch& scratch, long frames) {
    return {RAVOK_DMHOST_PATH, "--basedir", scratch.dir, "--seed", "7", "+map", "yard", "+sv", "addbots", "1",
            "+connect", "Alice", "+move", "Alice", "200", "0", "0", "1", "0", "0",
            "+wait", std::to_string(frames), "+quit"};
}

}  // namespace toolstest
