// Choosing sides: held out to choose, joining, automatic sides, the side's
// own spawn spots for the first spawn only, and the "team" command.
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "ctf_fixture.h"

namespace ctftest {
namespace {

// Exact float comparison works because the spots have small whole coordinates. Height is left out,
// so only the place on the floor decides.
bool at_one_of(const vec3& origin, const std::vector<std::pair<float, float>>& spots) {
    for (auto [x, y] : spots)
        if (origin.x == x && origin.y == y) return true;
    return false;
}
// The two lists share no point, so a player's position alone tells which kind of spot was used.
const std::vector<std::pair<float, float>> red_spots{{-640, -160}, {-640, 160}, {-832, -192}, {-832, 192}};
const std::vector<std::pair<float, float>> deathmatch_spots{{-704, -96}, {-704, 96}, {704, -96}, {704, 96},
                                                            {-320, -256}, {-320, 256}, {320, -256}, {320, 256}};

TEST_F(CtfTest, PlayerIsHeldOutUntilJoiningThenSpawnsOnItsSideOnlyOnce) {
    start();
    // A bare connect, unlike the join helper used elsewhere, leaves the player without a side,
    // which is the state under test.
    int n = server->connect("Alice");
    server->run_frames(1);
    EXPECT_EQ(cl(n)->resp.ctf_team, CTF_NOTEAM);
    EXPECT_EQ(ent(n)->solid, SOLID_NOT);
    EXPECT_EQ(ent(n)->movetype, MOVETYPE_NOCLIP);
    EXPECT_TRUE(ent(n)->svflags & SVF_NOCLIENT);

    server->clear_console();
    CTFJoinTeam(ent(n), CTF_TEAM1);
    EXPECT_EQ(cl(n)->resp.ctf_team, CTF_TEAM1);
    EXPECT_NE(ent(n)->solid, SOLID_NOT);
    EXPECT_FALSE(ent(n)->svflags & SVF_NOCLIENT);
    EXPECT_EQ(ent(n)->event, event_teleport);
    EXPECT_EQ(numred, 1);
    EXPECT_TRUE(console_has("Alice joined the RED team.\n"));
    // Player numbers start at 1 and the skin strings at slot_player_skins, hence the - 1.
    EXPECT_EQ(server->configstring(slot_player_skins + n - 1), "Alice\\male/ctf_r");
    EXPECT_TRUE(at_one_of(ent(n)->origin, red_spots)) << vtos(ent(n)->origin);
    // This mark records that the side's spot has been used; the respawns below depend on it to get
    // deathmatch spots.
    EXPECT_EQ(cl(n)->resp.team_spawned, 1);

    // Several lives are tried because the choice of spot can vary; a single landing on one of
    // red's spots would fail.
    for (int life = 0; life < 6; ++life) {
        respawn(ent(n));
        EXPECT_TRUE(at_one_of(ent(n)->origin, deathmatch_spots)) << vtos(ent(n)->origin);
    }
}

TEST_F(CtfTest, AutomaticSideGoesToTheSmallerSideAndTiesFollowRand) {
    start({{"dmflags", "131072"}});
    // With automatic sides a new player enters the game at once.
    int first = server->connect("First");
    server->run_frames(1);
    EXPECT_TRUE(cl(first)->resp.ctf_team == CTF_TEAM1 || cl(first)->resp.ctf_team == CTF_TEAM2);
    EXPECT_NE(ent(first)->solid, SOLID_NOT);

    std::vector<int> others;
    for (int i = 0; i < 5; ++i) others.push_back(server->connect("P" + std::to_string(i)));
    server->run_frames(1);
    // This client is local and holds no server slot, so the counts set up by the lambda below are
    // the ones being compared.
    Client newcomer{};
    // Takes the first player out of both sides, then gives red the first players of the list, blue
    // the next ones and no side to the rest. With (3, 2), indexes 0 to 2 are red and 3 to 4 blue.
    auto sides = [&](int red, int blue) {
        cl(first)->resp.ctf_team = CTF_NOTEAM;
        for (size_t i = 0; i < others.size(); ++i)
            cl(others[i])->resp.ctf_team = int(i) < red ? CTF_TEAM1 : int(i) < red + blue ? CTF_TEAM2 : 0;
    };
    sides(3, 2);
    CTFAssignTeam(&newcomer);
    EXPECT_EQ(newcomer.resp.ctf_team, CTF_TEAM2);
    sides(2, 3);
    CTFAssignTeam(&newcomer);
    EXPECT_EQ(newcomer.resp.ctf_team, CTF_TEAM1);

    // 3 and 3 (the first player joins red): the lowest bit of rand() decides, 0 = blue.
    sides(3, 2);
    // The lambda has just taken this player out, so adding it to blue turns 3 against 2 into 3
    // against 3.
    cl(first)->resp.ctf_team = CTF_TEAM2;
    bool saw[3] = {};
    for (unsigned seed = 1; seed <= 16; ++seed) {
        // The seed is set twice: once to read the bit that will come up, and again so that
        // CTFAssignTeam draws the same number. This holds only while the function's first rand()
        // call is the one that breaks the tie.
        std::srand(seed);
        int expected = (std::rand() & 1) == 0 ? CTF_TEAM2 : CTF_TEAM1;
        std::srand(seed);
        // Set beforehand so that the reset to 0 is visible: a new side earns a new first spawn on
        // its own spots.
        newcomer.resp.team_spawned = 1;
        CTFAssignTeam(&newcomer);
        EXPECT_EQ(newcomer.resp.ctf_team, expected) << seed;
        EXPECT_EQ(newcomer.resp.team_spawned, 0);
        saw[newcomer.resp.ctf_team] = true;
    }
    // Without this, sixteen seeds that all fell on one side would leave the other outcome
    // untested.
    EXPECT_TRUE(saw[CTF_TEAM1] && saw[CTF_TEAM2]);
}

TEST_F(CtfTest, TeamCommand) {
    start({log_on(), {"stdlogname", log_path().c_str()}});
    int n = join("Alice", CTF_TEAM1);
    struct Case {
        const char* line;
        const char* reply;
    };
    // None of these lines may change the side. The one with %s%n must come back letter for letter,
    // which shows that typed text is not used as a format, and "RED" is accepted in capitals.
    for (const Case& c : {Case{"team", "You are on the RED team.\n"}, Case{"team green", "Unknown team green.\n"},
                          Case{"team %s%n", "Unknown team %s%n.\n"},
                          Case{"team RED", "You are already on the RED team.\n"}}) {
        server->clear_events();
        ASSERT_TRUE(server->client_command(n, c.line));
        std::vector<std::string> got = server->prints_to(n);
        ASSERT_EQ(got.size(), 1u) << c.line;
        EXPECT_EQ(got[0], c.reply);
        EXPECT_EQ(cl(n)->resp.ctf_team, CTF_TEAM1);
    }

    // Switching while alive: a suicide (never a stale cause), a respawn on
    // the new side's spots, and the score starts again.
    score(n) = 7;
    // A leftover cause of death would be announced as "cratered", so the switch has to set its own
    // cause before the player dies.
    meansOfDeath = MOD_FALLING;
    server->clear_console();
    ASSERT_TRUE(server->client_command(n, "team blue"));
    EXPECT_EQ(cl(n)->resp.ctf_team, CTF_TEAM2);
    EXPECT_EQ(score(n), 0);
    EXPECT_GT(ent(n)->health, 0);
    // Red's spots all have negative x, so this rules out a return to the old side.
    EXPECT_GT(ent(n)->origin.x, 512) << vtos(ent(n)->origin);
    EXPECT_TRUE(console_has("Alice changed to the BLUE team.\n"));
    EXPECT_TRUE(console_has("Alice suicides.")) << server->console_text();
    EXPECT_FALSE(console_has("cratered"));
    EXPECT_EQ(server->configstring(slot_player_skins + n - 1), "Alice\\male/ctf_b");

    // Held out of the game, the command puts the player in.
    int m = server->connect("Bob");
    server->run_frames(1);
    ASSERT_EQ(ent(m)->solid, SOLID_NOT);
    ASSERT_TRUE(server->client_command(m, "team red"));
    EXPECT_EQ(cl(m)->resp.ctf_team, CTF_TEAM1);
    EXPECT_NE(ent(m)->solid, SOLID_NOT);
    EXPECT_TRUE(console_has("Bob joined the RED team.\n"));

    // A spectator camera has no life to lose: it comes in as Bob did.
    server->run_frames(1);
    ASSERT_TRUE(server->client_command(n, "camera 1"));
    ASSERT_EQ(cl(n)->is_camera, 1);
    // Alice's earlier switch already printed "suicides" and "changed to the", so the console is
    // emptied before checking that neither appears now.
    server->clear_console();
    ASSERT_TRUE(server->client_command(n, "team red"));
    EXPECT_EQ(cl(n)->resp.ctf_team, CTF_TEAM1);
    EXPECT_FALSE(console_has("suicides")) << server->console_text();
    EXPECT_FALSE(console_has("changed to the"));
    EXPECT_TRUE(console_has("Alice joined the RED team.\n"));
    EXPECT_EQ(cl(n)->is_camera, 0);
    EXPECT_STREQ(ent(n)->classname, "player");
    EXPECT_GT(ent(n)->health, 0);
    server->run_frames(1);
    // The game is stopped before the log is read, so the text covers the whole session.
    stop();
    std::string log = log_text();
    EXPECT_NE(log.find("Alice\tBLUE"), std::string::npos) << log;
}

}  // namespace
}  // namespace ctftest

namespace ctftest {
namespace {

// Red's spots lie in a row at y 0, 200 apart from x -400: five reach x 400 and two end at -200.
// The deathmatch spots stay far off at y 800, and blue has no spots of its own.
std::string spots_level(int red_spots) {
    std::string text = R"({ "classname" "worldspawn" "_box" "-1024 -1024 -16 1024 1024 0" }
{ "classname" "info_player_deathmatch" "origin" "0 800 25" }
{ "classname" "info_player_deathmatch" "origin" "-800 800 25" }
{ "classname" "info_player_deathmatch" "origin" "800 800 25" }
)";
    for (int i = 0; i < red_spots; ++i)
        text += "{ \"classname\" \"info_player_team1\" \"origin\" \"" + std::to_string(-400 + 200 * i) + " 0 25\" }\n";
    return text;
}

// Which of the side's spots (by x) a first spawn picks over many draws.
std::set<float> first_spawn_spots(Edict* joiner) {
    std::set<float> seen;
    // Many seeds are drawn so that each spot open to the choice should turn up. The joiner is not
    // moved between draws, so the distances stay the same.
    for (unsigned seed = 1; seed <= 64; ++seed) {
        std::srand(seed);
        // The selection sets this mark, so without clearing it every draw after the first would
        // count as a later spawn.
        joiner->client->resp.team_spawned = 0;
        Edict* spot = SelectCTFSpawnPoint(joiner);
        EXPECT_NE(spot, nullptr);
        if (spot) seen.insert(spot->origin.x);
        EXPECT_EQ(joiner->client->resp.team_spawned, 1);
    }
    return seen;
}

// With five spots, the two nearest to a player are left out: Bob stands on x -200 and Carol is 10
// away from x 200, while the other three are about 200 from anyone. With two spots nothing is
// skipped, since that would leave none, so even the one under Bob can be chosen.
TEST_F(CtfTest, FirstSpawnSkipsTheKeptPairOfSpotsOnlyWithMoreThanTwo) {
    start({}, spots_level(5));
    int bob = join("Bob", CTF_TEAM2);
    int carol = join("Carol", CTF_TEAM2);
    int alice = join("Alice", CTF_TEAM1);
    // Alice waits at y 600, so her own position does not make one of the row's spots the nearest.
    place(alice, {0, 600, 25}, 0);
    place(bob, {-200, 0, 25}, 0);    // on the second spot
    place(carol, {200, 10, 25}, 0);  // beside the fourth
    ASSERT_GT(ent(bob)->health, 0);
    ASSERT_GT(ent(carol)->health, 0);
    EXPECT_EQ(first_spawn_spots(ent(alice)), (std::set<float>{-400, 0, 400}));

    start({}, spots_level(2));
    bob = join("Bob", CTF_TEAM2);
    alice = join("Alice", CTF_TEAM1);
    place(alice, {0, 600, 25}, 0);
    place(bob, {-400, 0, 25}, 0);
    EXPECT_EQ(first_spawn_spots(ent(alice)), (std::set<float>{-400, -200}));

    // Without side spots, and for a player of no side, a deathmatch spot.
    start({}, spots_level(0));
    alice = join("Alice", CTF_TEAM1);
    std::set<float> picked = first_spawn_spots(ent(alice));
    // The loop below would pass without checking anything if the set were empty.
    ASSERT_FALSE(picked.empty());
    for (float x : picked) EXPECT_TRUE(x == -800 || x == 0 || x == 800) << x;
}

}  // namespace
}  // namespace ctftest
