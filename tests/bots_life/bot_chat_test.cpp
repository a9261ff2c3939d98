// The chat file, what bots say after kills and deaths, and their gestures.
#include <string>

#include "bot_fixture.h"
#include "support/support.h"

namespace {

using bottest::BotTest;
using bottest::one_line_chat;

// A missing line is a null pointer, from which no std::string may be built, so it is turned into a
// text that can be compared and printed.
std::string line_of(int section, int index) {
    const char* line = chat_text[section][index];
    return line ? line : "<none>";
}

TEST_F(BotTest, TheChatFileIsReadBySectionsLinesAndComments) {
    // The 300 characters and the 70 lines below exceed what is kept: 255 characters of a line and
    // 64 lines of a section.
    std::string long_line(300, 'x');
    std::string many;
    for (int i = 0; i < 70; ++i) many += "line " + std::to_string(i) + "\n";
    write_chat(
        "Before any section\n"
        "; a comment [ that opens nothing\n"
        "[first] Rest of the header is ignored\n"
        "  12 34   Leading digits and blanks are skipped\r\n"
        "%s starts a line; this semicolon is kept\n"
        "\n"
        "[second]\n" +
        many +
        "[third]\n" + long_line +
        "\n"
        "[fourth]\n"
        "[fifth]\n"
        "Never read\n");
    // The chat file is read while the level starts, so it has to be written before this call.
    start("box");

    // chat_linecount holds the index of the last line, not the number of lines: two lines give 1,
    // one line gives 0 and an empty section gives -1.
    EXPECT_EQ(chat_linecount[0], 1);
    EXPECT_EQ(line_of(0, 0), "Leading digits and blanks are skipped");
    EXPECT_EQ(line_of(0, 1), "%s starts a line; this semicolon is kept");
    EXPECT_EQ(chat_linecount[1], 63);
    EXPECT_EQ(line_of(1, 63), "line 63");
    // The 45 characters cut from the long line are dropped; they must not become a second line,
    // which would raise this to 1.
    EXPECT_EQ(chat_linecount[2], 0);
    EXPECT_EQ(line_of(2, 0), std::string(255, 'x'));
    // The fourth section is empty, and the line under the fifth must not spill into it.
    EXPECT_EQ(chat_linecount[3], -1);
    EXPECT_EQ(line_of(3, 0), "<none>");
}

TEST_F(BotTest, ReloadingReplacesTheLinesAndKeepsNoOldMemory) {
    write_chat(one_line_chat);
    auto& host = start("box");
    ASSERT_EQ(line_of(1, 0), "Got you, %s!");
    // One reload comes before the measurement so that the block counts are those of a settled
    // state. Three more must not change them, since a block kept on each load would add up.
    ASSERT_TRUE(host.load_map("box"));
    long game_blocks = host.memory_stats().by_tag[tag_game].blocks;
    long level_blocks = host.memory_stats().by_tag[tag_level].blocks;
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(host.load_map("box"));
    EXPECT_EQ(host.memory_stats().by_tag[tag_game].blocks, game_blocks);
    EXPECT_EQ(host.memory_stats().by_tag[tag_level].blocks, level_blocks);

    write_chat("[a]\n[b]\nOther line %s\n");
    ASSERT_TRUE(host.load_map("box"));
    EXPECT_EQ(line_of(1, 0), "Other line %s");
    // The new file has no line under its first header and lacks the last two sections altogether.
    // All three must be empty rather than keep what the previous file put there.
    EXPECT_EQ(chat_linecount[0], -1);
    EXPECT_EQ(chat_linecount[2], -1);
    EXPECT_EQ(chat_linecount[3], -1);
}

TEST_F(BotTest, AMissingChatFileStopsTheLevel) {
    std::filesystem::remove(std::filesystem::path(scratch.path()) / "ravok" / "botchat.txt");
    auto& host = start("box", {}, false);
    EXPECT_TRUE(host.error_happened());
    EXPECT_EQ(host.error_text(), "Can't open botchat.txt!\n");
}

// Sets up one person and one bot for the kill tests. Both slots are 0 until begin() has run, so
// each test calls it before using them.
class BotKills : public BotTest {
protected:
    int alice = 0, rex = 0;
    void begin(const std::string& chat, const bottest::Settings& settings = {}) {
        write_chat(chat);
        auto& host = start("spawns", settings);
        alice = host.connect("alice");
        server->server_command("addbots 1 0 0 Rex");
        rex = bot_slots().at(0);
        // Face to face across the room.
        place(alice, {-200, 0, 24}, 0);
        place(rex, {200, 0, 24}, 180);
        // Joining prints messages too. Clearing both records here leaves only what the kill itself
        // causes for the tests to read.
        host.clear_events();
        host.clear_console();
    }
    std::string chat_to_alice() const { return printed(alice, print_chat); }
};

TEST_F(BotKills, AKillerBotTauntsAndSaysItsLine) {
    begin(one_line_chat);
    hurt(alice, ent(rex), 500, MOD_ROCKET);
    ASSERT_LE(ent(alice)->health, 0);
    EXPECT_EQ(chat_to_alice(), "Rex: Got you, alice!\n");
    // The dedicated console gets the line too (the host also echoes what alice is sent).
    EXPECT_EQ(console_count("Got you, alice!"), 2) << server->console_text();
    EXPECT_EQ(client(rex)->anim_priority, ANIM_WAVE);
    EXPECT_GT(client(rex)->bot_gesture_time, level.time);
    int frame = ent(rex)->frame;
    // These are the first frames of gestures 0, 1 and 2 in the table of the gesture test below, so
    // a taunt after a kill is one of those three.
    EXPECT_TRUE(frame == 71 || frame == 83 || frame == 94) << frame;
}

TEST_F(BotKills, ADuckedBotSaysItsLineWithoutAGesture) {
    begin(one_line_chat);
    client(rex)->pm_flags |= moveflag_ducked;
    hurt(alice, ent(rex), 500, MOD_ROCKET);
    EXPECT_EQ(chat_to_alice(), "Rex: Got you, alice!\n");
    EXPECT_NE(client(rex)->anim_priority, ANIM_WAVE);
    EXPECT_FLOAT_EQ(client(rex)->bot_gesture_time, 0);
}

TEST_F(BotKills, ATeamMateKilledGetsTheApology) {
    begin(one_line_chat);
    // An equal, non-zero team number is enough here to make the two team mates and to change which
    // line is chosen.
    client(alice)->resp.team_number = 7;
    client(rex)->resp.team_number = 7;
    hurt(alice, ent(rex), 500, MOD_ROCKET);
    EXPECT_EQ(chat_to_alice(), "Rex: Sorry, alice.\n");
}

TEST_F(BotKills, ADeathByTheWorldIsRegrettedAndChatLinesAreNeverFormats) {
    // Only %s and %% are treated specially: each %s becomes the name and %% a single percent sign.
    // Given to a printf function as its format, the line would make %d, %n and %x fetch arguments
    // that nobody passed.
    begin("[a]\n[b]\n[c]\n[d]\nSure 100%% sure, %s %d%n%x %s\n");
    // Entity 0 is the world, so no player is named as the killer and the bot's line falls in the
    // fourth section.
    hurt(rex, g_edicts, 500, MOD_LAVA);
    EXPECT_EQ(chat_to_alice(), "Rex: Sure 100% sure, Rex %d%n%x Rex\n");
}

TEST_F(BotKills, SilenceWhenChatIsOffAnEmptySectionOrABotIsKilled) {
    struct Case {
        const char* chat;
        const char* botchat;
        bool bot_dies_by_lava;
    };
    const Case cases[] = {
        {one_line_chat, "0", true},                // chat switched off
        {"[a]\n[b]\n[c]\n[d]\n", "1", true},        // an empty section: not even the name
        {one_line_chat, "1", false},               // killed by a person
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.chat);
        begin(c.chat, {{"botchat", c.botchat}});
        if (c.bot_dies_by_lava)
            hurt(rex, g_edicts, 500, MOD_LAVA);
        else
            hurt(rex, ent(alice), 500, MOD_ROCKET);
        // Silence proves nothing unless the bot really died, so the death is required before the
        // output is checked.
        ASSERT_LE(ent(rex)->health, 0);
        EXPECT_EQ(chat_to_alice(), "");
        EXPECT_FALSE(server->console_contains("Rex: "));
    }
}

TEST_F(BotKills, TeamOnlyChatReachesOnlyTeamMates) {
    begin(one_line_chat);
    int bob = server->connect("bob");
    client(alice)->resp.team_number = 3;
    client(rex)->resp.team_number = 3;
    Bot_Say(ent(rex), true, "%s", "hold here\n");
    // The text arrives just as it was passed, without the bot's name in front of it.
    EXPECT_EQ(chat_to_alice(), "hold here\n");
    EXPECT_EQ(printed(bob, print_chat), "");
}

TEST_F(BotTest, GesturesByNumberAndWhenTheyAreRefused) {
    start("box");
    sv("addbots 1 0 0 Rex");
    int rex = bot_slots().at(0);
    Edict* bot = ent(rex);
    struct Frames {
        int gesture, first, last;
    };
    // Each row gives the start frame and the end frame. A number outside 0 to 4, here -1, plays
    // the same frames as gesture 4.
    const Frames table[] = {{0, 71, 83}, {1, 83, 94}, {2, 94, 111}, {3, 111, 122}, {4, 122, 134}, {-1, 122, 134}};
    for (const Frames& row : table) {
        SCOPED_TRACE(row.gesture);
        // The previous row left the bot waving, which would make the next call do nothing, so the
        // priority is lowered before each one.
        client(rex)->anim_priority = ANIM_BASIC;
        Bot_Wave(bot, row.gesture, 1.5f);
        EXPECT_EQ(bot->frame, row.first);
        EXPECT_EQ(client(rex)->anim_end, row.last);
        EXPECT_EQ(client(rex)->anim_priority, ANIM_WAVE);
        EXPECT_FLOAT_EQ(client(rex)->bot_gesture_time, level.time + 1.5f);
    }

    // Already waving, faking death, ducked or dead: nothing changes.
    struct Refusal {
        const char* why;
        void (*set)(Edict*);
    };
    const Refusal refusals[] = {
        {"waving", [](Edict*) {}},
        {"fake death", [](Edict* e) { e->client->fakedeath_on = 1; }},
        {"ducked", [](Edict* e) { e->client->pm_flags |= moveflag_ducked; }},
        {"dead", [](Edict* e) { e->health = 0; }},
    };
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.why);
        // The waving row has an empty setter and gets its state here. Everything else is put back
        // to normal before r.set() runs, so that only the row's own reason can cause the refusal.
        client(rex)->anim_priority = std::string(r.why) == "waving" ? ANIM_WAVE : ANIM_BASIC;
        client(rex)->fakedeath_on = 0;
        client(rex)->pm_flags = 0;
        bot->health = 100;
        // Frame 5 lies outside every gesture's range, so any gesture that did start would change
        // it.
        bot->frame = 5;
        client(rex)->bot_gesture_time = 0;
        r.set(bot);
        Bot_Wave(bot, 2, 1.7f);
        EXPECT_EQ(bot->frame, 5);
        EXPECT_FLOAT_EQ(client(rex)->bot_gesture_time, 0);
    }
}

}  // namespace
