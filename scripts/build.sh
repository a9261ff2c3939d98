#!/bin/sh
# Configures and builds into the given directory (default build/).
# Extra arguments are passed to cmake's configure step.
set -e
here=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:-build}
[ $# -gt 0 ] && shift
"$here/scripts/setup.sh"
cmake -S "$here" -B "$here/$dir" -G Ninja "$@" >/dev/null
cmake --build "$here/$dir"
