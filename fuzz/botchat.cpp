// The bot chat file: read at every level start; bots say its lines when they
// kill, die and join, with names put in.
#include "fuzz_host.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 65536) return -1;
    fuzz::write_file(fuzz::game_path("botchat.txt"), data, size);
    fuzz::Match match({{"botchat", "1"}});
    if (!match->load_map("box")) return 0;  // a file that cannot be read stops the level
    int client = match->connect("player");
    match->server_command("addbots 4");
    for (int f = 0; f < 200 && match->level_running(); ++f) {
        if (client && f % 50 == 10) match->client_command(client, "kill");
        match->run_frames(1);
    }
    return 0;
}
