// World, physics and map-list behaviours checked through the real host with
// the module in-process: map list lines at the length limit, a thinker kept
// on time by the frame loop, and thrown things on real level geometry.
#include <cstring>
#include <string>

#include "core/core_fixture.h"
#include "world/world.h"

using coretest::CoreTest;

namespace {

// The room of the fixture, with a slab standing on the floor in the middle
// and a wall-high block near the east wall.
const char* const room_with_slab = R"({
"classname" "worldspawn"
"_box" "-256 -256 -16 256 256 0"
"_box" "-256 -256 256 256 256 272"
"_box" "-272 -256 0 -256 256 256"
"_box" "256 -256 0 272 256 256"
"_box" "-256 -272 0 256 -256 256"
"_box" "-256 256 0 256 272 256"
}
{
"classname" "info_player_deathmatch"
"origin" "-200 -200 25"
}
{
"classname" "func_door"
"targetname" "slab"
"_box" "-64 -64 0 64 64 32"
}
{
"classname" "info_notnull"
"targetname" "thing"
"origin" "0 0 100"
}
)";

Edict* by_targetname(const char* name) {
    for (int i = 0; i < globals.num_edicts; ++i) {
        Edict* e = &g_edicts[i];
        if (e->inuse && e->targetname && std::strcmp(e->targetname, name) == 0) return e;
    }
    return nullptr;
}

class WorldRules : public CoreTest {
protected:
    host::Server& start_room() {
        host::Server& s = start({{"dntg", "0"}});
        load_room(s);
        return s;
    }

    void load_room(host::Server& s) {
        EXPECT_TRUE(s.load_level_text("slabroom", room_with_slab)) << s.console_text();
        EXPECT_FALSE(s.error_happened()) << s.error_text();
    }

    // Turns the marker into a small thrown box of the given kind.
    Edict* throw_thing(int movetype, vec3 origin, vec3 velocity) {
        Edict* thing = by_targetname("thing");
        EXPECT_NE(thing, nullptr);
        if (!thing) return nullptr;
        thing->movetype = movetype;
        thing->solid = SOLID_BBOX;
        thing->mins = {-2, -2, -2};
        thing->maxs = {2, 2, 2};
        thing->clipmask = mask_shot;
        thing->origin = origin;
        thing->velocity = velocity;
        gi.linkentity(thing);
        return thing;
    }
};

// A 31-character name with its separator and two flags fills a whole read;
// only its line break (or the end of the file) is left, so the map is listed.
TEST_F(WorldRules, MapListLinesAtTheLengthLimitLoadWhole) {
    const std::string name_lf(31, 'a'), name_crlf(31, 'b'), name_last(31, 'c');
    write_game_file("maplists/limit.txt", name_lf + " 10\n" + name_crlf + " 01\r\n" + "short 00\n" + name_last +
                                              " 12");
    host::Server& s = start();
    ASSERT_TRUE(s.server_command("ml limit"));
    ASSERT_EQ(maplist.count, 4) << s.console_text();
    EXPECT_EQ(maplist.names[0], name_lf);
    EXPECT_EQ(maplist.ctf[0], '1');
    EXPECT_EQ(maplist.lightsoff[0], '0');
    EXPECT_EQ(maplist.names[1], name_crlf);
    EXPECT_EQ(maplist.lightsoff[1], '1');
    EXPECT_STREQ(maplist.names[2], "short");
    EXPECT_EQ(maplist.names[3], name_last);
    EXPECT_EQ(maplist.lightsoff[3], '2');
    EXPECT_FALSE(s.console_contains("too long"));
    EXPECT_TRUE(s.console_contains("4 map(s) loaded.\n\n"));
}

// One character more than a read holds is still refused, and the tail is
// not taken for another map.
TEST_F(WorldRules, MapListLineOneCharacterTooLongIsSkippedWhole) {
    write_game_file("maplists/over.txt", std::string(32, 'd') + " 10\nok 00\n");
    host::Server& s = start();
    ASSERT_TRUE(s.server_command("ml over"));
    ASSERT_EQ(maplist.count, 1);
    EXPECT_STREQ(maplist.names[0], "ok");
    EXPECT_TRUE(s.console_contains("Map list line 1 is too long, skipped\n"));
}

// An entity that sets its next think 0.1 s ahead every time runs in every
// frame of the real frame loop, however the float level clock rounds.
TEST_F(WorldRules, ThinkEveryTenthOfASecondNeverMissesAFrame) {
    host::Server& s = start_room();
    static int runs;
    runs = 0;
    Edict* ticker = G_Spawn();
    ticker->think = [](Edict* self) {
        ++runs;
        self->nextthink = level.time + 0.1f;
    };
    ticker->nextthink = level.time + 0.1f;
    ASSERT_EQ(s.run_frames(600), 600);
    EXPECT_EQ(runs, 600);
}

// A thing lying on a door falls to the floor once the door is gone.
TEST_F(WorldRules, TossEntityFallsWhenTheDoorBelowItGoes) {
    host::Server& s = start_room();
    Edict* slab = by_targetname("slab");
    ASSERT_NE(slab, nullptr);
    Edict* thing = throw_thing(MOVETYPE_TOSS, {0, 0, 60}, {});
    ASSERT_NE(thing, nullptr);

    for (int i = 0; i < 20 && !thing->groundentity; ++i) s.run_frames(1);
    ASSERT_EQ(thing->groundentity, slab);
    EXPECT_NEAR(thing->origin.z, 34, 0.2);

    G_FreeEdict(slab);
    for (int i = 0; i < 20 && thing->groundentity != g_edicts; ++i) s.run_frames(1);
    EXPECT_EQ(thing->groundentity, g_edicts);
    EXPECT_NEAR(thing->origin.z, 2, 0.2);
    EXPECT_FALSE(s.error_happened()) << s.error_text();
}

// Arrows keep their launch facing in free flight and turn to their new
// velocity when they glance off a wall; other bouncing things keep theirs.
TEST_F(WorldRules, ArrowFacesItsNewFlightAfterEachBounce) {
    struct Case {
        const char* classname;
        bool turns;
    };
    const Case cases[] = {{"arrow", true}, {"poison_arrow", true}, {"grenade", false}};
    host::Server& s = start({{"dntg", "0"}});
    for (const Case& c : cases) {
        load_room(s);
        Edict* thing = throw_thing(MOVETYPE_BOUNCE, {150, 0, 200}, {600, 0, 0});
        ASSERT_NE(thing, nullptr);
        thing->classname = const_cast<char*>(c.classname);
        const vec3 launch{0, 0, 0};
        thing->angles = launch;

        s.run_frames(1);  // free flight, no wall yet
        ASSERT_GT(thing->velocity.x, 0) << c.classname;
        EXPECT_EQ(thing->angles, launch) << c.classname;

        for (int i = 0; i < 5 && thing->velocity.x > 0; ++i) s.run_frames(1);
        ASSERT_LT(thing->velocity.x, 0) << c.classname << " never reached the east wall";
        if (c.turns) {
            vec3 expected;
            vectoangles(thing->velocity, expected);
            EXPECT_EQ(thing->angles, expected) << c.classname;
            EXPECT_EQ(thing->angles.y, 180) << c.classname;
        } else {
            EXPECT_EQ(thing->angles, launch) << c.classname;
        }
    }
}

}  // namespace
