// What every test folder needs to run the module linked into the test in the
// real host: closed-room levels, a scratch game directory, a started server,
// and readers of what the host was told. Each folder's fixture keeps only
// what is its own (its level, its players, its checks).
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/core.h"
#include "player/player.h"
#include "server.h"
#include "shared/shared.h"

extern "C" GameExports* GetGameAPI(HostImports* imports);

namespace support {

using SettingList = std::vector<std::pair<std::string, std::string>>;

// Spawn protection, techs and node laying would change most figures a test
// checks; fixtures start without them unless a test asks.
inline const SettingList quiet_settings = {
    {"dmflags", "524288"}, {"start_invulnerable_time", "0"}, {"dntg", "0"}};

// The six boxes that close a room from (x0, y0) to (x1, y1), floor top at
// z 0 and ceiling at z height, 16 units thick: floor, ceiling, then the walls
// at x0, x1, y0 and y1.
inline std::string room_boxes(int x0, int y0, int x1, int y1, int height) {
    auto box = [](int a, int b, int c, int d, int e, int f) {
        return "\"_box\" \"" + std::to_string(a) + " " + std::to_string(b) + " " + std::to_string(c) + " " +
               std::to_string(d) + " " + std::to_string(e) + " " + std::to_string(f) + "\"\n";
    };
    return box(x0, y0, -16, x1, y1, 0) + box(x0, y0, height, x1, y1, height + 16) +
           box(x0 - 16, y0, 0, x0, y1, height) + box(x1, y0, 0, x1 + 16, y1, height) +
           box(x0, y0 - 16, 0, x1, y0, height) + box(x0, y1, 0, x1, y1 + 16, height);
}

// The world geometry of the bundled "box" map: inside x and y -256..256,
// floor z 0, ceiling 256.
inline const std::string box_room_keys =
    "\"_box\" \"-272 -272 -16 272 272 0\"\n"
    "\"_box\" \"-272 -272 256 272 272 272\"\n"
    "\"_box\" \"-272 -272 0 -256 272 256\"\n"
    "\"_box\" \"256 -272 0 272 272 256\"\n"
    "\"_box\" \"-256 -272 0 256 -256 256\"\n"
    "\"_box\" \"-256 256 0 256 272 256\"\n";

// Level text: the world titled `title` with its geometry keys, then the
// other entity blocks as written.
inline std::string level_text(const std::string& title, const std::string& world_keys,
                              const std::string& entities) {
    return "{\n\"classname\" \"worldspawn\"\n\"message\" \"" + title + "\"\n" + world_keys + "}\n" + entities;
}

// An entity block from key and value pairs.
inline std::string entity(std::initializer_list<std::pair<const char*, const char*>> pairs) {
    std::string text = "{\n";
    for (const auto& [key, value] : pairs) text += "\"" + std::string(key) + "\" \"" + value + "\"\n";
    return text + "}\n";
}

// A copy of the bundled game directory in a fresh temporary folder, for runs
// whose files (match log, node tables) must not touch the bundled data;
// removed when the scratch goes.
class ScratchGame {
public:
    ScratchGame() : dir_(host::make_scratch_basedir(RAVOK_DATA_DIR)) {}
    ~ScratchGame() {
        std::error_code ec;
        if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
    }
    ScratchGame(const ScratchGame&) = delete;
    ScratchGame& operator=(const ScratchGame&) = delete;
    bool ok() const { return !dir_.empty(); }
    const std::string& path() const { return dir_; }
    // A file of the game directory ("ravok/..."), written as given.
    void write_game_file(const std::string& relative, const std::string& text) const {
        std::filesystem::path path = std::filesystem::path(dir_) / "ravok" / relative;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << text;
    }

private:
    std::string dir_;
};

// A host running the module linked into this test binary, on the game data
// under basedir ("" = the bundled data), with settings forced before the
// module loads.
inline std::unique_ptr<host::Server> linked_server(const std::string& basedir, const SettingList& settings = {}) {
    host::ServerOptions options;
    options.basedir = basedir;
    options.entry_point = GetGameAPI;
    auto server = std::make_unique<host::Server>(options);
    for (const auto& [name, value] : settings) server->force_cvar(name, value);
    return server;
}

// A living player put straight into client slot `slot` at `origin`, with
// the body every fixture's players share; the fixture adds what its tests
// need and links it. userinfo is the whole info string.
inline Edict* player_in_slot(int slot, const char* name, vec3 origin, const std::string& userinfo) {
    Edict* ent = g_edicts + slot;
    ent->inuse = 1;
    ent->client = game.clients + slot - 1;
    Q_strncpyz(ent->client->pers.netname, name, sizeof(ent->client->pers.netname));
    Q_strncpyz(ent->client->pers.userinfo, userinfo.c_str(), sizeof(ent->client->pers.userinfo));
    ent->classname = const_cast<char*>("player");
    ent->health = 100;
    ent->max_health = 100;
    ent->takedamage = DAMAGE_AIM;
    ent->movetype = MOVETYPE_WALK;
    ent->solid = SOLID_BBOX;
    ent->clipmask = mask_player_solid;
    ent->mins = {-16, -16, -24};
    ent->maxs = {16, 16, 32};
    ent->die = player_die;
    ent->origin = origin;
    return ent;
}

// A person connected and begun, after one frame; 0 when refused.
inline int join(host::Server& server, const std::string& name) {
    int n = server.connect(name);
    EXPECT_NE(n, 0) << server.console_text();
    server.run_frames(1);
    EXPECT_FALSE(server.error_happened()) << server.error_text();
    return n;
}

// The texts one client was sent through client_printf at the given level.
inline std::vector<std::string> prints(const host::Server& server, int client, int level) {
    std::vector<std::string> out;
    for (const host::ClientPrintEvent* e : server.find_events<host::ClientPrintEvent>())
        if (e->client == client && e->level == level) out.push_back(e->text);
    return out;
}
inline std::string joined_prints(const host::Server& server, int client, int level) {
    std::string all;
    for (const std::string& s : prints(server, client, level)) all += s;
    return all;
}

}  // namespace support
