// "give" of single items: a weapon comes as it would from the map, with its
// ammunition, and nothing of the gift is left in the world to respawn.
#include "player_cmds/cmds_fixture.h"

namespace cmdtest {
namespace {

TEST_F(CommandTest, GivenWeaponsBringTheirAmmunitionAndLeaveNothingBehind) {
    start({{"cheats", "1"}});
    int p = join("Alice");
    server->run_frames(30);
    struct Case {
        const char* weapon;
        const char* ammo;
    };
    const Case cases[] = {{"Railgun", "Slugs"}, {"Rocket Launcher", "Rockets"}, {"Crossbow", "Arrows"}};
    int in_use = 0;
    for (int i = 0; i < server->num_edicts(); i++) in_use += ent(i)->inuse ? 1 : 0;
    for (const Case& c : cases) {
        count(p, c.ammo) = 0;
        type(p, std::string("give ") + c.weapon);
        EXPECT_EQ(count(p, c.weapon), 1) << c.weapon;
        EXPECT_EQ(count(p, c.ammo), FindItem(c.ammo)->quantity) << c.weapon;
    }
    // Past every respawn delay: no gift reappears in the world.
    server->run_frames(400);
    int after = 0;
    for (int i = 0; i < server->num_edicts(); i++) after += ent(i)->inuse ? 1 : 0;
    EXPECT_EQ(after, in_use);
}

}  // namespace
}  // namespace cmdtest
