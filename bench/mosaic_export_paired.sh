#!/bin/sh
# A six-camera mosaic ("All Cameras", 3 x 2) of camera-like footage (six 1280x960 36 fps cameras
# at 8 Mb/s) exported by vp-export, against ffmpeg doing the same work in one run on the same
# files: six inputs decoded, each scaled to its tile's picture and padded to its cell, joined with
# xstack, x264 at the export's preset (veryfast), bit rate (10 Mb/s) and key-frame interval (2 s, 72
# frames; ffmpeg's own 250 would spare it about a tenth of x264's work). No overlays and no camera
# names on either side. The two run in turn, pair by pair, RUNS times after one warm-up pair, at
# each size; the script prints each side's wall time and peak memory (median, min, max) and the
# median of the pair-by-pair ratios, so a machine whose speed drifts still compares fairly.
#
# Usage: bench/mosaic_export_paired.sh [BUILD_DIR] [RUNS] [SECONDS] [SIZES]
#   SIZES: mosaic sizes, space-separated (default "1920x1080 3840x2160")
#   PIN=4-7 (environment): both sides run on those processors only (taskset), so a machine
#   shared with other work disturbs them alike; each then picks its threads for that many.
set -eu
. "$(dirname "$0")/paired_runs.sh"
BUILD=$(cd "${1:-build}" && pwd)
RUNS=${2:-3}
LENGTH=${3:-10}
SIZES=${4:-1920x1080 3840x2160}
WORK=$(mktemp -d)
trap '[ -n "${KEEP:-}" ] || rm -rf "$WORK"' EXIT
export HOME="$WORK/home" XDG_CONFIG_HOME="$WORK/home/.config" XDG_DATA_HOME="$WORK/home/.local/share"
mkdir -p "$XDG_CONFIG_HOME/Vantorel Pro"

"$BUILD/vp-sample" "$WORK/footage" --events 1 --minutes 1 --seconds "$LENGTH" --size 1280x960 --fps 36 \
    --bitrate 8000000 >/dev/null
EVENT=$(find "$WORK/footage" -mindepth 3 -maxdepth 3 -type d | head -n 1)
file() { ls "$EVENT"/*-"$1".mp4; }
# The export starts half a second in (its first slice's lead); ffmpeg reads the same stretch.
IN=0.5
LEN=$(awk -v l="$LENGTH" 'BEGIN { print l - 0.5 }')
# The exports put a key frame every 2 s: 72 frames of the 36 fps footage.
GOP=72
NO_OVERLAYS="--set burnTelemetryBar=false --set burnGMeter=false --set burnZBounce=false --set burnEnergyBar=false \
  --set burnMap=false --set burnTimestamp=false --set blurLicensePlates=false --set burnPromoBadge=false --set burnHUD=false"

for SIZE in $SIZES; do
  W=${SIZE%x*}
  H=${SIZE#*x}
  # The layout's cells and pictures (MosaicLayout: 3 x 2, 4:3 pictures 16 pixels clear of the sides).
  CW=$((W / 3 / 2 * 2)); CH=$((H / 2))
  PW=$(( (CW - 32) / 2 * 2 )); PH=$(( (PW * 3 / 4 + 1) / 2 * 2 ))
  if [ "$PH" -gt "$CH" ]; then PH=$CH; PW=$(( (PH * 4 / 3 + 1) / 2 * 2 )); fi
  FILTER=""
  i=0
  for cam in left_pillar front right_pillar left_repeater back right_repeater; do
    FILTER="$FILTER[$i:v]scale=$PW:$PH:flags=bilinear,pad=$CW:$CH:(ow-iw)/2:(oh-ih)/2[t$i];"
    i=$((i + 1))
  done
  FILTER="$FILTER[t0][t1][t2][t3][t4][t5]xstack=inputs=6:layout=0_0|w0_0|w0+w1_0|0_h0|w0_h0|w0+w1_h0,pad=$W:$H[v]"
  INPUTS=""
  for cam in left_pillar front right_pillar left_repeater back right_repeater; do
    INPUTS="$INPUTS -ss $IN -t $LEN -i $(file $cam)"
  done
  cat > "$WORK/ours.sh" <<EOS
exec ${PIN:+taskset -c $PIN} "$BUILD/vp-export" "$EVENT" "$WORK/ours.mp4" --cameras all --size $SIZE --camera-names off $NO_OVERLAYS > "$WORK/ours.log"
EOS
  cat > "$WORK/anchor.sh" <<EOS
exec ${PIN:+taskset -c $PIN} ffmpeg -v error -y $INPUTS -filter_complex "$FILTER" -map "[v]" -an -r 36 -c:v libx264 -preset veryfast -b:v 10M -g $GOP \
  -pix_fmt yuv420p "$WORK/ffmpeg.mp4"
EOS
  paired_runs "$WORK/ours.sh" "$WORK/anchor.sh" "$RUNS"
  FRAMES=$(video_frames "$WORK/ours.mp4")
  AFRAMES=$(video_frames "$WORK/ffmpeg.mp4")
  printf 'mosaic %s: %s frames (ffmpeg: %s), %s runs each, paired%s, load %s\n' "$SIZE" "$FRAMES" "$AFRAMES" \
    "$RUNS" "${PIN:+, on processors $PIN}" "$(cut -d' ' -f1-3 /proc/loadavg)"
  printf 'vp-export  wall s: %s  peak MB: %s\n' "$(pair_stats 1)" "$(pair_stats 2)"
  printf 'ffmpeg     wall s: %s  peak MB: %s\n' "$(pair_stats 3)" "$(pair_stats 4)"
  pair_ratio vp-export
  x264_differences "$WORK/ours.mp4" "$WORK/ffmpeg.mp4"
done
