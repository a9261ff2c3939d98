#!/bin/sh
# Sets up, builds and runs a five-minute bot match on the bundled arena, with
# two scripted players running and shooting among the bots. Extra arguments
# go to dmhost before the match starts (for example --realtime, or
# +set fraglimit 10).
#
# The match is recorded, and its pictures are drawn: the level, the node
# graph the scripted players laid down (saved just before the time limit), heatmaps of positions and deaths, and
# the viewer's bundle. They go to build/match/ (or $MATCH_OUT), and the last
# lines say where to open the viewer.
set -e
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/build.sh" build
out=${MATCH_OUT:-$here/build/match}
mkdir -p "$out"
out=$(cd "$out" && pwd)
# A copy of the game data, so the node table the match writes stays out of data/.
rm -rf "$out/data"
cp -R "$here/data" "$out/data"
mkdir -p "$out/data/ravok/nodes"
"$here/build/dmhost" --basedir "$out/data" --record "$out/match.jsonl" "$@" \
  +set timelimit 5 +map arena +sv addbots 4 \
  +connect Alice +connect Bob \
  +move Alice 300 0 0 1 0 45 +move Bob 300 -150 0 1 0 225 \
  +wait 2990 +cmd Alice save_nodes +wait 110 +status +quit

picture="$here/build/dmpicture"
map=$(sed -n '1s/^{"format":"ravok-recording","version":[0-9]*,"map":"\([^"]*\)".*/\1/p' "$out/match.jsonl")
"$picture" --basedir "$out/data" "$map" --png "$out/$map.png" --svg "$out/$map.svg" \
  --layout "$out/$map.json" --recording "$out/match.jsonl" --bundle "$out/match.js"
if [ -f "$out/data/ravok/nodes/$map.ntb" ]; then
  "$picture" --basedir "$out/data" "$map" --nodes "$out/data/ravok/nodes/$map.ntb" \
    --png "$out/$map-nodes.png" --svg "$out/$map-nodes.svg"
fi
"$picture" --basedir "$out/data" "$map" --heat positions --recording "$out/match.jsonl" \
  --png "$out/$map-heat-positions.png"
"$picture" --basedir "$out/data" "$map" --heat deaths --recording "$out/match.jsonl" \
  --png "$out/$map-heat-deaths.png"
echo "recording: $out/match.jsonl"
echo "open the viewer: file://$here/tools/viewer/index.html?bundle=file://$out/match.js"
