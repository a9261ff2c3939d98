// A node table file: read when the level starts and again by "load_nodes",
// then walked by bots looking for routes.
#include "fuzz_host.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 2 * 1024 * 1024) return -1;
    fuzz::write_file(fuzz::game_path("nodes/arena.ntb"), data, size);
    fuzz::Match match;
    if (!match->load_map("arena")) fuzz::finding("bundled map refused", match->error_text());
    match->server_command("addbots 3");
    int client = match->connect("player");
    match->run_frames(60);
    if (client) match->client_command(client, "load_nodes");
    match->run_frames(60);
    match.expect_no_error("with a node table");
    return 0;
}
