// The writable home beside the read-only data: the module opens its files as
// "./<game>/..." from its working directory, so the home becomes that
// directory and shows the data's game directory through links, while the
// files the module writes (the match log, node tables) land in the home.
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "server.h"

namespace host {

namespace fs = std::filesystem;

std::string default_homedir() {
    const char* xdg = getenv("XDG_DATA_HOME");
    if (xdg && xdg[0] == '/') return (fs::path(xdg) / "ravok").string();
    const char* home = getenv("HOME");
    if (home && home[0]) return (fs::path(home) / ".local/share/ravok").string();
    return "";
}

bool prepare_home(const std::string& basedir, const std::string& homedir, const std::string& game,
                  std::string& error) {
    std::error_code ec;
    const fs::path base_game = fs::path(basedir) / game;
    const fs::path home_game = fs::path(homedir) / game;
    fs::create_directories(home_game, ec);
    if (ec) {
        error = ec.message();
        return false;
    }
    // The home may be the data directory itself (tests on a scratch copy).
    if (fs::equivalent(base_game, home_game, ec)) {
        fs::create_directories(home_game / "nodes", ec);
        return true;
    }
    ec.clear();
    if (fs::is_directory(base_game, ec)) {
        for (const fs::directory_entry& entry : fs::directory_iterator(base_game, ec)) {
            const fs::path name = entry.path().filename();
            const fs::path link = home_game / name;
            if (name == "nodes") continue;
            std::error_code link_ec;
            fs::file_status status = fs::symlink_status(link, link_ec);
            if (fs::is_symlink(status)) {
                // A link of ours; it may point at an earlier data directory.
                if (fs::read_symlink(link, link_ec) == entry.path()) continue;
                fs::remove(link, link_ec);
            } else if (fs::exists(status)) {
                continue;  // the home's own file
            }
            fs::create_symlink(entry.path(), link, link_ec);
            if (link_ec) {
                error = link.string() + ": " + link_ec.message();
                return false;
            }
        }
    }
    const fs::path home_nodes = home_game / "nodes";
    fs::create_directories(home_nodes, ec);
    if (ec) {
        error = home_nodes.string() + ": " + ec.message();
        return false;
    }
    const fs::path base_nodes = base_game / "nodes";
    if (fs::is_directory(base_nodes, ec)) {
        for (const fs::directory_entry& entry : fs::directory_iterator(base_nodes, ec)) {
            if (!entry.is_regular_file()) continue;
            const fs::path copy = home_nodes / entry.path().filename();
            std::error_code copy_ec;
            if (fs::exists(fs::symlink_status(copy, copy_ec))) continue;
            fs::copy_file(entry.path(), copy, copy_ec);
            if (!copy_ec) fs::permissions(copy, fs::perms::owner_write, fs::perm_options::add, copy_ec);
        }
    }
    return true;
}

}  // namespace host
