// A player's gadget entities (teleporter marker, flashlight spot, path
// marker) can go away by other means (a crushing mover frees them) and their
// slot can be taken by another entity at once. The player's references must
// then read as gone: nothing may move the player to, or free, the newcomer.
#include <functional>

#include "gadgets_fixture.h"
#include "player/g_cmds_local.h"

using namespace gadgettest;

namespace {

using KeptRefTest = GadgetTest;

// Frees the gadget entity as a crusher would and hands its slot to an
// unrelated entity far away.
Edict* replace_with_stranger(Edict* gadget) {
    G_FreeEdict(gadget);
    Edict* stranger = G_Spawn();
    stranger->classname = const_cast<char*>("stranger");
    stranger->origin = vec3{2500, -2500, 40};
    return stranger;
}

struct AfterReuse {
    const char* what;
    const char* gadget_command;
    decltype(&Client::flashlight) field;
    std::function<void(host::Server&, int)> act;
};

}  // namespace

TEST_F(KeptRefTest, AGadgetSlotTakenByAnotherEntityIsNeverTreatedAsTheGadget) {
    const AfterReuse cases[] = {
        {"teleport back", "teleport", &Client::teleporter_marker,
         [](host::Server& s, int p) { EXPECT_TRUE(s.client_command(p, "teleport")); }},
        {"death with a marker out", "teleport", &Client::teleporter_marker,
         [](host::Server& s, int p) { EXPECT_TRUE(s.client_command(p, "kill")); }},
        {"camera with a marker out", "teleport", &Client::teleporter_marker,
         [](host::Server& s, int p) { EXPECT_TRUE(s.client_command(p, "camera 1")); }},
        {"flashlight off", "flashlight", &Client::flashlight,
         [](host::Server& s, int p) { EXPECT_TRUE(s.client_command(p, "flashlight")); }},
        {"death with the flashlight on", "flashlight", &Client::flashlight,
         [](host::Server& s, int p) { EXPECT_TRUE(s.client_command(p, "kill")); }},
        {"path display off", "pathdebug", &Client::path_debug_target,
         [](host::Server& s, int p) { EXPECT_TRUE(s.client_command(p, "pathdebug")); }},
        {"path display running", "pathdebug", &Client::path_debug_target,
         [](host::Server& s, int) { s.run_frames(20); }},
    };
    for (const AfterReuse& c : cases) {
        SCOPED_TRACE(c.what);
        start();
        int p = join("Alice", vec3{0, 0, 25});
        count(p, "Cells") = 150;
        type(p, c.gadget_command);
        Edict* gadget = cl(p)->*c.field;
        ASSERT_NE(gadget, nullptr);

        Edict* stranger = replace_with_stranger(gadget);
        ASSERT_EQ(stranger, gadget) << "the fixture needs the slot reused";
        EXPECT_EQ(cl(p)->*c.field, nullptr);

        c.act(*server, p);
        server->run_frames(1);
        EXPECT_TRUE(stranger->inuse);
        EXPECT_STREQ(stranger->classname, "stranger");
        EXPECT_FALSE(ent(p)->origin == stranger->origin + vec3({0, 0, 10}));
        server.reset();
    }
}

TEST_F(KeptRefTest, ALostMarkerIsReplacedByANewOneAtFullPrice) {
    start();
    int p = join("Alice", vec3{0, 0, 25});
    count(p, "Cells") = 250;
    type(p, "teleport");
    ASSERT_NE(cl(p)->teleporter_marker, nullptr);
    replace_with_stranger(cl(p)->teleporter_marker);

    type(p, "teleport");
    EXPECT_EQ(prints(p), "Self Teleporter placed! Use cmd teleport again to use it.\n");
    EXPECT_EQ(count(p, "Cells"), 50);
    ASSERT_NE(cl(p)->teleporter_marker, nullptr);
    EXPECT_STREQ(cl(p)->teleporter_marker->classname, "selfteleporter");
}

TEST_F(KeptRefTest, TeleportCostsNothingWhenNoMarkerCanBePlaced) {
    start();
    int p = join("Alice", vec3{0, 0, 25});
    count(p, "Cells") = 150;
    // Every slot but the spawning reserve is taken.
    while (spawn_for_command()) {
    }
    type(p, "teleport");
    EXPECT_EQ(cl(p)->teleporter_marker, nullptr);
    EXPECT_EQ(count(p, "Cells"), 150);
    EXPECT_EQ(prints(p), "");
}
