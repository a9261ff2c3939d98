// Admission, userinfo, beginning, the players list and leaving, through the
// host with real clients.
#include <algorithm>

#include "player_client/client_fixture.h"
#include "shared/shared.h"

namespace clienttest {
namespace {

// Drives joining, userinfo updates, beginning and leaving through the host's connect, set_userinfo
// and disconnect calls, then compares the module's own records with the events the host captured.
// Slot numbers start at 1: player n is entity n, game.clients[n - 1] and configstring
// slot_player_skins + n - 1, and connect gives 0 for a refusal. Every test starts its own server,
// which ends the one before it. Where events are counted, clear_events runs just before the
// measured step, so earlier prints and flashes stay out of the count.
struct PasswordCase {
    const char* server_password;
    const char* client_info;  // extra userinfo
    bool admitted;
};

TEST_F(ClientTest, JoinPasswordAdmitsOnlyAnExactMatch) {
    const PasswordCase cases[] = {
        {"secret", "", false},                  // missing
        {"secret", "\\password\\wrong", false},  // wrong
        {"secret", "\\password\\Secret", false}, // case matters
        {"secret", "\\password\\secret", true},  // right
        {"", "", true},                          // both empty
        {"", "\\password\\x", false},            // a password where none is set
    };
    for (const PasswordCase& c : cases) {
        SCOPED_TRACE(std::string(c.server_password) + " / " + c.client_info);
        // A new host for each case keeps slot 1 unused and the console free of an earlier case's
        // "Joe connected" line; the checks for a refusal depend on both.
        start("box", {{"password", c.server_password}, {"maxclients", "2"}});
        server->clear_events();
        int n = server->connect("Joe", c.client_info);
        EXPECT_EQ(n != 0, c.admitted);
        auto entered = server->find_events<host::ClientPrintEvent>(
            [](const host::ClientPrintEvent& e) { return e.text == "Joe entered the game\n"; });
        EXPECT_EQ(!entered.empty(), c.admitted);
        // A refusal must leave no trace: slot 1, which the newcomer would have taken, stays
        // unused, the players list stays empty and the console reports no connection.
        if (!c.admitted) {
            EXPECT_FALSE(ent_of(1)->inuse);
            EXPECT_EQ(numplayers, 0);
            EXPECT_FALSE(server->console_contains("Joe connected"));
        }
        stop();
    }
}

TEST_F(ClientTest, UserinfoShapesNameSkinHandAndFieldOfView) {
    start("box", {{"maxclients", "4"}});
    // The name has 20 characters and 15 are kept, "A" to "O". The configstring must carry the same
    // shortened name, joined to the skin by a backslash.
    int n = server->connect("ABCDEFGHIJKLMNOPQRST", "\\skin\\female/athena\\fov\\120\\hand\\1");
    ASSERT_NE(n, 0);
    Client* client = client_of(n);
    EXPECT_STREQ(client->pers.netname, "ABCDEFGHIJKLMNO");
    EXPECT_EQ(server->configstring(slot_player_skins + n - 1), "ABCDEFGHIJKLMNO\\female/athena");
    EXPECT_EQ(client->fov, 120);
    EXPECT_EQ(client->pers.hand, 1);
    EXPECT_TRUE(IsFemale(ent_of(n)));

    struct FovCase {
        const char* fov;
        float expected;
    };
    // Values above 160 are cut to 160 and 1 is still accepted, while 0, a negative number and a
    // word without digits all fall back to 90 instead of being raised to the minimum.
    const FovCase fovs[] = {{"200", 160}, {"160", 160}, {"1", 1}, {"0", 90}, {"-5", 90}, {"wide", 90},
                             // Past the range of an int: still above the maximum.
                             {"3000000000", 160}, {"99999999999999999999999", 160}};
    for (const FovCase& c : fovs) {
        SCOPED_TRACE(c.fov);
        // This string replaces the whole userinfo and has no hand key, so the hand of 1 checked
        // after the loop can only come from the connection.
        ASSERT_TRUE(server->set_userinfo(n, std::string("\\name\\Joe\\skin\\male/grunt\\fov\\") + c.fov));
        EXPECT_EQ(client->fov, c.expected);
    }
    // An empty hand keeps the last one.
    EXPECT_EQ(client->pers.hand, 1);
    EXPECT_FALSE(IsFemale(ent_of(n)));

    // Control characters in a name would forge console and match log lines.
    ASSERT_TRUE(server->set_userinfo(n, "\\name\\Ev\til\x01\\skin\\Female/x"));
    // The tab and the byte 1 each become an underscore, one for one, so the name keeps its length.
    // The capital F in the skin still counts as female.
    EXPECT_STREQ(client->pers.netname, "Ev_il_");
    EXPECT_TRUE(IsFemale(ent_of(n)));

    // A quote or a semicolon makes the whole string invalid.
    ASSERT_TRUE(server->set_userinfo(n, "\\name\\Bad\"Guy\\skin\\female/athena\\hand\\2"));
    // Nothing of the rejected string is used: name and skin come from a fixed replacement, and
    // since that has no hand key, the hand of 2 is lost and the earlier 1 stays.
    EXPECT_STREQ(client->pers.netname, "badinfo");
    EXPECT_STREQ(client->pers.userinfo, "\\name\\badinfo\\skin\\male/grunt");
    EXPECT_EQ(server->configstring(slot_player_skins + n - 1), "badinfo\\male/grunt");
    EXPECT_EQ(client->pers.hand, 1);
}

TEST_F(ClientTest, SkinsThatAreNotPlainNamesBecomeTheDefaultSkin) {
    start("box", {{"maxclients", "4"}});
    int n = server->connect("Joe", "\\skin\\female/athena");
    ASSERT_NE(n, 0);
    struct Case {
        const char* skin;
        const char* kept;
    };
    // A skin without a slash passes, as do digits, a hyphen, an underscore and a single dot inside
    // a name. Parent directories, a leading slash, a colon, a space or a control character cost
    // the player the whole skin, not just the offending part: "male/gr:unt" becomes "male/grunt".
    const Case cases[] = {
        {"cyborg/oni911", "cyborg/oni911"}, {"male/my-skin_2.x", "male/my-skin_2.x"}, {"male", "male"},
        {"../../../etc/passwd", "male/grunt"}, {"male/../../x", "male/grunt"},  {"/abs/skin", "male/grunt"},
        {"male/gr:unt", "male/grunt"},      {"male/gr unt", "male/grunt"},      {"female/\x7f", "male/grunt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.skin);
        ASSERT_TRUE(server->set_userinfo(n, std::string("\\name\\Joe\\skin\\") + c.skin));
        EXPECT_EQ(server->configstring(slot_player_skins + n - 1), std::string("Joe\\") + c.kept);
        // The default is also written back into the stored userinfo, so code that reads the skin
        // from there later agrees with the configstring.
        EXPECT_STREQ(Info_ValueForKey(client_of(n)->pers.userinfo, "skin"), c.kept);
    }
    EXPECT_TRUE(server->console_contains("Joe's skin is not a plain name, male/grunt used\n"));
}

TEST_F(ClientTest, FixedFieldOfViewIgnoresTheUserinfo) {
    // With this dmflags value the view stays at 90. The requests for 130 and 10 both lie within
    // the range accepted otherwise, so the 90 cannot be a result of clamping.
    start("box", {{"dmflags", "32768"}});
    int n = server->connect("Joe", "\\fov\\130");
    ASSERT_NE(n, 0);
    EXPECT_EQ(client_of(n)->fov, 90);
    ASSERT_TRUE(server->set_userinfo(n, "\\name\\Joe\\fov\\10"));
    EXPECT_EQ(client_of(n)->fov, 90);
}

TEST_F(ClientTest, BeginSendsLoginFlashMessagesAndTheMessageOfTheDayAsText) {
    // Conversions in the file stay text.
    write_game_file("motd.txt", "Welcome %s%n%x\n");
    start("box", {{"maxclients", "4"}});
    int a = server->connect("Alice");
    ASSERT_NE(a, 0);
    // Alice's own flash and centre print are dropped here, so the single ones counted below must
    // belong to Bob.
    server->clear_events();
    int b = server->connect("Bob%s");
    ASSERT_NE(b, 0);

    auto flashes = server->find_events<host::MuzzleFlashEvent>();
    ASSERT_EQ(flashes.size(), 1u);
    EXPECT_EQ(flashes[0]->entity, b);
    EXPECT_EQ(flashes[0]->flash, flash_login);
    EXPECT_TRUE(flashes[0]->delivery.multicast);
    EXPECT_EQ(flashes[0]->delivery.destination, dest_visible);

    // The one who joins reads the line too. His "%s" has to arrive unchanged, which shows that the
    // name is printed as data and not used as a format.
    for (int n : {a, b}) {
        auto prints = server->prints_to(n);
        EXPECT_NE(std::find(prints.begin(), prints.end(), "Bob%s entered the game\n"), prints.end()) << n;
    }
    EXPECT_TRUE(server->console_contains("Bob%s connected\n"));

    auto centre = server->find_events<host::CenterPrintEvent>();
    ASSERT_EQ(centre.size(), 1u);
    EXPECT_EQ(centre[0]->client, b);
    // The file's final newline is gone from the centre print, while the conversions in it are
    // untouched.
    EXPECT_EQ(centre[0]->text, "Welcome %s%n%x");
}

TEST_F(ClientTest, JoiningDuringTheIntermissionGetsNoFlashOrMessageOfTheDay) {
    write_game_file("motd.txt", "Hello");
    start("box");
    // The intermission is forged by setting the level's fields directly. Adding 0.1 keeps the time
    // above zero even if level.time is still 0.
    level.intermissiontime = level.time + 0.1f;
    level.intermission_running = 1;
    level.intermission_origin = {10, 20, 30};
    server->clear_events();
    int n = server->connect("Late");
    ASSERT_NE(n, 0);
    EXPECT_TRUE(server->find_events<host::MuzzleFlashEvent>().empty());
    EXPECT_TRUE(server->find_events<host::CenterPrintEvent>().empty());
    EXPECT_EQ(listed_players(), std::vector<Edict*>{ent_of(n)});
    // He watches the scores from the intermission point with the others.
    EXPECT_EQ(ent_of(n)->origin, level.intermission_origin);
    EXPECT_EQ(client_of(n)->pm_type, move_frozen);
    EXPECT_EQ(client_of(n)->showscores, 1);
    EXPECT_FALSE(server->find_events<host::LayoutEvent>(
                           [&](const host::LayoutEvent& e) { return e.delivery.target == n; })
                     .empty());
}

TEST_F(ClientTest, DisconnectLeavesTheOthersListedInOrder) {
    start("box", {{"maxclients", "4"}});
    int a = server->connect("A");
    int b = server->connect("B");
    int c = server->connect("C");
    ASSERT_TRUE(a && b && c);
    ASSERT_EQ(listed_players(), (std::vector<Edict*>{ent_of(a), ent_of(b), ent_of(c)}));
    server->clear_events();

    ASSERT_TRUE(server->disconnect(a));
    // The later entries move up and keep their order; filling the gap with the last entry would
    // give C before B.
    EXPECT_EQ(listed_players(), (std::vector<Edict*>{ent_of(b), ent_of(c)}));
    EXPECT_EQ(numplayers, 2);

    auto flashes = server->find_events<host::MuzzleFlashEvent>();
    ASSERT_EQ(flashes.size(), 1u);
    EXPECT_EQ(flashes[0]->entity, a);
    EXPECT_EQ(flashes[0]->flash, flash_logout);
    auto prints = server->prints_to(b);
    EXPECT_NE(std::find(prints.begin(), prints.end(), "A disconnected\n"), prints.end());
    // The entity stays in the g_edicts array after its player has gone, so its cleared fields can
    // still be read through this pointer.
    Edict* gone = ent_of(a);
    EXPECT_FALSE(gone->inuse);
    EXPECT_EQ(gone->modelindex, 0);
    EXPECT_EQ(gone->solid, SOLID_NOT);
    EXPECT_STREQ(gone->classname, "disconnected");
    EXPECT_FALSE(client_of(a)->pers.connected);
    EXPECT_EQ(server->configstring(slot_player_skins + a - 1), "");

    // Leaving again, or an entity never listed, changes nothing.
    RemoveFromPlayerList(gone);
    EXPECT_EQ(numplayers, 2);

    // The freed slot is taken by the next player, listed last.
    int d = server->connect("D");
    // Slot order and list order part here: D has A's old number, the lowest, yet stands last
    // because the list follows the order of joining.
    EXPECT_EQ(d, a);
    EXPECT_EQ(listed_players(), (std::vector<Edict*>{ent_of(b), ent_of(c), ent_of(d)}));
}

TEST_F(ClientTest, LevelChangesWithoutIntermissionListEachPlayerOnce) {
    start("box", {{"maxclients", "4"}});
    int a = server->connect("A");
    int b = server->connect("B");
    ASSERT_TRUE(a && b);
    // Both players begin again on each load. Adding them without regard to an existing entry would
    // leave duplicates in the list.
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(server->load_map("box"));
    EXPECT_EQ(listed_players(), (std::vector<Edict*>{ent_of(a), ent_of(b)}));
    EXPECT_TRUE(ent_of(a)->inuse);
    // The slot stayed connected: the name came through.
    EXPECT_STREQ(client_of(b)->pers.netname, "B");
}

TEST_F(ClientTest, PlayersListNeverPassesItsCapacity) {
    start("box");
    // The list is filled by hand, with no client connected, so that entity 1 meets a full list in
    // which it does not yet appear.
    numplayers = max_player_list;
    for (int i = 0; i < max_player_list; ++i) players[i] = ent_of(0);  // the world is always in use
    EXPECT_FALSE(AddToPlayerList(ent_of(1)));
    EXPECT_EQ(numplayers, max_player_list);
    // A player already listed moves to the end instead of being added twice.
    players[3] = ent_of(1);
    EXPECT_TRUE(AddToPlayerList(ent_of(1)));
    // The old entry is taken out before the new one goes in, so a full list can still take a
    // player it already holds, and the count ends where it began.
    EXPECT_EQ(numplayers, max_player_list);
    EXPECT_EQ(players[max_player_list - 1], ent_of(1));
    // The list belongs to the linked module, which outlives the host, so the forged entries are
    // dropped before the fixture shuts down.
    numplayers = 0;
}

}  // namespace
}  // namespace clienttest
