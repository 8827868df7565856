#!/usr/bin/env bash
# Compiles the sources of the libraries (platform, core, ui) one file at a time, as a build with
# -DVP_UNITY_BUILD=OFF does, but for checking only (no code is generated, nothing is linked): a
# file that compiled only because another file of its unity batch included what it uses fails
# here. CI runs it between its build and its tests. scripts/split_check.py does the compiling (see there how it
# keeps the check short).
#
# Environment: VP_SPLIT_BUILD_DIR (default build-split), VP_JOBS (default: the cores),
# VP_SPLIT_GENERATED_FROM (a built folder of the unity build whose moc output is read instead of
# generating it again; CI passes its build).
set -euo pipefail
cd "$(dirname "$0")/.."
dir="${VP_SPLIT_BUILD_DIR:-build-split}"
jobs="${VP_JOBS:-$(nproc)}"
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVP_UNITY_BUILD=OFF -DVP_SYNTAX_ONLY=ON \
  -DVP_BUILD_TESTS=OFF -DVP_BUILD_BENCH=OFF -DVP_FUZZ=OFF >/dev/null
# The libraries' objects only: their archives and every program would need real objects.
mapfile -t objects < <(ninja -C "$dir" -t targets all |
  sed -n 's#^\(CMakeFiles/\(platform\|core\|ui\)\.dir/[^:]*\.o\): .*#\1#p')
if [ "${#objects[@]}" -eq 0 ]; then
  echo "check-split-build: no library sources found" >&2
  exit 1
fi
python3 scripts/split_check.py "$dir" "$jobs" "${objects[@]}"
