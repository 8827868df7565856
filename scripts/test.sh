#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
export QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}"
# Qt warns on standard error when there is no runtime folder (as under CI); tools' error output is tested.
if [ -z "${XDG_RUNTIME_DIR:-}" ]; then
  XDG_RUNTIME_DIR="$(mktemp -d)"
  export XDG_RUNTIME_DIR
fi
jobs=$(nproc)
bash scripts/configure.sh tests
cmake --build build -j "$jobs"
# A build that lists no test has not tested anything: that is a failure, not a pass.
ctest --test-dir build --output-on-failure --no-tests=error -j "$jobs" --timeout 600
