// Userinfo from a person: the first line when connecting, every further line
// as a userinfo change, a few frames apart, beside a bot and another person.
// Nothing in a userinfo may reach a module error.
#include "fuzz_host.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 8192) return -1;
    std::vector<std::string> lines = fuzz::split_lines(data, size, 16);
    if (lines.empty()) return 0;
    fuzz::Match match({{"ctf", size % 2 ? "1" : "0"}});
    if (!match->load_map(size % 2 ? "ctfbase" : "arena")) fuzz::finding("bundled map refused", match->error_text());
    match->server_command("addbots 1");
    int other = match->connect("other");
    match->run_frames(2);
    int client = match->connect("fuzz", lines[0]);
    match->run_frames(3);
    match.expect_no_error("after connect");
    for (size_t i = 1; i < lines.size() && client; ++i) {
        match->set_userinfo(client, lines[i]);
        match->run_frames(3);
        match.expect_no_error("after a userinfo change");
    }
    if (other) match->client_command(other, "players");
    match->run_frames(5);
    match.expect_no_error("at the end");
    return 0;
}
