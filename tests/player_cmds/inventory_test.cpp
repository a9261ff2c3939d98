// Inventory commands: the cheats, use and drop, the inventory message,
// item selection and weapon cycling.
#include <string>

#include "cmds_fixture.h"

namespace cmdtest {
namespace {

TEST_F(CommandTest, CheatsAreRefusedWithoutTheSetting) {
    start();
    int p = join("Alice");
    // These three values are taken before the commands, because a refusal must change nothing as
    // well as print its message.
    int shells = count(p, "Shells");
    int flags = ent(p)->flags;
    int movetype = ent(p)->movetype;
    for (const char* line : {"give shells", "give all", "god", "notarget", "noclip"}) {
        type(p, line);
        EXPECT_EQ(joined_prints(p), "You must run the server with '+set cheats 1' to enable this command.\n") << line;
    }
    EXPECT_EQ(count(p, "Shells"), shells);
    EXPECT_EQ(ent(p)->flags, flags);
    EXPECT_EQ(ent(p)->movetype, movetype);
}

TEST_F(CommandTest, CheatTogglesAnswerWithTheNewState) {
    start({{"cheats", "1"}});
    int p = join("Alice");
    struct Case {
        const char* line;
        const char* answer;
    };
    // Each cheat is typed twice in a row, so every pair ends where it began and the next pair
    // starts from a clean state.
    const Case cases[] = {
        {"god", "godmode ON\n"},       {"god", "godmode OFF\n"},   {"notarget", "notarget ON\n"},
        {"notarget", "notarget OFF\n"}, {"noclip", "noclip ON\n"}, {"noclip", "noclip OFF\n"},
    };
    for (const Case& c : cases) {
        type(p, c.line);
        EXPECT_EQ(joined_prints(p), c.answer) << c.line;
        // Only the ON answers are compared with the player's state here; the checks after the loop
        // cover the OFF answers for all three cheats.
        if (std::string(c.answer) == "godmode ON\n") {
            EXPECT_TRUE(ent(p)->flags & FL_GODMODE);
        }
        if (std::string(c.answer) == "notarget ON\n") {
            EXPECT_TRUE(ent(p)->flags & FL_NOTARGET);
        }
        if (std::string(c.answer) == "noclip ON\n") {
            EXPECT_EQ(ent(p)->movetype, MOVETYPE_NOCLIP);
        }
    }
    EXPECT_EQ(ent(p)->flags & (FL_GODMODE | FL_NOTARGET), 0);
    EXPECT_EQ(ent(p)->movetype, MOVETYPE_WALK);
}

TEST_F(CommandTest, GiveAmmunitionAndHealth) {
    start({{"cheats", "1"}});
    int p = join("Alice");
    const ItemDef* shells = FindItem("Shells");
    // Carry limits are stored per ammunition kind, so the item's kind is the index here, while the
    // inventory is indexed by catalogue row.
    int limit = cl(p)->pers.max_ammo[shells->kind];
    ASSERT_GT(limit, 0);

    // One pickup's worth, even above the carry limit.
    count(p, "Shells") = limit;
    type(p, "give shells");
    EXPECT_EQ(count(p, "Shells"), limit + 10);

    // "ammo" fills every kind but bullets up to its limit.
    count(p, "Shells") = 0;
    type(p, "give ammo");
    EXPECT_EQ(count(p, "Shells"), limit);
    const ItemDef* rockets = FindItem("Rockets");
    EXPECT_EQ(count(p, "Rockets"), cl(p)->pers.max_ammo[rockets->kind]);
    EXPECT_EQ(count(p, "Bullets"), 0);

    // With a number the command sets health to exactly that value, and without one it restores the
    // player's maximum.
    type(p, "give health 42");
    EXPECT_EQ(ent(p)->health, 42);
    type(p, "give health");
    EXPECT_EQ(ent(p)->health, ent(p)->max_health);

    // Repeated gifts cannot wrap the counts the inventory message carries.
    count(p, "Shells") = 32765;
    type(p, "give shells");
    EXPECT_EQ(count(p, "Shells"), 32767);
}

TEST_F(CommandTest, GiveWeaponsArmorAndEverything) {
    start({{"cheats", "1"}});
    int p = join("Alice");
    type(p, "give weapons");
    EXPECT_EQ(count(p, "Railgun"), 1);
    EXPECT_EQ(count(p, "Bastard Sword") , 1);
    for (int i = 1; i < num_catalogue_rows; i++) {
        const ItemDef& it = itemlist[i];
        // Rows without a classname are passed over, because a std::string cannot be built from a
        // null pointer.
        if (!it.classname) continue;
        std::string cls = it.classname;
        // These three weapons are the exception: "give weapons" must leave their counts at zero.
        bool base = cls == "weapon_machinegun" || cls == "weapon_shotgun" || cls == "weapon_chaingun";
        if (base) {
            EXPECT_EQ(cl(p)->pers.inventory[i], 0) << cls;
        }
    }

    type(p, "give armor");
    EXPECT_EQ(count(p, "Body Armor"), 200);
    EXPECT_EQ(count(p, "Jacket Armor"), 0);

    // Even "give all" leaves some things out: the flag and the AutoDoc stay at zero.
    type(p, "give all");
    EXPECT_EQ(count(p, "Quad Damage"), 1);
    EXPECT_EQ(count(p, "Red Flag"), 0);
    EXPECT_EQ(count(p, "AutoDoc"), 0);
    EXPECT_EQ(count(p, "Power Shield"), 1);
}

TEST_F(CommandTest, GiveSingleItemsAndItsRefusals) {
    start({{"cheats", "1"}});
    int p = join("Alice");
    type(p, "give Quad Damage");
    EXPECT_EQ(count(p, "Quad Damage"), 1);

    // The complaint about an unknown name is looked for in the server console, which is cleared
    // first so that older text cannot match.
    server->clear_console();
    type(p, "give no such thing");
    EXPECT_TRUE(server->console_contains("unknown item\n"));

    // These names exist in the catalogue, so "unknown item" would be the wrong answer. The console
    // must not mention an item at all, and the counts below show that nothing was given.
    for (const char* refused : {"give Red Flag", "give Blue Flag", "give Bullets"}) {
        server->clear_console();
        type(p, refused);
        EXPECT_FALSE(server->console_contains("item")) << refused;
    }
    EXPECT_EQ(count(p, "Red Flag"), 0);
    EXPECT_EQ(count(p, "Bullets"), 0);
}

TEST_F(CommandTest, RepeatedGiftsLeaveNothingInTheWorld) {
    start({{"cheats", "1"}});
    int p = join("Alice");
    server->run_frames(30);  // past the start of the level, freed slots rest before reuse
    int before = 0;
    for (int i = 0; i < server->num_edicts(); i++) before += ent(i)->inuse ? 1 : 0;
    // Far more commands in one frame than the entity table holds.
    for (int i = 0; i < 3000; i++) server->client_command(p, "give Quad Damage");
    EXPECT_FALSE(server->error_happened()) << server->error_text();
    server->run_frames(2);
    int after = 0;
    // Slots in use are counted instead of comparing num_edicts, which can stay raised after the
    // entities that raised it are freed.
    for (int i = 0; i < server->num_edicts(); i++) after += ent(i)->inuse ? 1 : 0;
    EXPECT_EQ(after, before);
    EXPECT_GT(count(p, "Quad Damage"), 0);
}

TEST_F(CommandTest, UseAndDropExplainWhatTheyCannotDo) {
    start();
    int p = join("Alice");
    count(p, "Quad Damage") = 0;
    struct Case {
        const char* line;
        const char* answer;
    };
    // The name a player types must come back as plain text: were it used as a format, "%s%n" would
    // read and write through arguments that do not exist. The Quad Damage rows rely on the count
    // set to zero above.
    const Case cases[] = {
        {"use no such thing", "unknown item: no such thing\n"},
        {"use %s%n", "unknown item: %s%n\n"},
        {"use Bandolier", "Item is not usable.\n"},
        {"use Quad Damage", "Out of item: Quad Damage\n"},
        {"drop no such thing", "unknown item: no such thing\n"},
        {"drop Bandolier", "Item is not dropable.\n"},
        {"drop Quad Damage", "Out of item: Quad Damage\n"},
    };
    for (const Case& c : cases) {
        type(p, c.line);
        EXPECT_EQ(joined_prints(p), c.answer) << c.line;
    }
}

TEST_F(CommandTest, InventoryMessageShowsAndHides) {
    start();
    int p = join("Alice");
    count(p, "Cells") = 40000;  // beyond what a short carries
    count(p, "Slugs") = 7;
    // The scanner is switched on beforehand, so that the check below can show that opening the
    // inventory turns it off.
    cl(p)->scanner_on = 3;
    type(p, "inven");
    auto sent = server->find_events<host::InventoryEvent>();
    ASSERT_EQ(sent.size(), 1u);
    // The counts go reliably to the one player who asked, not to everyone.
    EXPECT_FALSE(sent[0]->delivery.multicast);
    EXPECT_EQ(sent[0]->delivery.target, p);
    EXPECT_TRUE(sent[0]->delivery.reliable);
    EXPECT_EQ(sent[0]->counts[item_index(FindItem("Slugs"))], 7);
    EXPECT_EQ(sent[0]->counts[item_index(FindItem("Cells"))], 32767);
    EXPECT_EQ(cl(p)->showinventory, 1);
    EXPECT_EQ(cl(p)->scanner_on, 0);

    // The second "inven" only hides the display. Since type clears the events first, an empty list
    // means that no new message was sent.
    type(p, "inven");
    EXPECT_EQ(cl(p)->showinventory, 0);
    EXPECT_TRUE(server->find_events<host::InventoryEvent>().empty());
}

TEST_F(CommandTest, ItemSelectionWalksUsableItemsOfTheKindAsked) {
    start();
    int p = join("Alice");
    for (int& n : cl(p)->pers.inventory) n = 0;
    const int quad = item_index(FindItem("Quad Damage"));
    const int rail = item_index(FindItem("Railgun"));
    const int envirosuit = item_index(FindItem("Environment Suit"));
    cl(p)->pers.inventory[quad] = 1;
    cl(p)->pers.inventory[rail] = 1;
    cl(p)->pers.inventory[envirosuit] = 1;
    count(p, "Bandolier") = 1;  // no use: never selected
    // -1 stands for no selection, so the first command has to find an item by itself.
    cl(p)->pers.selected_item = -1;

    type(p, "invnextw");
    EXPECT_EQ(cl(p)->pers.selected_item, rail);
    type(p, "invnextp");
    // The walk goes up from the railgun, so the expected power-up depends on whether the Quad
    // Damage comes after the railgun in the catalogue.
    EXPECT_EQ(cl(p)->pers.selected_item, rail < quad ? quad : envirosuit);
    type(p, "invprevw");
    // The railgun is the only weapon held, so a backward walk over weapons ends on it from either
    // power-up.
    EXPECT_EQ(cl(p)->pers.selected_item, rail);

    // Nothing usable left: no selection, and the use and drop commands say so.
    for (int& n : cl(p)->pers.inventory) n = 0;
    type(p, "invuse");
    EXPECT_EQ(cl(p)->pers.selected_item, -1);
    EXPECT_EQ(joined_prints(p), "No item to use.\n");
    type(p, "invdrop");
    EXPECT_EQ(joined_prints(p), "No item to drop.\n");
}

// Starts each cycling test with a player who holds the AK42 and nothing else, so that a test adds
// just the weapons it needs. The server is already started here, so the tests do not call start
// themselves.
class WeaponCycleTest : public CommandTest {
protected:
    void SetUp() override {
        start();
        p = join("Alice");
        ak42 = FindItem("AK42 Assault Pistol");
        ASSERT_NE(ak42, nullptr);
        for (int& n : cl(p)->pers.inventory) n = 0;
        cl(p)->pers.inventory[item_index(ak42)] = 1;
        cl(p)->pers.weapon = ak42;
        // A weapon change left over from joining would look like the result of the command under
        // test.
        cl(p)->newweapon = nullptr;
    }
    const ItemDef* ak42 = nullptr;
    int p = 0;
};

TEST_F(WeaponCycleTest, OnlyTheAK42KeepsTheAK42) {
    for (const char* line : {"weapnext", "weapprev", "weaplast"}) {
        type(p, line);
        EXPECT_EQ(cl(p)->newweapon, nullptr) << line;
        EXPECT_EQ(cl(p)->pers.weapon, ak42) << line;
    }
}

TEST_F(WeaponCycleTest, CyclingStopsAtTheNeighbourInEachDirection) {
    // Three weapons that need no ammunition: AK42, sword, chainsaw, in
    // catalogue order. Going up from the AK42 the sword comes first; going
    // down (wrapping) the chainsaw.
    const ItemDef* sword = FindItem("Bastard Sword");
    const ItemDef* saw = FindItem("Chainsaw");
    // The expected neighbours hold only for this catalogue order, so it is checked before any
    // cycling.
    ASSERT_LT(item_index(ak42), item_index(sword));
    ASSERT_LT(item_index(sword), item_index(saw));
    cl(p)->pers.inventory[item_index(sword)] = 1;
    cl(p)->pers.inventory[item_index(saw)] = 1;

    // "weapprev" goes up the catalogue and "weapnext" goes down. From the AK42, the lowest of the
    // three, down means wrapping round to the chainsaw.
    type(p, "weapprev");
    EXPECT_EQ(cl(p)->newweapon, sword);
    // Cycling only asks for a change in newweapon. The weapon in hand is still the AK42 because no
    // frame has run, so both directions start from the same place.
    cl(p)->newweapon = nullptr;
    type(p, "weapnext");
    EXPECT_EQ(cl(p)->newweapon, saw);

    cl(p)->newweapon = nullptr;
    cl(p)->pers.lastweapon = saw;
    type(p, "weaplast");
    EXPECT_EQ(cl(p)->newweapon, saw);

    cl(p)->newweapon = nullptr;
    // The chainsaw and sword are still held, so without the faked death this command would choose
    // one.
    cl(p)->fakedeath_on = 1;
    type(p, "weapnext");
    EXPECT_EQ(cl(p)->newweapon, nullptr);
}

TEST_F(CommandTest, DropLoopsStopShortOfTheSpawningReserve) {
    start({{"cheats", "1"}, {"maxentities", "300"}});
    int p = join("Alice");
    // Far more than the level has slots for, within the dropped items' life.
    for (int i = 0; i < 400; ++i) {
        type(p, "give shells");
        type(p, "drop shells");
        type(p, "invdrop");
        ASSERT_FALSE(server->error_happened()) << i << ": " << server->error_text();
    }
    // Free slots are those above num_edicts plus the unused ones below it. The loop starts after
    // the world in slot 0 and the client slots, which are not available for spawning.
    int free_slots = game.maxentities - globals.num_edicts;
    for (int i = game.maxclients + 1; i < globals.num_edicts; ++i)
        if (!g_edicts[i].inuse) ++free_slots;
    // Drops have to be refused while at least 64 slots remain, so that other entities can still be
    // created.
    EXPECT_GE(free_slots, 64);
    // The game's own entities still get their slots.
    server->run_frames(5);
    EXPECT_FALSE(server->error_happened()) << server->error_text();
}

}  // namespace
}  // namespace cmdtest
