// Touching, using and dropping items: armor conversion and salvage, health
// caps and the mega health decay, ammunition limits, power-ups and power
// armor, and the dropped item that ignores its dropper for a second.
#include "pickup_fixture.h"
#include "player/player.h"

namespace pickuptest {
namespace {

// ---- armor ----

struct ArmorCase {
    const char* name;
    const char* worn;  // "" = none
    int worn_count;
    const char* picked;
    // The armor row that must hold result_count afterwards. It differs from picked where the worn
    // armor is kept or a shard turns into jacket armor.
    const char* result_row;
    int result_count;
    bool taken;
};

class ArmorPickup : public PickupTest, public ::testing::WithParamInterface<ArmorCase> {};

TEST_P(ArmorPickup, ConvertsAndSalvages) {
    const ArmorCase& c = GetParam();
    start(room_with(""));
    Edict* player = make_player();
    // An empty name is skipped because FindItem finds no row for it and count() would then have no
    // inventory slot to give.
    if (*c.worn) count(player, c.worn) = c.worn_count;
    Edict* item = loose_item(c.picked);

    item->touch(item, player, nullptr, nullptr);

    EXPECT_EQ(count(player, c.result_row), c.result_count);
    const ItemDef* result = FindItem(c.result_row);
    // A player wears one armor at a time: a conversion must leave the old slot at 0, or
    // ArmorIndex, which looks at jacket, then combat, then body, could report the wrong one.
    EXPECT_EQ(ArmorIndex(player), item_index(result));
    for (const char* other : {"Jacket Armor", "Combat Armor", "Body Armor"}) {
        if (FindItem(other) != result) {
            EXPECT_EQ(count(player, other), 0) << other;
        }
    }
    if (c.taken) {
        // A map armor comes back after 20 s.
        EXPECT_TRUE(item->inuse);
        EXPECT_TRUE(item->svflags & SVF_NOCLIENT);
        EXPECT_EQ(item->think, DoRespawn);
        EXPECT_FLOAT_EQ(item->nextthink, level.time + 20);
    } else {
        EXPECT_FALSE(item->svflags & SVF_NOCLIENT);
        EXPECT_EQ(player->client->bonus_alpha, 0);
    }
}

// When the types differ, the weaker armor's points are scaled by the ratio of the normal
// protections before they are added. Jacket to combat gives 50 + 30 x 0.3 / 0.6 = 65, and combat
// to body 100 + 100 x 0.6 / 0.8 = 175. The sum is capped at the max_count of the armor kept:
// combat at 80 plus 50 stops at 100, and a pickup that adds nothing is refused. A shard adds 2 and
// ignores that cap, and without armor it starts a jacket.
INSTANTIATE_TEST_SUITE_P(
    Items, ArmorPickup,
    ::testing::Values(ArmorCase{"first_jacket", "", 0, "Jacket Armor", "Jacket Armor", 25, true},
                      // 100 + 50 x 0.3 / 0.8 = 118.75, truncated.
                      ArmorCase{"jacket_then_body", "Jacket Armor", 50, "Body Armor", "Body Armor", 118, true},
                      // 150 + 25 x 0.3 / 0.8 = 159.375.
                      ArmorCase{"body_then_jacket", "Body Armor", 150, "Jacket Armor", "Body Armor", 159, true},
                      ArmorCase{"jacket_then_combat", "Jacket Armor", 30, "Combat Armor", "Combat Armor", 65, true},
                      ArmorCase{"combat_to_body", "Combat Armor", 100, "Body Armor", "Body Armor", 175,
                                true},
                      ArmorCase{"combat_tops_up_to_its_max", "Combat Armor", 80, "Combat Armor", "Combat Armor", 100,
                                true},
                      ArmorCase{"full_jacket_refuses_jacket", "Jacket Armor", 50, "Jacket Armor", "Jacket Armor", 50,
                                false},
                      ArmorCase{"full_body_refuses_combat", "Body Armor", 200, "Combat Armor", "Body Armor", 200,
                                false},
                      ArmorCase{"shard_on_nothing", "", 0, "Armor Shard", "Jacket Armor", 2, true},
                      ArmorCase{"shard_past_the_max", "Body Armor", 200, "Armor Shard", "Body Armor", 202, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PickupTest, TakenItemShowsOnTheStatusBarAndPlaysItsSound) {
    start(room_with(""));
    Edict* player = make_player();
    // Power armor needs cells to switch on at its first pickup; without them the player gets a
    // message instead.
    count(player, "Cells") = 50;
    server->clear_events();

    Edict* screen = loose_item("Power Screen");
    screen->touch(screen, player, nullptr, nullptr);

    Client* client = player->client;
    int index = item_index(FindItem("Power Screen"));
    EXPECT_EQ(count(player, "Power Screen"), 1);
    EXPECT_EQ(client->stats[stat_pickup_icon], server->image_index_of("i_powerscreen"));
    // The stat carries a configstring slot, not text: the same slot SetItemNames fills for this
    // row.
    EXPECT_EQ(client->stats[stat_pickup_string], slot_item_names + index);
    EXPECT_EQ(client->pers.selected_item, index);  // usable rows become the selection
    EXPECT_EQ(client->stats[stat_selected_item], index);
    EXPECT_FLOAT_EQ(client->bonus_alpha, 0.25f);
    EXPECT_FLOAT_EQ(client->pickup_msg_time, level.time + 3);
    auto sounds = server->find_events<host::SoundEvent>(
        [](const host::SoundEvent& e) { return e.sound == "misc/ar3_pkup.wav"; });
    ASSERT_EQ(sounds.size(), 1u);
    EXPECT_EQ(sounds[0]->entity, 1);
    EXPECT_EQ(sounds[0]->channel, channel_item);

    // Bodies without a client record, the dead and spectators take nothing.
    Edict* jacket = loose_item("Jacket Armor");
    // A freshly spawned entity has no client record, so it stands for a body that is not a player.
    Edict* crate = G_Spawn();
    jacket->touch(jacket, crate, nullptr, nullptr);
    player->health = 0;
    jacket->touch(jacket, player, nullptr, nullptr);
    // Health is restored so that the noclip movement alone accounts for the next refusal.
    player->health = 100;
    player->movetype = MOVETYPE_NOCLIP;
    jacket->touch(jacket, player, nullptr, nullptr);
    EXPECT_EQ(count(player, "Jacket Armor"), 0);
    EXPECT_FALSE(jacket->svflags & SVF_NOCLIENT);
}

// ---- health ----

struct HealthCase {
    const char* name;
    int x;  // the map spot of the class
    int health;
    int expected;
    const char* sound;  // null: refused
};

class HealthPickup : public PickupTest, public ::testing::WithParamInterface<HealthCase> {};

// The four classes stand 64 apart on the line y = 0, and HealthCase::x picks one of them. They
// come from the map because the catalogue's single health row does not tell them apart.
const std::string health_row = item_at("item_health", -192, 0) + item_at("item_health_small", -128, 0) +
                               item_at("item_health_large", -64, 0) + item_at("item_health_mega", 0, 0);

TEST_P(HealthPickup, CapsAtMaxHealthOrTwoHundredFifty) {
    const HealthCase& c = GetParam();
    start(room_with(health_row));
    Edict* player = make_player();
    player->health = c.health;
    Edict* item = item_spawned_at(float(c.x), 0);
    ASSERT_NE(item, nullptr);
    server->clear_events();

    item->touch(item, player, nullptr, nullptr);

    EXPECT_EQ(player->health, c.expected);
    // Collects all sounds since clear_events, so exactly one must have played for an accepted item
    // and none for a refused one.
    auto sounds = server->find_events<host::SoundEvent>();
    if (!c.sound) {
        EXPECT_TRUE(sounds.empty());
        EXPECT_FALSE(item->svflags & SVF_NOCLIENT);
    } else {
        ASSERT_EQ(sounds.size(), 1u);
        EXPECT_EQ(sounds[0]->sound, c.sound);
        EXPECT_TRUE(item->svflags & SVF_NOCLIENT);
    }
    // The catalogue's one health row serves every class and is never rewritten.
    EXPECT_STREQ(FindItem("Health")->pickup_sound, "items/pkup.wav");
}

// Mega health runs past max health but stops at 250, so 240 becomes 250 and a player at 250 is
// refused. A stimpack adds 2 even beyond that: 250 becomes 252. Medium health stops at max health,
// so 95 becomes 100 and 100 is refused.
INSTANTIATE_TEST_SUITE_P(
    Items, HealthPickup,
    ::testing::Values(HealthCase{"mega_stops_at_250", 0, 240, 250, "items/m_health.wav"},
                      HealthCase{"mega_refused_at_250", 0, 250, 250, nullptr},
                      HealthCase{"mega_over_max", 0, 100, 200, "items/m_health.wav"},
                      HealthCase{"stimpack_past_250", -128, 250, 252, "items/s_health.wav"},
                      HealthCase{"stimpack_past_max", -128, 100, 102, "items/s_health.wav"},
                      HealthCase{"medium_refused_at_max", -192, 100, 100, nullptr},
                      HealthCase{"medium_capped_at_max", -192, 95, 100, "items/n_health.wav"},
                      HealthCase{"large", -64, 50, 75, "items/l_health.wav"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PickupTest, MegaHealthDecaysToMaxThenRespawns) {
    start(room_with(health_row));
    Edict* player = make_player();
    Edict* mega = item_spawned_at(0, 0);
    ASSERT_NE(mega, nullptr);
    mega->touch(mega, player, nullptr, nullptr);
    ASSERT_EQ(player->health, 200);
    ASSERT_EQ(mega->think, MegaHealth_think);
    EXPECT_EQ(mega->solid, SOLID_NOT);

    // Each think takes one point, so after 100 calls health is 100 and the decay is still the
    // item's think. Calling think by hand leaves level.time alone, which is why the respawn below
    // is measured from the current time.
    for (int second = 1; second <= 100; ++second) {
        mega->think(mega);
        ASSERT_EQ(player->health, 200 - second);
        ASSERT_EQ(mega->think, MegaHealth_think);
    }
    mega->think(mega);  // at max health: the decay ends
    EXPECT_EQ(player->health, 100);
    EXPECT_TRUE(mega->inuse);
    EXPECT_EQ(mega->think, DoRespawn);
    EXPECT_FLOAT_EQ(mega->nextthink, level.time + 20);
    EXPECT_TRUE(mega->svflags & SVF_NOCLIENT);

    // It comes back as the same health class, though no catalogue row names it.
    mega->think(mega);
    ASSERT_TRUE(mega->inuse);
    EXPECT_EQ(mega->item, FindItem("Health"));
    EXPECT_FALSE(mega->svflags & SVF_NOCLIENT);
    EXPECT_EQ(mega->event, event_item_respawn);
    mega->think(mega);  // settles again
    EXPECT_EQ(model_of(mega), "models/items/mega_h/tris.md2");
    EXPECT_EQ(mega->touch, Touch_Item);
}

// ---- ammunition ----

TEST_F(PickupTest, AmmoRespectsCarryLimitsAndNeverLowersACount) {
    start(room_with(""));
    Edict* player = make_player();
    const ItemDef* shells = FindItem("Shells");

    count(player, "Shells") = 500;  // a start setting may give more than the limit
    Edict* box = loose_item("Shells");
    box->touch(box, player, nullptr, nullptr);
    EXPECT_EQ(count(player, "Shells"), 500);
    EXPECT_FALSE(box->svflags & SVF_NOCLIENT);

    // A map count of 0 or below is one ordinary pickup; a huge one stops at the limit.
    count(player, "Shells") = 0;
    Edict* negative = loose_item("Shells", -40);
    negative->touch(negative, player, nullptr, nullptr);
    EXPECT_EQ(count(player, "Shells"), shells->quantity);
    count(player, "Shells") = 95;
    // 95 + 2147483600 is 2147483695, beyond the largest 32-bit int, 2147483647. The limit of 100
    // must hold without that sum wrapping to a negative count.
    Edict* huge = loose_item("Shells", 2147483600);
    huge->touch(huge, player, nullptr, nullptr);
    EXPECT_EQ(count(player, "Shells"), 100);
    EXPECT_EQ(huge->think, DoRespawn);
    EXPECT_FLOAT_EQ(huge->nextthink, level.time + 30);

    // Only ammunition rows carry ammunition.
    EXPECT_FALSE(Add_Ammo(player, FindItem("Railgun"), 10));
    EXPECT_FALSE(Add_Ammo(player, FindItem("Body Armor"), 10));
    EXPECT_FALSE(Add_Ammo(g_edicts, shells, 10));  // no client record

    // A thrown weapon picked up with the AK42 in hand is switched to.
    Edict* grenades = loose_item("Grenades");
    grenades->touch(grenades, player, nullptr, nullptr);
    EXPECT_EQ(count(player, "Grenades"), 5);
    EXPECT_EQ(player->client->newweapon, FindItem("Grenades"));
    // Cleared so that a switch would show. With the railgun in hand the mines are still taken, but
    // the weapon is not changed.
    player->client->newweapon = nullptr;
    player->client->pers.weapon = FindItem("Railgun");
    Edict* mines = loose_item("Laser Mines");
    mines->touch(mines, player, nullptr, nullptr);
    EXPECT_EQ(count(player, "Laser Mines"), 5);
    EXPECT_EQ(player->client->newweapon, nullptr);
}

// ---- power-ups and power armor ----

TEST_F(PickupTest, DroppedQuadCarriesItsRemainingTime) {
    start(room_with(""));
    Edict* player = make_player();
    Edict* quad = loose_item("Quad Damage");
    // Set up like a quad that a player dropped: G_FreeEdict is due in 12 s, and that remaining
    // time becomes the running time. At 10 frames a second this gives the 120 frames expected
    // below.
    quad->spawnflags = DROPPED_ITEM | DROPPED_PLAYER_ITEM;
    quad->think = G_FreeEdict;
    quad->nextthink = level.time + 12;

    quad->touch(quad, player, nullptr, nullptr);

    EXPECT_FLOAT_EQ(player->client->quad_framenum, float(level.framenum + 120));
    EXPECT_EQ(count(player, "Quad Damage"), 0);  // used at once
    // A global left non-zero could carry this quad's shortened time over to a later one.
    EXPECT_EQ(quad_drop_timeout_hack, 0);
    EXPECT_FALSE(quad->inuse);

    // A quad from the map waits in the inventory; using it extends a running quad.
    Edict* map_quad = loose_item("Quad Damage");
    map_quad->touch(map_quad, player, nullptr, nullptr);
    EXPECT_EQ(count(player, "Quad Damage"), 1);
    server->clear_events();
    Use_Quad(player, FindItem("Quad Damage"));
    // The 300 frames of a full quad are added to the 120 still running, not counted from now.
    EXPECT_FLOAT_EQ(player->client->quad_framenum, float(level.framenum + 420));
    EXPECT_EQ(count(player, "Quad Damage"), 0);
    ASSERT_NE(server->last_event<host::SoundEvent>(), nullptr);
    EXPECT_EQ(server->last_event<host::SoundEvent>()->sound, "items/damage.wav");
    Use_Quad(player, FindItem("Quad Damage"));  // none left: nothing happens
    EXPECT_EQ(count(player, "Quad Damage"), 0);
    EXPECT_FLOAT_EQ(player->client->quad_framenum, float(level.framenum + 420));
}

TEST_F(PickupTest, InstantPowerupsAreUsedOnPickup) {
    // Settings are forced after the fixture's own dmflags of 524288, so this value replaces it. It
    // is the same number plus 16, and with it a pickup is used at once instead of waiting in the
    // inventory.
    start(room_with(""), {{"dmflags", "524304"}});
    Edict* player = make_player();
    Edict* item = loose_item("Invulnerability");
    item->touch(item, player, nullptr, nullptr);
    EXPECT_FLOAT_EQ(player->client->invincible_framenum, float(level.framenum + 300));
    EXPECT_EQ(count(player, "Invulnerability"), 0);
    EXPECT_EQ(item->think, DoRespawn);
    // Two different 300s: the effect lasts 300 frames, which is 30 s, while the item returns after
    // 300 seconds.
    EXPECT_FLOAT_EQ(item->nextthink, level.time + 300);  // the row's quantity
}

TEST_F(PickupTest, GrappleAndJetpackLeaveTheWorld) {
    start(room_with(""));
    Edict* player = make_player();
    Edict* hook = loose_item("Grappling Hook");
    hook->touch(hook, player, nullptr, nullptr);
    EXPECT_EQ(count(player, "Grappling Hook"), 1);
    // The entity is freed, where a map armor would hide and come back. The second hook is refused
    // because one is already held, so its entity stays in use.
    EXPECT_FALSE(hook->inuse);
    Edict* second = loose_item("Grappling Hook");
    second->touch(second, player, nullptr, nullptr);
    EXPECT_TRUE(second->inuse);

    Edict* jet = loose_item("Jetpack");
    jet->touch(jet, player, nullptr, nullptr);
    EXPECT_EQ(count(player, "Jetpack"), 1);
    EXPECT_FLOAT_EQ(player->client->jet_fuel, 600);
    EXPECT_FLOAT_EQ(player->client->jet_framenum, 0);  // off until switched on
    EXPECT_FALSE(jet->inuse);
    Edict* full = loose_item("Jetpack");
    full->touch(full, player, nullptr, nullptr);  // refused while the fuel is full
    EXPECT_TRUE(full->inuse);
}

TEST_F(PickupTest, PowerArmorSwitchesOnOnlyAtTheFirstPickup) {
    start(room_with(""));
    Edict* player = make_player();
    const ItemDef* shield = FindItem("Power Shield");

    // Without cells it cannot switch on.
    Edict* first = loose_item("Power Shield");
    first->touch(first, player, nullptr, nullptr);
    EXPECT_FALSE(player->flags & FL_POWER_ARMOR);
    EXPECT_EQ(server->prints_to(1).back(), "No cells for power armor.\n");

    // Back to none, so that the next shield counts as a first pickup again; this time there are
    // cells.
    count(player, "Power Shield") = 0;
    count(player, "Cells") = 50;
    Edict* again = loose_item("Power Shield");
    again->touch(again, player, nullptr, nullptr);
    EXPECT_TRUE(player->flags & FL_POWER_ARMOR);
    EXPECT_EQ(PowerArmorType(player), power_armor_shield);

    // Use_PowerArmor is a toggle, so this call turns the running shield off. The later pickup
    // finds one shield held and must leave the switch as the player set it.
    Use_PowerArmor(player, shield);  // off
    EXPECT_FALSE(player->flags & FL_POWER_ARMOR);
    Edict* second = loose_item("Power Shield");
    second->touch(second, player, nullptr, nullptr);
    EXPECT_EQ(count(player, "Power Shield"), 2);
    EXPECT_FALSE(player->flags & FL_POWER_ARMOR);

    // Dropping the last one switches it off first.
    Use_PowerArmor(player, shield);
    // Two are held at this point; lowering the count makes the drop below the last one, which is
    // the case that has to switch the armor off.
    count(player, "Power Shield") = 1;
    Drop_PowerArmor(player, shield);
    EXPECT_FALSE(player->flags & FL_POWER_ARMOR);
    EXPECT_EQ(count(player, "Power Shield"), 0);
}

// ---- drops ----

Edict* last_dropped(host::Server& server, Edict* owner) {
    // Goes from the highest slot down and stops above slot 0, the world. Freed entities are
    // skipped by inuse, so a drop that was picked up is no longer found.
    for (int i = server.num_edicts() - 1; i > 0; --i) {
        Edict* e = server.edict_pointer(i);
        if (e->inuse && e->item && (e->spawnflags & DROPPED_ITEM) && e->owner == owner) return e;
    }
    return nullptr;
}

TEST_F(PickupTest, DroppedItemIgnoresItsDropperForOneSecond) {
    start(room_with(""));
    Edict* dropper = make_player(1);
    Edict* other = make_player(2);
    other->origin = {64, 0, 25};
    count(dropper, "Quad Damage") = 1;

    Drop_General(dropper, FindItem("Quad Damage"));
    EXPECT_EQ(count(dropper, "Quad Damage"), 0);
    Edict* quad = last_dropped(*server, dropper);
    ASSERT_NE(quad, nullptr);
    EXPECT_EQ(model_of(quad), "models/items/quaddama/tris.md2");
    EXPECT_EQ(quad->movetype, MOVETYPE_TOSS);
    EXPECT_FLOAT_EQ(quad->velocity.z, 300);
    EXPECT_FLOAT_EQ(quad->nextthink, level.time + 1);

    quad->touch(quad, dropper, nullptr, nullptr);  // within the second: ignored
    EXPECT_TRUE(quad->inuse);
    EXPECT_EQ(count(dropper, "Quad Damage"), 0);

    quad->think(quad);  // one second later
    // 29 s after the first second, for 30 s in all. The time reads level.time + 29 because think
    // was called by hand and the clock has not moved.
    EXPECT_FLOAT_EQ(quad->nextthink, level.time + 29);
    quad->touch(quad, dropper, nullptr, nullptr);
    EXPECT_EQ(count(dropper, "Quad Damage"), 1);
    EXPECT_FALSE(quad->inuse);  // a dropped item never respawns

    // Anyone else may take it at once; ammunition drops one pickup at most.
    count(dropper, "Shells") = 14;
    Drop_Ammo(dropper, FindItem("Shells"));
    // One pickup of shells is 10, so 14 leaves 4, and the entity carries the 10 in its count for
    // whoever takes it.
    EXPECT_EQ(count(dropper, "Shells"), 4);
    Edict* shells = last_dropped(*server, dropper);
    ASSERT_NE(shells, nullptr);
    EXPECT_EQ(shells->count, 10);
    shells->touch(shells, other, nullptr, nullptr);
    EXPECT_EQ(count(other, "Shells"), 10);
    EXPECT_FALSE(shells->inuse);

    // Nothing to drop: no free pickup appears.
    count(dropper, "Shells") = 0;
    Drop_Ammo(dropper, FindItem("Shells"));
    // Both the quad and the shells dropped earlier were freed when taken, so a find here could
    // come just from the call above.
    EXPECT_EQ(last_dropped(*server, dropper), nullptr);
}

}  // namespace
}  // namespace pickuptest
