// The dmhost console: every line of the input runs as a console line, as in
// a script, until "quit"; frames are capped per input. Operators may stop a
// level with a setting that cannot work (too few entities), so a module
// error is a finding only when the input sets no entity or client limit.
#include "fuzz_host.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 8192) return -1;
    std::vector<std::string> lines = fuzz::split_lines(data, size, 64);
    fuzz::Match match({}, 600);
    bool limits_set = false;
    for (const std::string& line : lines) {
        if (line.find("maxentities") != std::string::npos) limits_set = true;
        match->execute(line);
        if (match->quit_requested()) break;
    }
    if (!limits_set) match.expect_no_error("from the console");
    return 0;
}
