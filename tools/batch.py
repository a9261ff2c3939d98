#!/usr/bin/python3
"""Runs a batch of bot matches in parallel and merges their statistics.

    tools/batch.py [options] [-- DMHOST_ARGS...]
    tools/batch.py --one SEED MAP [options] [-- DMHOST_ARGS...]

Every match (one seed on one map) runs in its own dmhost process with its
own home directory OUT/MAP-sSEED/ holding a fresh copy of the data tree
(bots write node tables there), the match log match.log, dmhost's output
output.txt and the match's input file inputs.txt (dmhost --replay plays
the match again). When all have run, the statistics of all match logs are
merged and printed as tools/matchstats.py prints them (--json, --png too).

--one runs a single match in a temporary home and writes its match log to
standard output: the job a runner such as GNU parallel hands to each
machine (docs/batch.md). Arguments after "--" go to every dmhost before the
map is loaded (for example -- +set fraglimit 20).

Exit status: 0; 1 when a match failed (named on standard error, its home
kept); 2 for bad options.
"""

import argparse
import concurrent.futures
import os
import shutil
import subprocess
import sys
import tempfile

TOOLS = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(TOOLS)
sys.path.insert(0, TOOLS)
import matchstats  # noqa: E402

FRAMES_PER_MINUTE = 600
# Frames past the time limit: the level ends, the scoreboard shows, and the
# game-end record is written when dmhost quits.
SETTLE_FRAMES = 50


def number_list(text):
    """"1-8" or "1,4,9" (or both: "1-3,10")."""
    out = []
    for part in text.split(","):
        lo, sep, hi = part.partition("-")
        try:
            if sep:
                out.extend(range(int(lo), int(hi) + 1))
            else:
                out.append(int(lo))
        except ValueError:
            raise argparse.ArgumentTypeError(f"bad number list {text!r}")
    if not out or min(out) < 0:
        raise argparse.ArgumentTypeError(f"bad number list {text!r}")
    return out


def name_list(text):
    names = [n for n in text.split(",") if n]
    for n in names:
        if "/" in n or n.startswith("."):
            raise argparse.ArgumentTypeError(f"bad map name {n!r}")
    if not names:
        raise argparse.ArgumentTypeError("no map given")
    return names


def match_command(args, home, seed, mapname):
    # The module runs in the match's home, so the log's path is relative to
    # it: a replay of inputs.txt in another home writes a log of its own.
    command = [args.dmhost, "--basedir", os.path.join(home, "data"), "--homedir", home, "--seed", str(seed),
               "--save-inputs", os.path.join(home, "inputs.txt"),
               "+set", "stdlogfile", "1", "+set", "stdlogname", "match.log",
               "+set", "timelimit", str(args.minutes)]
    if args.ctf:
        command += ["+set", "ctf", "1"]
    command += args.dmhost_args
    command += ["+map", mapname, "+sv", "addbots", str(args.bots),
                "+wait", str(args.minutes * FRAMES_PER_MINUTE + SETTLE_FRAMES), "+quit"]
    return command


def run_match(args, home, seed, mapname):
    """Runs one match in home; returns an error text, or None."""
    os.makedirs(home, exist_ok=True)
    data = os.path.join(home, "data")
    shutil.rmtree(data, ignore_errors=True)
    shutil.copytree(args.data, data)
    log = os.path.join(home, "match.log")
    if os.path.exists(log):
        os.remove(log)
    with open(os.path.join(home, "output.txt"), "wb") as output:
        status = subprocess.call(match_command(args, home, seed, mapname), stdout=output,
                                 stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL)
    if status != 0:
        return f"dmhost exited with status {status}"
    if not os.path.exists(log):
        return "no match log written"
    with open(log, "rb") as f:
        if b"\t\tGameStart\t" not in f.read():
            return "no game in the match log (see output.txt)"
    return None


def parse(argv):
    extra = []
    if "--" in argv:
        cut = argv.index("--")
        argv, extra = argv[:cut], argv[cut + 1:]
    p = argparse.ArgumentParser(description="Runs bot matches in parallel and merges their statistics.")
    p.add_argument("--seeds", type=number_list, default=number_list("1-8"), help="seeds, e.g. 1-100 (default 1-8)")
    p.add_argument("--maps", type=name_list, default=["arena"], help="maps, e.g. arena,box (default arena)")
    p.add_argument("--minutes", type=int, default=5, help="time limit of each match (default 5)")
    p.add_argument("--bots", type=int, default=4, help="bots in each match (default 4)")
    p.add_argument("--ctf", action="store_true", help="capture the flag")
    p.add_argument("--jobs", type=int, default=os.cpu_count() or 1, help="matches at once (default: cores)")
    p.add_argument("--out", help="batch directory (default: a new temporary one, removed after)")
    p.add_argument("--dmhost", default=os.path.join(ROOT, "build", "dmhost"), help="dmhost program")
    p.add_argument("--data", default=os.path.join(ROOT, "data"), help="data tree each home gets a copy of")
    p.add_argument("--one", nargs=2, metavar=("SEED", "MAP"), help="run one match, its log to standard output")
    p.add_argument("--json", action="store_true", help="merged statistics as JSON")
    p.add_argument("--png", metavar="FILE", help="bar chart of the merged statistics")
    args = p.parse_args(argv)
    args.dmhost_args = extra
    if args.minutes < 1 or args.bots < 0 or args.jobs < 1:
        p.error("--minutes and --jobs must be at least 1, --bots at least 0")
    if args.one:
        try:
            args.seeds = number_list(args.one[0])[:1]
            args.maps = name_list(args.one[1])[:1]
        except argparse.ArgumentTypeError as e:
            p.error(str(e))
    if not os.access(args.dmhost, os.X_OK):
        p.error(f"no dmhost at {args.dmhost} (build it, or give --dmhost)")
    if not os.path.isdir(args.data):
        p.error(f"no data tree at {args.data}")
    args.dmhost = os.path.abspath(args.dmhost)
    args.data = os.path.abspath(args.data)
    return args


def run_one(args):
    home = tempfile.mkdtemp(prefix="ravok-match-", dir=args.out)
    error = run_match(args, home, args.seeds[0], args.maps[0])
    if error:
        sys.stderr.write(f"batch: seed {args.seeds[0]} on {args.maps[0]}: {error} (home {home} kept)\n")
        return 1
    with open(os.path.join(home, "match.log"), "rb") as f:
        sys.stdout.buffer.write(f.read())
    shutil.rmtree(home, ignore_errors=True)
    return 0


def run_batch(args):
    out = args.out or tempfile.mkdtemp(prefix="ravok-batch-")
    os.makedirs(out, exist_ok=True)
    jobs = [(mapname, seed, os.path.join(out, f"{mapname}-s{seed}")) for mapname in args.maps for seed in args.seeds]
    failed = []
    with concurrent.futures.ThreadPoolExecutor(max_workers=args.jobs) as pool:
        futures = {pool.submit(run_match, args, home, seed, mapname): (mapname, seed, home)
                   for mapname, seed, home in jobs}
        for future in concurrent.futures.as_completed(futures):
            error = future.result()
            if error:
                mapname, seed, home = futures[future]
                failed.append(home)
                sys.stderr.write(f"batch: seed {seed} on {mapname}: {error} (see {home}/output.txt)\n")
    logs = [os.path.join(home, "match.log") for _, _, home in jobs if home not in failed]
    status = 1 if failed else 0
    if logs:
        argv = logs + (["--json"] if args.json else []) + (["--png", args.png] if args.png else [])
        status = max(status, matchstats.main(argv))
    if not args.out and not failed:
        shutil.rmtree(out, ignore_errors=True)
    return status


def main(argv):
    args = parse(argv)
    return run_one(args) if args.one else run_batch(args)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
