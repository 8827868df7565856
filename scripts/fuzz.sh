#!/usr/bin/env bash
# Builds the fuzz targets (fuzz/Fuzz*.cpp) with clang, libFuzzer, ASan and UBSan in their own
# build folder and fuzzes each for the given time, a few at once, at low priority.
#
#   scripts/fuzz.sh [SECONDS_PER_TARGET] [TARGET...]     (default: 600 seconds, every target)
#
# Environment: FUZZ_JOBS (targets at once, default 4), FUZZ_BUILD_DIR (default build-fuzz).
# Each target's grown corpus is kept in $FUZZ_BUILD_DIR/corpus/<target>, its log in .../logs and
# any crashing, leaking or hanging input in .../findings/<target>/. Copy an input worth keeping
# into fuzz/corpus/<target>/ so the normal build replays it on every test run.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-600}
shift || true
build=${FUZZ_BUILD_DIR:-$root/build-fuzz}
jobs=${FUZZ_JOBS:-4}

have_fuzzer_runtime() {
    command -v clang++ >/dev/null &&
        ls /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a >/dev/null 2>&1
}
if ! have_fuzzer_runtime; then
    echo "Installing clang and its libFuzzer runtime..."
    sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    $sudo apt-get update -q
    $sudo apt-get install -y -q clang libclang-rt-14-dev || $sudo apt-get install -y -q clang
fi

flags="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
    -DCMAKE_CXX_FLAGS="$flags" -DVP_FUZZ=ON -DVP_BUILD_TESTS=OFF -DVP_BUILD_BENCH=OFF >/dev/null

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
    for src in "$root"/fuzz/Fuzz*.cpp; do
        name=$(basename "$src" .cpp)
        name=${name#Fuzz}
        targets+=("${name,,}")
    done
fi
nice cmake --build "$build" -j "$jobs" --target "${targets[@]/#/fuzz_}"

mkdir -p "$build/logs"
run_one() {
    local target=$1
    mkdir -p "$build/corpus/$target" "$build/findings/$target"
    UBSAN_OPTIONS=print_stacktrace=1 nice -n 19 "$build/fuzz/fuzz_$target" -max_total_time="$seconds" \
        -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$build/findings/$target/" \
        "$build/corpus/$target" "$root/fuzz/corpus/$target" >"$build/logs/$target.log" 2>&1 || true
}
export -f run_one
export build root seconds
printf '%s\n' "${targets[@]}" | xargs -P "$jobs" -I{} bash -c 'run_one {}'

status=0
printf '%-12s %14s %10s %8s\n' target executions exec/s findings
for target in "${targets[@]}"; do
    log="$build/logs/$target.log"
    runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' || true)
    speed=$(grep -o 'stat::average_exec_per_sec: *[0-9]*' "$log" | grep -o '[0-9]*$' || true)
    found=$(find "$build/findings/$target" -type f | wc -l)
    printf '%-12s %14s %10s %8s\n' "$target" "${runs:-?}" "${speed:-?}" "$found"
    [ "$found" -eq 0 ] && [ -n "$runs" ] || status=1
done
exit $status
