#!/bin/sh
# Builds the libFuzzer targets (clang, in build-fuzz/) and runs each for
# SECONDS (default 60), FUZZ_PARALLEL targets at a time (default 2), each with
# FUZZ_WORKERS fuzzing processes (default 1).
#   scripts/fuzz.sh [SECONDS] [TARGET...]     targets: the names under fuzz/
# New inputs collect in build-fuzz/corpus/TARGET (the seeds in
# fuzz/corpus/TARGET are only read). A run goes on after a finding; every
# crash, leak, undefined behaviour, hang or module error where none may
# happen leaves its input in build-fuzz/findings/TARGET/ (emptied at the
# start of each run) and makes the exit status 1. Logs and the figures of
# each run: build-fuzz/logs/TARGET.log.
set -e
here=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
[ $# -gt 0 ] && shift
targets="$*"
[ -n "$targets" ] || targets=$(cd "$here/fuzz" && ls *.cpp | sed 's/\.cpp$//')
parallel=${FUZZ_PARALLEL:-2}

"$here/scripts/setup.sh" --fuzz
# -O1 and line tables: quick to build, and the reports still name the lines.
CC=clang CXX=clang++ cmake -S "$here" -B "$here/build-fuzz" -G Ninja -DRAVOK_FUZZ=ON -DRAVOK_TESTS=OFF \
  -DRAVOK_BENCH=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -gline-tables-only -DNDEBUG" >/dev/null
cmake --build "$here/build-fuzz" -j"$parallel"

out="$here/build-fuzz"
mkdir -p "$out/logs"
run_one() {
  t=$1
  rm -rf "$out/findings/$t"
  mkdir -p "$out/corpus/$t" "$out/findings/$t"
  dict=""
  case $t in
    level_file|entities) dict=level ;;
    client_commands|console|userinfo|nodes) dict=$t ;;
  esac
  set -- "$out/fuzz_$t" "$out/corpus/$t" "$here/fuzz/corpus/$t" -max_total_time="$seconds" -timeout=10 \
    -rss_limit_mb=2560 -max_len=8192 -fork="${FUZZ_WORKERS:-1}" -ignore_crashes=1 -ignore_timeouts=1 \
    -ignore_ooms=1 -artifact_prefix="$out/findings/$t/"
  [ -n "$dict" ] && set -- "$@" -dict="$here/fuzz/dict/$dict.dict"
  # The targets write their files into a scratch copy of the game directory.
  (cd "$out" && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 "$@") \
    >"$out/logs/$t.log" 2>&1 || true
  found=$(ls "$out/findings/$t" | wc -l)
  # The last status line: "#EXECS: cov: N ft: N corp: ..."
  figures=$(grep -E '^#[0-9]+: cov:' "$out/logs/$t.log" | tail -1 | sed -E 's/^#([0-9]+): cov: ([0-9]+) ft: ([0-9]+).*/executions \1, coverage \2 edges (\3 features)/')
  echo "$t: ${figures:-no figures (see the log)}, findings $found"
  [ "$found" -eq 0 ] && [ -n "$figures" ]
}

failed=0
running=0
pids=""
for t in $targets; do
  run_one "$t" &
  pids="$pids $!"
  running=$((running + 1))
  if [ "$running" -ge "$parallel" ]; then
    for p in $pids; do wait "$p" || failed=1; done
    pids=""
    running=0
  fi
done
for p in $pids; do wait "$p" || failed=1; done
if [ "$failed" -ne 0 ]; then
  echo "fuzz: findings kept in $out/findings (logs in $out/logs)" >&2
  exit 1
fi
