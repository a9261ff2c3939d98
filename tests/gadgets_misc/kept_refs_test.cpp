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
    // The free has to come first, so that the newcomer can take the very slot the gadget held. The
    // gadget's old address then names the newcomer, which the caller must check.
    G_FreeEdict(gadget);
    Edict* stranger = G_Spawn();
    stranger->classname = const_cast<char*>("stranger");
    stranger->origin = vec3{2500, -2500, 40};
    return stranger;
}

// One way to meet a reused slot. The field is a pointer to member, so a single loop can check
// whichever of the client's references the command sets; act is the later event that must leave
// the newcomer alone.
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
        // The marker takes 100 of the 150 cells. The 50 left cannot buy another, so a second
        // teleport command finds neither a marker nor the price of one.
        count(p, "Cells") = 150;
        type(p, c.gadget_command);
        Edict* gadget = cl(p)->*c.field;
        ASSERT_NE(gadget, nullptr);

        Edict* stranger = replace_with_stranger(gadget);
        ASSERT_EQ(stranger, gadget) << "the fixture needs the slot reused";
        // The slot is in use again at the same address, so the reference must tell the newcomer
        // from the entity it was set to.
        EXPECT_EQ(cl(p)->*c.field, nullptr);

        c.act(*server, p);
        server->run_frames(1);
        EXPECT_TRUE(stranger->inuse);
        EXPECT_STREQ(stranger->classname, "stranger");
        // A jump ends 10 above the marker's origin, so this is where the player would stand if the
        // stranger were taken for the marker.
        EXPECT_FALSE(ent(p)->origin == stranger->origin + vec3({0, 0, 10}));
        // Ends the old server before start() builds the next one; assigning alone would create the
        // new one while the old still lived.
        server.reset();
    }
}

TEST_F(KeptRefTest, ALostMarkerIsReplacedByANewOneAtFullPrice) {
    start();
    int p = join("Alice", vec3{0, 0, 25});
    // Two markers at 100 each leave 50 of 250, so the lost one is not refunded.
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
    // Enough for a marker, so the lack of a free slot is what stops it.
    count(p, "Cells") = 150;
    // Every slot but the spawning reserve is taken.
    while (spawn_for_command()) {
    }
    type(p, "teleport");
    EXPECT_EQ(cl(p)->teleporter_marker, nullptr);
    EXPECT_EQ(count(p, "Cells"), 150);
    EXPECT_EQ(prints(p), "");
}

TEST_F(KeptRefTest, ALeavingClientTakesEverythingItSetGoingWithIt) {
    start();
    int p = join("Alice", vec3{0, 0, 25});
    Edict* alice = ent(p);
    fire_lturret(alice, vec3{300, 0, 40}, vec3{1, 0, 0}, 0);
    // The newest turret is the last entry in use. Its partner may take some frames to appear, so
    // the loop waits up to 30 and the assertion after it catches a turret that never got one.
    Edict* turret = turrets[numturrets - 1];
    for (int i = 0; i < 30 && !turret->partner; ++i) server->run_frames(1);
    ASSERT_NE(turret->partner, nullptr);
    fire_proxymine(alice, vec3{-300, 0, 30}, vec3{1, 0, 0}, 100, 0, 160);
    fire_rocket(alice, vec3{0, 0, 100}, vec3{0, 1, 0}, 100, 100, 120, 120);
    fire_vortex(alice, vec3{0, -600, 40}, vec3{1, 0, 0}, 0);
    count(p, "Cells") = 50;
    count(p, "Shells") = 20;
    count(p, "Grappling Hook") = 1;
    type(p, "flashlight");
    type(p, "pathdebug");
    type(p, "drop shells");
    type(p, "grapple");
    server->run_frames(2);
    // All must exist before she leaves, or the empty lists afterwards would prove nothing.
    for (const char* owned : {"laser_turret", "turret_base", "proxymine", "rocket", "vortex", "flashlight", "pathdebug", "hook"})
        ASSERT_EQ(all_of(owned).size(), 1u) << owned;
    ASSERT_EQ(numturrets, 1);

    ASSERT_TRUE(server->disconnect(p));
    server->run_frames(1);
    for (const char* owned : {"laser_turret", "turret_base", "proxymine", "rocket", "vortex", "flashlight", "pathdebug", "hook"})
        EXPECT_TRUE(all_of(owned).empty()) << owned;
    EXPECT_EQ(numturrets, 0);
    EXPECT_EQ(vortexstate, 0);
    EXPECT_EQ(all_of("ammo_shells").size(), 1u) << "what was dropped stays";

    // The next client in the slot starts with nothing of hers.
    int q = join("Bob", vec3{0, 0, 25});
    // Bob has to get Alice's old slot, since only then do the null references below show that her
    // leftovers were cleared.
    EXPECT_EQ(q, p);
    EXPECT_EQ(cl(q)->flashlight, nullptr);
    EXPECT_EQ(cl(q)->path_debug_target, nullptr);
    EXPECT_EQ(cl(q)->hook_state, HOOK_NONE);
}
