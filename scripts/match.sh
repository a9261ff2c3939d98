#!/bin/sh
# Sets up, builds and runs a five-minute bot match on the bundled arena, with
# two scripted players running and shooting among the bots. Extra arguments
# go to dmhost before the match starts (for example --realtime, or
# +set fraglimit 10).
set -e
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/build.sh" build
exec "$here/build/dmhost" "$@" +set timelimit 5 +map arena +sv addbots 4 \
  +connect Alice +connect Bob \
  +move Alice 300 0 0 1 0 45 +move Bob 300 -150 0 1 0 225 \
  +wait 3100 +status +quit
