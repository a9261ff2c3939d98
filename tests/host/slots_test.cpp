// Import slots called directly: registries, config strings, tagged memory,
// the message buffer and its decoding, and command-line tokenising.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "core/protocol.h"
#include "host_test_support.h"
#include "server_internal.h"

using host::Server;
using namespace host_test;

namespace {

// Calls the host's import table directly, as a game module would, and reads the effects back from
// the Server that the fixture keeps running with a level. The table is made without naming a
// server, so its slots act on the live one. Messages are built by a series of write calls and
// finished by a multicast or unicast, which decodes the bytes into events and empties the buffer
// for the next message. The command-line tests at the end check the tokeniser alone and then what
// reaches the module through it.
struct SlotsTest : ::testing::Test {
    std::unique_ptr<Server> server = fake_server_with_level();
    HostImports gi = host::make_imports();
};

TEST_F(SlotsTest, RegistriesGiveStableIndicesAndRefuseBeyondCapacity) {
    // Zero means no entry, so an empty name gets it without taking a place in the registry.
    EXPECT_EQ(gi.modelindex(""), 0);
    EXPECT_EQ(server->model_name(1), "maps/box.lvl") << "model 1 is the level, the world's model";
    // The level already holds index 1, so asking for it by name finds that entry, and the first
    // new model gets 2.
    EXPECT_EQ(gi.modelindex("maps/box.lvl"), 1);
    int a = gi.modelindex("models/a.md2");
    EXPECT_EQ(a, 2);
    EXPECT_EQ(gi.modelindex("models/b.md2"), 3);
    EXPECT_EQ(gi.modelindex("models/a.md2"), a);
    EXPECT_EQ(gi.soundindex("*jump1.wav"), 1) << "each registry counts on its own";
    EXPECT_EQ(server->model_name(3), "models/b.md2");
    EXPECT_EQ(server->sound_name(1), "*jump1.wav");
    // A lookup of this kind does not register the name. If it did, the pictures below would start
    // at 2 instead of 1.
    EXPECT_EQ(server->image_index_of("i_help"), 0);

    // These take indices 1 to 254, "last" takes 255 and the registry is full. The next new name
    // gets 0, the same answer as for no image.
    for (int i = 0; i < 254; ++i) gi.imageindex(("pic" + std::to_string(i)).c_str());
    EXPECT_EQ(gi.imageindex("last"), 255);
    EXPECT_EQ(gi.imageindex("one too many"), 0);
    EXPECT_TRUE(server->console_contains("imageindex: too many images, \"one too many\" refused"));
    // pic0 has index 1, so pic7 has 8.
    EXPECT_EQ(gi.imageindex("pic7"), 8) << "known names still resolve when full";
}

TEST_F(SlotsTest, SetmodelOfAnInlineModelTakesItsBoundsAndLinks) {
    // The box of the second entity becomes the inline model "*1".
    const char* level =
        "{\n\"classname\" \"worldspawn\"\n\"_box\" \"-256 -256 -16 256 256 0\"\n}\n"
        "{\n\"classname\" \"func_wall\"\n\"_box\" \"0 0 0 64 32 16\"\n}\n";
    ASSERT_TRUE(server->load_level_text("walls", level));
    Edict* ent = server->edict_pointer(10);
    EdictShared* e = server->edict(10);
    // Entity 10 is not one the level text spawned, so the test sets the fields itself before using
    // it.
    e->inuse = 1;
    e->solid = 3;
    int links = e->linkcount;
    gi.setmodel(ent, "*1");
    EXPECT_EQ(server->model_name(e->modelindex), "*1");
    EXPECT_EQ(e->mins, (vec3{0, 0, 0}));
    EXPECT_EQ(e->maxs, (vec3{64, 32, 16}));
    // The size is maxs minus mins. With mins at the origin it equals maxs.
    EXPECT_EQ(e->size, (vec3{64, 32, 16}));
    // The link count rises by one per link, which shows that setmodel linked the entity exactly
    // once.
    EXPECT_EQ(e->linkcount, links + 1);

    gi.setmodel(ent, "models/other.md2");
    EXPECT_EQ(e->linkcount, links + 1) << "other models only set the index";
    // The level has a single inline model, so "*9" names nothing and must be reported.
    gi.setmodel(ent, "*9");
    EXPECT_TRUE(server->console_contains("setmodel: no inline model \"*9\""));
}

TEST_F(SlotsTest, ConfigStringsAreBoundsChecked) {
    gi.configstring(slot_level_name, "Ravok Arena");
    // The highest valid slot is one below the limit. The limit is 1568, as the warning checked
    // below shows, so this is slot 1567.
    gi.configstring(max_configstrings - 1, "last");
    gi.configstring(max_configstrings, "beyond");
    gi.configstring(-1, "before");
    EXPECT_EQ(server->configstring(0), "Ravok Arena");
    EXPECT_EQ(server->configstring(max_configstrings - 1), "last");
    EXPECT_EQ(server->configstring(max_configstrings), "");
    // Of the four writes the two in range each leave a change event and the two outside each leave
    // a warning.
    EXPECT_EQ(server->find_events<host::ConfigStringEvent>().size(), 2u);
    EXPECT_EQ(server->find_events<host::HostWarningEvent>().size(), 2u);
    EXPECT_TRUE(server->console_contains("configstring: bad slot 1568"));
}

TEST_F(SlotsTest, TaggedMemoryIsZeroedAndFreedByTag) {
    host::MemoryStats before = server->memory_stats();
    auto* a = static_cast<unsigned char*>(gi.tag_malloc(4096, tag_level));
    void* b = gi.tag_malloc(16, tag_level);
    void* c = gi.tag_malloc(100, tag_game);
    ASSERT_NE(a, nullptr);
    bool zero = true;
    for (int i = 0; i < 4096; ++i) zero = zero && a[i] == 0;
    EXPECT_TRUE(zero);
    EXPECT_EQ(server->memory_stats().by_tag[tag_level].blocks, 2);
    // The figure is the sum of the sizes asked for, 4096 + 16, with no bookkeeping added.
    EXPECT_EQ(server->memory_stats().by_tag[tag_level].bytes, 4112);

    gi.tag_free(b);
    EXPECT_EQ(server->memory_stats().by_tag[tag_level].blocks, 1);
    gi.free_tags(tag_level);
    host::MemoryStats after = server->memory_stats();
    // A tag whose last block is freed drops out of the map. Asking with count matters, because
    // operator[] would insert an empty entry.
    EXPECT_EQ(after.by_tag.count(tag_level), 0u);
    EXPECT_EQ(after.by_tag[tag_game].blocks, before.by_tag[tag_game].blocks + 1);
    // One free came from tag_free on b and one from free_tags on a, so freeing by tag counts
    // blocks, not calls.
    EXPECT_EQ(after.frees, before.frees + 2);
    gi.tag_free(c);
    gi.tag_free(c);
    EXPECT_TRUE(server->console_contains("tag_free: not a tagged block")) << "a double free is caught";
}

// Every temporary effect with its field layout, as the game writes it.
TEST_F(SlotsTest, EveryTemporaryEffectDecodesWithItsFields) {
    // The names give the order of the fields after the effect code. One switch writes them and a
    // second one checks them, so a new layout needs a case in both.
    enum Layout { pos_dir, pos_pos, pos_only, count_pos_dir_color, cable };
    const struct {
        int code;
        Layout layout;
    } effects[] = {
        {fx_bullet_impact, pos_dir},   {fx_blood, pos_dir},
        {fx_bolt_impact, pos_dir},     {fx_rail_trail, pos_pos},
        {fx_pellet_impact, pos_dir},   {fx_explosion, pos_only},
        {fx_explosion_b, pos_only},    {fx_rocket_explosion, pos_only},
        {fx_grenade_explosion, pos_only}, {fx_sparks, pos_dir},
        {fx_splash, count_pos_dir_color}, {fx_bubble_trail, pos_pos},
        {fx_screen_sparks, pos_dir},   {fx_shield_sparks, pos_dir},
        {fx_bullet_sparks, pos_dir},   {fx_laser_sparks, count_pos_dir_color},
        {fx_water_explosion, pos_only}, {fx_water_grenade_explosion, pos_only},
        {fx_big_blast, pos_only},      {fx_big_blast_large, pos_only},
        {fx_beam, pos_pos},            {fx_cable, cable},
    };
    // The three positions differ, so a decoder that mixes them up or reads them in the wrong order
    // fails the comparison.
    const vec3 p{1.5f, -2, 300}, q{-7, 8, 9.25f}, r{0, 0, -1}, d{0, -50, 0};  // directions need not be unit
    for (const auto& fx : effects) {
        // Events pile up on the server, so the count of one further down holds only if the list
        // starts empty for each effect.
        server->clear_events();
        gi.write_byte(msg_temp_effect);
        gi.write_byte(fx.code);
        switch (fx.layout) {
            case pos_dir: gi.write_position(&p); gi.write_dir(&d); break;
            case pos_pos: gi.write_position(&p); gi.write_position(&q); break;
            case pos_only: gi.write_position(&p); break;
            // A colour of 255 fills the byte, so reading it as a signed value would give -1 and
            // fail.
            case count_pos_dir_color:
                gi.write_byte(5); gi.write_position(&p); gi.write_dir(&d); gi.write_byte(255); break;
            // The entity number comes first and takes a short, unlike the count byte of the layout
            // above.
            case cable:
                gi.write_short(3); gi.write_position(&p); gi.write_position(&q); gi.write_position(&r); break;
        }
        // This closes the message: the bytes written since the last send are decoded together, and
        // the origin and destination go into the event's delivery.
        gi.multicast(&p, dest_visible);
        auto decoded = server->find_events<host::TempEffectEvent>();
        ASSERT_EQ(decoded.size(), 1u) << host::temp_effect_name(fx.code) << "\n" << server->console_text();
        const host::TempEffectEvent& e = *decoded[0];
        EXPECT_EQ(e.code, fx.code);
        EXPECT_EQ(e.pos, p) << host::temp_effect_name(fx.code);
        EXPECT_TRUE(e.delivery.multicast);
        EXPECT_EQ(e.delivery.destination, dest_visible);
        EXPECT_EQ(e.delivery.origin, p);
        switch (fx.layout) {
            // The direction comes back with its length of 50, so it is not normalised on the way.
            case pos_dir: EXPECT_EQ(e.dir, d); break;
            case pos_pos: EXPECT_EQ(e.pos2, q); break;
            case pos_only: break;
            case count_pos_dir_color:
                EXPECT_EQ(e.count, 5); EXPECT_EQ(e.dir, d); EXPECT_EQ(e.color, 255); break;
            case cable:
                EXPECT_EQ(e.entity, 3); EXPECT_EQ(e.pos2, q); EXPECT_EQ(e.pos3, r); break;
        }
    }
    EXPECT_TRUE(server->find_events<host::BadMessageEvent>().empty());
}

TEST_F(SlotsTest, FlashLayoutAndInventoryReachTheirClients) {
    int alice = server->connect("Alice");
    server->clear_events();
    gi.write_byte(msg_muzzle_flash);
    gi.write_short(alice);
    // The silenced flag shares a byte with the weapon's code, and the event keeps the two
    // combined.
    gi.write_byte(flash_rocket | flash_silenced);
    vec3 origin = server->edict(alice)->origin;
    gi.multicast(&origin, dest_hearable);
    auto flash = server->last_event<host::MuzzleFlashEvent>();
    ASSERT_NE(flash, nullptr);
    EXPECT_EQ(flash->entity, alice);
    EXPECT_EQ(flash->flash, flash_rocket | flash_silenced);
    // Alice is the only client and the sound starts at her own position, so she is the whole list.
    EXPECT_EQ(flash->delivery.recipients, std::vector<int>{alice});

    std::string long_layout(1500, 'x');
    gi.write_byte(msg_layout);
    gi.write_string(long_layout.c_str());
    // The second argument says whether delivery is reliable: 0 here and 1 for the inventory below,
    // each checked in its event.
    gi.unicast(server->edict_pointer(alice), 0);
    EXPECT_EQ(server->last_layout(alice), long_layout);
    auto layout = server->last_event<host::LayoutEvent>();
    ASSERT_NE(layout, nullptr);
    EXPECT_EQ(layout->delivery.target, alice);
    EXPECT_FALSE(layout->delivery.reliable);

    gi.write_byte(msg_inventory);
    // An inventory has no length field and must hold all 256 shorts. The -1 shows that counts are
    // signed, and the last entry shows that the reader reaches the end.
    for (int i = 0; i < 256; ++i) gi.write_short(i == 7 ? -1 : i);
    gi.unicast(server->edict_pointer(alice), 1);
    auto inventory = server->last_event<host::InventoryEvent>();
    ASSERT_NE(inventory, nullptr);
    EXPECT_EQ(inventory->counts[7], -1);
    EXPECT_EQ(inventory->counts[255], 255);
    EXPECT_TRUE(inventory->delivery.reliable);
}

TEST_F(SlotsTest, MalformedMessagesAreReportedNotDropped) {
    int alice = server->connect("Alice");
    const vec3 p{0, 0, 0};
    const struct {
        const char* why;
        // Each case splits into the writes and the send that ends them. std::function lets lambdas
        // with different captures share one array, and they run only in the loop below, while the
        // captured locals are still alive.
        std::function<void()> write;
        std::function<void()> send;
        const char* reason;
    } cases[] = {
        {"unknown code", [&] { gi.write_byte(99); }, [&] { gi.multicast(&p, dest_visible); },
         "unknown message code 99 at byte 0"},
        {"unknown effect", [&] { gi.write_byte(msg_temp_effect); gi.write_byte(16); gi.write_position(&p); },
         [&] { gi.multicast(&p, dest_visible); }, "unknown temporary effect 16"},
        {"truncated effect", [&] { gi.write_byte(msg_temp_effect); gi.write_byte(fx_rail_trail); gi.write_position(&p); },
         [&] { gi.multicast(&p, dest_visible); }, "temporary effect rail_trail truncated at byte 0"},
        {"unterminated layout", [&] { gi.write_byte(msg_layout); gi.write_byte('x'); },
         [&] { gi.unicast(server->edict_pointer(alice), 1); }, "layout without its terminating NUL"},
        {"short inventory", [&] { gi.write_byte(msg_inventory); gi.write_short(1); },
         [&] { gi.unicast(server->edict_pointer(alice), 1); }, "inventory truncated at byte 0"},
        {"bad destination", [&] { gi.write_byte(msg_muzzle_flash); gi.write_short(1); gi.write_byte(1); },
         [&] { gi.multicast(&p, 7); }, "multicast to unknown destination 7"},
        {"unicast to a non-client", [&] { gi.write_byte(msg_layout); gi.write_string(""); },
         [&] { gi.unicast(server->edict_pointer(20), 1); }, "unicast to entity 20, which is not a client"},
        {"empty", [] {}, [&] { gi.multicast(&p, dest_visible); }, "multicast of an empty message"},
        {"overflow", [&] { for (int i = 0; i < 70000; ++i) gi.write_byte(0); },
         [&] { gi.multicast(&p, dest_visible); }, "overflow: more than 65536 bytes written"},
    };
    for (const auto& c : cases) {
        server->clear_events();
        // The console is compared as a whole, so it has to be empty before each case.
        server->clear_console();
        c.write();
        c.send();
        auto bad = server->find_events<host::BadMessageEvent>();
        // One bad message gives one report. The overflow case writes 70000 bytes, 4464 past the
        // limit, and still counts once.
        ASSERT_EQ(bad.size(), 1u) << c.why;
        // The byte offset names where the broken message starts, not where its data ran out: the
        // rail trail holds one whole position and is still reported at byte 0.
        EXPECT_EQ(bad[0]->reason, c.reason) << c.why;
        EXPECT_EQ(server->console_text(), std::string("bad message: ") + c.reason + "\n") << c.why;
    }
    // A good message after the bad ones decodes: the buffer was cleared.
    server->clear_events();
    gi.write_byte(msg_temp_effect);
    gi.write_byte(fx_explosion);
    gi.write_position(&p);
    gi.multicast(&p, dest_visible);
    EXPECT_EQ(server->find_events<host::TempEffectEvent>().size(), 1u);
}

// argv holds the words with their quotes removed, while args keeps the raw text after the first
// word. For the second case args still has its quotes and the two spaces before x, but the blank
// and line end after it are trimmed. A missing closing quote takes the rest of the line as one
// word, and a semicolon is an ordinary character.
TEST(CommandLine, TokenisesAsAConsoleDoes) {
    const struct {
        const char* line;
        std::vector<std::string> argv;
        const char* args;
    } cases[] = {
        {"say hello there", {"say", "hello", "there"}, "hello there"},
        {"  say   \"hello there\"  x \n", {"say", "hello there", "x"}, "\"hello there\"  x"},
        {"say \"\" x", {"say", "", "x"}, "\"\" x"},
        {"say \"unterminated quote", {"say", "unterminated quote"}, "\"unterminated quote"},
        {"team;red", {"team;red"}, ""},
        {"", {}, ""},
    };
    for (const auto& c : cases) {
        host::CommandLine cl;
        cl.parse(c.line);
        EXPECT_EQ(cl.argv, c.argv) << c.line;
        EXPECT_EQ(cl.args, c.args) << c.line;
        // Indices run from 0 to argc - 1, so argc itself is the first one past the end. For the
        // empty line that is index 0.
        EXPECT_EQ(cl.arg(cl.argc()), "") << "past the end is empty";
    }
}

TEST(CommandLine, ReachesTheModuleThroughTheSlots) {
    auto server = fake_server_with_level();
    int a = server->connect("A");
    server->clear_console();
    // The host takes off "cmd A" before the module sees the line, so argv0 is "say". The quoted
    // pair is one word and ";x" another, which makes three.
    ASSERT_TRUE(server->execute("cmd A say \"hi there\" ;x"));
    EXPECT_TRUE(server->console_contains(
        "fake ClientCommand 1 argc 3 argv0 [say] argv1 [hi there] args [\"hi there\" ;x] past []"))
        << server->console_text();
    server->clear_console();
    // Here "sv" stays as argv0, so the module's own command sits at argv1 and the count is 4. The
    // args text starts after "sv" and keeps its quotes.
    ASSERT_TRUE(server->execute("sv args \"two words\" three"));
    EXPECT_TRUE(server->console_contains("argc 4 argv1 [args] argv2 [two words] args [args \"two words\" three]"))
        << server->console_text();
    (void)a;
}

}  // namespace
