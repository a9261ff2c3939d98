// The level file parser: geometry, the entity text handed on, and errors.
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "world_fixture.h"

namespace world_test {
namespace {

// Splits text the way the module's tokenizer does: white space separates,
// quotes group, braces stand alone.
std::vector<std::string> simple_tokens(const std::string& text) {
    // An unquoted word runs on to the next white space, so a brace followed directly by other text
    // is read as part of that word. The block count below relies on the entity text keeping its
    // braces apart.
    std::vector<std::string> out;
    size_t i = 0;
    while (i < text.size()) {
        if (std::isspace(static_cast<unsigned char>(text[i]))) {
            ++i;
        } else if (text[i] == '"') {
            size_t close = text.find('"', i + 1);
            // One marker replaces all tokens read so far, so an open quote fails the caller's
            // counts instead of passing as a shorter list.
            if (close == std::string::npos) return {"<unterminated>"};
            out.push_back(text.substr(i + 1, close - i - 1));
            i = close + 1;
        } else {
            size_t j = i;
            while (j < text.size() && !std::isspace(static_cast<unsigned char>(text[j]))) ++j;
            out.push_back(text.substr(i, j - i));
            i = j;
        }
    }
    return out;
}

TEST(LevelFile, GoodFileGivesModelsAndEntityText) {
    host::Level level;
    std::string error;
    ASSERT_TRUE(host::parse_level(level_text, "test.lvl", level, error)) << error;
    // Model 0 is the world's; the other three belong to entities and appear in the text as "*1" to
    // "*3". ASSERT stops here on a wrong count because the lines below index into the list.
    ASSERT_EQ(level.models.size(), 4u);
    EXPECT_EQ(level.models[0].brushes.size(), 7u);
    EXPECT_EQ(level.models[0].mins, (vec3{-1024, -1024, -16}));
    EXPECT_EQ(level.models[0].maxs, (vec3{1024, 1024, 528}));
    EXPECT_EQ(level.models[1].brushes.size(), 1u);
    EXPECT_EQ(level.models[2].brushes[0].contents, contents_water);
    EXPECT_EQ(level.models[0].brushes[6].surface_flags, surface_sky);
    // An entity with an origin keeps its model around that origin.
    EXPECT_EQ(level.models[3].mins, (vec3{0, -8, 0}));
    EXPECT_EQ(level.models[3].maxs, (vec3{100, 8, 16}));

    // The text: four blocks, comments gone, "model" "*n" added in file order,
    // geometry keys kept, every token readable by a plain tokenizer.
    std::vector<std::string> toks = simple_tokens(level.entity_text);
    int blocks = 0;
    std::vector<std::string> models;
    for (size_t i = 0; i < toks.size(); ++i) {
        if (toks[i] == "{") ++blocks;
        if (toks[i] == "model" && i + 1 < toks.size()) models.push_back(toks[i + 1]);
        EXPECT_EQ(toks[i].find("//"), std::string::npos);
    }
    EXPECT_EQ(blocks, 4);
    EXPECT_EQ(models, (std::vector<std::string>{"*1", "*2", "*3"}));
    EXPECT_NE(level.entity_text.find("\"_box\" \"400 -32 0 416 32 128\""), std::string::npos);

    // And the text parses again to the same geometry.
    host::Level again;
    // (its model keys are now present, which the parser refuses: strip them)
    std::string text = level.entity_text;
    // Each string must match key, value and line end exactly. If one is not found, find gives npos
    // and erase throws out_of_range, which fails the test.
    for (const char* m : {"\"model\" \"*1\"\n", "\"model\" \"*2\"\n", "\"model\" \"*3\"\n"})
        text.erase(text.find(m), std::strlen(m));
    ASSERT_TRUE(host::parse_level(text, "again.lvl", again, error)) << error;
    // The second parse has to put the three stripped keys back where they were, so the two texts
    // must agree byte for byte.
    EXPECT_EQ(again.entity_text, level.entity_text);
}

// Brushes keep the order of the file, so b[1] to b[6] follow the words below. Sky sets a surface
// flag beside the contents and may stand before or after the contents word; a box with no word is
// solid.
TEST(LevelFile, ContentsWordsAndRamps) {
    host::Level level;
    std::string error;
    ASSERT_TRUE(host::parse_level(R"({ "classname" "worldspawn"
        "_box" "10 10 10 0 0 0"
        "_box" "0 0 0 1 1 1 slime sky"
        "_box" "0 0 0 1 1 1 sky lava"
        "_box" "0 0 0 1 1 1 ladder"
        "_box" "0 0 0 1 1 1 playerclip"
        "_box" "0 0 0 1 1 1 window"
        "_ramp" "0 0 0 100 50 20 -y water" })",
                                  "c.lvl", level, error))
        << error;
    const std::vector<host::Brush>& b = level.models[0].brushes;
    ASSERT_EQ(b.size(), 7u);
    EXPECT_EQ(b[0].mins, (vec3{0, 0, 0}));  // corners in either order
    EXPECT_EQ(b[0].contents, contents_solid);
    EXPECT_EQ(b[1].contents, contents_slime);
    EXPECT_EQ(b[1].surface_flags, surface_sky);
    EXPECT_EQ(b[2].contents, contents_lava);
    EXPECT_EQ(b[3].contents, contents_ladder);
    EXPECT_EQ(b[4].contents, contents_player_clip);
    EXPECT_EQ(b[5].contents, contents_window);
    EXPECT_EQ(b[6].contents, contents_water);
    // The -y ramp is high at y 0 and low at y 50.
    host::World w;
    w.load(level);
    // The ramp's height is 20 * (50 - y) / 50. At y 2 that is 19.2, so a point at z 18 is in the
    // water; at y 48 it is 0.8, so the same height is above it. Both points lie outside the small
    // boxes.
    EXPECT_EQ(w.point_contents({50, 2, 18}) & contents_water, contents_water);
    EXPECT_EQ(w.point_contents({50, 48, 18}) & contents_water, 0);
}

TEST(LevelFile, MalformedLevelsNameFileLineAndReason) {
    struct Case {
        const char* text;
        int line;
        const char* reason;
    };
    const Case cases[] = {
        {"", 1, "empty file"},
        {"// nothing\n\n", 3, "empty file"},
        {"{ \"classname\" \"worldspawn\"\n\"message\" \"open\n}", 2, "unterminated quote"},
        {"{ \"classname\" \"worldspawn\"\n\"_box\" \"0 0 0 1 1 1\"\n", 3, "missing \"}\""},
        {"{ \"classname\" \"worldspawn\"\n\"message\" }", 2, "without a value"},
        {"{ \"classname\" \"worldspawn\"\nmessage \"x\" }", 2, "expected a quoted key"},
        {"{ \"classname\" \"worldspawn\" }\n\"stray\"", 2, "expected \"{\""},
        {"{ \"classname\" \"worldspawn\"\n\n\"_box\" \"0 0 0 1 1 x\" }", 3, "bad number"},
        {"{ \"classname\" \"worldspawn\"\n\"_box\" \"0 0 0 1 1\" }", 2, "six numbers"},
        {"{ \"classname\" \"worldspawn\"\n\"_box\" \"0 0 0 1 1 1 mud\" }", 2, "unknown contents word \"mud\""},
        {"{ \"classname\" \"worldspawn\"\n\"_box\" \"0 0 0 1 1 1 water lava\" }", 2, "second contents word \"lava\""},
        {"{ \"classname\" \"worldspawn\"\n\"_box\" \"0 0 0 1 1 1 sky sky\" }", 2, "repeated word \"sky\""},
        {"{ \"classname\" \"worldspawn\"\n\"_box\" \"0 0 5 1 1 5\" }", 2, "zero-sized"},
        {"{ \"classname\" \"worldspawn\"\n\"_ramp\" \"0 0 0 1 1 1 up\" }", 2, "bad ramp direction"},
        {"{ \"classname\" \"light\" }\n{ \"classname\" \"worldspawn\" }", 1, "first entity must be \"worldspawn\""},
        {"{ \"_box\" \"0 0 0 1 1 1\" \"classname\" \"func_wall\" }", 1, "first entity must be \"worldspawn\""},
        {"{ \"classname\" \"worldspawn\" }\n{ \"classname\" \"worldspawn\" }", 2, "second \"worldspawn\""},
        {"{ \"classname\" \"worldspawn\" }\n{ \"classname\" \"func_door\"\n\"model\" \"*1\" }", 3, "numbered by the host"},
        {"{ \"classname\" \"worldspawn\" }\n{ \"model\" \"m.md2\"\n\"_box\" \"0 0 0 1 1 1\" }", 2, "\"model\" key"},
        {"{ \"classname\" \"worldspawn\" }\n{ \"origin\" \"1 2\"\n\"_box\" \"0 0 0 1 1 1\" }", 2, "bad \"origin\""},
    };
    for (const Case& c : cases) {
        // Each case gets a fresh level, so the empty entity_text checked at the end speaks for
        // this parse and not for an earlier one.
        host::Level level;
        std::string error;
        EXPECT_FALSE(host::parse_level(c.text, "maps/bad.lvl", level, error)) << c.text;
        std::string prefix = "maps/bad.lvl:" + std::to_string(c.line) + ": ";
        // Searching back from position 0 can match only at the start, so a result of 0 means the
        // message begins with the file and line.
        EXPECT_EQ(error.rfind(prefix, 0), 0u) << error;
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
        EXPECT_TRUE(level.entity_text.empty());
    }
}

TEST(LevelFile, LoadsFromDisk) {
    std::string path = ::testing::TempDir() + "world_test_level.lvl";
    {
        // The inner scope closes the stream, and so flushes it, before the file is read back.
        std::ofstream out(path);
        out << level_text;
    }
    host::Level level;
    std::string error;
    EXPECT_TRUE(host::load_level_file(path, level, error)) << error;
    EXPECT_EQ(level.models.size(), 4u);
    // With the file gone the same path must now fail, and the message must still begin with that
    // path.
    std::remove(path.c_str());
    EXPECT_FALSE(host::load_level_file(path, level, error));
    EXPECT_EQ(error.rfind(path + ":", 0), 0u) << error;
}

}  // namespace
}  // namespace world_test

namespace world_test {
namespace {

// Every bundled level must load.
TEST(LevelFile, BundledLevelsParse) {
    std::filesystem::path dir = std::filesystem::path(RAVOK_DATA_DIR) / "ravok" / "maps";
    // GTEST_SKIP also returns from the test, so the iterator below is not built on a directory
    // that does not exist.
    if (!std::filesystem::is_directory(dir)) GTEST_SKIP() << "no bundled maps";
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        if (entry.path().extension() != ".lvl") continue;
        host::Level level;
        std::string error;
        // EXPECT rather than ASSERT lets the loop go on, so one run reports every level that fails
        // to load.
        EXPECT_TRUE(host::load_level_file(entry.path().string(), level, error)) << error;
        EXPECT_FALSE(level.models.empty());
        ++count;
    }
    // A directory without a single .lvl file would pass through the loop with nothing checked, so
    // the count has to be above zero.
    EXPECT_GT(count, 0);
}

}  // namespace
}  // namespace world_test
