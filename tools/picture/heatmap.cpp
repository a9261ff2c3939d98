// Heatmap samples from recordings: living players' positions frame by
// frame, or where players died.
#include <fstream>
#include <nlohmann/json.hpp>

#include "picture.h"

namespace picture {

namespace {

// Reads the first two elements as the coordinates and ignores the rest, so [10, 20, 5] gives {10,
// 20}. On false, out is left untouched.
bool position_of(const nlohmann::json& p, HeatSample& out) {
    if (!p.is_array() || p.size() < 2 || !p[0].is_number() || !p[1].is_number()) return false;
    out = {p[0].get<float>(), p[1].get<float>()};
    return true;
}

// Recordings say "state"; without it, a positive health counts as alive.
bool alive(const nlohmann::json& p) {
    // Once "state" is present it decides alone: another word or a non-string means not alive, even
    // with positive health.
    if (p.contains("state")) return p["state"].is_string() && p["state"].get<std::string>() == "alive";
    return p.contains("health") && p["health"].is_number() && p["health"].get<double>() > 0;
}

}  // namespace

// Samples are appended and out is not cleared first, so after a false return it can still hold
// those from lines before the bad one. An empty player name matches everyone.
bool read_heat_samples(const std::string& path, HeatKind kind, const std::string& player,
                       std::vector<HeatSample>& out, std::string& error) {
    std::ifstream file(path);
    if (!file) {
        error = path + ": cannot open the recording";
        return false;
    }
    std::string line;
    long number = 0;
    while (std::getline(file, line)) {
        // Blank lines are counted before they are skipped, which keeps the numbers in error
        // messages equal to the lines of the file.
        ++number;
        if (line.empty()) continue;
        // With exceptions turned off here, bad text comes back as a discarded value, tested next.
        nlohmann::json record = nlohmann::json::parse(line, nullptr, false);
        if (record.is_discarded() || !record.is_object()) {
            error = path + ":" + std::to_string(number) + ": not a JSON object";
            return false;
        }
        if (number == 1) {
            if (!record.contains("format") || record["format"] != "ravok-recording") {
                error = path + ": not a match recording (the first line has no \"format\" \"ravok-recording\")";
                return false;
            }
            continue;
        }
        // A field of the wrong type ends the reading with the line named.
        try {
        // A missing or non-string "t" becomes an empty type, which matches neither branch, so the
        // record is passed over without an error.
        const std::string type = record.contains("t") && record["t"].is_string() ? record["t"].get<std::string>() : "";
        HeatSample s;
        if (kind == HeatKind::positions && type == "frame" && record.contains("players") &&
            record["players"].is_array()) {
            for (const nlohmann::json& p : record["players"]) {
                if (!p.is_object() || !alive(p)) continue;
                if (!player.empty() && (!p.contains("name") || p["name"] != player)) continue;
                if (p.contains("p") && position_of(p["p"], s)) out.push_back(s);
            }
        } else if (kind == HeatKind::deaths && type == "kill") {
            // Deaths are filtered by the victim, and the position comes from the kill record
            // itself.
            if (!player.empty() && (!record.contains("victim_name") || record["victim_name"] != player)) continue;
            if (record.contains("p") && position_of(record["p"], s)) out.push_back(s);
        }
        } catch (const nlohmann::json::exception& e) {
            error = path + ":" + std::to_string(number) + ": " + e.what();
            return false;
        }
    }
    if (number == 0) {
        error = path + ": empty recording";
        return false;
    }
    return true;
}

}  // namespace picture
