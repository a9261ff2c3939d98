#!/usr/bin/python3
"""Match statistics from match logs ("StdLog" files).

    tools/matchstats.py [--json] [--png FILE] LOG...

Reads one or more match logs (tab-separated records, one event a line; a
file may hold several runs, each starting with its own header, and each run
several games, one per level) and prints, per map and over all maps: for
every player kills, deaths, suicides, kill/death ratio, longest streak and
kills by weapon; in capture the flag, flag pickups, captures, returns and
assists per player and per side. --json prints the same as one JSON object;
--png draws a bar chart (kills per player, kills per weapon, over all maps).

A log names players only by name. When two players of one name play in the
same game at the same time (bots are named after their skins, so two bots
can share one), the log cannot say which of them an event belongs to: such
a name gets one row, marked with the number of players it stood for
("grunt x2"; "players" in JSON), and a kill between two of them counts as a
kill and a death, never as a suicide. When they played on both sides, the
row's side is "both" and its flag events count for neither side.

Exit status: 0, or 2 when a log cannot be read or holds no game.
"""

import argparse
import json
import sys

SIDES = ("RED", "BLUE")
NO_SIDE = "UKNOWN"

# Capture-the-flag events: (log event text, counter).
FLAG_EVENTS = {
    "F Pickup": "pickups",
    "F Capture": "captures",
    "F Return": "returns",
    "F Return Assist": "assists",
    "FC Frag Assist": "assists",
}
FLAG_COUNTERS = ("pickups", "captures", "returns", "assists")
# Every event of capture the flag, counted or not: one marks a game as such.
CTF_EVENTS = set(FLAG_EVENTS) | {"Team Score", "FC Frag", "FC Def", "F Def"}


class LogError(Exception):
    pass


def new_player():
    return {"kills": 0, "deaths": 0, "suicides": 0, "streak": 0, "weapons": {},
            "pickups": 0, "captures": 0, "returns": 0, "assists": 0,
            "players": 1, "team": None}


def new_section():
    return {"games": 0, "players": {}, "weapons": {}, "teams": {}, "ctf": False}


class Game:
    """One level of one run: from its Map record to the next level or the end."""

    def __init__(self, title):
        self.title = title
        self.players = {}
        self.connected = {}   # name -> players of that name in the game now
        self.run = {}         # name -> kills since the last death
        self.ctf = False       # a side was joined or a flag or team event logged
        self.teams = {}       # side -> counters, by the side held at each event
        self.sides = {}       # name -> the sides its players joined since it last left

    def player(self, name):
        if name not in self.players:
            self.players[name] = new_player()
        return self.players[name]

    def join(self, name, team, change=False):
        p = self.player(name)
        if team not in SIDES:
            return
        self.ctf = True
        sides = self.sides.setdefault(name, set())
        if change:
            sides.clear()
        sides.add(team)
        if len(sides) > 1:
            # Players of one name on both sides: their events have no side.
            p["players"] = max(p["players"], len(sides))
            p["team"] = "both"
        else:
            p["team"] = team

    def connect(self, name, team):
        self.connected[name] = self.connected.get(name, 0) + 1
        p = self.player(name)
        p["players"] = max(p["players"], self.connected[name])
        self.join(name, team)

    def leave(self, name):
        if self.connected.get(name, 0) > 0:
            self.connected[name] -= 1
        self.sides.pop(name, None)

    def died(self, name):
        self.player(name)["deaths"] += 1
        self.run[name] = 0

    def kill(self, killer, victim, weapon):
        k = self.player(killer)
        k["kills"] += 1
        k["weapons"][weapon] = k["weapons"].get(weapon, 0) + 1
        if killer == victim:
            # Two players of one name: a kill, and a death of the other one.
            k["players"] = max(k["players"], 2)
            self.player(victim)["deaths"] += 1
        else:
            self.died(victim)
        self.run[killer] = self.run.get(killer, 0) + 1
        k["streak"] = max(k["streak"], self.run[killer])

    def suicide(self, name):
        self.player(name)["suicides"] += 1
        self.died(name)

    def flag_event(self, name, counter):
        p = self.player(name)
        p[counter] += 1
        if p["team"] in SIDES:
            t = self.teams.setdefault(p["team"], {c: 0 for c in FLAG_COUNTERS})
            t[counter] += 1


def read_games(path, games):
    """Appends the games of one log file to games."""
    try:
        with open(path, encoding="utf-8", errors="replace", newline="\n") as f:
            lines = f.read().split("\n")
    except OSError as e:
        raise LogError(f"cannot read {path}: {e.strerror}")
    if lines and lines[-1] == "":
        lines.pop()
    elif lines:
        # A run that was stopped while writing leaves its last record cut short.
        sys.stderr.write(f"matchstats: {path}:{len(lines)}: last line has no line end; skipped\n")
        lines.pop()
    game = None
    pending_title = None
    for number, line in enumerate(lines, 1):
        fields = line.split("\t")
        if len(fields) >= 3 and fields[0] == "" and fields[1] == "":
            label, values = fields[2], fields[3:]
            if label == "StdLog":
                game, pending_title = None, None
            elif label == "Map":
                pending_title = values[0] if values else ""
            elif label == "GameStart":
                game = Game(pending_title if pending_title is not None else "(no map)")
                games.append(game)
            elif label == "GameEnd":
                game = None
            elif game is None:
                continue
            elif label == "PlayerConnect" and values:
                game.connect(values[0], values[1] if len(values) > 1 else "")
            elif label in ("Player", "PlayerTeamChange") and values:
                game.join(values[0], values[1] if len(values) > 1 else "", label == "PlayerTeamChange")
            elif label == "PlayerLeft" and values:
                game.leave(values[0])
            continue
        if len(fields) != 6:
            raise LogError(f"{path}:{number}: not a match log record: {line!r}")
        if game is None:
            continue
        first, second, event, weapon = fields[:4]
        if event == "Kill" and first and second:
            game.kill(first, second, weapon or "(none)")
        elif event == "Suicide" and first:
            game.suicide(first)
        elif event in FLAG_EVENTS and first:
            game.flag_event(first, FLAG_EVENTS[event])
        if event in CTF_EVENTS:
            game.ctf = True


def add_game(section, game):
    section["games"] += 1
    section["ctf"] = section["ctf"] or game.ctf
    for name, p in game.players.items():
        s = section["players"].setdefault(name, new_player())
        for key in ("kills", "deaths", "suicides") + FLAG_COUNTERS:
            s[key] += p[key]
        s["streak"] = max(s["streak"], p["streak"])
        s["players"] = max(s["players"], p["players"])
        if p["team"]:
            s["team"] = p["team"]
        for weapon, n in p["weapons"].items():
            s["weapons"][weapon] = s["weapons"].get(weapon, 0) + n
            section["weapons"][weapon] = section["weapons"].get(weapon, 0) + n
    for side, counters in game.teams.items():
        t = section["teams"].setdefault(side, {c: 0 for c in FLAG_COUNTERS})
        for c in FLAG_COUNTERS:
            t[c] += counters[c]


def ratio(p):
    return round(p["kills"] / max(p["deaths"], 1), 2)


def finish(section):
    players = {}
    for name, p in section["players"].items():
        row = {"kills": p["kills"], "deaths": p["deaths"], "suicides": p["suicides"],
               "kd": ratio(p), "streak": p["streak"],
               "weapons": dict(sorted(p["weapons"].items(), key=lambda w: (-w[1], w[0]))),
               "players": p["players"]}
        if section["ctf"]:
            row.update({c: p[c] for c in FLAG_COUNTERS})
            row["team"] = p["team"]
        players[name] = row
    out = {"games": section["games"],
           "players": dict(sorted(players.items(), key=lambda r: (-r[1]["kills"], r[0]))),
           "weapons": dict(sorted(section["weapons"].items(), key=lambda w: (-w[1], w[0])))}
    if section["ctf"]:
        out["teams"] = {t: section["teams"].get(t, {c: 0 for c in FLAG_COUNTERS}) for t in SIDES}
    return out


def statistics(paths):
    games = []
    for path in paths:
        read_games(path, games)
    if not games:
        raise LogError("no game in " + ", ".join(paths))
    maps, total = {}, new_section()
    for game in games:
        add_game(maps.setdefault(game.title, new_section()), game)
        add_game(total, game)
    return {"maps": {title: finish(s) for title, s in sorted(maps.items())}, "total": finish(total)}


def label(name, p):
    return f"{name} x{p['players']}" if p["players"] > 1 else name


def print_section(title, s, out):
    out.write(f"== {title} ({s['games']} game{'s' if s['games'] != 1 else ''})\n")
    rows = [(label(n, p), p) for n, p in s["players"].items()]
    width = max([len("player")] + [len(r[0]) for r in rows])
    flag = "teams" in s
    head = f"{'player':<{width}}  kills deaths suicides    k/d streak"
    if flag:
        head += "  side pickups captures returns assists"
    out.write(head + "\n")
    for name, p in rows:
        line = (f"{name:<{width}}  {p['kills']:5d} {p['deaths']:6d} {p['suicides']:8d} "
                f"{p['kd']:6.2f} {p['streak']:6d}")
        if flag:
            line += (f"  {p['team'] or '-':>4} {p['pickups']:7d} {p['captures']:8d} "
                     f"{p['returns']:7d} {p['assists']:7d}")
        out.write(line + "\n")
    if flag:
        for side, t in s["teams"].items():
            out.write(f"side {side:<4}  pickups {t['pickups']}, captures {t['captures']}, "
                      f"returns {t['returns']}, assists {t['assists']}\n")
    if s["weapons"]:
        out.write("kills by weapon: " + ", ".join(f"{w} {n}" for w, n in s["weapons"].items()) + "\n")
    for name, p in rows:
        if p["weapons"]:
            out.write(f"  {name}: " + ", ".join(f"{w} {n}" for w, n in p["weapons"].items()) + "\n")
    out.write("\n")


def draw_chart(stats, path):
    try:
        import cairo
    except ImportError:
        raise LogError("--png needs python3-cairo (scripts/setup.sh installs it)")
    total = stats["total"]
    charts = [("Kills per player", [(label(n, p), p["kills"]) for n, p in total["players"].items()]),
              ("Kills per weapon", list(total["weapons"].items()))]
    bar, gap, left, width = 18, 6, 230, 760
    height = sum(40 + max(len(rows), 1) * (bar + gap) for _, rows in charts) + 20
    surface = cairo.ImageSurface(cairo.FORMAT_RGB24, width, height)
    cr = cairo.Context(surface)
    cr.set_source_rgb(1, 1, 1)
    cr.paint()
    cr.select_font_face("sans-serif")
    y = 10
    for title, rows in charts:
        cr.set_source_rgb(0, 0, 0)
        cr.set_font_size(16)
        cr.move_to(10, y + 20)
        cr.show_text(title)
        y += 36
        most = max([n for _, n in rows] + [1])
        cr.set_font_size(12)
        for name, n in rows:
            cr.set_source_rgb(0, 0, 0)
            cr.move_to(10, y + bar - 5)
            cr.show_text(name[:30])
            length = (width - left - 60) * n / most
            cr.set_source_rgb(0.2, 0.4, 0.8)
            cr.rectangle(left, y, max(length, 1), bar)
            cr.fill()
            cr.set_source_rgb(0, 0, 0)
            cr.move_to(left + length + 6, y + bar - 5)
            cr.show_text(str(n))
            y += bar + gap
        y += 4
    try:
        surface.write_to_png(path)
    except (OSError, cairo.Error) as e:
        raise LogError(f"cannot write {path}: {e}")


def main(argv):
    parser = argparse.ArgumentParser(description="Statistics from match logs.")
    parser.add_argument("logs", nargs="+", metavar="LOG", help="match log files")
    parser.add_argument("--json", action="store_true", help="print JSON")
    parser.add_argument("--png", metavar="FILE", help="write a bar chart")
    args = parser.parse_args(argv)
    try:
        stats = statistics(args.logs)
        if args.png:
            draw_chart(stats, args.png)
    except LogError as e:
        sys.stderr.write(f"matchstats: {e}\n")
        return 2
    if args.json:
        json.dump(stats, sys.stdout, indent=1, ensure_ascii=False)
        sys.stdout.write("\n")
    else:
        for title, s in stats["maps"].items():
            print_section(title, s, sys.stdout)
        print_section("all maps", stats["total"], sys.stdout)
    return 0


if __name__ == "__main__":
    try:
        sys.exit(main(sys.argv[1:]))
    except BrokenPipeError:
        sys.exit(1)
