#!/bin/sh
# Six cameras played by vp-play --headless against six plain decodes of the same files
# (`ffmpeg -threads 1 -i F -f null -`, one a camera, side by side), in turn, pair by pair, RUNS
# times: the processor time per frame shown of the playing stretch (playingCpuMsPerFrameShown)
# against ffmpeg's per frame decoded, and their ratio pair by pair, with the machine's load
# beside each pair. Then every rate backwards (and 8x forwards) once each: frames shown and given
# up, the spread between the cameras and the fraction of the machine's decode capacity the rate
# asks for (drops are expected only above 0.7 of it).
#
# Two events of 60 s of 36 fps camera-like footage (9 Mb/s): six 1280x960 cameras, which a
# 640x480 tile shows at exactly half, and six 1448x938 cameras (the newer cars' side cameras),
# which no tile below shows at half. Tiles: 640x480 and 517x333 unless SINKS says otherwise.
#
# Usage: bench/playback_paired.sh [BUILD_DIR] [RUNS] [SECONDS]
#   SINKS="640x480 517x333" RATES="-1 -2 -4 -5 -6 -8 8" RATE_SECONDS=7 (environment; RATES="" skips
#   the rates; at -8x 7 s of play cover 56 of the 60 s)
set -eu
. "$(dirname "$0")/paired_runs.sh"
BUILD=$(cd "${1:-build}" && pwd)
RUNS=${2:-3}
PLAY_SECONDS=${3:-10}
SINKS=${SINKS:-640x480 517x333}
RATES=${RATES--1 -2 -4 -5 -6 -8 8}
RATE_SECONDS=${RATE_SECONDS:-7}
WORK=$(mktemp -d)
trap '[ -n "${KEEP:-}" ] || rm -rf "$WORK"' EXIT
export HOME="$WORK/home" XDG_CONFIG_HOME="$WORK/home/.config" XDG_DATA_HOME="$WORK/home/.local/share"
mkdir -p "$XDG_CONFIG_HOME"

# One figure of vp-play's JSON report on standard input.
field() {
  python3 -c 'import json, sys; print(json.load(sys.stdin)[sys.argv[1]])' "$1"
}

# The processor milliseconds per frame of the six plain decodes of the event's files.
ffmpeg_ms_per_frame() {
  /usr/bin/time -f '%U %S' -o "$WORK/ffmpeg-time.txt" sh -c \
    'for f in "$@"; do ffmpeg -nostdin -v error -threads 1 -i "$f" -f null - & done; wait' _ "$1"/*.mp4
  frames=0
  for f in "$1"/*.mp4; do
    frames=$((frames + $(ffprobe -v error -select_streams v:0 -show_entries stream=nb_frames -of csv=p=0 "$f")))
  done
  awk -v n="$frames" '{ printf "%.3f", ($1 + $2) * 1000 / n }' "$WORK/ffmpeg-time.txt"
}

for SIZE in 1280x960 1448x938; do
  "$BUILD/vp-sample" "$WORK/$SIZE" --events 1 --minutes 1 --seconds 60 --size "$SIZE" --fps 36 \
      --bitrate 9000000 --frame-numbers >/dev/null
  EVENT=$(find "$WORK/$SIZE" -mindepth 3 -maxdepth 3 -type d | head -n 1)
  for SINK in $SINKS; do
    : > "$WORK/pairs.txt"
    n=0
    while [ "$n" -lt "$RUNS" ]; do
      load=$(cut -d' ' -f1 /proc/loadavg)
      ours=$("$BUILD/vp-play" "$EVENT" --headless --rate 1 --seconds "$PLAY_SECONDS" --sink-size "$SINK" |
             field playingCpuMsPerFrameShown)
      anchor=$(ffmpeg_ms_per_frame "$EVENT")
      echo "$ours $anchor $load" >> "$WORK/pairs.txt"
      n=$((n + 1))
    done
    echo "$SIZE cameras in $SINK tiles at 1x (load per pair: $(cut -d' ' -f3 "$WORK/pairs.txt" | tr '\n' ' '))"
    echo "  ours ms/frame shown:       $(cut -d' ' -f1 "$WORK/pairs.txt" | median_spread)"
    echo "  ffmpeg ms/frame decoded:   $(cut -d' ' -f2 "$WORK/pairs.txt" | median_spread)"
    echo "  ratio (pair by pair):      $(awk '{ print $1 / $2 }' "$WORK/pairs.txt" | median_spread)"
  done
  echo "$SIZE cameras in 640x480 tiles, $RATE_SECONDS s at each rate:"
  echo "  rate  shown  given-up  spread  capacity-fraction  load"
  for RATE in $RATES; do
    load=$(cut -d' ' -f1 /proc/loadavg)
    "$BUILD/vp-play" "$EVENT" --headless --rate "$RATE" --seconds "$RATE_SECONDS" > "$WORK/rate.json"
    printf '  %4s  %5s  %8s  %6s  %17s  %s\n' "$RATE" "$(field presented < "$WORK/rate.json")" \
      "$(field dropped < "$WORK/rate.json")" "$(field maxSpreadFrames < "$WORK/rate.json")" \
      "$(field capacityFraction < "$WORK/rate.json")" "$load"
  done
done
