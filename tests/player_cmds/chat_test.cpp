// Chat: "say", a word no command knows, the limits of a chat line, and the
// dispatcher's gate during the intermission.
#include <cstdio>
#include <string>

#include "cmds_fixture.h"

namespace cmdtest {
namespace {

// Types lines as one of two joined players and compares the chat that arrives, character by
// character. The first word of a line selects a command, and a word that no command knows turns
// the whole line into chat, so the same text can reach the others by two paths. The fixture starts
// a new server and joins Alice and Bob before each of its tests. An intermission closes the second
// path but leaves say and players working.
class ChatTest : public CommandTest {
protected:
    void SetUp() override {
        start();
        alice = join("Alice");
        bob = join("Bob");
    }
    int alice = 0, bob = 0;
};

TEST_F(ChatTest, SayReachesEveryPlayerAndTheConsoleAsOneChatLine) {
    struct Case {
        const char* typed;
        const char* heard;
    };
    const Case cases[] = {
        {"say hello there", "Alice: hello there\n"},
        {"say \"hello there\"", "Alice: hello there\n"},  // one pair of quotes removed
        {"say \"", "Alice: \n"},                          // a lone quote leaves nothing
        {"say \"half quoted", "Alice: half quoted\n"},    // no closing quote: nothing else is cut
        {"say \"\"", "Alice: \n"},
        {"say 100%s %n %x", "Alice: 100%s %n %x\n"},      // printed as data
        {"how are you", "Alice: how are you\n"},          // unknown word: the whole line is chat
        {"class1", "Alice: class1 \n"},                  // the word, a space and the empty rest
    };
    for (const Case& c : cases) {
        type(alice, c.typed);
        EXPECT_EQ(joined_prints(bob, print_chat), c.heard) << c.typed;
        EXPECT_EQ(joined_prints(alice, print_chat), c.heard) << c.typed;
        auto console = server->find_events<host::ConsolePrintEvent>();
        ASSERT_FALSE(console.empty()) << c.typed;
        // Only the last console entry is compared, so other console output before the chat line
        // does not matter.
        EXPECT_EQ(console.back()->text, c.heard) << c.typed;
    }
}

TEST_F(ChatTest, SayWithoutTextSaysNothing) {
    // A bare say is silent, unlike say with an empty pair of quotes, which still prints the name
    // and an empty message.
    type(alice, "say");
    EXPECT_TRUE(prints(bob, print_chat).empty());
}

TEST_F(ChatTest, LongLinesAreCutTo150Characters) {
    std::string message(200, 'x');
    // The same 200 characters go in as an argument, as a quoted argument and as a single unknown
    // word; all three must meet the same limit.
    for (const std::string& typed : {"say " + message, "say \"" + message + "\"", message}) {
        type(alice, typed);
        auto heard = prints(bob, print_chat);
        ASSERT_EQ(heard.size(), 1u) << typed.substr(0, 10);
        // 150 characters and the newline.
        EXPECT_EQ(heard[0].size(), 151u);
        EXPECT_EQ(heard[0].rfind("Alice: ", 0), 0u);
        EXPECT_EQ(heard[0].back(), '\n');
    }
    // Far longer than any buffer on the way.
    type(alice, "say " + std::string(4000, 'y'));
    // The limit includes the name: "Alice: " takes 7 of the 150, which leaves 143 for the message.
    EXPECT_EQ(prints(bob, print_chat).at(0), "Alice: " + std::string(143, 'y') + "\n");
}

TEST_F(ChatTest, SecretsTypedAtTheWrongPromptAreNotBroadcast) {
    // Treated like other unknown words, these lines would be chat and show the password to every
    // player, so they are dropped from the console as well.
    type(alice, "rcon_password hunter2");
    type(alice, "password hunter2");
    EXPECT_TRUE(prints(bob, print_chat).empty());
    EXPECT_TRUE(server->find_events<host::ConsolePrintEvent>().empty());
}

TEST_F(ChatTest, TeamChatWithoutTeamsGoesToEveryone) {
    type(alice, "say_team regroup");
    EXPECT_EQ(joined_prints(bob, print_chat), "Alice: regroup\n");
}

TEST_F(ChatTest, IntermissionAcceptsOnlyInformationAndChat) {
    level.intermissiontime = level.time;
    level.intermission_running = 1;
    float fov = cl(alice)->fov;
    // Each of these three would show outside an intermission: a changed view, a changed team and a
    // chat line. All are dropped without any chat to the others.
    type(alice, "zoom 1");
    type(alice, "join_team 5");
    type(alice, "some words");
    EXPECT_EQ(cl(alice)->fov, fov);
    EXPECT_EQ(cl(alice)->resp.team_number, 0);
    EXPECT_TRUE(prints(bob, print_chat).empty());

    type(alice, "say still here");
    EXPECT_EQ(joined_prints(bob, print_chat), "Alice: still here\n");
    type(alice, "players");
    EXPECT_NE(joined_prints(alice).find("2 players"), std::string::npos);
}

TEST_F(ChatTest, PlayersListsByFragsAscendingWithTheCount) {
    cl(alice)->resp.score = 5;
    cl(bob)->resp.score = -2;
    type(alice, "players");
    // The lowest score comes first, scores are padded to three places, and an empty line separates
    // the list from the count.
    EXPECT_EQ(joined_prints(alice), " -2 Bob\n  5 Alice\n\n2 players\n");
}

TEST_F(CommandTest, PlayersListStopsBeforePassingItsLimit) {
    start({{"maxclients", "64"}});
    int alice = join("Alice");
    // 64 lines of 19 characters pass 1180; forge the connected slots.
    for (int i = 0; i < game.maxclients; i++) {
        Client& c = game.clients[i];
        if (c.pers.connected) continue;
        c.pers.connected = 1;
        std::snprintf(c.pers.netname, sizeof c.pers.netname, "player_name%03d", i % 1000);
    }
    type(alice, "players");
    std::string text = joined_prints(alice);
    size_t dots = text.find("...\n");
    ASSERT_NE(dots, std::string::npos) << text;
    // The list is cut between lines. 61 forged lines and Alice's 10 characters make 1169, and
    // another 19 would reach 1188, past the limit. The total below the dots still counts all 64.
    EXPECT_LE(dots, 1180u);
    EXPECT_GT(dots, 1160u);
    EXPECT_EQ(text.substr(dots), "...\n\n64 players\n");
}

}  // namespace
}  // namespace cmdtest
