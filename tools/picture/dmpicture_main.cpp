// dmpicture: draws a level top-down to PNG and SVG, optionally with the node
// graph, a route, or a heatmap of recorded matches, and writes the viewer's
// bundle (picture, layout and recording in one script file).
//
//   dmpicture [options] MAP|FILE.lvl
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "picture.h"
#include "server.h"

namespace {

// Takes the stream as a parameter because the same text is the answer to --help on stdout and part
// of an error on stderr.
void usage(FILE* out) {
    std::fprintf(out,
                 "usage: dmpicture [options] MAP|FILE.lvl\n"
                 "  --basedir DIR        data directory (default: the bundled data)\n"
                 "  --game NAME          game directory under basedir (default ravok)\n"
                 "  --png FILE           write the picture as PNG\n"
                 "  --svg FILE           write the picture as SVG\n"
                 "  --layout FILE        write the picture's layout (JSON) for the viewer\n"
                 "  --scale N            pixels per world unit (default 0.5)\n"
                 "  --nodes FILE         draw this node table's graph over the level\n"
                 "  --route X,Y,Z X,Y,Z  draw the bots' route between two points (needs --nodes)\n"
                 "  --heat KIND          heatmap of the recordings: positions or deaths\n"
                 "  --recording FILE     a match recording (repeat for several heatmap matches)\n"
                 "  --player NAME        heatmap of one player only\n"
                 "  --bundle FILE        write the viewer's bundle of the PNG and the one recording\n"
                 "With neither --png nor --svg, writes MAP.png in the current directory.\n");
}

// Ends the program with status 2, so a script can tell a wrong command line from a failed job,
// which ends in fail() with status 1. Being noreturn, it lets callers go on as if the checked
// condition holds.
[[noreturn]] void bad_usage(const std::string& text) {
    std::fprintf(stderr, "dmpicture: %s\n", text.c_str());
    usage(stderr);
    std::exit(2);
}

// For errors in the work itself, such as a map that does not load or a file that cannot be
// written. The usage text is left out here because it would not help.
[[noreturn]] void fail(const std::string& text) {
    std::fprintf(stderr, "dmpicture: %s\n", text.c_str());
    std::exit(1);
}

// Reads "X,Y,Z" into out. On failure out keeps its old value, since it is assigned only after both
// checks have passed.
bool parse_point(const std::string& text, vec3& out) {
    float x, y, z;
    // Catches trailing text: "1,2,3" converts three fields and passes, "1,2,3x" converts four and
    // "1,2" only two, so both of those are refused.
    char extra;
    if (std::sscanf(text.c_str(), "%f,%f,%f%c", &x, &y, &z, &extra) != 3) return false;
    // The %f conversion also accepts "nan" and "inf", which would turn into useless picture
    // coordinates later on.
    if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(z)) return false;
    out = {x, y, z};
    return true;
}

bool read_file(const std::string& path, std::string& out) {
    // Binary mode keeps the bytes of a PNG unchanged on platforms that translate line ends in text
    // mode.
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream s;
    s << in.rdbuf();
    out = s.str();
    return bool(in) || in.eof();
}

// Turns every three bytes into four digits of six bits each, most significant first: "Man" becomes
// "TWFu". The result holds no quotes or backslashes, so write_bundle can put it inside a string
// literal without escaping.
std::string base64(const std::string& bytes) {
    static const char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    size_t i = 0;
    // Written as i + 2 < size rather than i < size - 2, because the unsigned subtraction would
    // wrap round for input shorter than two bytes.
    for (; i + 2 < bytes.size(); i += 3) {
        // The casts through uint8_t matter: where char is signed, a byte of 0x80 or more would
        // otherwise be sign-extended and spill ones into the other bytes' bits.
        uint32_t v = uint32_t(uint8_t(bytes[i])) << 16 | uint32_t(uint8_t(bytes[i + 1])) << 8 | uint8_t(bytes[i + 2]);
        for (int s = 18; s >= 0; s -= 6) out += digits[(v >> s) & 63];
    }
    // One or two bytes may be left over; the missing bits count as zero and '=' fills the group up
    // to four characters. "M" gives "TQ==" and "Ma" gives "TWE=".
    if (i < bytes.size()) {
        uint32_t v = uint32_t(uint8_t(bytes[i])) << 16;
        if (i + 1 < bytes.size()) v |= uint32_t(uint8_t(bytes[i + 1])) << 8;
        out += digits[(v >> 18) & 63];
        out += digits[(v >> 12) & 63];
        out += i + 1 < bytes.size() ? digits[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

// The bundle is one script the viewer page can load from disk (a page opened
// from a file may run scripts beside it but not read other files).
bool write_bundle(const std::string& path, const std::string& layout, const std::string& png_path,
                  const std::string& recording_path, std::string& error) {
    // Both inputs are read before the output is opened, so an unreadable picture or recording does
    // not truncate a bundle that already exists.
    std::string png, recording;
    if (!read_file(png_path, png)) {
        error = png_path + ": cannot read the picture";
        return false;
    }
    if (!read_file(recording_path, recording)) {
        error = recording_path + ": cannot read the recording";
        return false;
    }
    std::ofstream out(path, std::ios::binary);
    if (!out) {
        error = path + ": cannot write the bundle";
        return false;
    }
    // The layout goes in as it stands, without quotes, because it is already a JSON object.
    out << "ravokViewerBundle({\"layout\":" << layout << ",\n\"picture\":\"data:image/png;base64," << base64(png)
        << "\",\n\"recording\":[\n";
    std::istringstream lines(recording);
    std::string line;
    // Counts blank lines too, so the number in an error message matches the line an editor shows.
    long number = 0;
    bool first = true;
    while (std::getline(lines, line)) {
        ++number;
        if (line.empty()) continue;
        // With exceptions turned off, a line that does not parse comes back as a discarded value,
        // which the next check turns into an error with its line number.
        nlohmann::json record = nlohmann::json::parse(line, nullptr, false);
        if (record.is_discarded() || !record.is_object()) {
            error = recording_path + ":" + std::to_string(number) + ": not a JSON object";
            return false;
        }
        // The first line has to identify the file as a recording. contains() is asked first
        // because operator[] on a non-const object would add a missing key as null.
        if (number == 1 && (!record.contains("format") || record["format"] != "ravok-recording")) {
            error = recording_path + ": not a match recording";
            return false;
        }
        // Written again by the JSON library, so nothing in a line can end
        // the array or the call early.
        out << (first ? "" : ",\n") << record.dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
        // Cleared only after a record has been written, so skipped blank lines leave no stray
        // comma in the array.
        first = false;
    }
    out << "\n]});\n";
    // Closing flushes the buffer, so a late failure such as a full disk shows in the stream state
    // before success is reported.
    out.close();
    if (!out) {
        error = path + ": cannot write the bundle";
        return false;
    }
    return true;
}

}  // namespace

// Works in stages: parse the options, check how they combine, make paths absolute, load the map,
// gather the optional graph, route and heat samples, draw, then write the layout and the bundle.
int main(int argc, char** argv) {
    std::string basedir = host::find_default_basedir(), game = "ravok", png, svg, layout_path, nodes, bundle, player,
                heat, map_arg;
    std::vector<std::string> recordings;
    double scale = 0.5;
    picture::RouteRequest route;

    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // Holds i by reference and moves it on, so the loop does not see the value again as an
        // option. The next argument is taken as it is, even if it starts with a dash.
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) bad_usage(a + " needs a value");
            return argv[++i];
        };
        if (a == "--basedir") {
            basedir = value();
        } else if (a == "--game") {
            game = value();
        } else if (a == "--png") {
            png = value();
        } else if (a == "--svg") {
            svg = value();
        } else if (a == "--layout") {
            layout_path = value();
        } else if (a == "--scale") {
            std::string v = value();
            char* end = nullptr;
            scale = std::strtod(v.c_str(), &end);
            // *end refuses trailing text such as "0.5x". The range is tested in the negated form
            // so that a NaN, for which both comparisons are false, is refused as well.
            if (v.empty() || *end || !(scale >= 0.05 && scale <= 8)) bad_usage("--scale: give a number from 0.05 to 8");
        } else if (a == "--nodes") {
            nodes = value();
        } else if (a == "--route") {
            // The two initialisers run in the order written, so the first argument is the start
            // and the second the goal.
            std::string from = value(), to = value();
            if (!parse_point(from, route.from) || !parse_point(to, route.to))
                bad_usage("--route: give two points as X,Y,Z X,Y,Z");
            route.wanted = true;
        } else if (a == "--heat") {
            heat = value();
            if (heat != "positions" && heat != "deaths") bad_usage("--heat: give positions or deaths");
        } else if (a == "--recording") {
            recordings.push_back(value());
        } else if (a == "--player") {
            player = value();
        } else if (a == "--bundle") {
            bundle = value();
        } else if (a == "--help" || a == "-h") {
            usage(stdout);
            return 0;
        } else if (!a.empty() && a[0] == '-') {
            bad_usage("unknown option \"" + a + "\"");
        } else if (map_arg.empty()) {
            map_arg = a;
        } else {
            bad_usage("one map only (\"" + map_arg + "\" and \"" + a + "\")");
        }
    }
    // Combinations are checked after the loop so that options may come in any order.
    if (map_arg.empty()) bad_usage("no map given");
    if (route.wanted && nodes.empty()) bad_usage("--route needs --nodes");
    if (!heat.empty() && recordings.empty()) bad_usage("--heat needs at least one --recording");
    if (!bundle.empty() && recordings.size() != 1) bad_usage("--bundle needs exactly one --recording");
    if (!player.empty() && heat.empty()) bad_usage("--player goes with --heat");

    // The host runs the module from a scratch directory for the node graph,
    // so every path is made absolute first.
    auto absolute = [](std::string& path) {
        if (!path.empty()) path = std::filesystem::absolute(path).string();
    };
    for (std::string* path : {&basedir, &png, &svg, &layout_path, &nodes, &bundle}) absolute(*path);
    for (std::string& r : recordings) absolute(r);
    // Only an argument ending in .lvl is a path; any other is a map name and must reach
    // load_level_map unchanged.
    if (map_arg.size() > 4 && map_arg.compare(map_arg.size() - 4, 4, ".lvl") == 0) absolute(map_arg);

    std::string error;
    picture::LevelMap map;
    if (!picture::load_level_map(map_arg, basedir, game, map, error)) fail(error);
    // The default name has to wait until here, because it comes from the loaded map.
    if (png.empty() && svg.empty()) png = std::filesystem::absolute(map.name + ".png").string();
    // Checked after the default is filled in: --bundle alone gets MAP.png and passes, while
    // --bundle with only --svg leaves no PNG to embed.
    if (!bundle.empty() && png.empty()) bad_usage("--bundle needs --png");

    picture::DrawRequest request;
    request.map = &map;
    request.scale = scale;

    // Declared outside the block because request.graph points into it and is still read by
    // draw_picture. The same holds for samples further down.
    picture::NavSession nav;
    if (!nodes.empty()) {
        if (!nav.open(map, basedir, game, nodes, error)) fail(error);
        request.graph = &nav.graph();
        if (route.wanted) {
            route.nodes = nav.route(route.from, route.to);
            request.route = &route;
            // Not fatal: the picture is still drawn, with both end points marked and a legend
            // entry saying that no route was found.
            if (route.nodes.empty()) std::fprintf(stderr, "dmpicture: no route between the two points\n");
        }
    }

    std::vector<picture::HeatSample> samples;
    if (!heat.empty()) {
        picture::HeatKind kind = heat == "deaths" ? picture::HeatKind::deaths : picture::HeatKind::positions;
        // Samples of all the recordings gather in one vector, so the heatmap shows their sum.
        for (const std::string& r : recordings)
            if (!picture::read_heat_samples(r, kind, player, samples, error)) fail(error);
        request.heat = &samples;
        // Gives for example "deaths of everyone, 2 matches".
        request.heat_title = heat + " of " + (player.empty() ? "everyone" : player) + ", " +
                             std::to_string(recordings.size()) + (recordings.size() == 1 ? " match" : " matches");
    }

    if (!picture::draw_picture(request, png, svg, error)) fail(error);
    // Built from the same map and scale that draw_picture uses, so the coordinates given to the
    // viewer fit the picture's pixels.
    std::string layout = picture::layout_json(map, picture::layout_for(map, scale));
    if (!layout_path.empty()) {
        std::ofstream out(layout_path);
        out << layout << "\n";
        out.close();
        if (!out) fail(layout_path + ": cannot write the layout");
    }
    // Has to follow draw_picture, since the bundle reads the finished PNG back from disk.
    if (!bundle.empty() && !write_bundle(bundle, layout, png, recordings[0], error)) fail(error);
    for (const std::string* path : {&png, &svg, &layout_path, &bundle})
        if (!path->empty()) std::printf("wrote %s\n", path->c_str());
    return 0;
}
