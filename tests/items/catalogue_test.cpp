// The item catalogue: the table's shape and data, the lookups, the armor
// queries, precaching (with its fatal error) and the item name strings, both
// against a small recording import table and through the real host.
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <map>
#include <set>
#include <stdexcept>
#include <string>

#include "core/core.h"
#include "items/items.h"
#include "server.h"
#include "shared/shared.h"

namespace {

// Carries the text of a fatal error out of the code under test. fake_error throws it, so a test
// can catch exactly this type and compare what() with the message it expects.
struct HostError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// What the catalogue registers and writes through the import table.
struct Recorded {
    // Keyed by slot number; a second write to a slot replaces the first. Reading with operator[]
    // adds an empty entry for a slot that was not written, so a test for absence has to use
    // count().
    std::map<int, std::string> configstrings;
    std::set<std::string> models, sounds, images;
};
// A global because the import slots take plain functions, which have no object to record into. The
// fixture empties it before each test.
Recorded recorded;

std::string format(const char* fmt, va_list args) {
    char text[2048];
    std::vsnprintf(text, sizeof text, fmt, args);
    return text;
}

void fake_error(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    std::string text = format(fmt, args);
    va_end(args);
    throw HostError(text);  // the host's error slot does not return
}
void fake_debug_printf(const char*, ...) {}
void fake_configstring(int num, const char* text) { recorded.configstrings[num] = text; }
// The result is the size of the set after the insert, so it is at least 1 and a registered name
// never gets 0. It is no stable index: after "a" and "b", registering "a" again gives 2.
int register_name(std::set<std::string>& names, const char* name) {
    names.insert(name);
    return int(names.size());
}
int fake_modelindex(const char* name) { return register_name(recorded.models, name); }
int fake_soundindex(const char* name) { return register_name(recorded.sounds, name); }
int fake_imageindex(const char* name) { return register_name(recorded.images, name); }

class Catalogue : public ::testing::Test {
protected:
    // The order matters: the record is emptied before SetItemNames can write to it, and the hooks
    // are in place before the module code that calls them. Each test therefore starts with the
    // item names already in recorded.configstrings.
    void SetUp() override {
        recorded = Recorded{};
        // Clears slots left by an earlier test, so the module sees just the six hooks set below.
        gi = HostImports{};
        gi.error = fake_error;
        gi.debug_printf = fake_debug_printf;
        gi.configstring = fake_configstring;
        gi.modelindex = fake_modelindex;
        gi.soundindex = fake_soundindex;
        gi.imageindex = fake_imageindex;
        InitItems();
        SetItemNames();
    }
};

// Lookups are checked by address against this, not by comparing fields, so a copy of the row would
// not pass. The index is not range-checked.
const ItemDef* row(int index) { return &itemlist[index]; }

TEST_F(Catalogue, EndRowsAreEmptyAndLookupsCoverTheRowsBetween) {
    EXPECT_EQ(game.num_items, 76);
    // num_items counts the empty row 0 but not the empty row 76, so real items have the indices 1
    // to 75 and a loop to i < num_items stays within them.
    for (int index : {0, 76}) {
        const ItemDef& r = itemlist[index];
        EXPECT_EQ(r.classname, nullptr) << index;
        EXPECT_EQ(r.pickup_name, nullptr) << index;
        EXPECT_EQ(r.pickup, nullptr) << index;
        EXPECT_EQ(r.flags, 0) << index;
    }
    // Every row between has a display name, and only the health row lacks a class.
    for (int i = 1; i < 76; ++i) {
        EXPECT_NE(itemlist[i].pickup_name, nullptr) << i;
        EXPECT_EQ(itemlist[i].classname == nullptr, i == 69) << i;
    }
}

TEST_F(Catalogue, NamesAndClassesAreUniqueSoLookupsFindTheirOwnRow) {
    for (int i = 1; i < game.num_items; ++i) {
        // If two rows shared a name, the lookup could give just one of them, and the comparison
        // for the other row would fail.
        EXPECT_EQ(FindItem(itemlist[i].pickup_name), row(i)) << itemlist[i].pickup_name;
        if (itemlist[i].classname) {
            EXPECT_EQ(FindItemByClassname(itemlist[i].classname), row(i)) << i;
        }
    }
}

TEST_F(Catalogue, EveryWeaponHasItsRoutineAndAnExistingAmmunitionRow) {
    for (int i = 1; i < game.num_items; ++i) {
        const ItemDef& r = itemlist[i];
        if (!(r.flags & IT_WEAPON)) {
            EXPECT_EQ(r.weapon_think, nullptr) << r.pickup_name;
            continue;
        }
        EXPECT_NE(r.weapon_think, nullptr) << r.pickup_name;
        EXPECT_NE(r.use, nullptr) << r.pickup_name;
        if (!r.ammo) continue;
        const ItemDef* ammo = FindItem(r.ammo);
        ASSERT_NE(ammo, nullptr) << r.pickup_name << " uses " << r.ammo;
        EXPECT_TRUE(ammo->flags & IT_AMMO) << r.ammo;
    }
}

// Three checks together prove one row per kind: the range 0 to num_ammo_kinds - 1, no kind seen
// twice, and as many kinds found as exist.
TEST_F(Catalogue, EachAmmunitionKindHasExactlyOneRow) {
    std::map<int, int> rows_by_kind;
    for (int i = 1; i < game.num_items; ++i) {
        if (!(itemlist[i].flags & IT_AMMO)) continue;
        int kind = itemlist[i].kind;
        ASSERT_GE(kind, 0) << i;
        ASSERT_LT(kind, num_ammo_kinds) << i;
        EXPECT_EQ(rows_by_kind.count(kind), 0u) << "kind " << kind << " twice, row " << i;
        rows_by_kind[kind] = i;
    }
    EXPECT_EQ(rows_by_kind.size(), size_t(num_ammo_kinds));
    // Thrown and placed ammunition doubles as a weapon.
    for (int i : {19, 20, 21, 22, 34, 35, 36}) EXPECT_EQ(itemlist[i].flags & (IT_WEAPON | IT_AMMO), 3) << i;
    // Row 23, the proximity mines, is ammunition alone. The full flags are compared, so a weapon
    // bit would fail here; the launcher is a separate row, 27.
    EXPECT_EQ(itemlist[23].flags, IT_AMMO);
}

TEST_F(Catalogue, ArmorRowsCarryTheirRecords) {
    struct Case {
        int index;
        const ArmorInfo* record;
        int base, max;
        float normal, energy;
        int kind;
    };
    const Case cases[] = {
        {1, &bodyarmor_info, 100, 200, 0.8f, 0.6f, armor_body},
        {2, &combatarmor_info, 50, 100, 0.6f, 0.3f, armor_combat},
        {3, &jacketarmor_info, 25, 50, 0.3f, 0.0f, armor_jacket},
    };
    for (const Case& c : cases) {
        const ItemDef& r = itemlist[c.index];
        ASSERT_EQ(r.armor_record, c.record) << c.index;
        EXPECT_EQ(r.kind, c.kind);
        EXPECT_EQ(c.record->base_count, c.base);
        EXPECT_EQ(c.record->max_count, c.max);
        EXPECT_FLOAT_EQ(c.record->normal_protection, c.normal);
        EXPECT_FLOAT_EQ(c.record->energy_protection, c.energy);
        EXPECT_EQ(c.record->armor, c.kind);
    }
    EXPECT_EQ(itemlist[4].armor_record, nullptr);  // a shard only adds points
    EXPECT_EQ(itemlist[4].kind, armor_shard);
}

TEST_F(Catalogue, LookupsIgnoreCaseAndReturnNothingForUnknownNames) {
    EXPECT_EQ(FindItem("bfg10k"), row(33));
    EXPECT_EQ(FindItem("BODY ARMOR"), row(1));
    EXPECT_EQ(FindItem("health"), row(69));
    EXPECT_EQ(FindItemByClassname("WEAPON_RAILGUN"), row(31));
    // Case is ignored but spacing is not: "Rail gun" has an inner space and "Body Armor " a
    // trailing one, and neither is matched to the real name.
    for (const char* missing : {"", "Rail gun", "Body Armor "}) {
        EXPECT_EQ(FindItem(missing), nullptr) << '"' << missing << '"';
        EXPECT_EQ(FindItemByClassname(missing), nullptr) << '"' << missing << '"';
    }
    EXPECT_EQ(FindItem(nullptr), nullptr);
    EXPECT_EQ(FindItemByClassname(nullptr), nullptr);
    EXPECT_EQ(FindItemByClassname("item_health"), nullptr);  // the health row has no class

    EXPECT_EQ(GetItemByIndex(1), row(1));
    EXPECT_EQ(GetItemByIndex(75), row(75));
    // Rows 0 and 76 exist in the table but are no items, so they are refused just like -1 and
    // 1000.
    for (int index : {-1, 0, 76, 77, 1000}) EXPECT_EQ(GetItemByIndex(index), nullptr) << index;
}

TEST_F(Catalogue, SetItemNamesWritesEveryNameAndResolvesTheReferences) {
    for (int i = 1; i < 76; ++i)
        EXPECT_EQ(recorded.configstrings[slot_item_names + i], itemlist[i].pickup_name) << i;
    EXPECT_EQ(recorded.configstrings.count(slot_item_names), 0u);       // row 0 has no name
    EXPECT_EQ(recorded.configstrings.count(slot_item_names + 76), 0u);  // past the lookups

    EXPECT_EQ(jacket_armor_index, 3);
    EXPECT_EQ(combat_armor_index, 2);
    EXPECT_EQ(body_armor_index, 1);
    EXPECT_EQ(power_screen_index, 5);
    EXPECT_EQ(power_shield_index, 6);
    const std::pair<const ItemDef*, int> refs[] = {
        {it_shells, 37},         {it_eshells, 38},        {it_lasermines, 21},        {it_proxymines, 23},
        {it_ak42, 7},            {it_sword, 8},           {it_airfist, 18},           {it_proxyminelauncher, 27},
        {it_hominglauncher, 29}, {it_bfg, 33},            {it_lturret, 35},           {it_vortex, 34},
        {it_grapple, 50},        {it_jetpack, 49},        {it_poisongrenadelauncher, 26},
    };
    for (auto [ref, index] : refs) EXPECT_EQ(ref, row(index)) << index;
    // No row carries these classes, since the single health row 69 has no class name, so the three
    // references stay null.
    EXPECT_EQ(it_health, nullptr);
    EXPECT_EQ(it_health_large, nullptr);
    EXPECT_EQ(it_health_mega, nullptr);
}

// ent.client points at the client inside the same object, so use it in place: a copy would still
// point to the original's client.
struct ArmoredPlayer {
    Edict ent{};
    Client client{};
    ArmoredPlayer() { ent.client = &client; }
    void hold(int index, int count) { client.pers.inventory[index] = count; }
};

TEST_F(Catalogue, ArmorIndexTakesJacketThenCombatThenBody) {
    struct Case {
        int jacket, combat, body, expected;
    };
    // The expected value is a row index: {0, 10, 40} has no jacket, so combat armor gives 2
    // although body armor is held too. The -3 shows that a negative count does not count as worn.
    const Case cases[] = {{0, 0, 0, 0}, {0, 0, 40, 1}, {0, 10, 40, 2}, {5, 10, 40, 3}, {0, -3, 0, 0}};
    for (const Case& c : cases) {
        ArmoredPlayer p;
        p.hold(3, c.jacket);
        p.hold(2, c.combat);
        p.hold(1, c.body);
        EXPECT_EQ(ArmorIndex(&p.ent), c.expected) << c.jacket << " " << c.combat << " " << c.body;
    }
    Edict no_client{};
    EXPECT_EQ(ArmorIndex(&no_client), 0);
}

TEST_F(Catalogue, PowerArmorTypeNeedsTheSwitchAndPrefersTheShield) {
    struct Case {
        bool switched_on;
        int screen, shield, expected;
    };
    const Case cases[] = {
        {false, 1, 1, power_armor_none}, {true, 1, 1, power_armor_shield}, {true, 1, 0, power_armor_screen},
        {true, 0, 1, power_armor_shield}, {true, 0, 0, power_armor_none},
    };
    for (const Case& c : cases) {
        ArmoredPlayer p;
        if (c.switched_on) p.ent.flags |= FL_POWER_ARMOR;
        p.hold(5, c.screen);
        p.hold(6, c.shield);
        EXPECT_EQ(PowerArmorType(&p.ent), c.expected) << c.switched_on << c.screen << c.shield;
    }
    Edict no_client{};
    // The switch is on here, so the missing client alone must give none.
    no_client.flags = FL_POWER_ARMOR;
    EXPECT_EQ(PowerArmorType(&no_client), power_armor_none);
}

TEST_F(Catalogue, EveryRowPrecachesWithoutAFatalError) {
    PrecacheItem(nullptr);
    EXPECT_TRUE(recorded.models.empty() && recorded.sounds.empty() && recorded.images.empty());
    // Starts at the empty row 0, which has nothing to register and must still be accepted.
    // fake_error turns a bad list into an exception, which is then reported with its row.
    for (int i = 0; i < num_catalogue_rows; ++i) EXPECT_NO_THROW(PrecacheItem(row(i))) << i;
}

TEST_F(Catalogue, PrecacheRegistersTheRowItsAmmunitionAndItsListByExtension) {
    PrecacheItem(FindItem("Crossbow"));
    for (const char* model : {"models/weapons/g_bow/tris.md2", "models/weapons/v_bow/tris.md2",
                              "models/items/ammo/arrows/tris.md2"})
        EXPECT_TRUE(recorded.models.count(model)) << model;
    for (const char* sound : {"misc/w_pkup.wav", "misc/am_pkup.wav", "crossbow/fly.wav", "crossbow/catch.wav"})
        EXPECT_TRUE(recorded.sounds.count(sound)) << sound;
    for (const char* image : {"w_bow", "a_arrows"}) EXPECT_TRUE(recorded.images.count(image)) << image;

    // Emptied so that names registered for the crossbow cannot satisfy the checks on the BFG10K.
    recorded = Recorded{};
    PrecacheItem(FindItem("BFG10K"));
    EXPECT_TRUE(recorded.models.count("sprites/s_bfg1.sp2"));
    EXPECT_TRUE(recorded.sounds.count("weapons/bfg_hum.wav"));
    EXPECT_TRUE(recorded.images.count("a_cells"));

    // A row that is its own ammunition is precached once, without recursing.
    recorded = Recorded{};
    PrecacheItem(FindItem("Gravity Vortex"));
    EXPECT_TRUE(recorded.models.count("models/weapons/v_vortx/tris.md2"));
}

TEST_F(Catalogue, BadPrecacheTokensEndTheLevelLoad) {
    struct Case {
        const char* list;
        bool fatal;
    };
    // The limits of a token's length: 63 characters pass and 64 are fatal, while at the short end
    // "a.wav" passes with 5 and "abcd" fails with 4. This token has no file extension, so an
    // unknown ending is not fatal.
    const std::string longest(63, 'a');
    const std::string too_long(64, 'a');
    const Case cases[] = {
        {"a.wav", false},
        {"a.wav b.md2 ", false},  // a trailing space ends the list
        {longest.c_str(), false},
        {"abcd", true},
        {"a.wav  b.wav", true},  // two spaces make an empty token
        {" a.wav", true},
        {too_long.c_str(), true},
        {"ok.wav x.md", true},  // a later token is checked too
    };
    for (const Case& c : cases) {
        // Other fields stay empty, so just the list can raise the error. The class name is needed
        // because the message quotes it.
        ItemDef test_row{};
        test_row.classname = "weapon_test";
        test_row.precache_list = c.list;
        if (!c.fatal) {
            EXPECT_NO_THROW(PrecacheItem(&test_row)) << '"' << c.list << '"';
            continue;
        }
        try {
            PrecacheItem(&test_row);
            // Reached when no error was thrown. The failure is recorded here and is no HostError,
            // so the catch below does not hide it.
            ADD_FAILURE() << "no error for \"" << c.list << '"';
        } catch (const HostError& e) {
            EXPECT_STREQ(e.what(), "PrecacheItem: weapon_test has bad precache string");
        }
    }
}

TEST(CatalogueThroughHost, LevelStartWritesItemNamesAndPrecachesThePistol) {
    host::ServerOptions options;
    options.module_path = RAVOK_MODULE_PATH;
    host::Server server(options);
    ASSERT_TRUE(server.load_map("box")) << server.console_text();
    ASSERT_FALSE(server.error_happened()) << server.error_text();

    for (int i = 1; i < 76; ++i) EXPECT_EQ(server.configstring(slot_item_names + i), itemlist[i].pickup_name) << i;
    EXPECT_EQ(server.configstring(slot_item_names), "");
    EXPECT_EQ(server.configstring(slot_item_names + 76), "");

    // Index 0 stands for a name not registered, so a non-zero index shows that the level start
    // precached the pistol's model, icon and sound.
    EXPECT_NE(server.model_index_of("models/weapons/v_ak42/tris.md2"), 0);
    EXPECT_NE(server.image_index_of("w_ak42"), 0);
    EXPECT_NE(server.sound_index_of("misc/w_pkup.wav"), 0);
}

}  // namespace
