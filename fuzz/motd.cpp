// The message of the day: read at every level start, shown to each person
// who joins (in capture the flag at the team choice).
#include "fuzz_host.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 16384) return -1;
    fuzz::write_file(fuzz::game_path("motd.txt"), data, size);
    bool ctf = size % 2;
    fuzz::Match match({{"ctf", ctf ? "1" : "0"}});
    if (!match->load_map(ctf ? "ctfbase" : "arena")) fuzz::finding("bundled map refused", match->error_text());
    int client = match->connect("player");
    match->run_frames(5);
    if (client && ctf) match->client_command(client, "team red");
    match->run_frames(5);
    match.expect_no_error("with a message of the day");
    return 0;
}
