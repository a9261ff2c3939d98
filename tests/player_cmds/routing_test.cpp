// Where the client commands hand over: team chat by skin team, the
// inventory keys steering an open menu, the classes a kick moves, the
// cases "kill" ignores, weapon cycling past weapons without ammunition and
// the debug listings after a player leaves.
#include <string>

#include "player_cmds/cmds_fixture.h"
#include "world/world.h"

namespace cmdtest {
namespace {

TEST_F(CommandTest, TeamChatUnderSkinTeamsReachesOnlyTheSpeakersTeam) {
    start({{"dmflags", "64"}});
    // Alice and Bob share the part of the skin after the slash, while Carol shares only the model
    // with Alice. So "grunt" makes the team, and "male" does not.
    int alice = server->connect("Alice", "\\skin\\male/grunt");
    int bob = server->connect("Bob", "\\skin\\female/grunt");
    int carol = server->connect("Carol", "\\skin\\male/razor");
    server->run_frames(1);

    for (const char* line : {"say_team regroup", "steam regroup"}) {
        type(alice, line);
        EXPECT_EQ(joined_prints(alice, print_chat), "(Alice): regroup\n") << line;
        EXPECT_EQ(joined_prints(bob, print_chat), "(Alice): regroup\n") << line;
        EXPECT_TRUE(prints(carol, print_chat).empty()) << line;
    }
    // Plain chat still reaches everyone.
    type(alice, "say hello");
    EXPECT_EQ(joined_prints(carol, print_chat), "Alice: hello\n");
}

// The menu calls a plain function that cannot reach the test object, so the choices are counted in
// a variable outside it.
int menu_choices = 0;
void count_choice(Edict*, PMenuEntry*) { menu_choices++; }

TEST_F(CommandTest, InventoryKeysSteerAnOpenMenu) {
    start();
    int p = join("Alice");
    PMenuEntry entries[] = {
        {"first", PMENU_ALIGN_LEFT, nullptr, count_choice},
        {"second", PMENU_ALIGN_LEFT, nullptr, count_choice},
        {"third", PMENU_ALIGN_LEFT, nullptr, count_choice},
    };
    count(p, "Quad Damage") = 1;
    cl(p)->pers.selected_item = -1;
    PMenu_Open(ent(p), entries, 0, 3);
    ASSERT_NE(cl(p)->menu, nullptr);

    type(p, "invnext");
    EXPECT_EQ(cl(p)->menu->cur, 1);
    // From entry 1 the first step back reaches 0 and the second wraps round to 2.
    type(p, "invprev");
    type(p, "invprev");
    EXPECT_EQ(cl(p)->menu->cur, 2);  // wraps to the last entry
    // While the menu is open the keys move only its cursor; the Quad Damage in the inventory must
    // not become selected.
    EXPECT_EQ(cl(p)->pers.selected_item, -1);

    menu_choices = 0;
    type(p, "invuse");
    EXPECT_EQ(menu_choices, 1);
    EXPECT_EQ(count(p, "Quad Damage"), 1);  // the menu took the key, not the item

    // With a menu open this key closes it and does nothing else: the inventory is neither shown
    // nor sent.
    type(p, "inven");
    EXPECT_EQ(cl(p)->menu, nullptr);
    EXPECT_EQ(cl(p)->showinventory, 0);
    EXPECT_TRUE(server->find_events<host::InventoryEvent>().empty());
}

TEST_F(CommandTest, KickMovesOnlyTheClassesItKnows) {
    start();
    int kicker = join("Alice");
    cl(kicker)->v_angle = vec3{0, 0, 0};
    ent(kicker)->angles = vec3{0, 0, 0};
    struct Case {
        const char* classname;
        const char* item;  // pickup name of the row the entity carries, or null
        bool kicked;
    };
    // The class name decides: a rocket, a body and an ordinary item fly off, while turrets, a team
    // flag and a door stay. The flag carries a catalogue row just as the Quad Damage does, so
    // having an item is not enough.
    const Case cases[] = {
        {"rocket", nullptr, true},        {"bodyque", nullptr, true},
        {"item_quad", "Quad Damage", true}, {"laser_turret", nullptr, false},
        {"rocket_turret_base", nullptr, false}, {"item_flag_team1", "Red Flag", false},
        {"func_door", nullptr, false},
    };
    for (const Case& c : cases) {
        Edict* e = G_Spawn();
        e->classname = const_cast<char*>(c.classname);
        e->item = c.item ? FindItem(c.item) : nullptr;
        e->movetype = MOVETYPE_TOSS;
        e->mins = vec3{-8, -8, -8};
        e->maxs = vec3{8, 8, 8};
        // The target stands 60 units along +x, the way the kicker faces, and is linked so that the
        // engine can find it there.
        e->origin = ent(kicker)->origin + vec3{60, 0, 0};
        gi.linkentity(e);
        type(kicker, "kick");
        if (c.kicked) {
            EXPECT_NEAR(e->velocity.x, 400, 0.01) << c.classname;
            EXPECT_NEAR(e->velocity.z, 400, 0.01) << c.classname;
        } else {
            EXPECT_EQ(e->velocity.x, 0) << c.classname;
            // A kick that moves nothing must also make no sound.
            EXPECT_TRUE(server->find_events<host::SoundEvent>().empty()) << c.classname;
        }
        // Each target is removed before the next is put in the same place, or the following kick
        // could hit the wrong one.
        G_FreeEdict(e);
    }
}

TEST_F(CommandTest, KillIsIgnoredForCamerasAndBodiesWithoutSolidity) {
    start();
    int p = join("Alice");
    // Ten seconds is well past the wait after a respawn, so only the state set by each case can
    // stop the command.
    cl(p)->respawn_time = level.time - 10;
    struct Case {
        const char* what;
        void (*set)(Edict*);
        void (*undo)(Edict*);
    };
    const Case cases[] = {
        {"spectator camera", [](Edict* e) { e->client->is_camera = 1; }, [](Edict* e) { e->client->is_camera = 0; }},
        {"not solid", [](Edict* e) { e->solid = SOLID_NOT; }, [](Edict* e) { e->solid = SOLID_BBOX; }},
        {"camera class", [](Edict* e) { e->classname = const_cast<char*>("camera"); },
         [](Edict* e) { e->classname = const_cast<char*>("player"); }},
    };
    for (const Case& c : cases) {
        c.set(ent(p));
        type(p, "kill");
        // The state is put back before the checks, so every case starts from an ordinary player.
        c.undo(ent(p));
        EXPECT_TRUE(prints(p, print_medium).empty()) << c.what;
        // A kill that went through would have stamped the current time here on respawning.
        EXPECT_EQ(cl(p)->respawn_time, level.time - 10) << c.what;
    }
}

TEST_F(CommandTest, WeaponCyclingPassesWeaponsWithoutAmmunition) {
    start();
    int p = join("Alice");
    const ItemDef* ak42 = FindItem("AK42 Assault Pistol");
    const ItemDef* crossbow = FindItem("Crossbow");
    const ItemDef* shotgun = FindItem("Shotgun");
    ASSERT_TRUE(ak42 && crossbow && shotgun);
    ASSERT_LT(item_index(ak42), item_index(crossbow));
    ASSERT_LT(item_index(crossbow), item_index(shotgun));
    for (int& n : cl(p)->pers.inventory) n = 0;
    cl(p)->pers.inventory[item_index(ak42)] = 1;
    // The crossbow lies between the other two in the catalogue, so a step up from the AK42 meets
    // it first and has to go on to the shotgun.
    cl(p)->pers.inventory[item_index(crossbow)] = 1;  // no arrows
    cl(p)->pers.inventory[item_index(shotgun)] = 1;
    count(p, "Shells") = 10;
    cl(p)->pers.weapon = ak42;
    cl(p)->newweapon = nullptr;

    type(p, "weapprev");
    EXPECT_EQ(cl(p)->newweapon, shotgun);
    EXPECT_NE(joined_prints(p).find("Crossbow"), std::string::npos);  // the crossbow was tried and refused
}

TEST_F(CommandTest, DebugListingsForgetPlayersWhoLeft) {
    start();
    int alice = join("Alice");
    int bob = join("Bob");
    type(alice, "playerlist");
    EXPECT_EQ(joined_prints(alice), "0: Alice\n1: Bob\n");

    // Entries past the count (left by a reset of the list) are not players.
    numplayers = 1;
    type(alice, "playerlist");
    EXPECT_EQ(joined_prints(alice), "0: Alice\n");
    numplayers = 2;

    server->disconnect(bob);
    server->run_frames(1);
    type(alice, "playerlist");
    EXPECT_EQ(joined_prints(alice), "0: Alice\n");
    type(alice, "nums");
    // Leaving must lower the count itself, not just take the name out of the listing.
    EXPECT_EQ(prints(alice).at(0), "numplayers=1\n");
    EXPECT_EQ(prints(alice).size(), 7u);
}

}  // namespace
}  // namespace cmdtest
