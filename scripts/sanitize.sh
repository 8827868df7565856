#!/usr/bin/env bash
# Builds the whole project with AddressSanitizer (LeakSanitizer included) and UndefinedBehavior-
# Sanitizer in its own build folder and runs every test there. Any report fails the run, also one
# from a tool that a test starts or from a test program listing its tests at build time: every
# report goes to a file of its own under $SANITIZE_BUILD_DIR/reports, printed at the end.
#
#   scripts/sanitize.sh [CTEST_ARGUMENT...]     (e.g. -R 'RealPlayback|VpReel' for a few tests)
#
# Environment: SANITIZE_BUILD_DIR (default build-asan), SANITIZE_JOBS (build and test jobs at
# once, default 3), VP_DEBUG_INFO (default lines). A full run takes several times the normal
# build and test time. Reports wholly inside Qt, FFmpeg or system libraries go to
# scripts/sanitize.supp, with the reason on the line above each.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${SANITIZE_BUILD_DIR:-$root/build-asan}
jobs=${SANITIZE_JOBS:-3}
bash "$root/scripts/install-deps.sh"

# The options scripts/configure.sh states for the tests, plus the sanitizers. A UBSan report ends
# its program like any other (by default UBSan reports and carries on), whatever UBSAN_OPTIONS say.
sanitizers="-fsanitize=address,undefined -fno-sanitize-recover=all"
# Every program links scripts/ubsan_log_path.c, which sends UBSan's reports to its log_path
# (with GCC they would stay on standard error; see there).
mkdir -p "$build"
cc -O2 -c "$root/scripts/ubsan_log_path.c" -o "$build/ubsan_log_path.o"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVP_BUILD_TESTS=ON -DVP_BUILD_BENCH=ON \
    -DVP_FUZZ=OFF -DVP_DEBUG_INFO="${VP_DEBUG_INFO:-lines}" \
    -DCMAKE_CXX_FLAGS="$sanitizers -fno-omit-frame-pointer" \
    -DCMAKE_EXE_LINKER_FLAGS="$sanitizers $build/ubsan_log_path.o" >/dev/null

reports=$build/reports
rm -rf "$reports"
mkdir -p "$reports"
# Leaks are looked for when each process ends; the first report of any kind ends the process
# with a failure. Reports go to files: a tool's own standard error stays what its tests read. A
# UBSan report aborts its program rather than exiting with status 1, which a test expecting the
# tool to fail would take for that failure; its file fails the run all the same.
export ASAN_OPTIONS="detect_leaks=1:halt_on_error=1:log_path=$reports/asan"
export LSAN_OPTIONS="suppressions=$root/scripts/sanitize.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:abort_on_error=1:log_path=$reports/ubsan"
# Tools run many times slower in this build: the tests give them four times as long.
export VP_TEST_TIME_SCALE="${VP_TEST_TIME_SCALE:-4}"
export QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}"
# Qt warns on standard error when there is no runtime folder (as under CI); tools' error output is tested.
if [ -z "${XDG_RUNTIME_DIR:-}" ]; then
    XDG_RUNTIME_DIR="$(mktemp -d)"
    export XDG_RUNTIME_DIR
fi

status=0
nice cmake --build "$build" -j "$jobs" || status=$?
if [ "$status" -eq 0 ]; then
    # The programs run several times slower than in the normal build.
    ctest --test-dir "$build" --output-on-failure --no-tests=error -j "$jobs" --timeout 1800 "$@" || status=$?
fi

found=$(find "$reports" -type f | sort)
if [ -n "$found" ]; then
    echo
    echo "Sanitizer reports ($(echo "$found" | wc -l)):"
    for report in $found; do
        echo "==== $report"
        cat "$report"
    done
    status=1
fi
exit "$status"
