// Heatmap samples from recordings: living players' positions frame by
// frame, or where players died.
#include <fstream>
#include <nlohmann/json.hpp>

#include "picture.h"

namespace picture {

namespace {

bool position_of(const nlohmann::json& p, HeatSample& out) {
    if (!p.is_array() || p.size() < 2 || !p[0].is_number() || !p[1].is_number()) return false;
    out = {p[0].get<float>(), p[1].get<float>()};
    return true;
}

}  // namespace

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
        ++number;
        if (line.empty()) continue;
        nlohmann::json record = nlohmann::json::parse(line, nullptr, false);
        if (record.is_discarded() || !record.is_object()) {
            error = path + ":" + std::to_string(number) + ": not a JSON object";
            return false;
        }
        if (number == 1) {
            if (record.value("format", "") != "ravok-recording") {
                error = path + ": not a match recording (the first line has no \"format\" \"ravok-recording\")";
                return false;
            }
            continue;
        }
        const std::string type = record.value("t", "");
        HeatSample s;
        if (kind == HeatKind::positions && type == "frame" && record.contains("players") &&
            record["players"].is_array()) {
            for (const nlohmann::json& p : record["players"]) {
                if (!p.is_object() || p.value("health", 0) <= 0) continue;
                if (!player.empty() && p.value("name", "") != player) continue;
                if (p.contains("p") && position_of(p["p"], s)) out.push_back(s);
            }
        } else if (kind == HeatKind::deaths && type == "kill") {
            if (!player.empty() && record.value("victim_name", "") != player) continue;
            if (record.contains("p") && position_of(record["p"], s)) out.push_back(s);
        }
    }
    if (number == 0) {
        error = path + ": empty recording";
        return false;
    }
    return true;
}

}  // namespace picture
