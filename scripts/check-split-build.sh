#!/usr/bin/env bash
# Compiles the sources of the libraries (platform, core, ui) one file at a time, as a build with
# -DVP_UNITY_BUILD=OFF does, but for checking only (no code is generated, nothing is linked): a
# file that compiled only because another file of its unity batch included what it uses fails
# here. CI runs it between its build and its tests. scripts/split_check.py does the compiling (see there how it
# keeps the check short). The benchmark programs' sources are checked the same way: CI's build leaves
# them out (no test runs them), and this is where it still finds one that no longer compiles.
#
# Environment: VP_SPLIT_BUILD_DIR (default build-split), VP_JOBS (default: the cores),
# VP_SPLIT_GENERATED_FROM (a built folder of the unity build whose moc output is read instead of
# generating it again; CI passes its build).
set -euo pipefail
cd "$(dirname "$0")/.."
dir="${VP_SPLIT_BUILD_DIR:-build-split}"
jobs="${VP_JOBS:-$(nproc)}"
# Without precompiled headers: a benchmark must compile with the includes it names itself.
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVP_UNITY_BUILD=OFF -DVP_SYNTAX_ONLY=ON \
  -DVP_BUILD_TESTS=OFF -DVP_BUILD_BENCH=ON -DCMAKE_DISABLE_PRECOMPILE_HEADERS=ON -DVP_FUZZ=OFF >/dev/null
# The libraries' and the benchmarks' objects only: the archives and the programs would need real objects.
mapfile -t objects < <(ninja -C "$dir" -t targets all |
  sed -n 's#^\(CMakeFiles/\(platform\|platform_base\|core\|ui\)\.dir/[^:]*\.o\): .*#\1#p; s#^\(bench/CMakeFiles/[^/]*\.dir/[^:]*\.o\): .*#\1#p')
if [ "${#objects[@]}" -eq 0 ]; then
  echo "check-split-build: no library sources found" >&2
  exit 1
fi
python3 scripts/split_check.py "$dir" "$jobs" "${objects[@]}"
