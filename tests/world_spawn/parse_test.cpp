// The entity-text parser, map keys and team links, called directly with a
// small import table.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "fake_imports.h"
#include "world/world.h"

namespace {

// Each test gets a freshly installed fake import table, and the allocations tagged tag_level are
// freed after it. parse() marks an edict slot in use, feeds it one block and hands it back, while
// console() shows the notes that parse printed, so a test can check fields and messages together.
// Values that only matter while spawning are read from the module's global st instead, which holds
// those of the latest block.
class ParseTest : public ::testing::Test {
protected:
    void SetUp() override { fake::install(); }
    void TearDown() override { fake::free_tags(tag_level); }

    // Parses one block given without its opening brace.
    Edict* parse(const char* block, int slot = 10) {
        // The caller picks the slot. A second parse into the same slot would overwrite the entity
        // the first one returned, so tests that need both pass 11.
        Edict* ent = &g_edicts[slot];
        ent->inuse = 1;
        ED_ParseEdict(block, ent);
        return ent;
    }
    // This refers to the live text and is no copy: notes from several parses pile up, so a test
    // that wants only the later ones clears it in between.
    const std::string& console() { return fake::state().console; }
};

TEST_F(ParseTest, KeysGoToTheirFieldsByKindIgnoringCase) {
    Edict* ent = parse(R"(
        "classname" "func_door"
        "Origin" "1 -2.5 3"
        "SPAWNFLAGS" "260"
        "speed" "150.5"
        "angle" "90"
        "lip" "8"
        "sky" "space1"
        "skyaxis" "1 2"
        "light" "300"
        "_color" "1 0 0"
        "map" "q2dm1"
    })");
    EXPECT_STREQ(ent->classname, "func_door");
    EXPECT_EQ(ent->origin, (vec3{1, -2.5f, 3}));
    EXPECT_EQ(ent->spawnflags, 260);
    EXPECT_FLOAT_EQ(ent->speed, 150.5f);
    // The single number of "angle" is a yaw: 90 ends up in the middle component, with pitch and
    // roll 0.
    EXPECT_EQ(ent->angles, (vec3{0, 90, 0}));
    EXPECT_STREQ(ent->map, "q2dm1");
    // Spawn-time keys land in st, not the entity.
    EXPECT_EQ(st.lip, 8);
    EXPECT_STREQ(st.sky, "space1");
    // Only two of three numbers are given, so the third component reads as 0.
    EXPECT_EQ(st.skyaxis, (vec3{1, 2, 0}));
    // "light" and underscore keys are dropped without a word.
    EXPECT_EQ(console(), "");
}

TEST_F(ParseTest, UnknownKeyIsReportedAndParsingGoesOn) {
    Edict* ent = parse(R"("wibble" "3" "targetname" "t1" })");
    // The value "3" has to be consumed along with its unknown key, or "targetname" would be taken
    // for a value and every later pair would be out of step.
    EXPECT_EQ(console(), "wibble is not a field\n");
    EXPECT_STREQ(ent->targetname, "t1");
}

TEST_F(ParseTest, LaterSpawnTimeValuesDoNotLeakIntoTheNextBlock) {
    parse(R"("gravity" "200" "nextmap" "base2" })");
    // Without this check the null tests below would also pass if the first parse had stored
    // nothing.
    ASSERT_STREQ(st.gravity, "200");
    parse(R"("classname" "light" })", 11);
    EXPECT_EQ(st.gravity, nullptr);
    EXPECT_EQ(st.nextmap, nullptr);
}

TEST_F(ParseTest, BlockWithoutKeysLeavesAClearedSlot) {
    // Old values are planted so that the test can tell a cleared slot from an untouched one.
    Edict* ent = &g_edicts[10];
    ent->health = 55;
    ent->classname = const_cast<char*>("stale");
    // The result points just past the closing brace, which is where the caller goes on with the
    // next block.
    const char* rest = ED_ParseEdict(" } { \"classname\" \"next\" }", ent);
    EXPECT_EQ(ent->health, 0);
    EXPECT_EQ(ent->classname, nullptr);
    ASSERT_NE(rest, nullptr);
    EXPECT_EQ(std::string(rest), " { \"classname\" \"next\" }");
}

TEST_F(ParseTest, MalformedBlocksStopTheLevel) {
    struct Case {
        const char* text;
        const char* message;
    };
    // The text can run out while a key or a value is looked for, with the same message for both; a
    // brace in place of a value has its own.
    const Case cases[] = {
        {R"("classname" "light")", "ED_ParseEntity: EOF without closing brace"},
        {R"("classname")", "ED_ParseEntity: EOF without closing brace"},
        {R"("classname" })", "ED_ParseEntity: closing brace without data"},
    };
    for (const Case& c : cases) {
        Edict ent{};
        try {
            ED_ParseEdict(c.text, &ent);
            // Reached only if the parser returned normally. It records a failure without leaving
            // the loop, so the remaining cases still run.
            ADD_FAILURE() << "no error for " << c.text;
        } catch (const fake::HostError& e) {
            EXPECT_STREQ(e.what(), c.message) << c.text;
        }
    }
}

TEST(NewString, ResolvesEscapes) {
    fake::install();
    struct Case {
        const char* in;
        const char* out;
    };
    // The literals double each backslash, so the first input really holds a backslash and an n. In
    // the fourth, three characters (two backslashes and n) give two, and the n left over is not
    // read again as part of a line break escape.
    const Case cases[] = {
        {"line one\\nline two", "line one\nline two"},
        {"a\\tb", "a\\b"},        // any other escaped character is dropped
        {"end\\", "end\\"},        // a final backslash stays
        {"\\\\n", "\\n"},          // the second backslash is eaten, the n stays
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_STREQ(ED_NewString(c.in), c.out) << c.in;
    // There is no fixture here to free the copies.
    fake::free_tags(tag_level);
}

TEST_F(ParseTest, OversizedNumbersStayDefined) {
    // Numbers that are not finite floats take the field's default (a note
    // each); integers saturate.
    Edict* ent = parse(R"("origin" "1e60 -1e60 nan" "count" "99999999999999" "wait" "1e99" "angle" "inf" "delay" "nan" "speed" "-1e40" "move_origin" "1 2 inf" "random" "0.5" })");
    EXPECT_TRUE(ent->origin == vec3{});
    // Saturating is silent: the exact console text below has no note for "count".
    EXPECT_EQ(ent->count, INT32_MAX);
    EXPECT_EQ(ent->wait, 0);
    EXPECT_TRUE(ent->angles == vec3{});
    EXPECT_EQ(ent->delay, 0);
    EXPECT_EQ(ent->speed, 0);
    // One bad component drops the whole vector; the 1 and 2 are not kept.
    EXPECT_TRUE(ent->move_origin == vec3{});
    EXPECT_EQ(ent->random, 0.5f);
    EXPECT_EQ(console(),
              "origin \"1e60 -1e60 nan\" is not a finite number, the default is used\n"
              "wait \"1e99\" is not a finite number, the default is used\n"
              "angle \"inf\" is not a finite number, the default is used\n"
              "delay \"nan\" is not a finite number, the default is used\n"
              "speed \"-1e40\" is not a finite number, the default is used\n"
              "move_origin \"1 2 inf\" is not a finite number, the default is used\n");
}

TEST_F(ParseTest, EntityWithoutClassnameIsNotedAndUnknownClassKeptSilently) {
    Edict* ent = parse(R"("origin" "1 2 3" })");
    ED_CallSpawn(ent);
    EXPECT_EQ(console(), "ED_CallSpawn: NULL classname\n");

    fake::state().console.clear();
    Edict* odd = parse(R"("classname" "no_such_class" "health" "7" })", 11);
    ED_CallSpawn(odd);
    EXPECT_EQ(console(), "");
    // The entity stays in its slot with its keys, although nothing was spawned for it.
    EXPECT_TRUE(odd->inuse);
    EXPECT_EQ(odd->health, 7);
}

TEST_F(ParseTest, WorldSetUpRunsOnlyInTheWorldSlot) {
    // A spawner naming the world class must not redo the level set-up.
    Edict* impostor = parse(R"("classname" "worldspawn" "origin" "8 16 -24" })");
    // The block sits in slot 10, and the slot rather than the class name decides whether the level
    // set-up runs.
    ED_CallSpawn(impostor);
    EXPECT_EQ(console(), "worldspawn outside the world slot at (8 16 -24)\n");
    EXPECT_EQ(impostor->movetype, MOVETYPE_NONE);
    EXPECT_EQ(impostor->modelindex, 0);
}

TEST_F(ParseTest, TeamsChainUnderTheFirstMember) {
    const char* teams[] = {"lift", "gate", "lift", nullptr, "gate"};
    for (int i = 0; i < 5; ++i) {
        Edict* ent = &g_edicts[10 + i];
        ent->inuse = 1;
        ent->team = const_cast<char*>(teams[i]);
    }
    g_edicts[15].inuse = 0;  // a free slot with a team text is no member
    g_edicts[15].team = const_cast<char*>("lift");
    // One past slot 15, so that the free slot lies within the scan and is passed over for being
    // free, not for being out of range.
    globals.num_edicts = 16;

    G_FindTeams();
    // Slots 10 and 12 make up "lift", 11 and 14 "gate"; slot 13 has no team and counts for
    // neither.
    EXPECT_EQ(console(), "2 teams with 4 entities\n");
    Edict* lift = &g_edicts[10];
    EXPECT_EQ(lift->teammaster, lift);
    EXPECT_EQ(lift->teamchain, &g_edicts[12]);
    EXPECT_EQ(g_edicts[12].teammaster, lift);
    EXPECT_EQ(g_edicts[12].teamchain, nullptr);
    // Only followers carry the flag; the first member, which is its own teammaster, does not.
    EXPECT_TRUE(g_edicts[12].flags & FL_TEAMSLAVE);
    EXPECT_FALSE(lift->flags & FL_TEAMSLAVE);
    EXPECT_EQ(g_edicts[14].teammaster, &g_edicts[11]);
    EXPECT_EQ(g_edicts[13].teammaster, nullptr);
    EXPECT_EQ(g_edicts[15].teammaster, nullptr);
}

}  // namespace

namespace {

TEST(SpawnEntitiesText, TextThatDoesNotOpenABlockStopsTheLevel) {
    fake::install();
    try {
        // The first token is "classname" where an opening brace is due, and the error names that
        // token.
        SpawnEntities("broken", "\"classname\" \"worldspawn\" }", "");
        ADD_FAILURE() << "no error";
    } catch (const fake::HostError& e) {
        EXPECT_STREQ(e.what(), "ED_LoadFromFile: found classname when expecting {");
    }
    // The start note is printed before the text is parsed, so it is there even though the level
    // failed.
    EXPECT_NE(fake::state().console.find("Starting Map: broken\n"), std::string::npos);
    fake::free_tags(tag_level);
}

}  // namespace
