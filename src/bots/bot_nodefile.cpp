// The node table file: one binary file per map under "nodes" in the game
// directory, holding the graph and the state of "dntg". Little-endian
// throughout; link costs are narrowed to 32-bit floats on disk.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "bots/bots.h"
#include "core/core.h"

namespace {

constexpr char file_magic[19] = "RAVOKDM NODE TABLE";  // 18 characters and the zero byte
constexpr char file_version[4] = "v02";
constexpr int file_name_size = 256;

// "./<game>/nodes/<map>.ntb". False (with a console note) when the map name
// could leave the nodes folder or the name does not fit.
bool node_file_name(char (&name)[file_name_size]) {
    if (!is_plain_map_name(level.mapname)) {
        gi.debug_printf("Map name \"%s\" cannot name a node table\n", level.mapname);
        return false;
    }
    ConsoleVar* game_var = gi.cvar("game", "", 0);
    const char* game_dir = game_var && game_var->string ? game_var->string : "";
    int length = std::snprintf(name, sizeof name, "./%s/nodes/%s.ntb", game_dir, level.mapname);
    if (length < 0 || length >= file_name_size) {
        gi.debug_printf("Node table name for %s is too long\n", level.mapname);
        return false;
    }
    return true;
}

// ---- writing ----

struct Writer {
    FILE* file;
    bool ok = true;

    void bytes(const void* data, size_t size) {
        if (ok && std::fwrite(data, 1, size, file) != size) ok = false;
    }
    void u32(uint32_t v) {
        unsigned char b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
        bytes(b, 4);
    }
    void i32(int32_t v) { u32(uint32_t(v)); }
    void f32(float v) {
        uint32_t bits;
        std::memcpy(&bits, &v, 4);
        u32(bits);
    }
    void stamp() {
        bytes(file_magic, sizeof file_magic);
        bytes(file_version, sizeof file_version);
    }
};

// ---- reading: every read is checked, so a short file is refused, never overrun ----

struct Reader {
    FILE* file;

    bool bytes(void* data, size_t size) { return std::fread(data, 1, size, file) == size; }
    bool u32(uint32_t& v) {
        unsigned char b[4];
        if (!bytes(b, 4)) return false;
        v = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
        return true;
    }
    bool i32(int32_t& v) {
        uint32_t bits;
        if (!u32(bits)) return false;
        v = int32_t(bits);
        return true;
    }
    // Only finite numbers are taken: a graph of NaN or infinite positions or
    // costs would poison every distance and search.
    bool f32(float& v) {
        uint32_t bits;
        if (!u32(bits)) return false;
        std::memcpy(&v, &bits, 4);
        return std::isfinite(v);
    }
    bool stamp() {
        char magic[sizeof file_magic];
        char version[sizeof file_version];
        return bytes(magic, sizeof magic) && bytes(version, sizeof version) &&
               std::memcmp(magic, file_magic, sizeof magic) == 0 &&
               std::memcmp(version, file_version, sizeof version) == 0;
    }
};

bool read_node(Reader& in, PathNode& node, int count) {
    int32_t kind, crouch;
    if (!in.i32(kind) || !in.i32(crouch)) return false;
    vec3 origin;
    if (!in.f32(origin.x) || !in.f32(origin.y) || !in.f32(origin.z)) return false;
    node.kind = kind;
    node.crouch = crouch;
    node.origin = origin;
    for (int j = 0; j < count; j++) {
        float cost;
        if (!in.f32(cost)) return false;
        node.links[j] = cost;
    }
    return true;
}

// The body of a file after its header: the records and the trailer.
bool read_graph(Reader& in, int32_t count) {
    if (count < 0 || count > max_nodes) return false;
    for (int i = 0; i < count; i++)
        if (!read_node(in, nodes[i], count)) return false;
    return in.stamp();
}

}  // namespace

bool Bot_SaveNodes() {
    char name[file_name_size];
    if (!node_file_name(name)) return false;
    FILE* file = std::fopen(name, "wb");
    if (!file) return false;

    const int count = numnodes + 1;
    Writer out{file};
    out.stamp();
    out.i32(count);
    out.i32(int32_t(setting_value(dntg)));
    for (int i = 0; i < count; i++) {
        const PathNode& node = nodes[i];
        out.i32(node.kind);
        out.i32(node.crouch);
        out.f32(node.origin.x);
        out.f32(node.origin.y);
        out.f32(node.origin.z);
        for (int j = 0; j < count; j++) out.f32(float(node.links[j]));
    }
    out.stamp();
    // A file that did not reach the disk whole is not reported as written.
    bool closed = std::fclose(file) == 0;
    if (!out.ok || !closed) {
        gi.debug_printf("Could not write %s\n", name);
        return false;
    }
    gi.debug_printf("%d nodes written to %s\n", count, name);
    return true;
}

bool Bot_LoadNodes() {
    char name[file_name_size];
    if (!node_file_name(name)) return false;
    FILE* file = std::fopen(name, "rb");
    if (!file) return false;

    Bot_InitNodes();
    Reader in{file};
    char magic[sizeof file_magic];
    char version[sizeof file_version];
    int32_t count = 0, generation = 0;
    bool ok = in.bytes(magic, sizeof magic) && in.bytes(version, sizeof version) && in.i32(count) &&
              in.i32(generation);
    if (ok) {
        // The generation flag applies before the file is checked.
        if (generation == 1) {
            gi.debug_printf("\nDynamic Node Table Generation ON\n");
            gi.cvar_set("dntg", "1");
        } else {
            gi.debug_printf("\nDynamic Node Table Generation OFF\n");
            gi.cvar_set("dntg", "0");
        }
        ok = std::memcmp(magic, file_magic, sizeof magic) == 0 &&
             std::memcmp(version, file_version, sizeof version) == 0 && read_graph(in, count);
    }
    std::fclose(file);
    if (!ok) {
        Bot_InitNodes();
        gi.debug_printf("%s is not a valid node table, not loaded\n", name);
        return false;
    }
    numnodes = count - 1;
    Bot_NodesChanged();
    gi.debug_printf("%d nodes read from %s\n", count, name);
    return true;
}
