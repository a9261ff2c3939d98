// The level file: the host's parser, then a level that parses is loaded,
// one person joins and the level runs. A bad file may be refused (or stop
// with a module error naming the fault); it must not crash, leak or hang.
#include "fuzz_host.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 65536) return -1;
    std::string text(reinterpret_cast<const char*>(data), size);
    host::Level level;
    std::string error;
    if (!host::parse_level(text, "fuzz.lvl", level, error)) return 0;
    fuzz::Match match;
    if (!match->load_level_text("fuzz", text)) return 0;
    match->run_frames(5);
    if (match->level_running() && match->connect("player")) match->run_frames(20);
    return 0;
}
