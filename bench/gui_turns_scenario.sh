#!/bin/sh
# The session of GuiTurnsScenarioBench (a 1,000-event library: start, import, open the event with
# long blur tracks, edit, tag, play, close, context menu, a typed note, quit) on a slowed disk:
# every fsync waits 100 ms and every open/stat below the scenario's folder 5 ms, through the
# gui-turns preload library built from its C source. Prints the longest GUI turn of each phase.
# Usage: bench/gui_turns_scenario.sh [BUILD_DIR [TURNS_C]]
#   TURNS_C defaults to ../shared/tools/gui-turns/turns.c; VP_TURNS_TRACE_MS=N also prints the
#   GUI thread's stack during every turn longer than N ms; VP_TURNS_EVENTS_MS=N prints every event
#   that took N ms or more with the GUI thread's processor time, waits and preemptions in it.
set -eu
BUILD=${1:-build}
TURNS_C=${2:-../shared/tools/gui-turns/turns.c}
SHIM=$(mktemp -d)/turns.so
trap 'rm -rf "$(dirname "$SHIM")"' EXIT
cc -O2 -shared -fPIC -o "$SHIM" "$TURNS_C" -ldl
TURNS_REPORT=1 SLOW_SYNC_MS=100 SLOW_PATH=vp-scenario SLOW_PATH_MS=5 LD_PRELOAD="$SHIM" \
    QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen} "$BUILD/bench/GuiTurnsScenarioBench"
