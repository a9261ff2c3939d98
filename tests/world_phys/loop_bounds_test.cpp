// Loops that retry after a hit (the move retry of a pushed entity, KillBox)
// must give up on a hit they cannot resolve: here a world slot that is not
// in use, which every trace into the geometry still reports.
#include "world_phys/fake_host.h"

namespace {

using fakehost::Level;
using fakehost::state;

TEST(LoopBounds, AHitOnABrokenWorldSlotEndsTheMoveRetryAndKillBox) {
    Level lv;
    state().world.push_back({{-256, -256, -16}, {256, 256, 0}, contents_solid});
    lv.at_frame(30);
    g_edicts[0].inuse = 0;
    g_edicts[0].solid = SOLID_NOT;

    Edict* falling = lv.box({0, 0, 40}, {-8, -8, -8}, {8, 8, 8}, MOVETYPE_TOSS);
    TraceResult tr = SV_PushEntity(falling, {0, 0, -100});
    EXPECT_LT(tr.fraction, 1.0f);
    EXPECT_EQ(tr.ent, g_edicts);
    EXPECT_TRUE(falling->inuse);

    Edict* spot = lv.box({100, 0, 10}, {-16, -16, -24}, {16, 16, 32});  // into the floor
    EXPECT_FALSE(KillBox(spot));
}

}  // namespace
