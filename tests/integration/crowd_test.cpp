// A crowd on a small map: 96 players join the arena's 12 spawn points at
// once, telefragging each other into gibs that must not use up the entity
// slots the players, items and shots need.
#include "match_fixture.h"

namespace integ {
namespace {

class Crowd : public MatchTest {};

TEST_F(Crowd, NinetySixPlayersJoiningTwelveSpawnPointsKeepTheLevelRunning) {
    host::Server& s = start("arena", {{"maxclients", "96"}, {"deathmatch", "1"}});
    for (int i = 0; i < 96; ++i) ASSERT_NE(s.connect("p" + std::to_string(i)), 0) << s.console_text();
    // Everyone runs and fires while the telefrags and gibs go on.
    for (int n = 1; n <= 96; ++n) s.set_move(n, host::make_move(400, n % 2 ? 200 : -200, 0, button_attack, 0, float(n * 15)));
    EXPECT_EQ(s.run_frames(200), 200) << s.error_text();
    EXPECT_FALSE(s.error_happened()) << s.error_text();
    EXPECT_TRUE(s.level_running());
    int standing = 0;
    for (int n = 1; n <= 96; ++n) standing += s.edict(n)->inuse;
    EXPECT_EQ(standing, 96);
}

}  // namespace
}  // namespace integ
