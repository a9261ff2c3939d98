#!/bin/sh
# Sets up, builds dmhost and the module (quietly; the build log is shown only
# when it fails) and runs a five-minute bot match on the bundled arena, with
# two scripted players running and shooting among the bots. Extra arguments
# go to dmhost (for example --realtime, or +set fraglimit 10).
set -e
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/setup.sh" >/dev/null
log="$here/build/match-build.log"
mkdir -p "$here/build"
if ! { cmake -S "$here" -B "$here/build" -G Ninja && cmake --build "$here/build" --target dmhost game; } >"$log" 2>&1; then
  cat "$log" >&2
  echo "match.sh: the build failed (log: $log)" >&2
  exit 1
fi
exec "$here/build/dmhost" "$@" +set timelimit 5 +map arena +sv addbots 4 \
  +connect Alice +connect Bob \
  +move Alice 300 0 0 1 0 45 +move Bob 300 -150 0 1 0 225 \
  +wait 3100 +status +quit
