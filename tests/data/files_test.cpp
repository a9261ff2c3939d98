// The bundled text files: map lists, message of the day and bot chat, read
// by the rules the game reads them with.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "bundle.h"

namespace {

std::string read_file(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::stringstream s(text);
    for (std::string line; std::getline(s, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

// A printf format that takes at most one string argument and nothing else.
bool safe_chat_format(const std::string& line) {
    int conversions = 0;
    for (size_t i = 0; i < line.size(); ++i) {
        if (line[i] != '%') continue;
        if (i + 1 >= line.size()) return false;
        if (line[i + 1] == '%') {
            ++i;
        } else if (line[i + 1] == 's') {
            ++conversions;
            ++i;
        } else {
            return false;
        }
    }
    return conversions <= 1;
}

}  // namespace

// Each list line is read in pieces of at most 34 characters: a longer line
// would be split and its tail taken for a map. Every listed map must exist.
TEST(BundledFiles, MapListsNameExistingMapsInTheListFormat) {
    auto names = bundle::map_names();
    int lists = 0;
    for (const auto& f : std::filesystem::directory_iterator(bundle::game_dir() / "maplists")) {
        if (f.path().extension() != ".txt") continue;
        ++lists;
        SCOPED_TRACE(f.path().filename().string());
        int maps = 0;
        for (const auto& line : lines_of(read_file(f.path()))) {
            EXPECT_LE(line.size() + 1, 34u) << "line too long: " << line;
            if (line.size() + 1 <= 4 || line[0] == ';') continue;
            ASSERT_GE(line.size(), 4u);
            std::string map = line.substr(0, line.size() - 3);
            EXPECT_EQ(line[line.size() - 3], ' ') << line;
            bool listed_map_exists = std::find(names.begin(), names.end(), map) != names.end();
            EXPECT_TRUE(listed_map_exists) << "no map " << map;
            EXPECT_TRUE(line[line.size() - 2] == '0' || line[line.size() - 2] == '1') << line;
            EXPECT_TRUE(std::string("012").find(line.back()) != std::string::npos) << line;
            ++maps;
        }
        EXPECT_GT(maps, 0);
    }
    EXPECT_GE(lists, 3);
    // The capture the flag list turns capture the flag on for its maps.
    for (const auto& line : lines_of(read_file(bundle::game_dir() / "maplists" / "ctf.txt")))
        if (line.size() > 4 && line[0] != ';') {
            EXPECT_EQ(line[line.size() - 2], '1') << line;
        }
}

// The message is read 79 characters at a time and dropped past 559 in all.
TEST(BundledFiles, MessageOfTheDayFits) {
    auto lines = lines_of(read_file(bundle::game_dir() / "motd.txt"));
    ASSERT_GE(lines.size(), 2u);
    size_t total = 0;
    for (const auto& line : lines) {
        EXPECT_LE(line.size() + 1, 79u) << line;
        total += line.size();
    }
    EXPECT_GT(total, 0u);
    EXPECT_LE(total, 559u);
}

// Read as the game reads it: ";" comments to the end of the line, "[" opens
// the next of four sections, a chat line starts at a letter or "%".
TEST(BundledFiles, BotChatHasFourSectionsOfSafeLines) {
    std::string text = read_file(bundle::game_dir() / "botchat.txt");
    ASSERT_FALSE(text.empty());
    std::vector<std::vector<std::string>> sections;
    int stray_lines = 0;
    for (size_t i = 0; i < text.size();) {
        char c = text[i];
        size_t eol = text.find('\n', i);
        if (eol == std::string::npos) eol = text.size();
        if (c == ';') {
            i = eol;
        } else if (c == '[') {
            sections.emplace_back();
            i = eol;
        } else if (std::isalpha(static_cast<unsigned char>(c)) || c == '%') {
            std::string line = text.substr(i, eol - i);
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (sections.empty()) ++stray_lines; else sections.back().push_back(line);
            i = eol;
        } else {
            ++i;
        }
    }
    EXPECT_EQ(stray_lines, 0);
    ASSERT_EQ(sections.size(), 4u);
    for (size_t s = 1; s < 4; ++s) EXPECT_FALSE(sections[s].empty()) << "section " << s + 1 << " is empty";
    for (const auto& sec : sections) {
        EXPECT_LE(sec.size(), 64u);
        for (const auto& line : sec) {
            EXPECT_LE(line.size(), 255u) << line;
            EXPECT_TRUE(safe_chat_format(line)) << "unsafe format: " << line;
        }
    }
}
