// Client command lines from a person, with cheats on, on a running level with
// bots and a second person: every line is one command, one frame apart ("+"
// before it: no frame after it, so the next comes in the same frame); an
// empty line lets ten frames pass, and "-" ten frames with no button held.
// Otherwise the person presses attack every other frame (so that a dead one
// respawns). A first line starting with "#" sets the match up: "ctf" in it
// plays capture the flag on ctfbase instead of deathmatch on arena,
// "nocheats" turns cheats off. No command may reach a module error.
#include "fuzz_host.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 8192) return -1;
    std::vector<std::string> lines = fuzz::split_lines(data, size, 64);
    const std::string setup = !lines.empty() && lines[0].rfind('#', 0) == 0 ? lines[0] : "";
    bool ctf = setup.find("ctf") != std::string::npos;
    bool cheats = setup.find("nocheats") == std::string::npos;
    fuzz::Match match({{"cheats", cheats ? "1" : "0"}, {"ctf", ctf ? "1" : "0"}}, 1000);
    if (!match->load_map(ctf ? "ctfbase" : "arena")) fuzz::finding("bundled map refused", match->error_text());
    match->server_command("addbots 3");
    int client = match->connect("player");
    int other = match->connect("other");
    if (!client || !other) fuzz::finding("connect refused", match->console_text());
    match->run_frames(3);
    long frame = 0;
    auto step = [&](int frames, bool buttons = true) {
        for (int f = 0; f < frames && match->level_running(); ++f) {
            match->set_move(client, host::make_move(0, 0, 0, buttons ? ++frame % 2 : 0));
            match->run_frames(1);
        }
    };
    for (const std::string& line : lines) {
        if (line.empty() || line == "-") {
            step(10, line.empty());
        } else if (line[0] == '+') {
            match->client_command(client, line.substr(1));
        } else {
            match->client_command(client, line);
            step(1);
        }
        match.expect_no_error(("after \"" + line + "\"").c_str());
    }
    step(20);
    match.expect_no_error("at the end");
    return 0;
}
