// The node graph and routes, straight from the module: the level runs in
// the host with the module linked in, the module reads the node table as it
// does at every level start, and routes come from the bots' own search.
#include <filesystem>
#include <fstream>

#include "bots/bots.h"
#include "picture.h"
#include "server.h"

extern "C" GameExports* GetGameAPI(HostImports* imports);

namespace picture {

struct NavSession::Impl {
    std::unique_ptr<host::Server> server;
    std::string scratch;  // a copy of basedir; the module reads <game>/nodes/<map>.ntb here
    ~Impl() {
        server.reset();
        if (!scratch.empty()) {
            std::error_code ec;
            std::filesystem::remove_all(scratch, ec);
        }
    }
};

NavSession::NavSession() : impl_(new Impl) {}
NavSession::~NavSession() { delete impl_; }

bool NavSession::open(const LevelMap& map, const std::string& basedir, const std::string& game,
                      const std::string& node_file, std::string& error) {
    namespace fs = std::filesystem;
    std::error_code ec;
    if (!fs::is_regular_file(node_file, ec)) {
        error = node_file + ": cannot open the node table";
        return false;
    }
    // A copy of the game data (the module reads its chat and other files at
    // a level start) with the node table where the module looks for it.
    impl_->scratch = host::make_scratch_basedir(basedir);
    if (impl_->scratch.empty()) {
        error = "cannot make a scratch copy of " + basedir;
        return false;
    }
    fs::path nodes_dir = fs::path(impl_->scratch) / game / "nodes";
    fs::create_directories(nodes_dir, ec);
    fs::path copy = nodes_dir / (map.name + ".ntb");
    if (ec || !fs::copy_file(node_file, copy, fs::copy_options::overwrite_existing, ec)) {
        error = "cannot copy " + node_file + " to " + copy.string();
        return false;
    }

    host::ServerOptions options;
    options.basedir = impl_->scratch;
    options.game = game;
    options.entry_point = GetGameAPI;
    options.record_events = false;
    impl_->server = std::make_unique<host::Server>(options);
    host::Server& server = *impl_->server;
    // Only the graph matters here: nothing may grow it or write it back.
    server.force_cvar("dntg", "0");
    if (!server.load_module(&error)) return false;
    if (!server.load_level_text(map.name, map.text)) {
        error = "the level did not start: " + server.error_text();
        return false;
    }
    if (!server.console_contains("nodes read from")) {
        error = node_file + " is not a valid node table";
        return false;
    }

    graph_.nodes.clear();
    for (int i = 0; i <= numnodes; ++i) {
        GraphNode g;
        g.origin = nodes[i].origin;
        g.kind = nodes[i].kind;
        g.crouch = nodes[i].crouch != 0;
        for (int j = 0; j <= numnodes; ++j)
            if (j != i && nodes[i].links[j] != no_link) g.links.emplace_back(j, float(nodes[i].links[j]));
        graph_.nodes.push_back(std::move(g));
    }
    return true;
}

namespace {
struct RouteCall {
    vec3 from, to;
    bool found = false;
};
}  // namespace

std::vector<int> NavSession::route(vec3 from, vec3 to) {
    std::vector<int> out;
    if (!impl_->server) return out;
    // The bots' route search, as a bot at `from` looking for `to` calls it.
    RouteCall call{from, to};
    auto search = [](void* context) {
        auto* c = static_cast<RouteCall*>(context);
        c->found = Bot_FindPath(nullptr, c->to, c->from);
    };
    if (!impl_->server->guarded_call(search, &call) || !call.found) return out;
    for (int i = first_pathnode; i >= 0; --i)
        if (path_buffer[i] >= 0) out.push_back(path_buffer[i]);
    return out;
}

}  // namespace picture
