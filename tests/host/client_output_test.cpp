// What dmhost shows of prints to a client: whole lines, "[NAME] text", even
// when the module sends one line in several prints.
#include <gtest/gtest.h>

#include "core/records.h"
#include "server.h"

extern "C" GameExports* GetGameAPI(HostImports* imports);

namespace {

TEST(ClientOutput, ALineSentInPiecesIsShownWhole) {
    host::ServerOptions options;
    options.basedir = RAVOK_DATA_DIR;
    options.entry_point = GetGameAPI;
    host::Server server(options);
    ASSERT_TRUE(server.load_map("box"));
    int alice = server.connect("Alice");
    ASSERT_EQ(alice, 1);
    Edict* ent = server.edict_pointer(alice);
    server.clear_console();

    gi.client_printf(ent, print_chat, "%s", "bot: ");
    EXPECT_FALSE(server.console_contains("[Alice]")) << "nothing is shown before the line is complete";
    gi.client_printf(ent, print_chat, "%s", "nice shot");
    gi.client_printf(ent, print_chat, "%s", "\n");
    gi.client_printf(ent, print_high, "%s", "two\nlines\n");
    gi.center_printf(ent, "%s", "centred");
    EXPECT_EQ(server.console_text(), "[Alice] bot: nice shot\n[Alice] two\n[Alice] lines\n[Alice center] centred\n");

    // Each print is still recorded as the module sent it.
    auto prints = server.find_events<host::ClientPrintEvent>();
    ASSERT_GE(prints.size(), 4u);
    EXPECT_EQ(prints[prints.size() - 4]->text, "bot: ");
}

}  // namespace
