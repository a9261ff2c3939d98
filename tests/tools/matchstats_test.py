"""tools/matchstats.py on a small log with known answers, and on the logs of
real matches dmhost plays: a rotation over several maps, a bot match of
capture the flag, and a scripted flag capture."""

import json
import os
import struct
import tempfile
import unittest

from dmhost_run import Home, tool

H = "\t\t"

# Two runs in one file. The Box: a streak of two broken by a fall, two
# players named grunt (one kills the other), an empty record. Arena: the
# streak starts over. Flag Lane: flag events, a side change part way.
FIXTURE = "\n".join([
    H + "StdLog\t1.2", H + "PatchName\travok", H + "LogDate\t01 Jan 2026", H + "LogTime\t10:00:00",
    H + "LogDeathFlags\t0",
    H + "Map\tThe Box", H + "GameStart\t\t\t0.0", H + "PlayerConnect\tAlice\tUKNOWN\t0.0",
    "Alice\tgrunt\tKill\tRailgun\t1\t1.0",
    "Alice\tgrunt\tKill\tRailgun\t1\t2.0",
    "grunt\tgrunt\tKill\tBlaster\t1\t2.5",
    "Alice\t\tSuicide\tFell\t-1\t3.0",
    "Alice\tgrunt\tKill\tShotgun\t1\t4.0",
    "\t\t\t\t0\t4.5",
    H + "Map\tRavok Arena", H + "GameStart\t\t\t0.0",
    "Alice\tBob\tKill\tRailgun\t1\t1.0",
    H + "PlayerLeft\tAlice\t\t2.0",
    H + "GameEnd\t\t\t9.0",
    H + "StdLog\t1.2", H + "PatchName\travok",
    H + "Map\tFlag Lane", H + "GameStart\t\t\t0.0",
    H + "Player\tAlice\tRED\t0.0", H + "Player\tBob\tBLUE\t0.0",
    "Alice\t\tF Pickup\t\t0\t1.0",
    "Alice\t\tF Capture\t\t15\t2.0",
    "Bob\t\tF Pickup\t\t0\t3.0",
    "Alice\tBob\tKill\tRailgun\t1\t3.5",
    "Alice\t\tFC Frag\t\t2\t3.5",
    "Alice\t\tF Return\t\t1\t4.0",
    H + "PlayerTeamChange\tAlice\tBLUE\t5.0",
    "Alice\t\tF Pickup\t\t0\t6.0",
    "Bob\t\tF Return Assist\t\t1\t7.0",
    "Bob\t\tFC Frag Assist\t\t2\t7.0",
    "Bob\t\tTeam Score\t\t10\t7.0",
    H + "Player\tgrunt\tRED\t8.0", H + "Player\tgrunt\tBLUE\t8.0",
    "grunt\t\tF Pickup\t\t0\t9.0",
]) + "\n"


def write(directory, name, text):
    path = os.path.join(directory, name)
    with open(path, "w") as f:
        f.write(text)
    return path


def stats_of(*logs):
    status, out, err = tool("matchstats.py", "--json", *logs)
    if status != 0:
        raise AssertionError(f"matchstats failed ({status}): {err}")
    return json.loads(out)


def records(log_text):
    """(map title, fields) of every score record, in order."""
    title, out = None, []
    for line in log_text.splitlines():
        fields = line.split("\t")
        if fields[:3] == ["", "", "Map"]:
            title = fields[3]
        elif fields[0] or fields[1]:
            out.append((title, fields))
    return out


class KnownAnswers(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp(prefix="ravok-stats-")
        cls.stats = stats_of(write(cls.dir, "fixture.log", FIXTURE))

    def test_players_per_map_and_in_total(self):
        box = self.stats["maps"]["The Box"]["players"]
        self.assertEqual({k: box["Alice"][k] for k in ("kills", "deaths", "suicides", "streak", "kd")},
                         {"kills": 3, "deaths": 1, "suicides": 1, "streak": 2, "kd": 3.0})
        self.assertEqual(box["Alice"]["weapons"], {"Railgun": 2, "Shotgun": 1})
        # One row for the two grunts: their kill is a kill and a death.
        self.assertEqual({k: box["grunt"][k] for k in ("kills", "deaths", "suicides", "players")},
                         {"kills": 1, "deaths": 4, "suicides": 0, "players": 2})
        self.assertEqual(self.stats["maps"]["Ravok Arena"]["players"]["Alice"]["streak"], 1)
        total = self.stats["total"]
        self.assertEqual(total["games"], 3)
        self.assertEqual(total["players"]["Alice"]["kills"], 5)
        self.assertEqual(total["players"]["Alice"]["streak"], 2)
        self.assertEqual(total["players"]["Bob"]["deaths"], 2)
        self.assertEqual(total["weapons"], {"Railgun": 4, "Blaster": 1, "Shotgun": 1})
        self.assertNotIn("teams", self.stats["maps"]["The Box"])

    def test_flag_events_per_player_and_per_side(self):
        lane = self.stats["maps"]["Flag Lane"]
        alice, bob = lane["players"]["Alice"], lane["players"]["Bob"]
        self.assertEqual([alice[k] for k in ("pickups", "captures", "returns", "assists")], [2, 1, 1, 0])
        self.assertEqual([bob[k] for k in ("pickups", "captures", "returns", "assists")], [1, 0, 0, 2])
        self.assertEqual(alice["team"], "BLUE")
        # Two grunts, one on each side: one row, no side for its pickup.
        grunt = lane["players"]["grunt"]
        self.assertEqual((grunt["players"], grunt["team"], grunt["pickups"]), (2, "both", 1))
        # Each event counts for the side its player held then.
        self.assertEqual(lane["teams"]["RED"], {"pickups": 1, "captures": 1, "returns": 1, "assists": 0})
        self.assertEqual(lane["teams"]["BLUE"], {"pickups": 2, "captures": 0, "returns": 0, "assists": 2})

    def test_text_marks_a_shared_name(self):
        status, out, _ = tool("matchstats.py", os.path.join(self.dir, "fixture.log"))
        self.assertEqual(status, 0)
        self.assertIn("== The Box (1 game)", out)
        self.assertIn("== all maps (3 games)", out)
        self.assertRegex(out, r"\ngrunt x2 +1 +4 +0 ")
        self.assertRegex(out, r"side RED +pickups 1, captures 1, returns 1, assists 0")

    def test_a_record_cut_short_at_the_end_is_skipped(self):
        path = write(self.dir, "cut.log", FIXTURE + "Alice\tBob\tKi")
        status, out, err = tool("matchstats.py", "--json", path)
        self.assertEqual(status, 0, err)
        self.assertIn(f"cut.log:{FIXTURE.count(chr(10)) + 1}: last line has no line end; skipped", err)
        self.assertEqual(json.loads(out), self.stats)

    def test_bad_input_is_named_and_fails(self):
        cases = [
            ("garbage.log", FIXTURE + "not a record\n",
             f"garbage.log:{FIXTURE.count(chr(10)) + 1}: not a match log record"),
            ("headeronly.log", H + "StdLog\t1.2\n", "no game in"),
            ("missing.log", None, "cannot read"),
        ]
        for name, text, message in cases:
            with self.subTest(name):
                path = write(self.dir, name, text) if text is not None else os.path.join(self.dir, name)
                status, out, err = tool("matchstats.py", path)
                self.assertEqual(status, 2)
                self.assertIn(message, err)
                self.assertEqual(out, "")


# The lane of a scripted capture: red flag west, blue flag east.
FLAG_LANE = """{
"classname" "worldspawn"
"message" "Flag Lane"
"_box" "-600 -200 -16 600 200 0"
"_box" "-600 -200 0 600 -128 256"
"_box" "-600 128 0 600 200 256"
"_box" "-600 -200 0 -512 200 256"
"_box" "512 -200 0 600 200 256"
"_box" "-600 -200 256 600 200 272"
}
{ "classname" "info_player_intermission" "origin" "0 0 200" "angles" "20 90 0" }
{ "classname" "item_flag_team1" "origin" "-300 0 24" }
{ "classname" "item_flag_team2" "origin" "300 0 24" }
{ "classname" "info_player_team1" "origin" "-400 0 25" "angle" "0" }
{ "classname" "info_player_team1" "origin" "-450 80 25" "angle" "0" }
{ "classname" "info_player_team2" "origin" "400 0 25" "angle" "180" }
{ "classname" "info_player_deathmatch" "origin" "-400 0 25" "angle" "0" }
"""


class RealMatches(unittest.TestCase):
    def setUp(self):
        self.home = None

    def tearDown(self):
        if self.home:
            self.home.remove()

    def test_rotation_over_three_maps(self):
        self.home = Home()
        lines = ["set timelimit 1", "map arena", "sv ml dm", "sv ml 1", "connect Alice"]
        # Bots leave with their level: each level gets its own; Alice lets
        # go of the keys, then presses one to leave the scoreboard.
        for _ in range(3):
            lines += ["sv addbots 3", "move Alice 300 0 0 1 0 45", "wait 605", "move Alice 0 0 0 0",
                      "wait 55", "move Alice 0 0 0 128", "wait 5"]
        self.home.run(lines)
        log = self.home.read_log()
        stats = stats_of(self.home.log)
        self.assertEqual(set(stats["maps"]), {"Ravok Arena", "The Box", "Four Corners"})
        self.assertEqual(stats["total"]["games"], log.count(H + "GameStart\t"))
        kills = [(title, f) for title, f in records(log) if f[2] == "Kill"]
        suicides = [f for _, f in records(log) if f[2] == "Suicide"]
        self.assertGreater(len(kills), 10, log)
        for title, section in stats["maps"].items():
            with self.subTest(title):
                mine = [f for t, f in kills if t == title]
                self.assertEqual(sum(p["kills"] for p in section["players"].values()), len(mine))
                self.assertEqual(sum(section["weapons"].values()), len(mine))
        total = stats["total"]["players"]
        self.assertEqual(sum(p["deaths"] for p in total.values()), len(kills) + len(suicides))
        for name, p in total.items():
            with self.subTest(name):
                self.assertEqual(p["kills"], sum(1 for _, f in kills if f[0] == name))
                self.assertLessEqual(p["streak"], p["kills"])

        png = os.path.join(self.home.path, "chart.png")
        status, _, err = tool("matchstats.py", "--png", png, self.home.log)
        self.assertEqual(status, 0, err)
        with open(png, "rb") as f:
            head = f.read(24)
        self.assertEqual(head[:8], b"\x89PNG\r\n\x1a\n")
        width, height = struct.unpack(">II", head[16:24])
        self.assertEqual(width, 760)
        self.assertGreater(height, 24 * len(total))

    def test_bot_match_of_capture_the_flag(self):
        self.home = Home()
        self.home.run(["set ctf 1", "set timelimit 3", "map ctfbase", "sv addbots 6", "wait 1850"])
        log = self.home.read_log()
        lane = stats_of(self.home.log)["maps"]["Ravok CTF Base"]
        flag = [f for _, f in records(log) if f[2] in ("F Pickup", "F Return")]
        self.assertTrue(any(f[2] == "F Pickup" for f in flag), log)
        self.assertTrue(any(f[2] == "F Return" for f in flag), log)
        for counter, event in (("pickups", "F Pickup"), ("returns", "F Return")):
            with self.subTest(counter):
                n = sum(1 for f in flag if f[2] == event)
                self.assertEqual(sum(p[counter] for p in lane["players"].values()), n)
                self.assertEqual(sum(t[counter] for t in lane["teams"].values()), n)
        sides = {p["team"] for p in lane["players"].values()}
        self.assertEqual(sides, {"RED", "BLUE"})

    def test_scripted_capture(self):
        self.home = Home({"flaglane": FLAG_LANE})
        # Sides are dealt in turn: Alice red, Carol blue, Bob red (once
        # Alice has left the red spot).
        self.home.run(["set ctf 1", "set dmflags 131072", "map flaglane", "connect Alice", "connect Carol",
                       "wait 5", "move Alice 300 0 0 0 0 0", "wait 10", "connect Bob", "wait 30",
                       "move Alice 300 0 0 0 0 180", "wait 40", "move Alice 0 0 0 0", "wait 5"])
        lane = stats_of(self.home.log)["maps"]["Flag Lane"]
        alice = lane["players"]["Alice"]
        self.assertEqual((alice["team"], alice["pickups"], alice["captures"]), ("RED", 1, 1), self.home.read_log())
        self.assertEqual(lane["teams"]["RED"]["captures"], 1)
        self.assertEqual(lane["teams"]["BLUE"], {"pickups": 0, "captures": 0, "returns": 0, "assists": 0})
        # A team mate's share of the capture is no capture of its own.
        self.assertEqual((lane["players"]["Bob"]["team"], lane["players"]["Bob"]["captures"]), ("RED", 0))
        self.assertEqual(lane["players"]["Carol"]["team"], "BLUE")


if __name__ == "__main__":
    unittest.main()
