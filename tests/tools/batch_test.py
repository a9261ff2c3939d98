"""tools/batch.py: matches in parallel, each in its own home, statistics
merged; a failed match named; --one for job runners."""

import json
import os
import shutil
import subprocess
import tempfile
import unittest

from dmhost_run import DMHOST, SOURCE, tool

SHORT = ["--minutes", "1", "--bots", "3", "--dmhost", DMHOST]


def without_clock(log):
    return "".join(line for line in log.splitlines(True) if "\tLogDate\t" not in line and "\tLogTime\t" not in line)


class Batch(unittest.TestCase):
    def setUp(self):
        self.out = tempfile.mkdtemp(prefix="ravok-batchtest-")

    def tearDown(self):
        shutil.rmtree(self.out, ignore_errors=True)

    def test_matches_run_in_their_own_homes_and_merge(self):
        status, out, err = tool("batch.py", "--seeds", "1-2", "--maps", "arena,box", "--jobs", "4",
                                "--out", self.out, "--json", *SHORT)
        self.assertEqual(status, 0, err)
        merged = json.loads(out)
        self.assertEqual({t: s["games"] for t, s in merged["maps"].items()}, {"Ravok Arena": 2, "The Box": 2})
        logs = {}
        for home in ("arena-s1", "arena-s2", "box-s1", "box-s2"):
            with self.subTest(home):
                path = os.path.join(self.out, home)
                self.assertTrue(os.path.isfile(os.path.join(path, "output.txt")))
                self.assertTrue(os.path.isdir(os.path.join(path, "data", "ravok", "maps")))
                with open(os.path.join(path, "match.log")) as f:
                    logs[home] = f.read()
        self.assertNotEqual(without_clock(logs["arena-s1"]), without_clock(logs["arena-s2"]),
                            "two seeds play two different matches")
        # A match of the batch plays again from its input file, in a fresh
        # data tree, to the same log.
        again = os.path.join(self.out, "again")
        shutil.copytree(os.path.join(SOURCE, "data"), os.path.join(again, "data"))
        done = subprocess.run([DMHOST, "--basedir", os.path.join(again, "data"), "--homedir", again, "--replay",
                               os.path.join(self.out, "box-s2", "inputs.txt")], capture_output=True, text=True)
        self.assertEqual(done.returncode, 0, done.stderr)
        with open(os.path.join(again, "match.log")) as f:
            self.assertEqual(f.read(), logs["box-s2"])
        # The merge adds up what each match's own statistics say.
        each = [json.loads(tool("matchstats.py", "--json", os.path.join(self.out, h, "match.log"))[1])
                for h in logs]
        self.assertGreater(sum(merged["total"]["weapons"].values()), 0)
        for weapon, n in merged["total"]["weapons"].items():
            self.assertEqual(n, sum(s["total"]["weapons"].get(weapon, 0) for s in each), weapon)
        for name, p in merged["total"]["players"].items():
            mine = [s["total"]["players"][name] for s in each if name in s["total"]["players"]]
            self.assertEqual(p["kills"], sum(q["kills"] for q in mine), name)
            self.assertEqual(p["streak"], max(q["streak"] for q in mine), name)

    def test_capture_the_flag_batch_has_sides(self):
        status, out, err = tool("batch.py", "--seeds", "1-2", "--maps", "ctfbase", "--ctf", "--json", *SHORT)
        self.assertEqual(status, 0, err)
        base = json.loads(out)["maps"]["Ravok CTF Base"]
        self.assertEqual(base["games"], 2)
        self.assertEqual(set(base["teams"]), {"RED", "BLUE"})
        self.assertTrue({p["team"] for p in base["players"].values()} <= {"RED", "BLUE", "both"})

    def test_a_failed_match_is_named_and_the_rest_counted(self):
        status, out, err = tool("batch.py", "--seeds", "1", "--maps", "arena,nosuchmap", "--out", self.out, *SHORT)
        self.assertEqual(status, 1)
        self.assertIn("seed 1 on nosuchmap", err)
        self.assertIn("== Ravok Arena (1 game)", out)
        self.assertTrue(os.path.isfile(os.path.join(self.out, "nosuchmap-s1", "output.txt")))

    def test_one_match_log_on_standard_output(self):
        status, first, err = tool("batch.py", "--one", "3", "arena", *SHORT)
        self.assertEqual(status, 0, err)
        status, second, err = tool("batch.py", "--one", "4", "box", *SHORT)
        self.assertEqual(status, 0, err)
        self.assertTrue(first.startswith("\t\tStdLog\t1.2\n"))
        both = os.path.join(self.out, "both.log")
        with open(both, "w") as f:
            f.write(first + second)
        stats = json.loads(tool("matchstats.py", "--json", both)[1])
        self.assertEqual({t: s["games"] for t, s in stats["maps"].items()}, {"Ravok Arena": 1, "The Box": 1})

    def test_bad_options_fail(self):
        for args in (["--seeds", "x"], ["--maps", "../etc"], ["--minutes", "0"], ["--dmhost", "/nonexistent"]):
            with self.subTest(args):
                status, _, err = tool("batch.py", *SHORT, *args)
                self.assertEqual(status, 2)
                self.assertIn("error", err)


if __name__ == "__main__":
    unittest.main()
