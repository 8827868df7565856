#!/usr/bin/env bash
# Installs what is missing, builds, writes a sample TeslaCam library and opens it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVP_BUILD_TESTS=OFF -DVP_BUILD_BENCH=OFF
cmake --build build -j "$(nproc)"
if [ ! -d sample-library/TeslaCam ]; then
  ./build/vp-sample sample-library --events 3 --minutes 2 --seconds 20 --size 640x480 --fps 24
fi
# Until the application window exists, print what the library holds.
for folder in sample-library/TeslaCam/*/*/; do
  ./build/vp-inspect event "$folder"
done
