// The entity and client arrays are sized from settings an operator types:
// their byte sizes must fit the host allocator's int count, and a value that
// is not a number or out of range is replaced with a note. The import table
// records the sizes asked for and hands back a token block the start-up
// never writes into, so huge sizes cost nothing here.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "core/core.h"
#include "log/log.h"
#include "world_spawn/fake_imports.h"

namespace {

std::vector<long long> requested;
char token_block[16];

void* recording_tag_malloc(int size, int tag) {
    if (tag == tag_game) {
        requested.push_back(size);
        return token_block;
    }
    return fake::tag_malloc(size, tag);
}

struct Start {
    int maxentities, maxclients;
    std::string console;
};

Start start_with(const char* maxentities_text, const char* maxclients_text) {
    fake::install();
    fake::state().settings.clear();
    gi.tag_malloc = recording_tag_malloc;
    requested.clear();
    fake::set_setting("maxentities", maxentities_text);
    fake::set_setting("maxclients", maxclients_text);
    InitGame();
    // The match log keeps references to these settings: forget them before
    // the settings go.
    sl_CloseLogFile(&gi);
    Start s{game.maxentities, game.maxclients, fake::state().console};
    EXPECT_EQ(requested.size(), 2u);
    if (requested.size() == 2) {
        EXPECT_EQ(requested[0], (long long)s.maxentities * (long long)sizeof(Edict));
        EXPECT_EQ(requested[1], (long long)s.maxclients * (long long)sizeof(Client));
    }
    EXPECT_EQ(globals.max_edicts, s.maxentities);
    EXPECT_EQ(globals.num_edicts, s.maxclients + 1);
    return s;
}

TEST(StartupSizes, ArraysFitTheAllocatorAndBadValuesAreNoted) {
    const int most_edicts = INT_MAX / int(sizeof(Edict));   // 2218474
    const int most_clients = INT_MAX / int(sizeof(Client));  // 470114
    struct Case {
        const char* maxentities;
        const char* maxclients;
        int entities, clients;
        const char* note;  // "" for none
    };
    const Case cases[] = {
        {"1024", "8", 1024, 8, ""},
        {"3000000", "8", most_edicts, 8, "maxentities 3000000 is out of range, 2218474 is used\n"},
        {"2218476", "8", most_edicts, 8, "maxentities 2218476 is out of range, 2218474 is used\n"},
        {"500000", "499999", 500000, most_clients, "maxclients 499999 is out of range, 470114 is used\n"},
        {"nan", "8", 1024, 8, "maxentities is not a number, 1024 is used\n"},
        {"64", "nan", 64, 8, "maxclients is not a number, 8 is used\n"},
        {"64", "100", 64, 63, "maxclients 100 is out of range, 63 is used\n"},
        {"-5", "-1", 1, 0, "maxentities -5 is out of range, 1 is used\n"},
        {"1e30", "8", most_edicts, 8, "maxentities 1e30 is out of range, 2218474 is used\n"},
    };
    for (const Case& c : cases) {
        Start s = start_with(c.maxentities, c.maxclients);
        EXPECT_EQ(s.maxentities, c.entities) << c.maxentities;
        EXPECT_EQ(s.maxclients, c.clients) << c.maxclients;
        if (c.note[0]) {
            EXPECT_NE(s.console.find(c.note), std::string::npos) << s.console;
        } else {
            EXPECT_EQ(s.console.find(" is used\n"), std::string::npos) << s.console;
        }
        // The settings say what is used (the frame loop and the host read them).
        EXPECT_EQ(fake::state().settings["maxentities"]->var.value, float(c.entities)) << c.maxentities;
        EXPECT_EQ(fake::state().settings["maxclients"]->var.value, float(c.clients)) << c.maxclients;
    }
    fake::install();
}

TEST(StartupSizes, GameFlagsThatAreNotANumberCountAsNone) {
    fake::install();
    ConsoleVar* flags = fake::set_setting("dmflags", "nan");
    ConsoleVar* kept = dmflags;
    dmflags = flags;
    EXPECT_EQ(dmflags_value(), 0);
    flags->value = 1e20f;
    EXPECT_EQ(dmflags_value(), INT_MAX);
    flags->value = 4096 + 32;
    EXPECT_EQ(dmflags_value(), 4096 + 32);
    dmflags = kept;
}

}  // namespace
