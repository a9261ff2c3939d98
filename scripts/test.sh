#!/bin/sh
# Sets up, builds and runs every test. With --sanitize, the same under
# AddressSanitizer and UndefinedBehaviorSanitizer in build-sanitize/. Other
# arguments go to ctest (for example -R Console to run the matching tests).
set -e
here=$(cd "$(dirname "$0")/.." && pwd)
if [ "$1" = "--sanitize" ]; then
  shift
  "$here/scripts/build.sh" build-sanitize -DRAVOK_SANITIZE=ON -DRAVOK_BENCH=OFF -DCMAKE_BUILD_TYPE=Debug
  ASAN_OPTIONS=detect_leaks=1 LSAN_OPTIONS=suppressions="$here/scripts/lsan.supp":print_suppressions=0 \
    UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --test-dir "$here/build-sanitize" --output-on-failure -j"$(nproc)" "$@"
else
  "$here/scripts/build.sh" build
  ctest --test-dir "$here/build" --output-on-failure -j"$(nproc)" "$@"
fi
