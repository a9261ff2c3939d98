// Level loads: the map file, latched settings, registries and config
// strings for the new level, SpawnEntities, and the connected players begun.
#include "server.h"

#include <strings.h>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>

#include "core/protocol.h"
#include "server_internal.h"

namespace host {

namespace {

// A map name names a file under maps/: no directories, no parent steps.
bool safe_map_name(const std::string& name) {
    if (name.empty() || name.size() > 63 || name[0] == '.') return false;
    for (char c : name)
        if (c == '/' || c == '\\' || c == ':' || c == '$' || static_cast<unsigned char>(c) < 32) return false;
    return true;
}

}  // namespace

// ---- levels ----

// The game directory a level load reads: a pending "game" change applies.
static std::string game_for_load(const Server& s) {
    if (ConsoleVar* g = s.find_cvar("game"); g && g->latched_string) return g->latched_string;
    return s.cvar_string("game");
}

std::vector<std::string> Server::map_directories() const {
    std::vector<std::string> dirs;
    const std::string game = game_for_load(*this);
    if (!options_.homedir.empty()) dirs.push_back(options_.homedir + "/" + game + "/maps");
    dirs.push_back(options_.basedir + "/" + game + "/maps");
    return dirs;
}

std::vector<std::string> Server::map_names() const {
    namespace fs = std::filesystem;
    std::vector<std::string> names;
    for (const std::string& dir : map_directories()) {
        std::error_code ec;
        for (const fs::directory_entry& entry : fs::directory_iterator(dir, ec)) {
            if (entry.path().extension() != ".lvl") continue;
            std::string stem = entry.path().stem().string();
            if (safe_map_name(stem) && std::find(names.begin(), names.end(), stem) == names.end())
                names.push_back(stem);
        }
    }
    std::sort(names.begin(), names.end());
    return names;
}

bool Server::load_map(const std::string& name_in) {
    std::string name = name_in, spawnpoint;
    // "map$spawnpoint" names the spawn point to use, as a changelevel target may.
    if (size_t dollar = name.find('$'); dollar != std::string::npos) {
        spawnpoint = name.substr(dollar + 1);
        name = name.substr(0, dollar);
    }
    if (name.size() > 4 && strcasecmp(name.c_str() + name.size() - 4, ".lvl") == 0) name.resize(name.size() - 4);
    if (!safe_map_name(name)) {
        impl_->errf("map: bad map name \"%s\"\n", name_in.c_str());
        return false;
    }
    namespace fs = std::filesystem;
    std::string path;
    for (const std::string& dir : map_directories()) {
        std::error_code ec;
        if (fs::is_regular_file(dir + "/" + name + ".lvl", ec)) {
            path = dir + "/" + name + ".lvl";
            break;
        }
    }
    if (path.empty()) {
        // A differing case names a map when it names only one.
        std::vector<std::string> names = map_names(), matches;
        for (const std::string& candidate : names)
            if (strcasecmp(candidate.c_str(), name.c_str()) == 0) matches.push_back(candidate);
        if (matches.size() == 1) return load_map(matches[0] + (spawnpoint.empty() ? "" : "$" + spawnpoint));
        std::string list;
        for (const std::string& candidate : matches.size() > 1 ? matches : names)
            list += (list.empty() ? "" : " ") + candidate;
        if (matches.size() > 1)
            impl_->errf("map: \"%s\" is ambiguous: %s\n", name.c_str(), list.c_str());
        else
            impl_->errf("map: no map \"%s\"; the maps are: %s\n", name.c_str(), list.empty() ? "(none)" : list.c_str());
        return false;
    }
    Level level;
    std::string error;
    if (!load_level_file(path, level, error)) {
        impl_->errf("map: cannot load %s: %s\n", name.c_str(), error.c_str());
        return false;
    }
    return impl_->begin_level(name, spawnpoint, level);
}

bool Server::load_level_text(const std::string& mapname, const std::string& text) {
    Level level;
    std::string error;
    if (!parse_level(text, mapname + ".lvl", level, error)) {
        impl_->errf("map: cannot load %s: %s\n", mapname.c_str(), error.c_str());
        return false;
    }
    return impl_->begin_level(mapname, "", level);
}

bool Server::Impl::begin_level(const std::string& mapname, const std::string& spawnpoint, const Level& level) {
    Server& s = server;
    current_server = &s;
    frame_sight_lines.clear();  // sight lines belong to the old geometry
    if (!s.exports_) {
        if (module_refused) return false;
        if (!s.load_module()) return false;
        if (!s.exports_ || s.error_count_ > 0) {
            if (!s.exports_) return false;
        }
    }
    GameExports* ex = s.exports_;
    cvar_apply_latched();
    latch_active = true;
    if (!s.options_.homedir.empty()) {
        std::string why;
        if (!prepare_home(s.options_.basedir, s.options_.homedir, s.cvar_string("game"), why))
            warn("cannot prepare the home directory " + s.options_.homedir + ": " + why);
    }
    drop_clients_above_open_slots();
    configstrings.assign(max_configstrings, std::string());
    for (auto& text : layouts) text.clear();
    s.world_.load(level);
    s.world_.set_entities(ex->edicts, ex->edict_size, ex->max_edicts);
    sync_world();
    s.map_name_ = mapname;
    // Every level registers its own resources afresh, as an engine does;
    // model index 1 is the level itself.
    for (Registry* r : {&models, &sounds, &images}) {
        r->names.assign(1, std::string());
        r->indices.clear();
    }
    models.names.push_back("maps/" + mapname + ".lvl");
    models.indices[models.names[level_model_index]] = level_model_index;
    for (HumanClient& h : humans) h.begun = false;
    message.clear();
    message_overflow = false;

    srand(s.options_.seed);
    std::string name = mapname;
    std::string entities = level.entity_text;
    std::string spot = spawnpoint;
    outf("------- Server Initialization -------\n");
    s.level_running_ = true;
    bool ok = HOST_GUARDED_CALL(*this, ex->SpawnEntities(name.c_str(), entities.c_str(), spot.c_str()));
    if (!ok) {
        s.level_running_ = false;
        return false;
    }
    sync_world();
    for (int i = 0; i < s.options_.settle_frames && s.level_running_; ++i) run_one_frame();
    if (!s.level_running_) return false;
    begin_humans();
    run_queued();
    level_start_frame = s.frames_run_;
    capture_counts = {0, 0};
    if (s.level_running_ && s.options_.on_level_start) s.options_.on_level_start();
    return s.level_running_;
}

int Server::Impl::slots_from_setting(int most) const {
    float value = server.cvar_value("maxclients");
    if (std::isnan(value) || value <= 0) return 0;
    return value >= float(most) ? most : int(value);
}

void Server::Impl::drop_clients_above_open_slots() {
    GameExports* ex = server.exports_;
    int open = open_client_slots();
    for (int n = open + 1; n <= server.maxclients_; ++n) {
        HumanClient& h = humans[n];
        if (!h.connected) continue;
        std::string name = h.name;
        client_output(n, "", "Dropped: the server has no slot " + std::to_string(n) + " any more (maxclients " +
                                 std::to_string(open) + ")\n");
        outf("%s dropped: maxclients is now %d\n", name.c_str(), open);
        h = HumanClient{};
        layouts[n].clear();
        HOST_GUARDED_CALL(*this, ex->ClientDisconnect(server.edict_pointer(n)));
    }
}

void Server::Impl::begin_humans() {
    GameExports* ex = server.exports_;
    for (int n = 1; n <= server.maxclients_ && server.level_running_; ++n) {
        HumanClient& h = humans[n];
        if (!h.connected || h.begun) continue;
        Edict* ent = server.edict_pointer(n);
        if (!HOST_GUARDED_CALL(*this, ex->ClientBegin(ent))) return;
        h.begun = true;
    }
}

}  // namespace host
