#!/usr/bin/env bash
# Configures the shared build folder for one purpose, stating every option the build depends on, so
# that whichever script ran before (and whatever the CMake cache kept) the result is the same.
#
#   scripts/configure.sh app      the application and the developer tools
#   scripts/configure.sh tests    the same, plus every test program and the benchmarks
#
# Environment: VP_BUILD_DIR (default build); VP_DEBUG_INFO, full (default) or lines (line tables
# only, as CI builds); VP_BUILD_BENCH, ON (default) or OFF (the tests without the benchmark
# programs, which no test runs: CI builds them so, and checks that their sources compile in
# scripts/check-split-build.sh instead).
set -euo pipefail
cd "$(dirname "$0")/.."
purpose=${1:?"usage: scripts/configure.sh app|tests"}
case "$purpose" in
  app) tests=OFF bench=OFF ;;
  tests) tests=ON bench=${VP_BUILD_BENCH:-ON} ;;
  *) echo "configure.sh: unknown purpose '$purpose' (app or tests)" >&2; exit 2 ;;
esac
cmake -S . -B "${VP_BUILD_DIR:-build}" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVP_BUILD_TESTS="$tests" -DVP_BUILD_BENCH="$bench" -DVP_FUZZ=OFF -DVP_DEBUG_INFO="${VP_DEBUG_INFO:-full}"
