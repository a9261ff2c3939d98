// A slot's life around what hangs on its record: an open menu when the
// player respawns or leaves.
#include "player_client/client_fixture.h"

namespace clienttest {
namespace {

void pick(Edict*, PMenuEntry*) {}

PMenuEntry menu_entries[] = {
    {"*Title", PMENU_ALIGN_CENTER, nullptr, nullptr},
    {"Pick me", PMENU_ALIGN_LEFT, nullptr, pick},
};

// The menu record comes from the heap; a leak shows under the leak checker.
TEST_F(ClientTest, OpenMenuIsClosedWhenThePlayerRespawnsOrLeaves) {
    start("box", {{"maxclients", "2"}});
    int n = server->connect("Joe");
    ASSERT_NE(n, 0);
    Edict* ent = ent_of(n);
    Client* client = client_of(n);

    PMenu_Open(ent, menu_entries, -1, 2);
    ASSERT_NE(client->menu, nullptr);
    ent->health = 0;
    respawn(ent);
    EXPECT_EQ(client->menu, nullptr);
    EXPECT_EQ(client->showscores, 0);

    PMenu_Open(ent, menu_entries, -1, 2);
    ASSERT_NE(client->menu, nullptr);
    ASSERT_TRUE(server->disconnect(n));
    EXPECT_EQ(client->menu, nullptr);
}

}  // namespace
}  // namespace clienttest
