// The bot item lists, the usability rules, goal choice by route and detours.
#include "bot_fixture.h"

namespace bottest {
namespace {

using GoalsTest = BotTest;

// ---- the lists ----

TEST_F(GoalsTest, MapItemsAreFiledOnTheirListsAtLevelStart) {
    // The map mixes classes that belong on a list with some that belong on none. item_health_small
    // and item_armor_shard appear in no expectation below, so neither may turn up on the health or
    // powerup list.
    start(room_with(item_at("weapon_hyperblaster", -300, 0) + item_at("item_health", -200, 0) +
                    item_at("ammo_cells", -100, 0) + item_at("item_invulnerability", 0, 0) + item_at("ammo_vortex", 100, 0) +
                    item_at("item_health_small", 200, 0) + item_at("item_armor_shard", 300, 0) +
                    item_at("item_armor_body", 400, 0) + item_at("weapon_sword", 0, 200) +
                    item_at("item_health_mega", 0, 300)));
    // The prefix of a class name does not decide its list: ammo_vortex counts as a weapon and
    // item_armor_body as a powerup. Entries keep the order in which the map text gives them.
    EXPECT_EQ(classes_of(weapon_list), (std::vector<std::string>{"weapon_hyperblaster", "ammo_vortex", "weapon_sword"}));
    EXPECT_EQ(classes_of(health_list), (std::vector<std::string>{"item_health", "item_health_mega"}));
    EXPECT_EQ(classes_of(ammo_list), (std::vector<std::string>{"ammo_cells"}));
    EXPECT_EQ(classes_of(powerup_list), (std::vector<std::string>{"item_invulnerability", "item_armor_body"}));

    // What a player's "weaponlist" command shows, in list order.
    int man = server->connect("man");
    ASSERT_GT(man, 0);
    // The events are cleared after the connection so that the prints compared below are the reply
    // to the command alone.
    server->clear_events();
    server->client_command(man, "weaponlist");
    EXPECT_EQ(server->prints_to(man), (std::vector<std::string>{"weapon_hyperblaster\n", "ammo_vortex\n", "weapon_sword\n"}));

    // A new level starts from empty lists.
    EXPECT_TRUE(server->load_level_text("bottest2", room_with(item_at("weapon_supershotgun", 0, 0))));
    server->run_frames(3);
    EXPECT_EQ(classes_of(weapon_list), (std::vector<std::string>{"weapon_supershotgun"}));
    // The second map holds just one weapon, so a head pointer left over from the level before
    // would show here as a non-null list.
    EXPECT_EQ(health_list, nullptr);
    EXPECT_EQ(powerup_list, nullptr);
}

TEST_F(GoalsTest, ListsRefuseDuplicatesAndRemoveAnyEntryInOrder) {
    start(room_with(""));
    Edict* a = loose_item("weapon_railgun", {0, 0, 24});
    Edict* b = loose_item("weapon_bfg", {0, 50, 24});
    Edict* c = loose_item("ammo_laserturret", {0, 100, 24});
    Edict* excluded = loose_item("item_armor_shard", {0, 150, 24});
    // Both a and b are offered twice, which must neither add a second entry nor change the order.
    // The shard is offered too and must land on no list.
    for (Edict* e : {a, b, c, a, b, excluded}) AddItemToList(e);
    EXPECT_EQ(classes_of(weapon_list), (std::vector<std::string>{"weapon_railgun", "weapon_bfg", "ammo_laserturret"}));
    EXPECT_EQ(classes_of(powerup_list), (std::vector<std::string>{}));

    // The rows remove the head, the tail and a middle entry, and lastly an item that was never
    // listed, which must leave the list whole.
    struct Case {
        Edict* removed;
        std::vector<std::string> left;
    } cases[] = {
        {a, {"weapon_bfg", "ammo_laserturret"}},
        {c, {"weapon_railgun", "weapon_bfg"}},
        {b, {"weapon_railgun", "ammo_laserturret"}},
        {excluded, {"weapon_railgun", "weapon_bfg", "ammo_laserturret"}},
    };
    for (const Case& k : cases) {
        weapon_list = nullptr;
        for (Edict* e : {a, b, c}) {
            // The links live in the items themselves. Resetting the head alone would leave the
            // chain of the previous row in place, so each item's link is cleared before it is
            // added again.
            e->item_list_next = nullptr;
            AddItemToList(e);
        }
        RemoveFromList(k.removed);
        EXPECT_EQ(classes_of(weapon_list), k.left) << k.removed->classname;
    }
}

TEST_F(GoalsTest, TakenItemsStayListedButAreNotGoalsWhileAway) {
    start(room_with(item_at("weapon_railgun", 0, -200)));
    // The nodes stand at y = -400, -300, -200 and -100. The bot is at the first and the railgun at
    // the third, so a route exists and only the pickup can change the answer later.
    chain_of_nodes({0, -400, 24}, 4);
    Edict* railgun = weapon_list;
    ASSERT_NE(railgun, nullptr);
    Edict* bot = make_client(1, {0, -400, 25});
    EXPECT_EQ(Bot_FindBestWeapon(bot), railgun);

    Edict* man = make_client(2, railgun->origin, false);
    Touch_Item(railgun, man, nullptr, nullptr);
    ASSERT_EQ(man->client->pers.inventory[item_index(row("weapon_railgun"))], 1) << "the pickup did not happen";
    // A map item comes back after a while, so it keeps its place on the list. The search has to
    // pass it over while it is away, which the next line checks.
    EXPECT_EQ(weapon_list, railgun);
    EXPECT_EQ(Bot_FindBestWeapon(bot), nullptr);

    // A dropped copy is freed when taken, and leaves its list.
    Edict* dropped = Drop_Item(man, row("weapon_railgun"));
    ASSERT_NE(dropped, nullptr);
    AddItemToList(dropped);
    ASSERT_EQ(railgun->item_list_next, dropped);
    dropped->nextthink = 0;
    Edict* other = make_client(3, dropped->origin, false);
    Touch_Item(dropped, other, nullptr, nullptr);
    EXPECT_FALSE(dropped->inuse);
    // The link to the dropped copy must go together with the entity. Otherwise a walk along the
    // list would step from the railgun into a freed entity.
    EXPECT_EQ(railgun->item_list_next, nullptr);
}

// ---- usability ----

TEST_F(GoalsTest, AmmoAndArmorUsability) {
    start(room_with(""));
    Edict* bot = make_client(1, {0, 0, 25});
    Edict* slugs = loose_item("ammo_slugs", {0, 0, 24});
    Edict* shells = loose_item("ammo_shells", {0, 0, 24});
    Edict* jacket = loose_item("item_armor_jacket", {0, 0, 24});
    Edict* combat = loose_item("item_armor_combat", {0, 0, 24});
    Edict* body = loose_item("item_armor_body", {0, 0, 24});
    Edict* shard = loose_item("item_armor_shard", {0, 0, 24});

    // The limit for slugs is 50: with 49 there is room for at least one more, with 50 the pack is
    // refused. The general item check has to agree with the ammunition check.
    give(bot, "ammo_slugs", 49);
    EXPECT_TRUE(Bot_CanPickupAmmo(bot, slugs));
    give(bot, "ammo_slugs", 50);
    EXPECT_FALSE(Bot_CanPickupAmmo(bot, slugs));
    EXPECT_FALSE(Bot_CanPickupItem(bot, slugs));
    give(bot, "ammo_shells", 100);
    EXPECT_FALSE(Bot_CanPickupAmmo(bot, shells));
    // The ammunition check answers true for anything that is not ammunition, so a true result
    // alone does not mean the bot wants the item.
    EXPECT_TRUE(Bot_CanPickupAmmo(bot, body)) << "not ammunition";

    // Armor no better than the worn kind is wanted only if the capped total rises above the
    // present count. A jacket's 25 points are scaled by the ratio of protection: on body armor at
    // 190 it adds 9 and gives 199, so it is wanted. On combat armor at 100 it would add 12, but
    // the cap leaves 100, so it is not.
    struct Case {
        const char* worn;
        int count;
        Edict* offered;
        bool wanted;
    } cases[] = {
        {nullptr, 0, jacket, true},
        {"item_armor_body", 200, shard, true},
        {"item_armor_jacket", 50, combat, true},  // better protection
        {"item_armor_jacket", 45, jacket, true},  // 45 + 25 capped at 50
        {"item_armor_jacket", 50, jacket, false},
        {"item_armor_body", 190, jacket, true},   // + 25 * 30/80 = 9
        {"item_armor_body", 195, jacket, true},   // capped at 200
        {"item_armor_body", 200, combat, false},
        {"item_armor_combat", 100, jacket, false},  // + 12 capped at 100
    };
    for (const Case& c : cases) {
        // The same bot serves every row, so all three kinds are taken away before the row's own
        // armor is given. Otherwise armor from an earlier row could be taken as worn.
        for (const char* armor : {"item_armor_jacket", "item_armor_combat", "item_armor_body"}) give(bot, armor, 0);
        if (c.worn) give(bot, c.worn, c.count);
        EXPECT_EQ(Bot_CanPickupArmor(bot, c.offered), c.wanted)
            << (c.worn ? c.worn : "none") << " " << c.count << " offered " << c.offered->classname;
        EXPECT_EQ(Bot_CanPickupItem(bot, c.offered), c.wanted);
    }
    // A zeroed entity has no client and so no inventory to look in; the check must answer false
    // without following the null pointer.
    Edict nobody{};
    EXPECT_FALSE(Bot_CanPickupArmor(&nobody, jacket));
}

TEST_F(GoalsTest, ItemUsabilityForFlagsHealthAndTechs) {
    start(room_with(""));
    Edict* bot = make_client(1, {0, 0, 25});
    Edict* health = loose_health({0, 0, 24});
    Edict* red_flag = loose_item("item_flag_team1", {0, 0, 24});
    Edict* amplifier = loose_item("item_tech2", {0, 0, 24});

    EXPECT_FALSE(Bot_CanPickupItem(bot, red_flag));
    EXPECT_FALSE(Bot_CanPickupItem(bot, health)) << "at full health";
    // One missing point is enough to make health usable; there is no margin below full health in
    // this check.
    bot->health = 99;
    EXPECT_TRUE(Bot_CanPickupItem(bot, health));
    EXPECT_TRUE(Bot_CanPickupItem(bot, amplifier));
    // The tech carried differs from the one offered, so the refusal rests on carrying a tech at
    // all and not on already having the same one.
    give(bot, "item_tech3", 1);  // Time Accel
    EXPECT_FALSE(Bot_CanPickupItem(bot, amplifier));
}

// ---- best entries and goals ----

TEST_F(GoalsTest, BestWeaponByRouteLengthAndBonus) {
    start(room_with(""));
    chain_of_nodes({0, -400, 24}, 9);  // node k at y = -400 + 100k
    Edict* bot = make_client(1, {0, -400, 25});
    auto at_node = [&](const char* classname, int node) { return loose_item(classname, {0, -400.0f + 100 * node, 24}); };

    // The choice weighs route length against a bonus per weapon. The railgun at node 3 and the BFG
    // at node 5 come out level, so the BFG's edge over it is worth two nodes. That pair is listed
    // in both orders to show that a tie goes to the earlier entry and not to a certain class.
    struct Case {
        const char* what;
        std::vector<std::pair<const char*, int>> entries;  // list order
        int winner;  // index into entries, -1 none
    } cases[] = {
        {"hyperblaster two nodes nearer loses to the BFG", {{"weapon_hyperblaster", 3}, {"weapon_bfg", 5}}, 1},
        {"railgun two nodes nearer ties: the earlier entry", {{"weapon_railgun", 3}, {"weapon_bfg", 5}}, 0},
        {"railgun two nodes nearer ties: the earlier entry", {{"weapon_bfg", 5}, {"weapon_railgun", 3}}, 0},
        {"plain weapons pay two", {{"weapon_crossbow", 2}, {"weapon_chainsaw", 3}}, 1},
        {"a full turret carrier passes turrets over", {{"ammo_rocketturret", 1}, {"weapon_crossbow", 8}}, 1},
        {"unreachable entries are never goals", {{"weapon_bfg", -1}}, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        weapon_list = nullptr;
        std::vector<Edict*> entries;
        for (const auto& [classname, node] : c.entries) {
            // Node -1 stands for a place off the chain. All nodes lie on x = 0, so an item at x =
            // 400 has no node near it and no route leads there.
            Edict* e = node >= 0 ? at_node(classname, node) : loose_item(classname, {400, 400, 24});
            entries.push_back(e);
            AddItemToList(e);
        }
        // One rocket turret is already all the bot can carry. In the turret row it must therefore
        // go past the turret at node 1 to the crossbow at node 8.
        give(bot, "ammo_rocketturret", 1);
        EXPECT_EQ(Bot_FindBestWeapon(bot), c.winner >= 0 ? entries[size_t(c.winner)] : nullptr);
        for (Edict* e : entries) G_FreeEdict(e);
    }
}

TEST_F(GoalsTest, EntriesAwayOrIgnoredAreSkipped) {
    start(room_with(""));
    chain_of_nodes({0, -400, 24}, 5);
    Edict* bot = make_client(1, {0, -400, 25});
    Edict* near = loose_health({0, -300, 24});
    Edict* far = loose_health({0, 0, 24});
    health_list = nullptr;
    AddItemToList(near);
    AddItemToList(far);
    EXPECT_EQ(Bot_FindBestHealth(bot), near);
    near->bot_ignore_until = level.time + 10;
    EXPECT_EQ(Bot_FindBestHealth(bot), far);
    // The ignore time is reset before the item is made non-solid, so that each of the two reasons
    // for skipping it is shown on its own.
    near->bot_ignore_until = 0;
    near->solid = SOLID_NOT;  // waiting to respawn
    EXPECT_EQ(Bot_FindBestHealth(bot), far);
}

TEST_F(GoalsTest, GoalChoiceByHealthWeaponAndPowerups) {
    start(room_with(""));
    // With nodes 100 apart from y = -400, the rockets lie at node 1, the quad at node 2 and the
    // railgun at node 3. The order of preference below is thus the reverse of the order of
    // distance.
    chain_of_nodes({0, -400, 24}, 6);
    Edict* bot = make_client(1, {0, -400, 25});
    Edict* railgun = loose_item("weapon_railgun", {0, -100, 24});
    Edict* quad = loose_item("item_quad", {0, -200, 24});
    Edict* rockets = loose_item("ammo_rockets", {0, -300, 24});
    Edict* health = loose_health({400, 400, 24});  // no node near: unreachable
    for (Edict* e : {railgun, quad, rockets, health}) AddItemToList(e);

    // At 40 health with the AK42: health first, none reachable, so a better weapon.
    bot->health = 40;
    EXPECT_EQ(Bot_FindBestItem(bot), railgun);
    // Choosing a goal also leaves its route ready to follow, with route_pos set to first_pathnode.
    // The value is 3 here, and the railgun lies three nodes on from the bot.
    EXPECT_EQ(bot->client->route_pos, first_pathnode);
    EXPECT_EQ(first_pathnode, 3);

    // Reachable health wins at 40.
    health->origin = {0, 0, 24};
    EXPECT_EQ(Bot_FindBestItem(bot), health);

    // Healthy with a better weapon: the quad or, now and then, the railgun first.
    bot->client->pers.weapon = row("weapon_railgun");
    bot->health = 100;
    int powerups = 0;
    // The choice is partly random, so it is sampled 200 times. The bounds 110 and 170 lie 30 to
    // either side of 140, a share of 70 percent for the quad, which leaves room for chance.
    for (int i = 0; i < 200; ++i) {
        Edict* goal = Bot_FindBestItem(bot);
        ASSERT_TRUE(goal == quad || goal == railgun);
        powerups += goal == quad;
    }
    EXPECT_GT(powerups, 110);
    EXPECT_LT(powerups, 170);

    // 21 points missing, no weapon to go for: health rather than the quad.
    railgun->solid = SOLID_NOT;
    bot->health = 79;
    // The call is repeated because a single correct answer could be luck in a choice with a random
    // part.
    for (int i = 0; i < 20; ++i) EXPECT_EQ(Bot_FindBestItem(bot), health);

    // Nothing else: ammunition it can carry; then nothing.
    quad->solid = SOLID_NOT;
    bot->health = 100;
    EXPECT_EQ(Bot_FindBestItem(bot), rockets);
    give(bot, "ammo_rockets", 50);
    EXPECT_EQ(Bot_FindBestItem(bot), nullptr);
}

TEST_F(GoalsTest, TechCarrierNeverWantsAnotherTech) {
    start(room_with(""));
    chain_of_nodes({0, -400, 24}, 3);
    Edict* bot = make_client(1, {0, -400, 25});
    // At y = -340 the item is 60 from the bot, inside the 90 of the close search, and also near
    // the nodes. Both kinds of search can find it, so the null results later come from the tech
    // already carried.
    Edict* amplifier = loose_item("item_tech2", {0, -340, 24});
    AddItemToList(amplifier);
    EXPECT_EQ(Bot_FindBestPowerup(bot), amplifier);
    EXPECT_EQ(Bot_FindCloseItem(bot), amplifier);
    give(bot, "item_tech3", 1);
    EXPECT_EQ(Bot_FindBestPowerup(bot), nullptr);
    EXPECT_EQ(Bot_FindCloseItem(bot), nullptr);
    EXPECT_EQ(Bot_FindItem(bot), nullptr);
}

TEST_F(GoalsTest, AmmoGoalsSkipCommonKindsAndFullPouches) {
    start(room_with(""));
    chain_of_nodes({0, -400, 24}, 5);
    Edict* bot = make_client(1, {0, -400, 25});
    Edict* shells = loose_item("ammo_shells", {0, -300, 24});
    Edict* mines = loose_item("ammo_lasermines", {0, -300, 24});
    Edict* arrows = loose_item("ammo_arrows", {0, -200, 24});
    for (Edict* e : {shells, mines, arrows}) AddItemToList(e);
    // Shells and mines are one node nearer and the bot has room for them, yet the arrows win:
    // those two kinds are not worth a journey.
    EXPECT_EQ(Bot_FindBestAmmo(bot), arrows);
    give(bot, "ammo_arrows", 50);
    EXPECT_EQ(Bot_FindBestAmmo(bot), nullptr);
    EXPECT_EQ(Bot_FindCloseItem(bot), nullptr) << "none within 90 it can use";
    bot->origin = arrows->origin + vec3{0, -40, 0};
    // The bot now stands 40 from the arrows, so only the full pouch can rule them out. The shells
    // are 60 away and may be returned instead, which is why the test does not expect null.
    EXPECT_NE(Bot_FindCloseItem(bot), arrows);
}

// ---- detours ----

TEST_F(GoalsTest, DetourIsTheNearestUsableItemInSightWithin90) {
    start(room_with(""));
    Edict* bot = make_client(1, {0, 0, 25});
    // From the bot the health is 30 away, the railgun 50, the BFG 70 and the sword 120. Only the
    // sword is beyond the limit of 90.
    Edict* farther = loose_item("weapon_bfg", {70, 0, 24});
    Edict* nearer = loose_item("weapon_railgun", {-50, 0, 24});
    Edict* out_of_reach = loose_item("weapon_sword", {0, 120, 24});
    Edict* health = loose_health({0, 30, 24});
    (void)out_of_reach;

    EXPECT_EQ(Bot_FindCloseItem(bot), nearer) << "full health ignores health";
    bot->client->bot_goal = nearer;
    EXPECT_EQ(Bot_FindCloseItem(bot), farther) << "the goal is no detour";
    nearer->bot_ignore_until = level.time + 10;
    // The goal is cleared so that the ignore time alone keeps the railgun out this time.
    bot->client->bot_goal = nullptr;
    EXPECT_EQ(Bot_FindCloseItem(bot), farther) << "ignored items are skipped";
    bot->health = 50;
    EXPECT_EQ(Bot_FindCloseItem(bot), health);
    health->solid = SOLID_NOT;  // taken, waiting to respawn
    EXPECT_EQ(Bot_FindCloseItem(bot), farther);

    // Keeping a detour.
    bot->client->bot_close_item = nullptr;
    EXPECT_FALSE(Bot_ValidCloseItem(bot));
    bot->client->bot_close_item = health;
    EXPECT_FALSE(Bot_ValidCloseItem(bot)) << "away items are not kept";
    bot->client->bot_close_item = farther;
    bot->client->bot_goal = farther;
    EXPECT_FALSE(Bot_ValidCloseItem(bot)) << "the goal itself is not a detour";
    // With the goal cleared the same item becomes a valid detour, so the refusal just before came
    // from the clash with the goal alone.
    bot->client->bot_goal = nullptr;
    EXPECT_TRUE(Bot_ValidCloseItem(bot));
}

TEST_F(GoalsTest, NearbyItemSearchReachesFiveHundred) {
    start(room_with(""));
    Edict* bot = make_client(1, {0, -400, 25});
    Edict* item = loose_item("weapon_bfg", {0, 50, 24});  // 450 away
    // Unlike the close search, this one may return the item that is already the goal.
    bot->client->bot_goal = item;
    int found = 0;
    for (int i = 0; i < 300; ++i) {
        Edict* e = Bot_FindItem(bot);
        ASSERT_TRUE(e == item || e == nullptr);
        found += e == item;
    }
    // About 270 finds are expected in 300 calls. The upper bound fails only if no call at all
    // passed the item over.
    EXPECT_GT(found, 240);  // passed over one time in ten
    EXPECT_LT(found, 300);
    item->origin = {0, 150, 24};
    // Setting the origin does not move the entity in the server's own area lists; it has to be
    // linked again. It is now 550 from the bot, past the limit of 500.
    gi.linkentity(item);
    EXPECT_EQ(Bot_FindItem(bot), nullptr);
}

}  // namespace
}  // namespace bottest

namespace bottest {
namespace {

using GoalsTest = BotTest;

TEST_F(GoalsTest, FreeingAListedItemKeepsTheRestOfItsList) {
    start(room_with(""));
    weapon_list = nullptr;
    Edict* a = loose_item("weapon_railgun", {0, 0, 24});
    Edict* b = loose_item("weapon_bfg", {0, 50, 24});
    Edict* c = loose_item("ammo_laserturret", {0, 100, 24});
    for (Edict* e : {a, b, c}) AddItemToList(e);
    G_FreeEdict(b);  // as a kill target or the vortex would, without the item code
    // Freeing must itself take the entry out and join a to c. If b stayed linked, the walk would
    // run through a freed entity and c could be lost with it.
    EXPECT_EQ(classes_of(weapon_list), (std::vector<std::string>{"weapon_railgun", "ammo_laserturret"}));
}

}  // namespace
}  // namespace bottest
