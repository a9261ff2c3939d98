// A map list file: loaded with "sv ml", listed, and played in sequence or at
// random through two level ends (a person is there to end each intermission).
#include "fuzz_host.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 16384) return -1;
    fuzz::write_file(fuzz::game_path("maplists/fuzz.txt"), data, size);
    fuzz::Match match({}, 1000);
    if (!match->load_map("box")) fuzz::finding("bundled map refused", match->error_text());
    int client = match->connect("player");
    match->server_command("ml fuzz");
    match->server_command("ml");
    match->server_command(size % 2 ? "ml 1" : "ml 2");
    for (int level = 0; level < 2 && client; ++level) {
        match->server_command("nextmap");
        for (int f = 0; f < 120 && match->level_running(); ++f) {
            match->set_move(client, host::make_move(0, 0, 0, f % 2));
            match->run_frames(1);
        }
    }
    return 0;
}
