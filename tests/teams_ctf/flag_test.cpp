// The flags' life on ctfbase: taking, capturing, dropping, returning and the
// timeout, the points each gives and the match log records they write.
#include <functional>
#include <string>

#include "ctf_fixture.h"

namespace ctftest {
namespace {

class FlagTest : public CtfTest {
protected:
    // Alice and Carol play red, Bob blue; all stand in the hall, away from
    // the flags and out of their sight.
    void SetUp() override {
        CtfTest::SetUp();
        start({log_on(), {"stdlogname", log_path().c_str()}});
        alice = join("Alice", CTF_TEAM1);
        bob = join("Bob", CTF_TEAM2);
        carol = join("Carol", CTF_TEAM1);
        park_all();
        server->run_frames(1);
    }
    void park_all() {
        park(alice, 300);
        park(bob, -300);
        park(carol, 200);
    }
    std::string log() {
        server->run_frames(1);
        stop();
        return log_text();
    }
    int alice = 0, bob = 0, carol = 0;
};

bool has_line(const std::string& log, const std::string& name, const std::string& event, int points) {
    return log.find(name + "\t\t" + event + "\t\t" + std::to_string(points) + "\t") != std::string::npos;
}

TEST_F(FlagTest, TakingAndCapturingTheEnemyFlag) {
    server->clear_console();
    place(alice, blue_flag_spot);
    EXPECT_TRUE(console_has("Alice got the BLUE flag!\n"));
    EXPECT_EQ(holds(alice, flag2_item), 1);
    Edict* blue = base_flag(CTF_TEAM2);
    ASSERT_NE(blue, nullptr);
    EXPECT_TRUE(blue->inuse);
    EXPECT_TRUE(blue->svflags & SVF_NOCLIENT);
    EXPECT_EQ(blue->solid, SOLID_NOT);
    // The carrier glows blue and shows the flag.
    EXPECT_EQ(ent(alice)->effects & (effect_red_flag | effect_blue_flag), effect_blue_flag);
    EXPECT_EQ(server->model_name(ent(alice)->modelindex3), "players/male/flag2.md2");
    EXPECT_EQ(score(alice), 0);

    server->clear_events();
    place(alice, red_flag_spot);
    EXPECT_TRUE(console_has("Alice captured the BLUE flag!\n"));
    EXPECT_EQ(holds(alice, flag2_item), 0);
    EXPECT_EQ(ctfgame.team1_captures, 1);
    EXPECT_EQ(ctfgame.team2_captures, 0);
    EXPECT_EQ(ctfgame.last_capture_team, CTF_TEAM1);
    EXPECT_NEAR(ctfgame.last_capture_time, level.time, 0.15);
    // Capturer 15, side mate 10 and no assists at the level's start; the other side nothing.
    EXPECT_EQ(score(alice), 15);
    EXPECT_EQ(score(carol), 10);
    EXPECT_EQ(score(bob), 0);
    EXPECT_FLOAT_EQ(cl(bob)->resp.last_hurt_carrier, -5);
    EXPECT_FALSE(blue->svflags & SVF_NOCLIENT);
    EXPECT_EQ(blue->solid, SOLID_TRIGGER);
    bool sound = false;
    for (const host::SoundEvent* s : server->find_events<host::SoundEvent>())
        if (s->sound == "ctf/flagcap.wav" && s->channel == 26 && s->attenuation == 0) sound = true;
    EXPECT_TRUE(sound);
    EXPECT_EQ(ent(alice)->effects & (effect_red_flag | effect_blue_flag), 0u);
    EXPECT_EQ(ent(alice)->modelindex3, 0);

    std::string text = log();
    EXPECT_TRUE(has_line(text, "Alice", "F Pickup", 0)) << text;
    EXPECT_TRUE(has_line(text, "Alice", "F Capture", 15)) << text;
    EXPECT_TRUE(has_line(text, "Carol", "Team Score", 10)) << text;
    EXPECT_EQ(text.find("Assist"), std::string::npos) << text;
}

TEST_F(FlagTest, OwnFlagAtBaseWithoutTheEnemyFlagDoesNothing) {
    server->clear_events();
    place(alice, red_flag_spot, 3);
    EXPECT_TRUE(server->prints_to(alice).empty());
    EXPECT_EQ(score(alice), 0);
    Edict* red = base_flag(CTF_TEAM1);
    EXPECT_EQ(red->solid, SOLID_TRIGGER);
    EXPECT_EQ(holds(alice, flag1_item), 0);
}

TEST_F(FlagTest, FraggedCarrierDropsReturnAndAssists) {
    server->run_frames(100);  // well past the first seconds of the level
    place(bob, red_flag_spot);
    ASSERT_EQ(holds(bob, flag1_item), 1);
    park(bob, -300);

    // Carol hurts and kills the carrier: the carrier bonus, and the flag falls.
    T_Damage(ent(bob), ent(carol), ent(carol), {1, 0, 0}, ent(bob)->origin, {}, 1, 0, 0, MOD_BLASTER);
    EXPECT_FLOAT_EQ(cl(carol)->resp.last_hurt_carrier, level.time);
    EXPECT_FLOAT_EQ(cl(alice)->resp.last_hurt_carrier, 0);
    int before = score(carol);
    server->clear_console();
    T_Damage(ent(bob), ent(carol), ent(carol), {1, 0, 0}, ent(bob)->origin, {}, 1000, 0, 0, MOD_BLASTER);
    EXPECT_EQ(score(carol) - before, 1 + 2);  // the frag and the bonus
    EXPECT_FLOAT_EQ(cl(carol)->resp.last_fragged_carrier, level.time);
    EXPECT_TRUE(console_has("Bob lost the RED flag!\n"));
    EXPECT_EQ(holds(bob, flag1_item), 0);
    Edict* dropped = dropped_flag(CTF_TEAM1);
    ASSERT_NE(dropped, nullptr);
    EXPECT_EQ(dropped->touch, CTFDropFlagTouch);
    EXPECT_EQ(dropped->think, CTFDropFlagThink);
    EXPECT_NEAR(dropped->nextthink, level.time + 30, 0.01);

    server->run_frames(15);  // let it land
    server->clear_console();
    place(carol, {dropped->origin.x, dropped->origin.y, 25});
    EXPECT_TRUE(console_has("Carol returned the RED flag!\n"));
    EXPECT_EQ(dropped_flag(CTF_TEAM1), nullptr);
    EXPECT_EQ(base_flag(CTF_TEAM1)->solid, SOLID_TRIGGER);
    EXPECT_EQ(holds(carol, flag1_item), 0);

    // A capture within 10 s: Carol earns both assists besides the side's 10.
    int carol_before = score(carol);
    place(alice, blue_flag_spot);
    place(alice, red_flag_spot);
    ASSERT_EQ(ctfgame.team1_captures, 1);
    EXPECT_EQ(score(carol) - carol_before, 10 + 1 + 2);
    EXPECT_TRUE(console_has("Carol gets an assist for returning the flag!\n"));
    EXPECT_TRUE(console_has("Carol gets an assist for fragging the flag carrier!\n"));

    std::string text = log();
    EXPECT_TRUE(has_line(text, "Carol", "FC Frag", 2)) << text;
    EXPECT_TRUE(has_line(text, "Carol", "F Return", 1)) << text;
    EXPECT_TRUE(has_line(text, "Carol", "F Return Assist", 1)) << text;
    EXPECT_TRUE(has_line(text, "Carol", "FC Frag Assist", 2)) << text;
}

TEST_F(FlagTest, AReturnedFlagLeavesItsFreedSlotClean) {
    server->run_frames(100);
    place(bob, red_flag_spot);
    ASSERT_EQ(holds(bob, flag1_item), 1);
    park(bob, -300);
    T_Damage(ent(bob), ent(carol), ent(carol), {1, 0, 0}, ent(bob)->origin, {}, 1000, 0, 0, MOD_BLASTER);
    Edict* dropped = dropped_flag(CTF_TEAM1);
    ASSERT_NE(dropped, nullptr);
    server->run_frames(15);
    ASSERT_EQ(dropped->spawnflags & ITEM_TARGETS_USED, 0);
    place(carol, {dropped->origin.x, dropped->origin.y, 25});
    ASSERT_EQ(dropped_flag(CTF_TEAM1), nullptr);
    EXPECT_FALSE(dropped->inuse);
    // The next entity in the slot must not inherit the item's marks.
    EXPECT_EQ(dropped->spawnflags, 0);
}

TEST_F(FlagTest, ACarrierKillingHimselfLeavesNoGlowingCorpse) {
    server->run_frames(100);
    place(bob, red_flag_spot);
    ASSERT_EQ(holds(bob, flag1_item), 1);
    park(bob, -300);
    server->run_frames(1);
    ASSERT_TRUE(ent(bob)->effects & effect_red_flag);
    ASSERT_TRUE(server->client_command(bob, "kill"));
    for (int i = 0; i < 40 && ent(bob)->deadflag; ++i) {
        server->set_move(bob, host::make_move(0, 0, 0, i % 2 ? button_attack : 0, 0, 0));
        server->run_frames(1);
    }
    ASSERT_EQ(ent(bob)->deadflag, DEAD_NO);
    for (int i = 0; i <= game.maxclients + body_queue_size; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(g_edicts[i].effects & (effect_red_flag | effect_blue_flag), 0u);
        EXPECT_EQ(g_edicts[i].modelindex3, 0);
    }
}

TEST_F(FlagTest, DropperWaitsTwoSecondsAndALeftFlagReturnsAfterThirty) {
    int dave = join("Dave", CTF_TEAM2);
    park(dave, -200);
    place(bob, red_flag_spot);
    ASSERT_EQ(holds(bob, flag1_item), 1);
    CTFDeadDropFlag(ent(bob));  // as a fake death or a self teleport drops it
    Edict* dropped = dropped_flag(CTF_TEAM1);
    ASSERT_NE(dropped, nullptr);
    server->run_frames(12);
    place(bob, {dropped->origin.x, dropped->origin.y, 25}, 2);
    EXPECT_EQ(holds(bob, flag1_item), 0);
    EXPECT_EQ(dropped_flag(CTF_TEAM1), dropped);
    park(bob, -300);
    place(dave, {dropped->origin.x, dropped->origin.y, 25});
    EXPECT_EQ(holds(dave, flag1_item), 1);
    EXPECT_EQ(dropped_flag(CTF_TEAM1), nullptr);

    CTFDeadDropFlag(ent(dave));
    park(dave, -200);
    ASSERT_NE(dropped_flag(CTF_TEAM1), nullptr);
    server->clear_events();
    server->run_frames(295);
    EXPECT_NE(dropped_flag(CTF_TEAM1), nullptr);
    server->run_frames(10);
    EXPECT_EQ(times_told(bob, "The RED flag has returned!\n"), 1);
    EXPECT_EQ(dropped_flag(CTF_TEAM1), nullptr);
    EXPECT_EQ(base_flag(CTF_TEAM1)->solid, SOLID_TRIGGER);
    EXPECT_FALSE(base_flag(CTF_TEAM1)->svflags & SVF_NOCLIENT);
}

TEST_F(FlagTest, FlagsCannotBeDroppedByCommand) {
    place(bob, red_flag_spot);
    ASSERT_EQ(holds(bob, flag1_item), 1);
    server->clear_events();
    ASSERT_TRUE(server->client_command(bob, "drop Red Flag"));
    std::vector<std::string> got = server->prints_to(bob);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_TRUE(got[0] == "Only lusers drop flags.\n" || got[0] == "Winners don't drop flags.\n") << got[0];
    EXPECT_EQ(holds(bob, flag1_item), 1);
    EXPECT_EQ(dropped_flag(CTF_TEAM1), nullptr);
}

// Bonuses for a kill, by the situation around the victim (Bob, blue) and
// the killer (Alice, red). Everyone stands in the north of the hall, out of
// sight of both flags, unless the case moves them.
TEST_F(FlagTest, FragBonuses) {
    server->run_frames(100);
    struct Case {
        const char* name;
        std::function<void()> setup;
        int points;
        const char* broadcast;  // "" when none is expected
    };
    const Case cases[] = {
        {"carrier", [this] { holds(bob, flag1_item) = 1; }, 2, ""},
        {"hurt our carrier 7.9 s ago",
         [this] { cl(bob)->resp.last_hurt_carrier = level.time - 7.9f; }, 2,
         "Alice defends RED's flag carrier against an agressive enemy\n"},
        {"hurt our carrier 8 s ago", [this] { cl(bob)->resp.last_hurt_carrier = level.time - 8.0f; },
         0, ""},
        {"near our flag", [this] { place(bob, {-700, 0, 25}, 0); }, 1,
         "Alice defends the RED flag.\n"},
        {"near our taken flag",
         [this] {
             place(bob, {-700, 0, 25}, 0);
             base_flag(CTF_TEAM1)->solid = SOLID_NOT;
         },
         1, "Alice defends the RED base.\n"},
        {"near our carrier", [this] { holds(carol, flag2_item) = 1; }, 1,
         "Alice defends the RED's flag carrier.\n"},
        {"killer is our carrier", [this] { holds(alice, flag2_item) = 1; }, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        place(alice, {-100, 300, 25}, 0);
        place(bob, {200, 300, 25}, 0);
        place(carol, {100, 300, 25}, 0);
        for (int n : {alice, bob, carol}) {
            score(n) = 0;
            holds(n, flag1_item) = holds(n, flag2_item) = 0;
            cl(n)->resp.last_hurt_carrier = 0;
        }
        base_flag(CTF_TEAM1)->solid = SOLID_TRIGGER;
        c.setup();
        server->clear_console();
        server->clear_events();
        CTFFragBonuses(ent(bob), ent(alice), ent(alice));
        EXPECT_EQ(score(alice), c.points);
        if (*c.broadcast) {
            EXPECT_TRUE(console_has(c.broadcast)) << server->console_text();
        }
        EXPECT_EQ(score(bob), 0);
    }

    // The carrier frag tells the killer and clears its side's hurt times.
    for (int n : {alice, bob, carol}) holds(n, flag1_item) = holds(n, flag2_item) = 0;
    holds(bob, flag1_item) = 1;
    cl(carol)->resp.last_hurt_carrier = level.time;
    server->clear_events();
    CTFFragBonuses(ent(bob), ent(alice), ent(alice));
    std::vector<std::string> told = server->prints_to(alice);
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0], "BONUS: 2 points for fragging enemy flag carrier.\n");
    EXPECT_FLOAT_EQ(cl(carol)->resp.last_hurt_carrier, 0);
    EXPECT_FLOAT_EQ(cl(alice)->resp.last_fragged_carrier, level.time);

    // Killing a side mate earns nothing, even the side's own carrier near the flag.
    score(alice) = 0;
    holds(bob, flag1_item) = 0;
    holds(carol, flag2_item) = 1;
    place(carol, {-700, 0, 25}, 0);
    CTFFragBonuses(ent(carol), ent(alice), ent(alice));
    EXPECT_EQ(score(alice), 0);
}

// The red flag's picture on everyone's status bar follows it from the base
// to a carrier, to the floor and home again, and the first flag entity the
// status bar keeps is always the one a search by name finds.
TEST_F(FlagTest, StatusBarFollowsTheRedFlag) {
    auto shown = [&](int n) { return int(server->player_state(n)->stats[17]); };
    auto first_flags_agree = [&]() {
        for (int side : {CTF_TEAM1, CTF_TEAM2}) {
            const char* cls = side == CTF_TEAM1 ? "item_flag_team1" : "item_flag_team2";
            if (CTFFirstFlagEntity(side) != G_Find(nullptr, FOFS(classname), cls)) return false;
        }
        return true;
    };
    const int home = server->image_index_of("i_ctf1");
    ASSERT_NE(home, 0);
    EXPECT_EQ(shown(alice), home);
    EXPECT_TRUE(first_flags_agree());

    place(bob, red_flag_spot);
    ASSERT_EQ(holds(bob, flag1_item), 1);
    park(bob, -300);
    server->run_frames(1);
    EXPECT_EQ(shown(alice), server->image_index_of("i_ctf1t"));
    EXPECT_EQ(shown(bob), server->image_index_of("i_ctf1t"));
    EXPECT_TRUE(first_flags_agree());

    // A slot freed below the base flag takes the dropped copy, which is then
    // the first flag a search finds.
    Edict* base = base_flag(CTF_TEAM1);
    ASSERT_GT(base - 1, g_edicts + game.maxclients + 8);
    G_FreeEdict(base - 1);  // the intermission spot, unused here
    server->run_frames(6);
    for (int i = 0; i < 3; ++i) {
        CTFDeadDropFlag(ent(bob));
        ASSERT_NE(dropped_flag(CTF_TEAM1), nullptr);
        if (i == 0) {
            EXPECT_LT(dropped_flag(CTF_TEAM1), base);
        }
        server->run_frames(1);
        EXPECT_EQ(shown(alice), server->image_index_of("i_ctf1d"));
        EXPECT_TRUE(first_flags_agree());
        server->run_frames(25);  // past the dropper's grace
        place(bob, {dropped_flag(CTF_TEAM1)->origin.x, dropped_flag(CTF_TEAM1)->origin.y, 25}, 2);
        ASSERT_EQ(holds(bob, flag1_item), 1);
        EXPECT_TRUE(first_flags_agree());
    }
    CTFDeadDropFlag(ent(bob));
    park(bob, -300);
    server->run_frames(15);
    place(carol, {dropped_flag(CTF_TEAM1)->origin.x, dropped_flag(CTF_TEAM1)->origin.y, 25});
    EXPECT_EQ(dropped_flag(CTF_TEAM1), nullptr);
    server->run_frames(1);
    EXPECT_EQ(shown(alice), home);
    EXPECT_TRUE(first_flags_agree());

    // A new level forgets the old entities and finds the new flags.
    ASSERT_TRUE(server->load_map("ctfbase"));
    EXPECT_TRUE(first_flags_agree());
    EXPECT_NE(CTFFirstFlagEntity(CTF_TEAM1), nullptr);
}

}  // namespace
}  // namespace ctftest
