// The node table file: layout, round trip, level start, and refusing
// damaged or hostile files.
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "nav_fixture.h"
#include "support/support.h"

namespace navtest {
namespace {

// Little-endian encoder written from the file layout, independent of the module.
struct Bytes {
    std::vector<uint8_t> data;
    void raw(const void* p, size_t n) {
        auto* b = static_cast<const uint8_t*>(p);
        data.insert(data.end(), b, b + n);
    }
    // Going through uint32_t keeps the shifts defined for negative values: 513 becomes 01 02 00 00
    // and -1 becomes four FF bytes.
    void i32(int32_t v) {
        for (int i = 0; i < 4; i++) data.push_back(uint8_t(uint32_t(v) >> (8 * i)));
    }
    // Copies the bit pattern instead of converting the number, so fractions and a NaN reach the
    // file exactly as they are in memory.
    void f32(float v) {
        int32_t bits;
        std::memcpy(&bits, &v, 4);
        i32(bits);
    }
    // The lengths include the terminating zeros: 18 characters plus one, then 3 plus one, 23 bytes
    // in all. A replacement string must have the same length, since a shorter one would be read
    // past its end.
    void stamp(const char* magic = "RAVOKDM NODE TABLE", const char* version = "v02") {
        raw(magic, 19);
        raw(version, 4);
    }
};

// One record: five 4-byte fields, then one float per node in the table. In a well-formed table,
// links therefore has as many entries as there are records.
struct FileNode {
    int32_t kind, crouch;
    vec3 origin;
    std::vector<float> links;
};

// Builds header, records and trailer. The count is written as passed and never checked against the
// table, which lets callers produce files whose header disagrees with their contents.
Bytes node_table(const std::vector<FileNode>& table, int32_t count, int32_t flag, bool good_trailer = true) {
    Bytes b;
    b.stamp();
    b.i32(count);
    b.i32(flag);
    for (const FileNode& n : table) {
        b.i32(n.kind);
        b.i32(n.crouch);
        b.f32(n.origin.x);
        b.f32(n.origin.y);
        b.f32(n.origin.z);
        for (float f : n.links) b.f32(f);
    }
    if (good_trailer)
        b.stamp();
    else
        b.stamp("RAVOKDM NODE TABLX", "v02");
    return b;
}

// Three nodes: 0 <-> 1 both ways, 1 -> 2 only.
std::vector<FileNode> sample_nodes() {
    // Row i holds the costs from node i to each node: 1 on the diagonal, 65535 where there is no
    // link. Node 1 reaches node 2 at 120.5, while row 2 has 65535 for the way back. All values are
    // exact as floats, so the tests can compare them with equality.
    return {
        {0, 0, {-300, -150, 29}, {1, 100, 65535}},
        {8, 1, {-200, -150, 29}, {100, 1, 120.5f}},
        {7, 0, {-100, -150, 29}, {65535, 65535, 1}},
    };
}

class NodeFileTest : public NavTest {
protected:
    void write_file(const std::string& map, const std::vector<uint8_t>& bytes) {
        // Truncating lets one map name be reused for file after file. The stream closes on return,
        // so the bytes are on hand for a load that follows.
        std::ofstream out(node_file(map), std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    std::vector<uint8_t> read_file(const std::string& map) {
        std::ifstream in(node_file(map), std::ios::binary);
        // Stream buffer iterators take every byte unformatted, including those that look like
        // whitespace. A file that cannot be opened gives an empty vector.
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    // The path as the console messages spell it; disk access in these tests goes through node_file
    // instead.
    std::string file_text(const std::string& map) { return "./ravok/nodes/" + map + ".ntb"; }
};

TEST_F(NodeFileTest, SaveWritesTheLayoutAndLoadReadsItBack) {
    start({{"dntg", "1"}});
    int n = join();
    Bot_InitNodes();
    for (const FileNode& f : sample_nodes()) Bot_PlaceNode(f.origin, f.kind, f.crouch);
    // Overwrites whatever links placement produced, so the saved matrix is exactly the sample one.
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++) nodes[i].links[j] = sample_nodes()[i].links[j];
    nodes[1].links[2] = 120.5;

    server->clear_console();
    ASSERT_TRUE(server->client_command(n, "save_nodes"));
    EXPECT_TRUE(server->console_contains("3 nodes written to " + file_text("navlab") + "\n"))
        << server->console_text();
    std::vector<uint8_t> saved = read_file("navlab");
    // A 31-byte header (23 of stamp, two 4-byte integers), three records of 32 bytes and a 23-byte
    // trailer make 150.
    EXPECT_EQ(saved.size(), 31u + 3 * (20 + 4 * 3) + 23);
    EXPECT_EQ(saved, node_table(sample_nodes(), 3, 1).data);

    Bot_InitNodes();
    // Set to the opposite of the saved flag, so the 1 expected after loading can only come from
    // the file.
    server->force_cvar("dntg", "0");
    server->clear_console();
    ASSERT_TRUE(server->client_command(n, "load_nodes"));
    EXPECT_TRUE(server->console_contains("\nDynamic Node Table Generation ON\n"));
    EXPECT_TRUE(server->console_contains("3 nodes read from " + file_text("navlab") + "\n"));
    EXPECT_EQ(server->cvar_string("dntg"), "1");
    // numnodes is the index of the last node, not a count: a file count of 3 loads as 2, and an
    // empty table as -1.
    ASSERT_EQ(numnodes, 2);
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(nodes[i].kind, sample_nodes()[i].kind);
        EXPECT_EQ(nodes[i].crouch, sample_nodes()[i].crouch);
        EXPECT_EQ(nodes[i].origin, sample_nodes()[i].origin);
        for (int j = 0; j < 3; j++) EXPECT_EQ(nodes[i].links[j], sample_nodes()[i].links[j]) << i << "," << j;
        EXPECT_EQ(nodes[i].links[3], no_link) << "links past the file's nodes stay empty";
    }
    EXPECT_EQ(nodes[3].links[0], no_link);
}

TEST_F(NodeFileTest, EmptyAndFullGraphsAndTheOffFlag) {
    start({{"dntg", "2"}});
    Bot_InitNodes();
    ASSERT_TRUE(Bot_SaveNodes());
    // The setting is stored as it stands, 2 here, and is reduced to on or off only when loaded.
    EXPECT_EQ(read_file("navlab"), node_table({}, 0, 2).data);
    EXPECT_EQ(read_file("navlab").size(), 54u);
    server->clear_console();
    ASSERT_TRUE(Bot_LoadNodes());
    EXPECT_EQ(numnodes, -1);
    EXPECT_TRUE(server->console_contains("\nDynamic Node Table Generation OFF\n"));
    EXPECT_EQ(server->cvar_string("dntg"), "0") << "only 1 means on";

    server->force_cvar("node_debug", "0");
    while (numnodes < max_nodes - 1) Bot_PlaceNode({float(numnodes), 0, 24}, NODE_NORMAL, 0);
    // Marks the last row of a full table, so a load that stops early or misplaces a row shows up.
    nodes[511].links[0] = 77;
    ASSERT_TRUE(Bot_SaveNodes());
    EXPECT_EQ(std::filesystem::file_size(node_file("navlab")), 31u + 512u * (20 + 4 * 512) + 23);
    Bot_InitNodes();
    ASSERT_TRUE(Bot_LoadNodes());
    EXPECT_EQ(numnodes, 511);
    // The x argument is read before the new node is counted: node 0 gets -1, so node 511 gets 510.
    EXPECT_EQ(nodes[511].origin.x, 510);
    EXPECT_EQ(nodes[511].links[0], 77);
}

TEST_F(NodeFileTest, LevelStartLoadsTheMapsTableAndReportsGeneration) {
    // The file must exist before start(), because the level start is what loads it. Its flag of 0
    // then overrides the dntg of 1 passed in.
    write_file("navlab", node_table(sample_nodes(), 3, 0).data);
    start({{"dntg", "1"}});
    EXPECT_EQ(numnodes, 2);
    EXPECT_EQ(nodes[1].kind, NODE_INAIR);
    EXPECT_EQ(server->cvar_string("dntg"), "0");
    // Drops what the load itself printed, so the text expected below must come from the frames
    // that follow.
    server->clear_console();
    server->run_frames(16);
    EXPECT_TRUE(server->console_contains("\nDynamic node table generation OFF\n\n")) << server->console_text();
}

TEST_F(NodeFileTest, MissingFileIsSilentAndLeavesTheGraph) {
    start({{"dntg", "1"}});
    Bot_InitNodes();
    Bot_PlaceNode({-300, -150, 29}, NODE_NORMAL, 0);
    server->clear_console();
    // Unlike a damaged file, a missing one keeps the existing node and the dntg setting.
    EXPECT_FALSE(Bot_LoadNodes());
    EXPECT_EQ(numnodes, 0);
    EXPECT_EQ(server->cvar_string("dntg"), "1");
    EXPECT_EQ(server->console_text(), "");
}

struct DamagedCase {
    const char* name;
    std::vector<uint8_t> bytes;
    const char* dntg_after;  // the flag applies whenever the header could be read
};

std::vector<DamagedCase> damaged_cases() {
    std::vector<uint8_t> good = node_table(sample_nodes(), 3, 1).data;
    std::vector<DamagedCase> cases;
    cases.push_back({"wrong trailer", node_table(sample_nodes(), 3, 1, false).data, "1"});
    // The good file has 150 bytes; 60 ends three bytes short of the first record's end at 63.
    cases.push_back({"truncated in the records", {good.begin(), good.begin() + 60}, "1"});
    cases.push_back({"truncated in the trailer", {good.begin(), good.end() - 1}, "1"});
    // The flag occupies bytes 27 to 30, so 29 bytes cut it in half and dntg keeps the 5 set before
    // the load.
    cases.push_back({"truncated in the header", {good.begin(), good.begin() + 29}, "5"});
    cases.push_back({"count above 512", node_table({}, 513, 1).data, "1"});
    cases.push_back({"negative count", node_table({}, -1, 0).data, "0"});
    // A count of 4 also widens each record to 36 bytes, so 144 are needed where only 119 follow
    // the header.
    cases.push_back({"count larger than the records", node_table(sample_nodes(), 4, 1).data, "1"});
    // Everything but the leading version is well formed, and the flag is still expected to apply.
    Bytes wrong_version;
    wrong_version.stamp("RAVOKDM NODE TABLE", "v01");
    wrong_version.i32(0);
    wrong_version.i32(1);
    wrong_version.stamp();
    cases.push_back({"wrong version", wrong_version.data, "1"});
    std::vector<FileNode> nan_nodes = sample_nodes();
    nan_nodes[1].origin.y = std::numeric_limits<float>::quiet_NaN();
    cases.push_back({"not-a-number position", node_table(nan_nodes, 3, 1).data, "1"});
    return cases;
}

TEST_F(NodeFileTest, DamagedFilesAreRefusedWithANote) {
    start();
    for (const DamagedCase& c : damaged_cases()) {
        SCOPED_TRACE(c.name);
        write_file("navlab", c.bytes);
        Bot_InitNodes();
        Bot_PlaceNode({-300, -150, 29}, NODE_NORMAL, 0);
        // No case stores 5 as its flag, so finding 5 afterwards means the flag was not taken from
        // the file.
        server->force_cvar("dntg", "5");
        server->clear_console();
        EXPECT_FALSE(Bot_LoadNodes());
        // The node placed above must be gone too: refusal empties the graph instead of restoring
        // it.
        EXPECT_EQ(numnodes, -1);
        EXPECT_EQ(nodes[0].origin, vec3{}) << "the graph is left empty";
        EXPECT_EQ(nodes[0].links[1], no_link);
        EXPECT_EQ(server->cvar_string("dntg"), c.dntg_after);
        EXPECT_TRUE(server->console_contains(file_text("navlab") + " is not a valid node table, not loaded\n"))
            << server->console_text();
        EXPECT_FALSE(server->console_contains("nodes read from"));
    }
}

TEST_F(NodeFileTest, UnusableNamesAndFailedWritesAreFailures) {
    start();
    Bot_InitNodes();

    // A file that cannot be written whole is not reported as written.
    std::filesystem::create_symlink("/dev/full", node_file("navlab"));
    server->clear_console();
    // On Linux /dev/full opens normally but fails writes for lack of space. With buffered output
    // that may surface only at flush or close, so success cannot be judged from the open alone.
    EXPECT_FALSE(Bot_SaveNodes());
    EXPECT_FALSE(server->console_contains("nodes written"));
    EXPECT_TRUE(server->console_contains("Could not write " + file_text("navlab") + "\n"));

    // A missing folder is silent.
    std::filesystem::remove_all(nodes_dir());
    server->clear_console();
    EXPECT_FALSE(Bot_SaveNodes());
    EXPECT_EQ(server->console_text(), "");

    // A map name that would leave the nodes folder is refused.
    std::filesystem::create_directories(nodes_dir());
    // The folder exists again at this point, so a failure here is not the missing-folder case.
    std::strcpy(level.mapname, "../../escape");
    EXPECT_FALSE(Bot_SaveNodes());
    EXPECT_FALSE(Bot_LoadNodes());
    EXPECT_FALSE(std::filesystem::exists(scratch.path() + "/escape.ntb"));
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(scratch.path()).parent_path() / "escape.ntb"));
    // level outlives these calls, so the usable name is put back before the test ends.
    std::strcpy(level.mapname, "navlab");
}

}  // namespace
}  // namespace navtest
