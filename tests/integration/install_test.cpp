// The install: "cmake --install" into a temporary prefix lays out the
// program, the module and the data; the installed dmhost, moved elsewhere,
// still finds them, plays a match and writes only into its home.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Returns the command's exit code, or -1 when the pipe can't be opened or a signal ended the
// shell. The redirection is appended to the text, so in a chain such as "cd / && env ..." it
// applies to the last command only.
int shell(const std::string& command, std::string* output = nullptr) {
    std::string full = command + " 2>&1";
    FILE* pipe = popen(full.c_str(), "r");
    if (!pipe) return -1;
    char buffer[4096];
    size_t n;
    std::string text;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) text.append(buffer, n);
    // pclose waits for the child, and it comes after the read loop has met end of file, so the
    // child has been able to write everything it had to say.
    int status = pclose(pipe);
    if (output) *output = text;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Relative names, directories included. They are sorted because directory iteration has no fixed
// order and two listings are compared with ==.
std::vector<std::string> listing(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::recursive_directory_iterator(dir)) names.push_back(fs::relative(e.path(), dir).string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(Install, InstalledDmhostRunsAMatchFromAnywhere) {
    // A writable array, since mkdtemp puts the chosen name in place of the X characters.
    char name[] = "/tmp/ravok-install-XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    const fs::path top = name;
    const fs::path prefix = top / "prefix";
    std::string output;
    ASSERT_EQ(shell("'" RAVOK_CMAKE_COMMAND "' --install '" RAVOK_BINARY_DIR "' --prefix '" + prefix.string() + "'",
                    &output),
              0)
        << output;
    EXPECT_TRUE(fs::is_regular_file(prefix / "bin/dmhost"));
    EXPECT_TRUE(fs::exists(prefix / "share/ravok/ravok/maps/arena.lvl"));
    EXPECT_TRUE(fs::exists(prefix / "share/ravok/ravok/botchat.txt"));
    // The library directory differs between systems (lib, lib64 and so on), so the module is
    // searched for by its file name and its parent directory.
    bool module_found = false;
    for (const auto& e : fs::recursive_directory_iterator(prefix))
        if (e.path().filename() == "game.so" && e.path().parent_path().filename() == "ravok") module_found = true;
    EXPECT_TRUE(module_found) << "the module under <libdir>/ravok";

    // Moved after the install: nothing may point back at the build or the source.
    const fs::path moved = top / "elsewhere";
    fs::rename(prefix, moved);
    // Taken after the move and before the run, so the names are relative to the same root as in
    // the listing made afterwards.
    std::vector<std::string> before = listing(moved);
    const fs::path home = top / "home";
    // Started from / so that no relative path can lead to the data by luck, and with HOME inside
    // the temporary tree. The test never creates that home, so whatever is found there below was
    // made by the run.
    int status = shell("cd / && env -u RAVOK_TEST HOME='" + home.string() + "' XDG_DATA_HOME= '" +
                           (moved / "bin/dmhost").string() +
                           "' --frames 200 +set stdlogfile 1 +map arena +sv addbots 3 +status",
                       &output);
    EXPECT_EQ(status, 0) << output;
    EXPECT_NE(output.find("Starting Map: arena"), std::string::npos) << output;
    EXPECT_NE(output.find("frames 200, fps"), std::string::npos) << output;
    EXPECT_EQ(listing(moved), before) << "nothing is written into the install";
    // The default home: ~/.local/share/ravok.
    const fs::path default_home = home / ".local/share/ravok";
    std::ifstream log(default_home / "StdLog.log");
    std::stringstream records;
    records << log.rdbuf();
    EXPECT_NE(records.str().find("\t\tGameEnd\t\t\t"), std::string::npos) << records.str();
    EXPECT_TRUE(fs::is_directory(default_home / "ravok/nodes"));

    // The error_code overload doesn't throw, so trouble while cleaning up doesn't fail the test.
    std::error_code ec;
    fs::remove_all(top, ec);
}

}  // namespace
