#!/bin/sh
# Installs what the build needs when it is missing (Debian packages, as root).
# --fuzz: what the fuzz targets need too.
set -e
need=""
command -v cmake >/dev/null 2>&1 || need="$need cmake"
command -v ninja >/dev/null 2>&1 || need="$need ninja-build"
command -v g++ >/dev/null 2>&1 || need="$need g++"
[ -f /usr/include/gtest/gtest.h ] || need="$need libgtest-dev"
[ -f /usr/include/benchmark/benchmark.h ] || need="$need libbenchmark-dev"
[ -f /usr/include/CLI/CLI.hpp ] || need="$need libcli11-dev"
[ -f /usr/include/nlohmann/json.hpp ] || need="$need nlohmann-json3-dev"
[ -f /usr/include/readline/readline.h ] || need="$need libreadline-dev"
# Fuzzing (scripts/fuzz.sh passes --fuzz): clang and its libFuzzer runtime.
if [ "$1" = "--fuzz" ]; then
  command -v clang++ >/dev/null 2>&1 || need="$need clang"
  ls /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a >/dev/null 2>&1 ||
    need="$need libclang-rt-dev"
fi
# The picture tool draws with cairo and reads recordings with nlohmann-json;
# the viewer's tests run in headless chromium.
command -v pkg-config >/dev/null 2>&1 || need="$need pkg-config"
[ -f /usr/include/cairo/cairo.h ] || need="$need libcairo2-dev"
command -v chromium >/dev/null 2>&1 || need="$need chromium"
[ -x /usr/bin/python3 ] || need="$need python3"
/usr/bin/python3 -c "import cairo" 2>/dev/null || need="$need python3-cairo"
if [ -n "$need" ]; then
  echo "installing:$need"
  if [ "$(id -u)" -ne 0 ]; then
    echo "setup.sh: run as root to install:$need" >&2
    exit 1
  fi
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $need
fi
