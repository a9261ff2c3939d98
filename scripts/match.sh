#!/bin/sh
# Sets up, builds dmhost, the module and the picture tool (quietly; the build
# log is shown only when it fails) and runs a five-minute bot match on the
# bundled arena, with two scripted players running and shooting among the
# bots. Extra arguments go to dmhost (for example --realtime, or
# +set fraglimit 10).
#
# The match is recorded, and its pictures are drawn: the level, the node
# graph as it stands just before the time limit, heatmaps of positions and
# deaths, and the viewer's bundle. They go to build/match/ (or $MATCH_OUT);
# the match log and node table go to its home folder, build/match/home. The
# last lines say where to open the viewer.
set -e
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/setup.sh" >/dev/null
log="$here/build/match-build.log"
mkdir -p "$here/build"
if ! { cmake -S "$here" -B "$here/build" -G Ninja &&
       cmake --build "$here/build" --target dmhost game dmpicture; } >"$log" 2>&1; then
  cat "$log" >&2
  echo "match.sh: the build failed (log: $log)" >&2
  exit 1
fi
out=${MATCH_OUT:-$here/build/match}
mkdir -p "$out/home"
out=$(cd "$out" && pwd)
"$here/build/dmhost" --homedir "$out/home" --record "$out/match.jsonl" "$@" \
  +set timelimit 5 +map arena +sv addbots 4 \
  +connect Alice +connect Bob \
  +move Alice 300 0 0 1 0 45 +move Bob 300 -150 0 1 0 225 \
  +wait 2990 +cmd Alice save_nodes +wait 110 +status +quit

picture="$here/build/dmpicture"
map=$(sed -n '1s/^{"format":"ravok-recording","version":[0-9]*,"map":"\([^"]*\)".*/\1/p' "$out/match.jsonl")
"$picture" "$map" --png "$out/$map.png" --svg "$out/$map.svg" \
  --layout "$out/$map.json" --recording "$out/match.jsonl" --bundle "$out/match.js"
if [ -f "$out/home/ravok/nodes/$map.ntb" ]; then
  "$picture" "$map" --nodes "$out/home/ravok/nodes/$map.ntb" \
    --png "$out/$map-nodes.png" --svg "$out/$map-nodes.svg"
fi
"$picture" "$map" --heat positions --recording "$out/match.jsonl" --png "$out/$map-heat-positions.png"
"$picture" "$map" --heat deaths --recording "$out/match.jsonl" --png "$out/$map-heat-deaths.png"
echo "recording: $out/match.jsonl"
echo "open the viewer: file://$here/tools/viewer/index.html?bundle=file://$out/match.js"
