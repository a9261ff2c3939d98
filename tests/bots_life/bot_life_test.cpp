// Adding, naming, killing, respawning and removing bots.
#include <set>

#include "bot_fixture.h"

namespace {

using bottest::BotTest;

// These 28 names are the test's own copy of the skin table. A skin added to the game must be added
// here, and the count in RandomSkinsComeFromTheTable raised with it.
bool is_table_skin(const std::string& skin) {
    static const std::set<std::string> skins = {
        "male/cipher",    "male/claymore",  "male/flak",      "male/grunt",    "male/howitzer",  "male/major",
        "male/nightops",  "male/pointman",  "male/psycho",    "male/rampage",  "male/razor",     "male/recon",
        "male/scout",     "male/sniper",    "male/viper",     "female/athena", "female/brianna", "female/cobalt",
        "female/ensign",  "female/jezebel", "female/jungle",  "female/lotus",  "female/stiletto", "female/venus",
        "female/voodoo",  "cyborg/oni911",  "cyborg/ps9000",  "cyborg/tyr574",
    };
    return skins.count(skin) > 0;
}

TEST_F(BotTest, AddBotsFillsTheHighestFreeSlotsAndAnnouncesThem) {
    auto& host = start("box");
    int alice = host.connect("alice");
    ASSERT_EQ(alice, 1);
    // Drops what alice's own arrival produced, so the flashes and prints read below come from the
    // bots.
    host.clear_events();
    sv("addbots 4");

    ASSERT_EQ(bot_slots(), (std::vector<int>{5, 6, 7, 8}));
    EXPECT_EQ(numbots, 4);
    auto flashes = host.find_events<host::MuzzleFlashEvent>([](auto& e) { return e.flash == 9; });
    // A set, so a bot that flashes more than once still counts once.
    std::set<int> flashed;
    for (auto* f : flashes) {
        flashed.insert(f->entity);
        EXPECT_TRUE(f->delivery.multicast);
        EXPECT_EQ(f->delivery.destination, 2);
    }
    EXPECT_EQ(flashed, (std::set<int>{5, 6, 7, 8}));
    for (int n : bot_slots()) {
        std::string name = client(n)->pers.netname;
        std::string skin = Info_ValueForKey(client(n)->pers.userinfo, "skin");
        EXPECT_TRUE(is_table_skin(skin)) << skin;
        // A bot given no name takes the part of its skin after the slash: "male/grunt" becomes
        // "grunt".
        EXPECT_EQ(name, skin.substr(skin.find('/') + 1));
        // There is one string per client slot, counted from 0, so the bot in slot 5 is at 1312 + 4
        // = 1316. It holds the name, a backslash and the skin.
        EXPECT_EQ(host.configstring(1312 + n - 1), name + "\\" + skin);
        EXPECT_EQ(std::string(Info_ValueForKey(client(n)->pers.userinfo, "hand")), "2");
        EXPECT_NE(printed(alice, 2).find(name + " entered the game\n"), std::string::npos);
        // The command gave no skill, and 3 is what a bot then gets.
        EXPECT_EQ(client(n)->bot_skill, 3);
    }
    // The room has one spot: each bot telefragged the one before; the last
    // one stands.
    Edict* bot = ent(5);
    // Slots are filled from 8 down to 5, so the bot in slot 5 came last. That is why it is the one
    // alive here, and also the last entry in players below.
    EXPECT_EQ(bot->deadflag, DEAD_NO);
    EXPECT_EQ(bot->movetype, MOVETYPE_THINK);
    EXPECT_EQ(bot->think, Bot_Think);
    EXPECT_EQ(bot->die, bot_die);
    // The low byte of skinnum is the client's index from 0, so slot 5 gives 4.
    EXPECT_EQ(bot->skinnum & 255, 4);
    EXPECT_EQ(bot->modelindex, 255);
    EXPECT_EQ(client(5)->route_pos, -1);
    EXPECT_EQ(client(5)->grenades_on, 1);
    EXPECT_FLOAT_EQ(client(5)->fov, 90);
    EXPECT_FLOAT_EQ(bot->nextthink, level.time + 0.1f);
    EXPECT_FLOAT_EQ(bot->origin.z, 25 + 10);
    EXPECT_EQ(ent(6)->deadflag, DEAD_DEAD);
    EXPECT_TRUE(host.console_contains("has been telefragged by"));
    // Copied up to numplayers, the part in use. Alice and four bots make 5: telefragged bots stay
    // listed.
    std::vector<Edict*> listed(players, players + numplayers);
    EXPECT_EQ(listed.size(), 5u);
    EXPECT_EQ(listed.back(), ent(5));
}

TEST_F(BotTest, NamesAndSkillsFollowTheCommandWords) {
    // The names are expected in ascending slot order, as bot_names() returns them.
    struct Case {
        const char* args;
        std::vector<std::string> names;  // empty: named after their skins
        int bots;
        int skill;
    };
    // The words are count, skill, team, name and skin. Skill 0 means the default 3, while others
    // are clamped to 1 to 5: 9 gives 5 and -7 gives 1. A name is used only when one bot is asked
    // for, so "2 0 0 Fred female/venus" makes two bots called venus. A blank name counts as none,
    // and a long one is cut to 15 characters. A count of zero or less adds nobody.
    const Case cases[] = {
        {"addbots 3 0 0 Fred", {}, 3, 3},
        {"addbots 1 9 0 Fred", {"Fred"}, 1, 5},
        {"addbots 1 -7 0 \" \"", {}, 1, 1},
        {"addbots 1 2 0 \"\" cyborg/ps9000", {"ps9000"}, 1, 2},
        {"addbots 2 0 0 Fred female/venus", {"venus", "venus"}, 2, 3},
        {"addbots 1 0 0 NameLongerThanFifteen", {"NameLongerThanF"}, 1, 3},
        {"addbots 0 0 0 Fred", {}, 0, 0},
        {"addbots -3", {}, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        // A new server for each case, so bots from the case before cannot be counted.
        auto& host = start("box", {{"maxclients", "8"}});
        sv(c.args);
        ASSERT_EQ(int(bot_slots().size()), c.bots) << host.console_text();
        if (!c.names.empty()) {
            EXPECT_EQ(bot_names(), c.names);
        }
        for (int n : bot_slots()) {
            EXPECT_EQ(client(n)->bot_skill, c.skill);
            if (c.names.empty()) {
                std::string skin = Info_ValueForKey(client(n)->pers.userinfo, "skin");
                EXPECT_EQ(std::string(client(n)->pers.netname), skin.substr(skin.find('/') + 1));
            }
        }
    }
}

// Userinfo is a string of keys and values separated by backslashes, so a name holding one could
// add a key of its own, such as "password" or "fov". A bad word refuses the whole command: no bot
// is added, not even under a corrected name.
TEST_F(BotTest, NamesThatWouldForgeUserinfoKeysAreRefused) {
    auto& host = start("box");
    sv("addbots 1 0 0 x\\password\\secret");
    sv("addbots 1 0 0 Fred male/grunt\\fov\\1");
    sv("addbots 1 0 0 \"semi;colon\"");
    sv("addbots 1 0 0 Fred ../../x");
    sv("addbots 2 0 0 \"\" /abs/skin");
    EXPECT_TRUE(host.console_contains("Bot skins must be plain names such as male/grunt\n"));
    EXPECT_TRUE(bot_slots().empty());
    EXPECT_EQ(numbots, 0);
    // The three are the two commands with backslashes and the one with a semicolon. The path-like
    // skins get the other message.
    EXPECT_EQ(console_count("Bot names and skins may hold only printable characters"), 3) << host.console_text();
}

TEST_F(BotTest, NoMoreThanTenBots) {
    // Sixteen slots, so the limit of ten bots is reached before the slots run out.
    auto& host = start("box", {{"maxclients", "16"}});
    sv("addbots 9");
    ASSERT_EQ(numbots, 9);
    host.clear_console();
    // Nine bots are in, so one of these three fits. The refusal is printed once, though two bots
    // were left over.
    sv("addbots 3");
    EXPECT_EQ(numbots, 10);
    EXPECT_EQ(bot_slots().size(), 10u);
    EXPECT_EQ(console_count("You can't spawn more than 10 Tessik-Bots!\n"), 1);
}

TEST_F(BotTest, AFullServerRefusesOnceAndStops) {
    auto& host = start("box", {{"maxclients", "2"}});
    int alice = host.connect("alice");
    host.clear_events();
    // Alice holds one of two slots, so a single bot fits and the next attempt is refused. The loop
    // must end there: going on would print the refusal almost a million times. With a count above
    // 1 the name Fred is ignored, so the message speaks of "grunt".
    sv("addbots 1000000 0 0 Fred male/grunt");
    EXPECT_EQ(bot_slots(), (std::vector<int>{2}));
    sv("addbots 1 0 0 Rex");
    std::string said = printed(alice, 2);
    EXPECT_NE(said.find("grunt cant connect, server is full!\n"), std::string::npos) << said;
    EXPECT_NE(said.find("Rex cant connect, server is full!\n"), std::string::npos) << said;
    size_t refusals = 0;
    for (size_t at = said.find("cant connect"); at != std::string::npos; at = said.find("cant connect", at + 1))
        ++refusals;
    // One refusal for each of the two commands.
    EXPECT_EQ(refusals, 2u);
}

// Between connecting and beginning, a client has its name and userinfo but its entity is not yet
// in use. A slot search that looked at inuse alone would take slot 4, the highest, and overwrite
// carol; the bot must go to slot 3.
TEST_F(BotTest, APersonStillJoiningKeepsTheSlot) {
    auto& host = start("box", {{"maxclients", "4"}});
    // The engine admitted someone to the top slot who has not begun yet.
    char userinfo[512] = "\\name\\carol\\skin\\male/grunt";
    ASSERT_TRUE(host.exports()->ClientConnect(ent(4), userinfo));
    ASSERT_FALSE(ent(4)->inuse);
    sv("addbots 1 0 0 Rex");
    EXPECT_EQ(bot_slots(), (std::vector<int>{3}));
    EXPECT_STREQ(client(4)->pers.netname, "carol");
}

TEST_F(BotTest, KillbotRemovesByNameInAnyCaseOrAll) {
    auto& host = start("box", {{"maxclients", "8"}});
    int fred_human = host.connect("fred");
    sv("addbots 1 0 0 Fred");
    sv("addbots 1 0 0 FRED");
    sv("addbots 1 0 0 Rex");
    sv("addbots 1 0 0 fred");
    ASSERT_EQ(numbots, 4);

    // One command removes all three bots whose names differ only in case. The human called fred
    // matches too but must stay, since only bots are removed.
    sv("killbot fReD");
    EXPECT_EQ(bot_names(), (std::vector<std::string>{"Rex"}));
    EXPECT_EQ(numbots, 1);
    EXPECT_TRUE(ent(fred_human)->inuse);
    // Slot 8 held the first bot added, Fred; its player string must be emptied when it goes.
    EXPECT_EQ(host.configstring(1312 + 8 - 1), "");
    // The list must be closed up after the removals, with no entry left pointing at a freed
    // entity.
    for (int i = 0; i < numplayers; ++i) EXPECT_TRUE(players[i]->inuse);

    sv("addbots 5");
    // Rex, who survived the first killbot, and the five new ones.
    ASSERT_EQ(numbots, 6);
    sv("killbot ALL");
    EXPECT_TRUE(bot_slots().empty());
    EXPECT_EQ(numbots, 0);
    EXPECT_EQ(numplayers, 1);
    EXPECT_TRUE(ent(fred_human)->inuse);
    EXPECT_NE(printed(fred_human, 2).find("Rex disconnected\n"), std::string::npos);
}

// Team numbers 1 to 99 are taken as given, and 99 and 100 test the upper edge. Anything outside
// falls back to 0 with a message, while 0 itself joins no team and says nothing.
TEST_F(BotTest, TeamsOutsideCaptureTheFlag) {
    struct Case {
        int team;
        int number;
        const char* announcement;
    };
    const Case cases[] = {
        {0, 0, nullptr},
        {1, 1, "Rex has joined team 1!\n"},
        {99, 99, "Rex has joined team 99!\n"},
        {100, 0, "Invalid team number! Rex has joined NO team!\n"},
        {-2, 0, "Invalid team number! Rex has joined NO team!\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.team);
        auto& host = start("box");
        int alice = host.connect("alice");
        sv("addbots 1 0 " + std::to_string(c.team) + " Rex");
        ASSERT_EQ(bot_slots().size(), 1u);
        EXPECT_EQ(client(bot_slots()[0])->resp.team_number, c.number);
        std::string said = printed(alice, 2);
        if (c.announcement) {
            EXPECT_NE(said.find(c.announcement), std::string::npos) << said;
        } else {
            // Both announcements contain "joined", so its absence rules out either one.
            EXPECT_EQ(said.find("joined"), std::string::npos) << said;
        }
    }
}

// The bot count has to be cleared along with the bots at a level change. If it stayed at 10, the
// second "addbots 10" would meet the ten-bot limit and add none.
TEST_F(BotTest, BotsGoWithTheLevelAndTheirSlotsComeBack) {
    auto& host = start("box", {{"maxclients", "12"}});
    int alice = host.connect("alice");
    sv("addbots 10");
    ASSERT_EQ(numbots, 10);
    ASSERT_TRUE(host.load_map("box")) << host.error_text();
    EXPECT_TRUE(bot_slots().empty());
    // Index 11 is slot 12, the highest, which a bot held on the level before.
    EXPECT_EQ(host.configstring(1312 + 11), "");
    sv("addbots 10");
    EXPECT_EQ(numbots, 10);
    EXPECT_EQ(bot_slots().size(), 10u);
    EXPECT_TRUE(ent(alice)->inuse);
    sv("killbot all");
    EXPECT_EQ(numbots, 0);
}

TEST_F(BotTest, ADeadBotLiesAsACorpseThenRespawnsAsABot) {
    auto& host = start("box", {{"dmflags", "1024"}});
    sv("addbots 1 4 0 Rex");
    int rex = bot_slots().at(0);
    host.run_frames(2);

    // The first hit leaves the bot alive, so the second is known to be the one that kills.
    hurt(rex, g_edicts, 30, MOD_FALLING);
    ASSERT_GT(ent(rex)->health, 0);
    hurt(rex, g_edicts, 100, MOD_FALLING);
    Edict* bot = ent(rex);
    EXPECT_EQ(bot->deadflag, DEAD_DEAD);
    EXPECT_TRUE(bot->svflags & SVF_DEADMONSTER);
    EXPECT_EQ(bot->effects, 0u);
    EXPECT_EQ(bot->movetype, MOVETYPE_TOSS);
    EXPECT_FLOAT_EQ(bot->maxs.z, -8);
    EXPECT_FLOAT_EQ(client(rex)->bot_respawn_time, level.time + 1.5f);
    EXPECT_EQ(client(rex)->pm_type, move_dead);
    EXPECT_TRUE(host.console_contains("Rex cratered.\n"));
    // A death by falling has no killer to credit, so it costs the bot a point of its own. The
    // score is checked again after the respawn, which must keep it.
    EXPECT_EQ(client(rex)->resp.score, -1);
    for (int i = 1; i < 256; ++i) ASSERT_EQ(client(rex)->pers.inventory[i], 0) << i;

    // Shot again as a corpse: no second obituary.
    host.clear_console();
    hurt(rex, g_edicts, 5, MOD_FALLING);
    EXPECT_FALSE(host.console_contains("cratered"));

    // Forced respawn after the delay.
    bool respawned = false;
    // Forty frames of a tenth of a second give 4 seconds, well over the 1.5 second delay. The loop
    // stops at the first frame that finds the bot alive, so its fresh state is what gets checked.
    for (int i = 0; i < 40 && !respawned; ++i) {
        host.run_frames(1);
        respawned = bot->deadflag == DEAD_NO;
    }
    ASSERT_TRUE(respawned);
    EXPECT_STREQ(bot->classname, "bot");
    EXPECT_EQ(bot->die, bot_die);
    EXPECT_EQ(bot->health, 100);
    EXPECT_FALSE(bot->svflags & SVF_DEADMONSTER);
    EXPECT_EQ(client(rex)->bot_skill, 4);
    EXPECT_EQ(client(rex)->resp.score, -1);
    bool corpse = false;
    // The bot respawns in the same entity, so its body must be copied elsewhere to stay visible.
    // The copies use the entities just after the clients: with 8 clients the search starts at 9.
    for (int i = game.maxclients + 1; i < game.maxclients + 1 + body_queue_size; ++i)
        corpse = corpse || (ent(i)->modelindex == 255 && (ent(i)->svflags & SVF_DEADMONSTER));
    EXPECT_TRUE(corpse);
}

TEST_F(BotTest, RespawnMarksTheTeleportPause) {
    start("box");
    sv("addbots 1 0 0 Rex");
    int rex = bot_slots().at(0);
    hurt(rex, g_edicts, 200, MOD_FALLING);
    // Called directly, so the test need not wait for the respawn delay.
    Bot_Respawn(ent(rex));
    EXPECT_EQ(ent(rex)->event, 6);
    EXPECT_EQ(client(rex)->pm_flags, 32);
    EXPECT_EQ(client(rex)->pm_time, 14);
    EXPECT_EQ(ent(rex)->deadflag, DEAD_NO);
}

TEST_F(BotTest, RandomSkinsComeFromTheTable) {
    start("box");
    std::set<std::string> seen;
    // Checks both directions: every pick is in the table, and every entry gets picked. With even
    // odds each of the 28 skins comes up about 107 times, so missing one is next to impossible.
    for (int i = 0; i < 3000; ++i) {
        std::string skin = Get_RandomBotSkin();
        ASSERT_TRUE(is_table_skin(skin)) << skin;
        seen.insert(skin);
    }
    EXPECT_EQ(seen.size(), 28u);
}

}  // namespace
