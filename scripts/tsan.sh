#!/usr/bin/env bash
# Builds the thread-heavy test programs with ThreadSanitizer in their own build folder and runs
# them. A race reported with a frame of ours fails the script; reports wholly inside Qt or FFmpeg
# (libraries built without the sanitizer, whose own locks it cannot see) are listed, one with its
# reason a line, in scripts/tsan.supp.
#
#   scripts/tsan.sh [PROGRAM...]      (default: test_platform test_viewer)
#
# Environment: TSAN_BUILD_DIR (default build-tsan), TSAN_JOBS (compile jobs, default 3),
# TSAN_FILTER (a GoogleTest filter for every program, default all). Each program's output is
# kept in $TSAN_BUILD_DIR/logs/<program>.log.
#
# Left out: the tests that start other processes (the ffmpeg tool making or measuring their
# fixtures): the sanitizer's runtime cannot start threads in the child of a program that forks
# with threads running, and ends the whole program there; see `skipped` below.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${TSAN_BUILD_DIR:-$root/build-tsan}
jobs=${TSAN_JOBS:-3}
programs=("$@")
[ ${#programs[@]} -gt 0 ] || programs=(test_platform test_viewer)

# Tests that start processes (QProcess running ffmpeg for their fixtures or measurements). One that
# runs keeps the runtime from starting threads, so the program dies in whichever test starts one next.
skipped=(
    'HostileMp4.*'
    'AudioPcmReader.AReadThatBreaksOffIsAFailureNotAShortFile'
    'AudioReaders.AFileCutShortIsRefusedByEveryReader'
    'LoudnessNormalizer.TheWrittenFileCarriesTheGainMeasuredIndependently'
    'LoudnessNormalizer.FailuresAreReportedNotWrittenAsSuccess'
    'WaveformSummary.AFileCutShortOrAtAnImpossibleRateIsAnError'
    'WaveformSummary.ALongFileIsSummarisedInBoundedWork'
    'AudioFilesModel.NormalisationWritesACopyAtTheTargetLoudness'
    'AudioFilesModel.NormalisationFailuresAndTheBatch'
    'ReelClipLoader.APieceStopsWhereTheVideoTrackEnds'
    'ExportSoundtrack.MusicCutShortIsLeftOutAndNamed'
    'ExportSoundtrack.ALongSongIsDecodedOnlyOverTheSpanUsed'
)

flags="-fsanitize=thread -fno-omit-frame-pointer"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=g++ \
    -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=thread" \
    -DVP_BUILD_TESTS=ON -DVP_BUILD_BENCH=OFF -DVP_FUZZ=OFF -DVP_DEBUG_INFO=lines \
    -DCMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE=PRE_TEST >/dev/null
nice cmake --build "$build" -j "$jobs" --target "${programs[@]}"

negative=$(IFS=:; echo "${skipped[*]}")
filter="${TSAN_FILTER:-*}-$negative"
mkdir -p "$build/logs"
export QT_QPA_PLATFORM=offscreen
# Every report is printed (not only the first), each with its second stack; a report ends the
# run with a failing status only at exit, so one run lists them all.
#
# Qt and FFmpeg are built without the sanitizer: their own reads and writes are invisible to it,
# but the C library calls they make (malloc and free, memcpy, realloc) are seen, without the locks
# and atomics that order them, so memory Qt allocates on one thread and frees on another looked
# like a race. ignore_noninstrumented_modules leaves the memory calls of uninstrumented code out
# (their locks, condition variables and thread starts still count): a report then always has an
# access made by code built here. Work of ours handed over through Qt (queued calls, pool jobs)
# is marked for the sanitizer where it is handed over (src/platform/TsanHandOver.h).
export TSAN_OPTIONS="suppressions=$root/scripts/tsan.supp second_deadlock_stack=1 history_size=4 exitcode=66 report_signal_unsafe=0 ignore_noninstrumented_modules=1 print_suppressions=1 ${TSAN_OPTIONS:-}"

# Counts a log's reports: those whose racing access (either of the two) is made by our code, and
# those wholly inside the libraries (to be listed in tsan.supp with a reason). An access is made
# where its stack first leaves the sanitizer's runtime and the C++ library's templates.
count_reports() {
    awk -v root="$root" '
        function ours_frame(line) { return index(line, root "/") || line ~ / \.\.\/(src|tests|tools)\// }
        /^WARNING: ThreadSanitizer/ { inreport = 1; stacks = 0; ours = 0; next }
        inreport && /^  [A-Z]/ { stacks++; placed = 0; next }
        inreport && /^    #[0-9]+ / && stacks <= 2 && !placed {
            if ($0 ~ /libsanitizer|libtsan|\/usr\/include\/c\+\+\//) next
            placed = 1
            if (ours_frame($0)) ours = 1
        }
        inreport && /^SUMMARY: ThreadSanitizer/ { inreport = 0; if (ours) o++; else l++ }
        END { printf "%d %d\n", o + 0, l + 0 }' "$1"
}

status=0
printf '%-16s %8s %8s %8s %10s\n' program tests failed ours libraries
for program in "${programs[@]}"; do
    log="$build/logs/$program.log"
    set +e
    "$build/tests/$program" --gtest_filter="$filter" >"$log" 2>&1
    rc=$?
    set -e
    ran=$(grep -o '^\[==========\] [0-9]* tests\? from .* ran' "$log" | grep -o '[0-9]*' | head -1 || true)
    failed=$(grep -o '^\[  FAILED  \] [0-9]* tests\?, listed below' "$log" | grep -o '[0-9]*' || true)
    read -r ours libraries < <(count_reports "$log")
    printf '%-16s %8s %8s %8s %10s\n' "$program" "${ran:-?}" "${failed:-0}" "$ours" "$libraries"
    if [ "$rc" -ne 0 ] || [ "$ours" -ne 0 ] || [ "$libraries" -ne 0 ]; then
        status=1
        echo "  $program: exit status $rc; see $log" >&2
    fi
done
exit $status
