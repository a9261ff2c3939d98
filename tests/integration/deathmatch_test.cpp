// Deathmatch played end to end through the host with the module in-process:
// joining, spawning, fighting, dying, respawning, and the ends of a level.
#include <algorithm>
#include <cstring>

#include "items/items.h"
#include "match_fixture.h"
#include "shared/shared.h"

namespace {

using integ::button_any;
using integ::button_attack;
using integ::MatchTest;

constexpr int pm_frozen = 4;

struct Spot {
    float x, y;
};
constexpr Spot four_corners[] = {{-384, -384}, {384, -384}, {384, 384}, {-384, 384}};

bool near_spot(const vec3& origin, const Spot& spot) {
    return std::fabs(origin.x - spot.x) < 1 && std::fabs(origin.y - spot.y) < 1;
}

const char* skin_of_slot(host::Server& s, int n) { return s.configstring(slot_player_skins + n - 1).c_str(); }

class Deathmatch : public MatchTest {
protected:
    // Every begun human sits in the frozen intermission view.
    void expect_in_intermission(std::initializer_list<int> humans) {
        EXPECT_NE(level.intermissiontime, 0.0f);
        for (int n : humans) {
            SCOPED_TRACE(n);
            EXPECT_EQ(sv().player_state(n)->pm_type, pm_frozen);
            EXPECT_EQ(ent(n)->solid_encoded, 0) << "not solid in the intermission";
            EXPECT_NE(sv().last_layout(n).find("client "), std::string::npos)
                << "scoreboard sent: " << sv().last_layout(n);
        }
    }

    // Waits out the 5 s in which keys do nothing, then presses a key and
    // runs until the queued level change has loaded `next`.
    void leave_intermission(int presser, const std::string& next) {
        std::string before = sv().map_name();
        sv().set_move(presser, host::make_move(0, 0, 0, button_any));
        sv().run_frames(30);
        EXPECT_EQ(sv().map_name(), before) << "a key before 5 s leaves the intermission";
        sv().set_move(presser, host::make_move(0, 0, 0, 0));
        ASSERT_GE(run_until([&] { return level.time - level.intermissiontime > 5.05f; }, 60), 0);
        sv().set_move(presser, host::make_move(0, 0, 0, button_any));
        ASSERT_GE(run_until([&] { return sv().map_name() == next; }, 5), 0)
            << "still on " << sv().map_name() << "\n" << sv().console_text();
        sv().set_move(presser, host::make_move(0, 0, 0, 0));
        bool queued = false;
        for (const auto* q : sv().find_events<host::QueuedCommandEvent>())
            queued |= q->text.find("gamemap \"" + next + "\"") != std::string::npos;
        EXPECT_TRUE(queued) << "the change goes through a queued gamemap";
    }
};

TEST_F(Deathmatch, PlayersJoinFightDieAndRespawn) {
    start("spawns");
    int alice = sv().connect("alice", "\\skin\\female/athena\\hand\\0");
    int bob = sv().connect("bob", "\\skin\\male/grunt");
    int carol = sv().connect("carol", "\\skin\\cyborg/oni911");
    ASSERT_EQ(alice, 1);
    ASSERT_EQ(bob, 2);
    ASSERT_EQ(carol, 3);
    sv().run_frames(2);

    // Start inventory: the AK42 in hand, full health; distinct corner spots.
    for (int n : {alice, bob, carol}) {
        SCOPED_TRACE(n);
        ASSERT_NE(client(n)->pers.weapon, nullptr);
        EXPECT_STREQ(client(n)->pers.weapon->pickup_name, "AK42 Assault Pistol");
        EXPECT_EQ(ent(n)->health, 100);
        EXPECT_NE(sv().player_state(n)->gunindex, 0);
        EXPECT_EQ(std::count_if(std::begin(four_corners), std::end(four_corners),
                                [&](const Spot& s) { return near_spot(ent(n)->origin, s); }),
                  1)
            << "at " << ent(n)->origin.x << " " << ent(n)->origin.y;
        for (int m : {alice, bob, carol}) {
            if (m != n) {
                EXPECT_GT(VectorLength(ent(n)->origin - ent(m)->origin), 700);
            }
        }
    }
    EXPECT_STREQ(skin_of_slot(sv(), alice), "alice\\female/athena");
    EXPECT_STREQ(skin_of_slot(sv(), carol), "carol\\cyborg/oni911");
    EXPECT_TRUE(printed_to(alice, "carol entered the game"));

    // Past the spawn protection, alice shoots bob dead.
    sv().run_frames(35);
    sv().clear_events();
    ASSERT_GE(shoot_until_dead(alice, bob), 0) << "bob health " << ent(bob)->health;
    vec3 death_spot = ent(bob)->origin;
    sv().run_frames(1);
    EXPECT_TRUE(printed_to(carol, "bob was shot by alice\n"));
    EXPECT_EQ(client(alice)->resp.score, 1);
    EXPECT_EQ(client(bob)->resp.score, 0);
    EXPECT_NE(ent(bob)->deadflag, 0);
    sv().clear_console();
    ASSERT_TRUE(sv().execute("status"));
    EXPECT_TRUE(sv().console_contains("alice           frags 1")) << sv().console_text();

    // No respawn without pressing attack; a press brings bob back.
    sv().set_move(alice, host::make_move(0, 0, 0, 0));
    sv().run_frames(15);
    EXPECT_LE(ent(bob)->health, 0) << "respawned without a key";
    sv().set_move(bob, host::make_move(0, 0, 0, button_attack));
    sv().run_frames(2);
    sv().set_move(bob, host::make_move(0, 0, 0, 0));
    EXPECT_EQ(ent(bob)->health, 100);
    EXPECT_EQ(ent(bob)->deadflag, 0);
    EXPECT_STREQ(client(bob)->pers.weapon->pickup_name, "AK42 Assault Pistol");
    bool at_a_spot = std::any_of(std::begin(four_corners), std::end(four_corners),
                                 [&](const Spot& s) { return near_spot(ent(bob)->origin, s); });
    EXPECT_TRUE(at_a_spot);

    // The corpse stays where bob fell.
    bool corpse = false;
    for (int i = sv().max_clients() + 1; i < sv().num_edicts(); ++i) {
        Edict* e = ent(i);
        if (e->inuse && e->classname && std::strcmp(e->classname, "bodyque") == 0 && e->modelindex == 255 &&
            VectorLength(e->origin - death_spot) < 40)
            corpse = true;
    }
    EXPECT_TRUE(corpse) << "no corpse near where bob died";
    expect_clean_host();
}

TEST_F(Deathmatch, FraglimitEndsTheLevelIntoTheRotation) {
    start("spawns", {{"fraglimit", "1"}});
    int alice = sv().connect("alice", "\\skin\\female/athena");
    int bob = sv().connect("bob");
    sv().run_frames(5);

    // Loading a list changes nothing; switching it on ends the level at once
    // towards the first listed map.
    ASSERT_TRUE(sv().server_command("ml dm"));
    EXPECT_TRUE(sv().console_contains("3 map(s) loaded."));
    EXPECT_EQ(level.intermissiontime, 0.0f);
    ASSERT_TRUE(sv().server_command("ml 1"));
    EXPECT_TRUE(sv().console_contains("Sequential map rotation ON!"));
    sv().run_frames(1);
    ASSERT_NE(level.changemap, nullptr);
    EXPECT_STREQ(level.changemap, "arena");
    expect_in_intermission({alice, bob});
    leave_intermission(alice, "arena");

    // Both carried over and begin on the new level, scores from zero.
    sv().run_frames(2);
    for (int n : {alice, bob}) {
        SCOPED_TRACE(n);
        EXPECT_TRUE(ent(n)->inuse);
        EXPECT_EQ(ent(n)->health, 100);
        EXPECT_EQ(client(n)->resp.score, 0);
        EXPECT_EQ(sv().player_state(n)->pm_type, 0);
        EXPECT_EQ(level.intermissiontime, 0.0f);
    }

    // On the arena: stand them face to face in the hall and fight.
    sv().run_frames(35);
    for (int n : {alice, bob}) {
        vec3 spot = n == alice ? vec3{-200, -64, 24} : vec3{200, 64, 24};
        ent(n)->origin = spot;
        for (int i = 0; i < 3; ++i) client(n)->pm_origin[i] = int16_t(spot[i] * 8);
        gi.linkentity(ent(n));
    }
    sv().clear_events();
    ASSERT_GE(shoot_until_dead(alice, bob), 0) << "bob health " << ent(bob)->health << sv().console_text();
    sv().run_frames(1);
    EXPECT_TRUE(printed_to(bob, "Fraglimit hit.\n"));
    ASSERT_NE(level.changemap, nullptr);
    EXPECT_STREQ(level.changemap, "box") << "the rotation's second map";
    expect_in_intermission({alice, bob});

    // Someone arriving during the intermission joins the frozen view.
    int carol = sv().connect("carol");
    ASSERT_EQ(carol, 3);
    sv().run_frames(1);
    EXPECT_EQ(sv().player_state(carol)->pm_type, pm_frozen) << "a late joiner plays during the intermission";

    // The box's single spot turns every arrival into a telefrag; without
    // the limit those frags would end the new level at once.
    ASSERT_TRUE(sv().set_cvar("fraglimit", "0"));
    leave_intermission(bob, "box");
    sv().run_frames(2);
    // The box has a single spot: all three carried over and begin there, the
    // last arrival telefragging whoever stands on it.
    EXPECT_EQ(numplayers, 3);
    for (int n : {alice, bob, carol}) EXPECT_TRUE(ent(n)->inuse) << n;
    EXPECT_LT(level.framenum, 5);
    EXPECT_GT(ent(carol)->health, 0);
    EXPECT_TRUE(printed_to(alice, "bob has been telefragged by carol !\n"));
    EXPECT_EQ(level.intermissiontime, 0.0f);
    expect_clean_host();
}

// The level is over once the limit is hit: bringing the dead back for the
// intermission must not kill anyone else or change a score.
TEST_F(Deathmatch, TheIntermissionRespawnKillsNoOneAndScoresNothing) {
    start("single_spawn", {{"fraglimit", "1"}});
    int alice = sv().connect("alice");
    sv().run_frames(40);
    int bob = sv().connect("bob");  // lands on alice: a telefrag, the limit
    ASSERT_LE(ent(alice)->health, 0);
    sv().clear_events();
    sv().run_frames(1);
    ASSERT_TRUE(printed_to(bob, "Fraglimit hit.\n"));
    EXPECT_EQ(client(bob)->resp.score, 1);
    EXPECT_EQ(client(alice)->resp.score, 0);
    for (int n : {alice, bob}) EXPECT_GT(ent(n)->health, 0) << n << " is dead in the intermission";
    for (const std::string& text : sv().prints_to(bob))
        EXPECT_EQ(text.find("telefragged"), std::string::npos) << "after the level ended: " << text;
    expect_in_intermission({alice, bob});
}

TEST_F(Deathmatch, TimelimitEndsTheLevelAtItsFrame) {
    // No rotation, no "nextmap" key, no changelevel target: the same map again.
    start("box", {{"timelimit", "0.5"}});
    int alice = sv().connect("alice");
    sv().run_frames(299);
    EXPECT_EQ(level.intermissiontime, 0.0f);
    sv().run_frames(1);
    EXPECT_EQ(level.framenum, 300);
    EXPECT_FLOAT_EQ(level.intermissiontime, 30.0f);
    EXPECT_TRUE(printed_to(alice, "Timelimit hit.\n"));
    ASSERT_NE(level.changemap, nullptr);
    EXPECT_STREQ(level.changemap, "box");
    expect_in_intermission({alice});
    // The intermission itself never ends the level again.
    sv().run_frames(100);
    auto prints = sv().prints_to(alice);
    EXPECT_EQ(std::count(prints.begin(), prints.end(), std::string("Timelimit hit.\n")), 1);
    leave_intermission(alice, "box");
    sv().run_frames(1);
    EXPECT_EQ(level.intermissiontime, 0.0f);
    EXPECT_EQ(ent(alice)->health, 100);
    expect_clean_host();
}

TEST_F(Deathmatch, NextmapCommandFollowsTheWorldKey) {
    start("nextmap");
    int alice = sv().connect("alice");
    sv().run_frames(3);
    ASSERT_TRUE(sv().server_command("nextmap"));
    EXPECT_TRUE(printed_to(alice, "Advancing to next level.\n"));
    ASSERT_NE(level.changemap, nullptr);
    EXPECT_STREQ(level.changemap, "box");
    sv().run_frames(1);
    expect_in_intermission({alice});
    leave_intermission(alice, "box");
    expect_clean_host();
}

TEST_F(Deathmatch, PlayersLeaveReturnRenameAndFillTheServer) {
    start("spawns", {{"maxclients", "3"}});
    int alice = sv().connect("alice");
    int bob = sv().connect("bob");
    int carol = sv().connect("carol");
    ASSERT_EQ(carol, 3);
    EXPECT_EQ(sv().connect("dave"), 0) << "a fourth player on a server of three";
    sv().run_frames(40);

    // A kill, then the killer leaves mid-match.
    ASSERT_GE(shoot_until_dead(alice, bob), 0);
    sv().run_frames(1);
    ASSERT_TRUE(sv().disconnect(alice));
    EXPECT_TRUE(printed_to(carol, "alice disconnected"));
    EXPECT_FALSE(ent(alice)->inuse);
    EXPECT_STREQ(skin_of_slot(sv(), alice), "");
    ASSERT_EQ(numplayers, 2);
    EXPECT_EQ(players[0], ent(bob));
    EXPECT_EQ(players[1], ent(carol));
    sv().run_frames(20);

    // The slot is free again; the returning player starts from nothing.
    EXPECT_EQ(sv().connect("alice", "\\skin\\female/jezebel"), alice);
    sv().run_frames(2);
    EXPECT_EQ(client(alice)->resp.score, 0);
    EXPECT_EQ(ent(alice)->health, 100);
    EXPECT_EQ(numplayers, 3);
    EXPECT_STREQ(skin_of_slot(sv(), alice), "alice\\female/jezebel");
    EXPECT_EQ(sv().connect("dave"), 0);

    // A userinfo change: new name and skin, shown to everyone.
    ASSERT_TRUE(sv().set_userinfo(carol, "\\name\\caroline\\skin\\male/razor\\fov\\200"));
    sv().run_frames(1);
    EXPECT_STREQ(client(carol)->pers.netname, "caroline");
    EXPECT_STREQ(skin_of_slot(sv(), carol), "caroline\\male/razor");
    EXPECT_EQ(sv().player_state(carol)->fov, 160.0f);

    // The dead bob respawns and the game goes on.
    sv().set_move(bob, host::make_move(0, 0, 0, button_attack));
    sv().run_frames(15);
    EXPECT_EQ(ent(bob)->health, 100);
    expect_clean_host();
}

}  // namespace
