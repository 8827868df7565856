#!/usr/bin/env bash
# Builds test programs with ThreadSanitizer in their own build folder and runs them. A report with
# a frame of ours among its top frames fails the script, and so does one wholly inside Qt or
# FFmpeg (libraries built without the sanitizer, whose own locks it cannot see) until it is listed,
# one with its reason a line, in scripts/tsan.supp; a failed test or a program that died fails it
# too. scripts/tsan_report.py reads the runs and says which reports are ours (see there).
#
#   scripts/tsan.sh [PROGRAM...]      (default: test_platform test_viewer; `all`: every test program)
#
# Environment: TSAN_BUILD_DIR (default build-tsan), TSAN_JOBS (compile jobs and processes at once,
# default 3), TSAN_FILTER (a GoogleTest filter for every program, default all), TSAN_TIMEOUT
# (seconds a process may take, default 7200).
#
# A test that starts another process (the ffmpeg tool making or measuring its fixtures, the tools
# test_tools runs, a fork, a death test) runs in a process of its own, the other tests of a
# program share one: the sanitizer's runtime is least sure of itself around a fork (the processes
# Qt starts were wrongly followed until scripts/tsan_clone_fork.c), and what goes wrong there then
# stays with that test, as do the reports of the tools it ran. Every test of test_tools runs
# alone, and in the other programs the tests of the suites written in a file that starts processes
# (scripts/tsan_report.py picks them).
#
# Each process's output and the reports of every process it started (the tools are built with
# the sanitizer too) are kept in $TSAN_BUILD_DIR/logs/<program>/<run>/.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${TSAN_BUILD_DIR:-$root/build-tsan}
jobs=${TSAN_JOBS:-3}
timeout=${TSAN_TIMEOUT:-7200}
programs=("$@")
[ ${#programs[@]} -gt 0 ] || programs=(test_platform test_viewer)
if [ "${programs[*]}" = all ]; then
    programs=()
    for folder in "$root"/tests/*/; do
        folder=$(basename "$folder")
        [ "$folder" = support ] || programs+=("test_$folder")
    done
fi

# The reading of the reports is checked before it is trusted.
python3 "$root/scripts/tsan_report_test.py" 2>/dev/null || {
    echo "scripts/tsan_report_test.py fails: run it to see how" >&2
    exit 1
}

flags="-fsanitize=thread -fno-omit-frame-pointer"
# Every program links scripts/tsan_clone_fork.c: the processes Qt starts are made by a fork the
# sanitizer follows (see there).
mkdir -p "$build"
cc -O2 -c "$root/scripts/tsan_clone_fork.c" -o "$build/tsan_clone_fork.o"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=g++ \
    -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=thread $build/tsan_clone_fork.o" \
    -DVP_BUILD_TESTS=ON -DVP_BUILD_BENCH=OFF -DVP_FUZZ=OFF -DVP_DEBUG_INFO=lines \
    -DCMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE=PRE_TEST >/dev/null
nice cmake --build "$build" -j "$jobs" --target "${programs[@]}"

logs=$build/logs
rm -rf "$logs"
mkdir -p "$logs"
# Tools run many times slower in this build: the tests give them four times as long.
export VP_TEST_TIME_SCALE="${VP_TEST_TIME_SCALE:-4}"
export QT_QPA_PLATFORM=offscreen
# Qt warns on standard error when there is no runtime folder (as under CI); tools' error output is tested.
if [ -z "${XDG_RUNTIME_DIR:-}" ]; then
    XDG_RUNTIME_DIR="$(mktemp -d)"
    export XDG_RUNTIME_DIR
fi
# Every report is written (not only the first), each with its second stack; a report ends the
# process with a failing status only at exit.
#
# Qt and FFmpeg are built without the sanitizer: their own reads and writes are invisible to it,
# but the C library calls they make (malloc and free, memcpy, realloc) are seen, without the locks
# and atomics that order them, so memory Qt allocates on one thread and frees on another looked
# like a race. ignore_noninstrumented_modules leaves the memory calls of uninstrumented code out
# (their locks, condition variables and thread starts still count): a report then always has an
# access made by code built here. Work of ours handed over through Qt (queued calls, pool jobs)
# is marked for the sanitizer where it is handed over (src/platform/TsanHandOver.h).
options="suppressions=$root/scripts/tsan.supp second_deadlock_stack=1 history_size=4 exitcode=66 report_signal_unsafe=0 ignore_noninstrumented_modules=1 print_suppressions=1 ${TSAN_OPTIONS:-}"

# The runs, a line each ("program<TAB>folder<TAB>filter"): first every program's tests that share
# a process (the long runs), then the tests that run alone.
together=$logs/together.runs
alone=$logs/alone.runs
: >"$together"
: >"$alone"
for program in "${programs[@]}"; do
    all=()
    [ "$program" != test_tools ] || all=(--all)
    TSAN_OPTIONS="$options" "$build/tests/$program" --gtest_list_tests --gtest_filter="${TSAN_FILTER:-*}" \
        >"$logs/$program.tests" || { echo "$program did not list its tests" >&2; exit 1; }
    count=0
    while read -r how filter; do
        if [ "$how" = together ]; then
            printf '%s\t%s\t%s\n' "$program" "$logs/$program/together" "$filter" >>"$together"
        else
            count=$((count + 1))
            printf '%s\t%s\t%s\n' "$program" "$logs/$program/$count" "$filter" >>"$alone"
        fi
    done < <(python3 "$root/scripts/tsan_report.py" split "$root/tests" "${all[@]}" <"$logs/$program.tests")
done

# A test run alone may start processes: their reports, like its own, go to a file of each process
# in the run's folder. Tests run together start none and print their reports among their output,
# which tells the test of each.
run() {
    local program=$1 folder=$2 filter=$3 status=0 options=$options
    [ "$(basename "$folder")" = together ] || options="$options log_path=$folder/tsan"
    mkdir -p "$folder"
    printf '%s\n' "$filter" >"$folder/filter"
    TSAN_OPTIONS="$options" timeout -k 30 "$timeout" \
        "$build/tests/$program" --gtest_filter="$filter" </dev/null >"$folder/output.log" 2>&1 || status=$?
    echo "$status" >"$folder/status"
}

echo "Running $(cat "$together" "$alone" | wc -l) processes, $jobs at once"
while IFS=$'\t' read -r program folder filter; do
    while [ "$(jobs -pr | wc -l)" -ge "$jobs" ]; do
        wait -n || true
    done
    run "$program" "$folder" "$filter" &
done < <(cat "$together" "$alone")
wait

python3 "$root/scripts/tsan_report.py" table "$root" "$logs" "${programs[@]}"
