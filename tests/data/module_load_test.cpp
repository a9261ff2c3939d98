// Every bundled map loads in the real module on our host without a single
// map complaint: unknown keys, items or flags starting inside solid, classes
// missing the keys they need.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "bundle.h"
#include "server.h"

namespace {

const char* const map_complaints[] = {
    "is not a field", "startsolid", "NULL classname", "with no ", "without a", "has no target",
    "not found",      "bad target", "no key item",
};

// The module reads the bundled text files but may write node tables and a
// match log: it runs in a scratch directory that links to the files it reads.
std::string scratch_workdir() {
    namespace fs = std::filesystem;
    fs::path dir = fs::temp_directory_path() / ("ravok_data_test_" + std::to_string(::getpid()));
    fs::create_directories(dir / "ravok");
    for (const char* name : {"motd.txt", "botchat.txt", "maplists"}) {
        fs::path link = dir / "ravok" / name;
        std::error_code ec;
        if (!fs::exists(link)) fs::create_symlink(bundle::game_dir() / name, link, ec);
    }
    return dir.string();
}

void expect_quiet_load(const std::string& map, bool ctf) {
    SCOPED_TRACE(map + (ctf ? " with ctf 1" : ""));
    host::ServerOptions options;
    options.basedir = RAVOK_DATA_DIR;
    options.module_path = RAVOK_MODULE_PATH;
    options.workdir = scratch_workdir();
    host::Server server(options);
    if (ctf) server.force_cvar("ctf", "1");
    ASSERT_TRUE(server.load_map(map)) << server.error_text();
    // Items settle 0.2 s in; flags and movers set up within the first frames.
    EXPECT_EQ(server.run_frames(10), 10);
    EXPECT_FALSE(server.error_happened()) << server.error_text();
    EXPECT_TRUE(server.console_contains("Starting Map: " + map));
    for (const char* complaint : map_complaints)
        EXPECT_FALSE(server.console_contains(complaint)) << "console:\n" << server.console_text();
}

}  // namespace

TEST(BundledMapsInTheModule, LoadWithoutComplaints) {
    for (const auto& name : bundle::map_names()) expect_quiet_load(name, false);
    expect_quiet_load("ctfbase", true);
    std::filesystem::remove_all(scratch_workdir());
}
