// dmpicture: what the pictures show, read back pixel by pixel at the places
// the level, the node table and the recordings put things.
#include "bots/bots.h"
#include "tools_support.h"

extern "C" GameExports* GetGameAPI(HostImports* imports);

namespace toolstest {
namespace {

bool bluish(Rgb c) { return c.b > 120 && c.b > c.r + 60 && c.b > c.g + 40; }
bool fiery(Rgb c) { return c.r > 150 && c.r > c.g + 60 && c.b < 60; }
bool greyish(Rgb c) { return std::abs(c.r - c.g) < 12 && std::abs(c.g - c.b) < 12 && c.r > 40; }
bool near(Rgb a, Rgb b, int tolerance = 12) {
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
}
::testing::AssertionResult shows(const char* what, bool ok, Rgb c) {
    if (ok) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << what << ": got " << c.r << "," << c.g << "," << c.b;
}

class PictureTest : public ::testing::Test {
protected:
    Outcome draw(std::vector<std::string> extra, const std::string& name = "pic") {
        std::vector<std::string> args = {RAVOK_DMPICTURE_PATH, "--basedir", scratch.dir};
        args.insert(args.end(), extra.begin(), extra.end());
        args.insert(args.end(), {"--png", scratch.path(name + ".png"), "--layout", scratch.path(name + ".json")});
        return run(scratch.dir, args);
    }
    Scratch scratch;
};

TEST_F(PictureTest, ArenaBrushesByContentsAndHeight) {
    Outcome r = draw({"arena", "--svg", scratch.path("arena.svg")});
    ASSERT_EQ(r.status, 0) << r.err;
    Picture png(scratch.path("pic.png"));
    ASSERT_TRUE(png.ok());
    nlohmann::json layout = read_json(scratch.path("pic.json"));
    ASSERT_TRUE(layout.is_object());
    EXPECT_EQ(layout["map"], "arena");
    EXPECT_EQ(png.width(), layout["width"].get<int>());
    EXPECT_EQ(png.height(), layout["height"].get<int>());
    PixelMap px(layout);

    Rgb pool = png.at(px.x(-150), px.y(90));          // the water pool
    Rgb lava = png.at(px.x(0), px.y(-640));           // the lava pit in the south corridor
    Rgb hall = png.at(px.x(-250), px.y(-140));        // hall floor, top at z 0
    Rgb balcony = png.at(px.x(-150), px.y(-400));     // south balcony, top at z 128
    Rgb corridor = png.at(px.x(-600), px.y(300));     // loop floor, top at z 0, under its ceiling
    EXPECT_TRUE(shows("water", bluish(pool), pool));
    EXPECT_TRUE(shows("lava", fiery(lava), lava));
    EXPECT_TRUE(shows("hall floor", greyish(hall), hall));
    EXPECT_TRUE(shows("balcony", greyish(balcony), balcony));
    EXPECT_GT(balcony.r, hall.r + 20);  // higher floors are lighter
    // The corridor's ceiling and the hall's sky are outlines only: the floor
    // under them shows, as light as the hall floor at the same height.
    EXPECT_TRUE(near(corridor, hall)) << corridor.r << " vs " << hall.r;
    // The plat (a brush entity) is drawn in its own colour over the floor.
    Rgb plat = png.at(px.x(384), px.y(-256));
    EXPECT_TRUE(shows("plat", plat.b > plat.g + 60 && plat.r > plat.g + 40, plat));

    std::string svg = read_text(scratch.path("arena.svg"));
    EXPECT_NE(svg.find("<svg"), std::string::npos);
    EXPECT_NE(svg.find("width=\"" + std::to_string(png.width()) + "\""), std::string::npos);
}

TEST_F(PictureTest, SpawnSpotsItemsTeleportersAndMoversOfAFixtureLevel) {
    scratch.write("ravok/maps/marks.lvl", R"({
"classname" "worldspawn"
"_box" "-512 -512 -16 512 512 0"
}
{ "classname" "info_player_deathmatch" "origin" "-300 0 24" "angle" "0" }
{ "classname" "info_player_team1" "origin" "-300 300 24" "angle" "90" }
{ "classname" "weapon_railgun" "origin" "200 -300 24" }
{ "classname" "item_health" "origin" "0 -300 24" }
{ "classname" "misc_teleporter" "origin" "300 300 24" "target" "far" }
{ "classname" "misc_teleporter_dest" "origin" "-300 -300 24" "targetname" "far" "angle" "180" }
{ "classname" "func_train" "target" "c1" "_box" "-32 -32 100 32 32 116" }
{ "classname" "path_corner" "targetname" "c1" "target" "c2" "origin" "100 400 100" }
{ "classname" "path_corner" "targetname" "c2" "target" "c1" "origin" "400 400 100" }
{ "classname" "func_door" "_box" "-450 -450 0 -400 -400 100" }
)");
    ASSERT_EQ(draw({"marks"}).status, 0);
    Picture png(scratch.path("pic.png"));
    PixelMap px(read_json(scratch.path("pic.json")));
    Rgb spawn = png.at(px.x(-300), px.y(0));
    Rgb red_spawn = png.at(px.x(-300), px.y(300));
    Rgb rail = png.at(px.x(200), px.y(-300));
    Rgb health = png.at(px.x(0), px.y(-300));
    Rgb dest = png.at(px.x(-300), px.y(-300));
    Rgb pad = png.at(px.x(300) + 7, px.y(300));  // the teleporter's ring
    EXPECT_TRUE(shows("deathmatch spawn", spawn.r > 240 && spawn.g > 240 && spawn.b > 240, spawn));
    EXPECT_TRUE(shows("red team spawn", red_spawn.r > 200 && red_spawn.g < 100, red_spawn));
    EXPECT_TRUE(shows("weapon", rail.r > 200 && rail.g < 100 && rail.b < 100, rail));
    EXPECT_TRUE(shows("health", health.g > 180 && health.r < 100, health));
    EXPECT_TRUE(shows("teleporter destination", dest.g > 200 && dest.b > 200 && dest.r < 120, dest));
    EXPECT_TRUE(shows("teleporter", pad.g > 200 && pad.b > 200 && pad.r < 120, pad));
    // The train, the corners of its path, and a door.
    Rgb train = png.at(px.x(0), px.y(10));
    Rgb corner1 = png.at(px.x(100), px.y(400)), corner2 = png.at(px.x(400), px.y(400));
    Rgb door = png.at(px.x(-425), px.y(-425));
    auto teal = [](Rgb c) { return c.g > 140 && c.b > 140 && c.r < 90; };
    EXPECT_TRUE(shows("train", teal(train), train));
    EXPECT_TRUE(shows("path corner", teal(corner1), corner1));
    EXPECT_TRUE(shows("path corner", teal(corner2), corner2));
    EXPECT_TRUE(shows("door", door.r > 170 && door.g > 100 && door.g < 160 && door.b < 90, door));
    Rgb floor = png.at(px.x(100), px.y(-100));
    EXPECT_TRUE(shows("floor", greyish(floor), floor));
}

// A node table made by the module itself on a small level, then drawn.
class NodePictureTest : public PictureTest {
protected:
    void SetUp() override {
        scratch.write("ravok/maps/graph.lvl", R"({
"classname" "worldspawn"
"_box" "-512 -256 -16 512 256 0"
"_box" "-40 -256 0 -20 100 128"
}
{ "classname" "info_player_deathmatch" "origin" "-450 -200 24" }
)");
        std::filesystem::create_directories(scratch.path("ravok/nodes"));
        host::ServerOptions options;
        options.basedir = scratch.dir;
        options.entry_point = GetGameAPI;
        host::Server server(options);
        server.force_cvar("dntg", "0");
        ASSERT_TRUE(server.load_module());
        ASSERT_TRUE(server.load_map("graph"));
        Bot_InitNodes();
        // West of the wall: a chain; the wall has a gap at its north end, so
        // the way east goes round it. Node 4 is a ladder node off on its own.
        for (vec3 at : {vec3{-300, 0, 24}, vec3{-150, 0, 24}, vec3{-90, 130, 24}, vec3{40, 130, 24},
                        vec3{120, 0, 24}}) {
            Bot_PlaceNode(at, NODE_NORMAL, 0);
            Bot_CalcNode(nullptr, numnodes);
        }
        Bot_PlaceNode({400, -200, 24}, NODE_LADDER, 0);
        nodes[5].links[4] = 340;  // a one-way link, from the ladder node only
        ASSERT_TRUE(Bot_SaveNodes());
        table = scratch.path("ravok/nodes/graph.ntb");
        for (int i = 0; i <= numnodes; ++i) where.push_back(nodes[i].origin);

    }
    std::string table;
    std::vector<vec3> where;
};

TEST_F(NodePictureTest, NodesWhereTheTablePutsThemAndTheBotsRoute) {
    Outcome r = draw({"graph", "--nodes", table, "--route", "-300,0,24", "120,0,24"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    Picture png(scratch.path("pic.png"));
    PixelMap px(read_json(scratch.path("pic.json")));
    for (size_t i = 0; i < where.size(); ++i) {
        SCOPED_TRACE(i);
        Rgb c = png.at(px.x(where[i].x), px.y(where[i].y));
        if (i == 5)
            EXPECT_TRUE(shows("ladder node", c.r > 200 && c.g > 100 && c.g < 180 && c.b < 60, c));
        else
            EXPECT_TRUE(shows("normal node", c.r > 230 && c.g > 230 && c.b > 230, c));
    }
    // The route goes round the wall through nodes 2 and 3: its colour lies
    // halfway between them, and not on the straight line through the wall.
    auto yellow = [](Rgb c) { return c.r > 200 && c.g > 170 && c.b < 90; };
    Rgb round = png.at(px.x(-30), px.y(130));
    Rgb straight = png.at(px.x(0), px.y(0));
    EXPECT_TRUE(shows("route round the wall", yellow(round), round));
    EXPECT_TRUE(shows("no route through the wall", !yellow(straight), straight));

    // Points near no linked pair: the picture is still drawn, and says so.
    Outcome none = draw({"graph", "--nodes", table, "--route", "-300,0,24", "400,-200,24"}, "none");
    EXPECT_EQ(none.status, 0) << none.err;
    EXPECT_NE(none.err.find("no route between the two points"), std::string::npos);
    // With no route over them, the links show: node 0 to 1 both ways in
    // grey, 5 to 4 one way in orange.
    Picture plain(scratch.path("none.png"));
    Rgb two_way = plain.at(px.x(-225), px.y(0));
    Rgb one_way = plain.at(px.x(260), px.y(-100));
    Rgb beside = plain.at(px.x(-225), px.y(0) + 4);
    EXPECT_TRUE(shows("two-way link", greyish(two_way) && two_way.r > beside.r + 25, two_way));
    EXPECT_TRUE(shows("one-way link", one_way.r > 200 && one_way.g > 100 && one_way.g < 180 && one_way.b < 80, one_way));
}

TEST_F(NodePictureTest, RelativePathsNameTheCallersDirectory) {
    // The graph is loaded with the module running in a scratch directory;
    // the files still land where the caller meant.
    std::string line = "cd " + shell_word(scratch.dir) + " && " + shell_word(RAVOK_DMPICTURE_PATH) +
                       " --basedir . graph --nodes ravok/nodes/graph.ntb --route -300,0,24 120,0,24"
                       " --png rel.png --svg rel.svg --layout rel.json";
    Outcome r = run(scratch.dir, {"sh", "-c", line});
    ASSERT_EQ(r.status, 0) << r.err;
    for (const char* name : {"rel.png", "rel.svg", "rel.json"})
        EXPECT_TRUE(std::filesystem::is_regular_file(scratch.path(name))) << name;
}

TEST_F(NodePictureTest, BadInputsAreNamed) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        int status;
        const char* message;
    };
    scratch.write("junk.ntb", "not a node table");
    const Case cases[] = {
        {"no map", {}, 2, "no map given"},
        {"unknown map", {"nowhere"}, 1, "nowhere.lvl: cannot open the level file"},
        {"map name leaving the maps folder", {"../x"}, 1, "bad map name"},
        {"broken level", {scratch.path("broken.lvl")}, 1, "broken.lvl:2: unterminated quote"},
        {"unknown option", {"graph", "--colour"}, 2, "unknown option \"--colour\""},
        {"route without nodes", {"graph", "--route", "0,0,0", "1,1,1"}, 2, "--route needs --nodes"},
        {"bad point", {"graph", "--nodes", table, "--route", "0,0", "1,1,1"}, 2, "give two points"},
        {"missing node table", {"graph", "--nodes", scratch.path("none.ntb")}, 1, "cannot open the node table"},
        {"bad node table", {"graph", "--nodes", scratch.path("junk.ntb")}, 1, "is not a valid node table"},
        {"bad scale", {"graph", "--scale", "0"}, 2, "--scale"},
        {"heat without recordings", {"graph", "--heat", "positions"}, 2, "--heat needs at least one --recording"},
        {"not a recording", {"graph", "--heat", "deaths", "--recording", scratch.path("junk.ntb")}, 1,
         "not a JSON object"},
    };
    scratch.write("broken.lvl", "{\n\"classname\" \"worldspawn\n}\n");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = {RAVOK_DMPICTURE_PATH, "--basedir", scratch.dir};
        args.insert(args.end(), c.args.begin(), c.args.end());
        args.insert(args.end(), {"--png", scratch.path("bad.png")});
        Outcome r = run(scratch.dir, args);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
}

TEST_F(PictureTest, HeatmapsOfPositionsAndDeaths) {
    scratch.write("ravok/maps/flat.lvl", "{\n\"classname\" \"worldspawn\"\n\"_box\" \"-512 -512 -16 512 512 0\"\n}\n");
    // Alice stands at (-200, 0) for 50 frames, Bob at (200, 200); Bob dies
    // at (300, -300).
    std::string rec = "{\"format\":\"ravok-recording\",\"version\":1,\"map\":\"flat\"}\n";
    for (int f = 1; f <= 50; ++f)
        rec += "{\"t\":\"frame\",\"f\":" + std::to_string(f) +
               ",\"players\":[{\"n\":1,\"name\":\"Alice\",\"health\":100,\"p\":[-200,0,24]},"
               "{\"n\":2,\"name\":\"Bob\",\"health\":100,\"p\":[200,200,24]}],\"proj\":[]}\n";
    rec += "{\"t\":\"kill\",\"f\":50,\"victim\":2,\"victim_name\":\"Bob\",\"p\":[300,-300,24]}\n";
    scratch.write("match.jsonl", rec);

    ASSERT_EQ(draw({"flat"}, "plain").status, 0);
    Picture plain(scratch.path("plain.png"));
    PixelMap px(read_json(scratch.path("plain.json")));
    auto hot = [](Rgb c) { return c.r > 200 && c.g < 120 && c.b < 120; };
    auto same = [&](const Picture& p, int x, int y) { return near(p.at(x, y), plain.at(x, y), 2); };

    ASSERT_EQ(draw({"flat", "--heat", "positions", "--recording", scratch.path("match.jsonl")}, "all").status, 0);
    Picture all(scratch.path("all.png"));
    EXPECT_TRUE(shows("Alice's spot", hot(all.at(px.x(-200), px.y(0))), all.at(px.x(-200), px.y(0))));
    EXPECT_TRUE(hot(all.at(px.x(200), px.y(200))));
    EXPECT_TRUE(same(all, px.x(-400), px.y(-400)));  // nobody went there

    ASSERT_EQ(draw({"flat", "--heat", "positions", "--player", "Bob", "--recording", scratch.path("match.jsonl")},
                   "bob").status,
              0);
    Picture bob(scratch.path("bob.png"));
    EXPECT_TRUE(hot(bob.at(px.x(200), px.y(200))));
    EXPECT_TRUE(same(bob, px.x(-200), px.y(0)));

    // Two matches and the deaths of both.
    ASSERT_EQ(draw({"flat", "--heat", "deaths", "--recording", scratch.path("match.jsonl"), "--recording",
                    scratch.path("match.jsonl")},
                   "deaths").status,
              0);
    Picture deaths(scratch.path("deaths.png"));
    EXPECT_TRUE(hot(deaths.at(px.x(300), px.y(-300))));
    EXPECT_TRUE(same(deaths, px.x(-200), px.y(0)));
}

}  // namespace
}  // namespace toolstest
