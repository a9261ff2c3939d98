#!/bin/sh
# Plays the same seeded matches (deathmatch and capture the flag, bots and
# scripted players that run, strafe, turn and shoot) with this tree's dmhost
# and with the one built from another revision (default: main), and compares
# their standard output byte for byte; only the closing timing line differs
# between runs and is left out. Exit status 0 when every match is identical.
#
#   scripts/compare_matches.sh [REVISION] [BUILD_DIR]
set -e
here=$(cd "$(dirname "$0")/.." && pwd)
rev=${1:-main}
build=${2:-build}
work=$(mktemp -d /tmp/compare_matches.XXXXXX)
trap 'rm -rf "$work"' EXIT

"$here/scripts/build.sh" "$build" >/dev/null
git -C "$here" archive "$rev" | tar -x -C "$work" --one-top-level=old
[ -d "$work/old" ] || { echo "cannot unpack $rev" >&2; exit 2; }
cmake -S "$work/old" -B "$work/old/build" -G Ninja -DRAVOK_TESTS=OFF -DRAVOK_BENCH=OFF >/dev/null
cmake --build "$work/old/build" --target dmhost game -j 8 >/dev/null

# A script of scripted players: NAME... joined, then FRAMES frames of moves
# that change every frame.
fighters_script() {
    frames=$1
    shift
    side=red
    for who in "$@"; do
        echo "connect $who"
        # In capture the flag the players take sides in turn.
        if [ "$teams" = yes ]; then
            echo "cmd $who team $side"
            if [ $side = red ]; then side=blue; else side=red; fi
        fi
    done
    awk -v frames="$frames" -v names="$*" 'BEGIN {
        n = split(names, who, " ")
        for (f = 0; f < frames; f++) {
            for (i = 1; i <= n; i++) {
                side = (int(f / 12) + i) % 2 ? 300 : -300
                yaw = (i * 37 + f * 9) % 360
                pitch = (f + i * 5) % 30 - 15
                fire = (f + i) % 4 != 0 ? 1 : 0
                printf "move %s 400 %d 0 %d %d %d\n", who[i], side, fire, pitch, yaw
            }
            print "wait 1"
            if (f % 100 == 99) {
                print "status"
                print "dump entities"
                for (i = 1; i <= n; i++) print "dump client " who[i]
            }
            else if (f % 10 == 9) print "dump client " who[1]
        }
    }'
    for who in "$@"; do echo "dump client $who"; done
    echo "dump entities"
    echo "quit"
}

names() { i=0; while [ $i -lt "$2" ]; do printf '%s%02d ' "$1" $i; i=$((i + 1)); done; }

# name | dmhost arguments | bots | scripted players | frames
cat > "$work/matches" <<EOF
dm_small|--seed 1 +set deathmatch 1 +set maxclients 12 +map arena|4|$(names p 4)|600
dm_32|--seed 7 +set deathmatch 1 +set maxclients 32 +map arena|10|$(names f 22)|400
dm_items|--seed 11 +set deathmatch 1 +set maxclients 8 +map items|3|$(names q 3)|500
ladder|--seed 5 +set deathmatch 1 +set maxclients 4 +map ladder|1|$(names l 3)|400
door|--seed 9 +set deathmatch 1 +set maxclients 4 +map door|1|$(names d 2)|300
ctf|--seed 3 +set deathmatch 1 +set ctf 1 +set maxclients 16 +map ctfbase|6|$(names c 6)|600
EOF

status=0
while IFS='|' read -r name args bots players frames; do
    # shellcheck disable=SC2086
    teams=no
    case "$args" in *"ctf 1"*) teams=yes ;; esac
    fighters_script "$frames" $players > "$work/$name.cfg"
    for side in new old; do
        if [ $side = new ]; then dmhost="$here/$build/dmhost"; else dmhost="$work/old/build/dmhost"; fi
        # shellcheck disable=SC2086
        (cd "$work" && "$dmhost" --script "$work/$name.cfg" $args +sv addbots "$bots" | sed '$d' > "$work/$name.$side") ||
            { echo "$name: dmhost ($side) failed" >&2; status=1; }
    done
    if cmp -s "$work/$name.new" "$work/$name.old"; then
        echo "$name: identical ($(wc -l < "$work/$name.new") lines)"
    else
        echo "$name: DIFFERENT"
        diff "$work/$name.old" "$work/$name.new" | head -20
        status=1
    fi
done < "$work/matches"
exit $status
