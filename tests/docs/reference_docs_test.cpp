// The reference pages in docs/ name every entity class, map key, setting and
// player command the module has, and nothing it lacks: the lists are read
// from the pages and compared with the module's own tables and with the
// settings a running server really creates.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>

#include "items/items.h"
#include "level_check.h"
#include "player/player.h"
#include "server.h"
#include "world/world.h"

extern "C" GameExports* GetGameAPI(HostImports* imports);

namespace {

std::string read_doc(const std::string& name) {
    std::ifstream in(std::string(RAVOK_SOURCE_DIR) + "/docs/" + name, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The first cell of every table row that starts with a back-quoted name,
// within the part of the page from `from` (a heading) to the next heading
// of the same level, or the whole page when `from` is empty.
std::set<std::string> first_column_names(const std::string& page, const std::string& from = "",
                                         const std::string& until = "") {
    size_t begin = from.empty() ? 0 : page.find(from);
    EXPECT_NE(begin, std::string::npos) << "missing section " << from;
    if (begin == std::string::npos) return {};
    size_t end = until.empty() ? page.size() : page.find(until, begin);
    if (end == std::string::npos) end = page.size();
    std::set<std::string> names;
    std::istringstream lines(page.substr(begin, end - begin));
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("| `", 0) != 0) continue;
        size_t close = line.find('`', 3);
        if (close == std::string::npos) continue;
        names.insert(line.substr(3, close - 3));
    }
    return names;
}

template <class Names>
std::set<std::string> as_set(const Names& names) {
    std::set<std::string> out;
    for (const char* name : names)
        if (name) out.insert(name);
    return out;
}

std::string difference(const std::set<std::string>& a, const std::set<std::string>& b) {
    std::string out;
    for (const std::string& name : a)
        if (!b.count(name)) out += " \"" + name + "\"";
    return out;
}

#define EXPECT_SAME_NAMES(documented, actual)                                         \
    do {                                                                             \
        EXPECT_EQ(difference(actual, documented), "") << "in the module, not documented"; \
        EXPECT_EQ(difference(documented, actual), "") << "documented, not in the module"; \
    } while (0)

TEST(ReferenceDocs, EveryEntityClassAndItemIsDocumented) {
    std::string page = read_doc("entities.md");
    std::set<std::string> actual = as_set(SpawnClassNames());
    for (const ItemDef& row : itemlist)
        if (row.classname) actual.insert(row.classname);
    EXPECT_SAME_NAMES(first_column_names(page, "## The world"), actual);
}

TEST(ReferenceDocs, EveryMapKeyIsDocumented) {
    std::string page = read_doc("entities.md");
    EXPECT_SAME_NAMES(first_column_names(page, "## Keys", "## The world"), as_set(MapKeyNames()));
}

TEST(ReferenceDocs, EveryPlayerCommandIsDocumented) {
    std::string page = read_doc("commands.md");
    std::set<std::string> documented;
    // A row may name several words ("`class2` ... `class9`, `class0`",
    // "`team red` / `team blue`"): every back-quoted word counts by its
    // first token.
    size_t begin = page.find("## Player commands"), end = page.find("\n## ", begin + 1);
    ASSERT_NE(begin, std::string::npos);
    std::istringstream lines(page.substr(begin, end - begin));
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("| `", 0) != 0) continue;
        std::string first_cell = line.substr(1, line.find(" |", 2) - 1);
        for (size_t at = first_cell.find('`'); at != std::string::npos; at = first_cell.find('`', at + 1)) {
            size_t close = first_cell.find('`', at + 1);
            std::string word = first_cell.substr(at + 1, close - at - 1);
            documented.insert(word.substr(0, word.find(' ')));
            at = close;
        }
    }
    std::set<std::string> actual = as_set(ClientCommandWords());
    // "class2 ... class9" stands for the keys between.
    for (int key = 2; key <= 9; ++key) documented.insert("class" + std::to_string(key));
    EXPECT_SAME_NAMES(documented, actual);
}

TEST(ReferenceDocs, EverySettingTheModuleCreatesIsDocumented) {
    std::string scratch = host::make_scratch_basedir(RAVOK_DATA_DIR);
    ASSERT_FALSE(scratch.empty());
    std::set<std::string> actual;
    {
        host::ServerOptions options;
        options.basedir = scratch;
        options.entry_point = GetGameAPI;
        host::Server server(options);
        // The match log creates its settings on first use, and a level start
        // creates the capture-the-flag ones.
        server.force_cvar("stdlogfile", "1");
        ASSERT_TRUE(server.load_map("box"));
        server.run_frames(2);
        for (const std::string& name : server.cvar_names()) actual.insert(name);
    }
    std::filesystem::remove_all(scratch);
    actual.erase("game");  // the host's own, described in prose
    std::string page = read_doc("settings.md");
    EXPECT_SAME_NAMES(first_column_names(page), actual);
}

}  // namespace

namespace {

// The game directory's entity definitions, which the level check reads, are
// the module's spawn table, item catalogue and key table.
TEST(ReferenceDocs, EntityDefinitionsFileMatchesTheTables) {
    host::EntityDefinitions defs = host::load_entity_definitions(std::string(RAVOK_DATA_DIR) + "/ravok/entities.def");
    ASSERT_TRUE(defs.loaded);
    std::set<std::string> classes = as_set(SpawnClassNames());
    for (const ItemDef& row : itemlist)
        if (row.classname) classes.insert(row.classname);
    std::set<std::string> def_classes(defs.classes.begin(), defs.classes.end());
    std::set<std::string> def_keys(defs.keys.begin(), defs.keys.end());
    EXPECT_SAME_NAMES(def_classes, classes);
    EXPECT_SAME_NAMES(def_keys, as_set(MapKeyNames()));
}

}  // namespace
