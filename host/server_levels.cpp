// Level loads: the map file, latched settings, registries and config
// strings for the new level, SpawnEntities, and the connected players begun.
#include "server.h"

#include <cstdlib>

#include "core/protocol.h"
#include "server_internal.h"

namespace host {

namespace {

// A map name names a file under maps/: no directories, no parent steps.
bool safe_map_name(const std::string& name) {
    // The 63 limit is inclusive. Refusing a leading dot covers "." and ".." as well as hidden
    // files.
    if (name.empty() || name.size() > 63 || name[0] == '.') return false;
    // The cast matters where char is signed: a UTF-8 byte such as 0xC3 would otherwise be negative
    // and be refused as a control character.
    for (char c : name)
        if (c == '/' || c == '\\' || c == ':' || c == '$' || static_cast<unsigned char>(c) < 32) return false;
    return true;
}

}  // namespace

// ---- levels ----

bool Server::load_map(const std::string& name_in) {
    std::string name = name_in, spawnpoint;
    // "map$spawnpoint" names the spawn point to use, as a changelevel target may.
    if (size_t dollar = name.find('$'); dollar != std::string::npos) {
        // Splits at the first '$': "base$red" gives map "base" and spawn point "red". The spawn
        // point is taken first because the next line cuts it off the name.
        spawnpoint = name.substr(dollar + 1);
        name = name.substr(0, dollar);
    }
    if (!safe_map_name(name)) {
        impl_->outf("map: bad map name \"%s\"\n", name_in.c_str());
        return false;
    }
    std::string path = options_.basedir + "/" + cvar_string("game") + "/maps/" + name + ".lvl";
    // The game directory of a pending "game" change applies to this load.
    if (ConsoleVar* g = find_cvar("game"); g && g->latched_string)
        path = options_.basedir + "/" + g->latched_string + "/maps/" + name + ".lvl";
    // The file is read into a local Level, so a missing or malformed map returns before
    // begin_level has touched the level now running.
    Level level;
    std::string error;
    if (!load_level_file(path, level, error)) {
        impl_->outf("map: cannot load %s: %s\n", name.c_str(), error.c_str());
        return false;
    }
    return impl_->begin_level(name, spawnpoint, level);
}

bool Server::load_level_text(const std::string& mapname, const std::string& text) {
    Level level;
    std::string error;
    if (!parse_level(text, mapname + ".lvl", level, error)) {
        impl_->outf("map: cannot load %s: %s\n", mapname.c_str(), error.c_str());
        return false;
    }
    return impl_->begin_level(mapname, "", level);
}

bool Server::Impl::begin_level(const std::string& mapname, const std::string& spawnpoint, const Level& level) {
    Server& s = server;
    current_server = &s;
    if (!s.exports_) {
        // Set by a refusal in load_module and not cleared here, so later level loads fail at once
        // instead of trying the same module again.
        if (module_refused) return false;
        if (!s.load_module()) return false;
        if (!s.exports_ || s.error_count_ > 0) {
            if (!s.exports_) return false;
        }
    }
    GameExports* ex = s.exports_;
    cvar_apply_latched();
    latch_active = true;
    configstrings.assign(max_configstrings, std::string());
    for (auto& text : layouts) text.clear();
    // World::load first drops the old links, which writes to the entity array it already knows.
    // set_entities then files nothing until the module links its entities again.
    s.world_.load(level);
    s.world_.set_entities(ex->edicts, ex->edict_size, ex->max_edicts);
    sync_world();
    s.map_name_ = mapname;
    std::string& level_model = models.names[level_model_index];
    // The level keeps one fixed model slot, so the previous map's name must leave the index or it
    // would still resolve to this slot. The second test spares a name that now belongs to another
    // slot.
    if (auto it = models.indices.find(level_model); it != models.indices.end() && it->second == level_model_index)
        models.indices.erase(it);
    level_model = "maps/" + mapname + ".lvl";
    models.indices[level_model] = level_model_index;
    for (HumanClient& h : humans) h.begun = false;
    message.clear();
    message_overflow = false;

    srand(s.options_.seed);
    std::string name = mapname;
    std::string entities = level.entity_text;
    std::string spot = spawnpoint;
    outf("------- Server Initialization -------\n");
    // Raised before the call because error() clears it. Raised afterwards, it would hide an error
    // from the checks below.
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
    // The settle frames, ClientBegin or a queued command may have stopped the level, so the flag
    // is the result.
    return s.level_running_;
}

void Server::Impl::begin_humans() {
    GameExports* ex = server.exports_;
    for (int n = 1; n <= server.maxclients_ && server.level_running_; ++n) {
        HumanClient& h = humans[n];
        // Skipping clients already begun lets this be called again for newcomers alone.
        // begin_level clears begun first, so everyone connected is begun anew on each level.
        if (!h.connected || h.begun) continue;
        Edict* ent = server.edict_pointer(n);
        if (!HOST_GUARDED_CALL(*this, ex->ClientBegin(ent))) return;
        h.begun = true;
    }
}

}  // namespace host
