"""Runs dmhost matches for the tool tests, each in a scratch home holding a
copy of the bundled data tree, and hands back the match log."""

import os
import shutil
import subprocess
import tempfile

SOURCE = os.environ.get("RAVOK_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", ".."))
DMHOST = os.environ.get("RAVOK_DMHOST", os.path.join(SOURCE, "build", "dmhost"))
TOOLS = os.path.join(SOURCE, "tools")


class Home:
    """A scratch home: home/data is a copy of the data tree, home/match.log
    the match log of the runs made in it."""

    def __init__(self, maps=None):
        self.path = tempfile.mkdtemp(prefix="ravok-tooltest-")
        self.data = os.path.join(self.path, "data")
        shutil.copytree(os.path.join(SOURCE, "data"), self.data)
        self.log = os.path.join(self.path, "match.log")
        for name, text in (maps or {}).items():
            with open(os.path.join(self.data, "ravok", "maps", name + ".lvl"), "w") as f:
                f.write(text)

    def run(self, lines, seed=1):
        """Runs dmhost on console lines with the match log on; returns its output."""
        script = os.path.join(self.path, "script.cfg")
        with open(script, "w") as f:
            f.write("\n".join(["set stdlogfile 1", "set stdlogname " + self.log] + lines + ["quit"]) + "\n")
        done = subprocess.run([DMHOST, "--basedir", self.data, "--seed", str(seed), "--script", script],
                              capture_output=True, text=True)
        if done.returncode != 0:
            raise AssertionError(f"dmhost failed ({done.returncode}):\n{done.stdout}{done.stderr}")
        return done.stdout

    def read_log(self):
        with open(self.log) as f:
            return f.read()

    def remove(self):
        shutil.rmtree(self.path, ignore_errors=True)


def tool(name, *args):
    """Runs tools/NAME with arguments; returns (status, stdout, stderr)."""
    done = subprocess.run([os.path.join(TOOLS, name), *args], capture_output=True, text=True)
    return done.returncode, done.stdout, done.stderr
