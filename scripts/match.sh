#!/bin/sh
# Sets up, builds and runs a bot match on the bundled arena.
# Extra arguments go to dmhost (for example --realtime, or +set fraglimit 10).
set -e
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/build.sh" build
exec "$here/build/dmhost" --frames 3000 +set timelimit 5 +map arena +sv addbots 4 "$@"
