// Map entity text straight into SpawnEntities, on the geometry of a bundled
// map: the first line names the map ("arena" when it is not one), the rest is
// the entity text. Then one person joins and the level runs.
#include "fuzz_host.h"

#include <map>

namespace {

const host::Level* bundled_level(const std::string& name) {
    static std::map<std::string, host::Level> levels;
    if (auto it = levels.find(name); it != levels.end()) return &it->second;
    host::Level level;
    std::string error;
    if (name.find_first_of("/.\\") != std::string::npos ||
        !host::load_level_file(std::string(RAVOK_DATA_DIR) + "/ravok/maps/" + name + ".lvl", level, error))
        return nullptr;
    return &levels.emplace(name, std::move(level)).first->second;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 65536) return -1;
    std::string input(reinterpret_cast<const char*>(data), size);
    size_t line_end = input.find('\n');
    std::string map = input.substr(0, line_end);
    const host::Level* base = bundled_level(map);
    if (!base) map = "arena", base = bundled_level(map);
    host::Level level = *base;
    level.entity_text = line_end == std::string::npos ? std::string() : input.substr(line_end + 1);

    // A seed writer for the corpus: the bundled maps' entity text as the host
    // hands it over.
    if (const char* dir = std::getenv("RAVOK_FUZZ_WRITE_SEEDS")) {
        for (const auto& entry : std::filesystem::directory_iterator(std::string(RAVOK_DATA_DIR) + "/ravok/maps")) {
            std::string name = entry.path().stem().string();
            if (const host::Level* l = bundled_level(name))
                fuzz::write_file(std::string(dir) + "/" + name, name + "\n" + l->entity_text);
        }
        std::exit(0);
    }

    fuzz::Match match;
    if (!match->load_module()) fuzz::finding("module refused", match->error_text());
    if (!match->impl().begin_level(map, "", level)) return 0;
    match->run_frames(5);
    if (match->level_running() && match->connect("player")) match->run_frames(20);
    return 0;
}
