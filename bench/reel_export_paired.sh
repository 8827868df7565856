#!/bin/sh
# A highlight reel of two clips of 1280x960 36 fps camera-like footage joined by a 1 s cross
# dissolve, exported by vp-reel at 1920x1440, against ffmpeg doing the same work on the same
# files: decode, scale to 1920x1440, the cross dissolve (xfade), x264 at the reel's preset
# (veryfast), bit rate (12 Mb/s) and key-frame interval (2 s, 72 frames; ffmpeg's own 250 would
# spare it part of x264's work). The two run in turn, pair by pair, RUNS times after one
# warm-up pair; the script prints each side's wall time and peak memory (median, min, max) and
# the median of the pair-by-pair ratios, so a machine whose speed drifts still compares fairly.
#
# Usage: bench/reel_export_paired.sh [BUILD_DIR] [RUNS] [CLIP_SECONDS] [--grade]
#   --grade: both sides also apply a 33-point colour cube (the reel's clip grade; lut3d)
#   PIN=4-7 (environment): both sides run on those processors only (taskset), so a machine
#   shared with other work disturbs them alike; each then picks its threads for that many.
set -eu
. "$(dirname "$0")/paired_runs.sh"
BUILD=$(cd "${1:-build}" && pwd)
RUNS=${2:-3}
SECONDS_PER_CLIP=${3:-10}
GRADE=${4:-}
WORK=$(mktemp -d)
trap '[ -n "${KEEP:-}" ] || rm -rf "$WORK"' EXIT
export HOME="$WORK/home" XDG_CONFIG_HOME="$WORK/home/.config" XDG_DATA_HOME="$WORK/home/.local/share"
mkdir -p "$XDG_CONFIG_HOME/Vantorel Pro"

MINUTE=$((SECONDS_PER_CLIP + 1))
"$BUILD/vp-sample" "$WORK/footage" --events 1 --minutes 2 --seconds "$MINUTE" --size 1280x960 --fps 36 \
    --bitrate 8000000 >/dev/null
EVENT=$(find "$WORK/footage" -mindepth 3 -maxdepth 3 -type d | head -n 1)
FIRST=$(ls "$EVENT"/*-front.mp4 | sed -n 1p)
SECOND=$(ls "$EVENT"/*-front.mp4 | sed -n 2p)

# The exports put a key frame every 2 s: 72 frames of the 36 fps footage.
GOP=72
LUT_FILTER=""
if [ "$GRADE" = "--grade" ]; then
    CUBE="$WORK/grade.cube"
    awk 'BEGIN { n = 33; print "LUT_3D_SIZE 33";
      for (b = 0; b < n; b++) for (g = 0; g < n; g++) for (r = 0; r < n; r++)
        printf "%.6f %.6f %.6f\n", (r/(n-1))^0.9, g/(n-1), sqrt(b/(n-1)) }' > "$CUBE"
    STATE=$(printf '{"slots":[{"name":"grade","filePath":"%s","dimension":33}],"activeIndex":0,"intensity":1}' "$CUBE" | base64 -w0)
    printf '{"ClipLUTState":{"%s":{"$data":"%s"}}}' "$EVENT" "$STATE" > "$XDG_CONFIG_HOME/Vantorel Pro/UserDefaults.json"
    LUT_FILTER=",lut3d=file=$CUBE"
fi

# Clip one: the first minute from 0.5 s to its end; clip two: the second minute from its start,
# dissolving in over the last second of clip one.
IN1=0.5
OUT1=$MINUTE
LEN=$(awk -v a="$IN1" -v b="$OUT1" 'BEGIN { print b - a }')
IN2=$MINUTE
OUT2=$(awk -v a="$MINUTE" -v l="$LEN" 'BEGIN { print a + l }')
OFFSET=$(awk -v l="$LEN" 'BEGIN { print l - 1 }')
STORE="$WORK/compilations.json"
clip() { # id in out transition
  printf '{"id":"%s","eventFolderPath":"%s","eventName":"","cameraLabel":"Front","inSeconds":%s,"outSeconds":%s,"transition":"%s","transitionDuration":1,"burnTelemetryBar":false,"burnGMeter":false,"burnHUD":false,"burnEnergyBar":false,"burnZBounce":false,"burnTimestamp":false,"burnMap":false,"hasFSD":false,"hasAutopilotTier":false,"eventStartUnixTime":0}' "$1" "$EVENT" "$2" "$3" "$4"
}
printf '[{"id":"11111111-2222-4333-8444-555555555555","name":"bench","clips":[%s,%s],"createdAt":0,"tags":[],"notes":""}]' \
  "$(clip 0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D "$IN1" "$OUT1" cut)" \
  "$(clip 0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4E "$IN2" "$OUT2" crossDissolve)" > "$STORE"

cat > "$WORK/reel.sh" <<EOS
exec ${PIN:+taskset -c $PIN} "$BUILD/vp-reel" export --store "$STORE" --name bench --root "$WORK/footage" "$WORK/reel.mp4" > "$WORK/reel.log"
EOS
cat > "$WORK/anchor.sh" <<EOS
exec ${PIN:+taskset -c $PIN} ffmpeg -v error -y -ss $IN1 -t $LEN -i "$FIRST" -ss 0 -t $LEN -i "$SECOND" -filter_complex \
  "[0:v]scale=1920:1440,settb=AVTB,fps=36[a];[1:v]scale=1920:1440,settb=AVTB,fps=36[b];[a][b]xfade=transition=fade:duration=1:offset=$OFFSET$LUT_FILTER[v]" \
  -map "[v]" -an -c:v libx264 -preset veryfast -b:v 12M -g $GOP -pix_fmt yuv420p "$WORK/ffmpeg.mp4"
EOS
paired_runs "$WORK/reel.sh" "$WORK/anchor.sh" "$RUNS"
FRAMES=$(video_frames "$WORK/reel.mp4")
AFRAMES=$(video_frames "$WORK/ffmpeg.mp4")
printf 'reel: %s frames of 1920x1440 (ffmpeg: %s), %s runs each, paired%s%s\n' "$FRAMES" "$AFRAMES" "$RUNS" \
  "$( [ -n "$GRADE" ] && echo ', graded' )" "${PIN:+, on processors $PIN}"
printf 'vp-reel export  wall s: %s  peak MB: %s\n' "$(pair_stats 1)" "$(pair_stats 2)"
printf 'ffmpeg          wall s: %s  peak MB: %s\n' "$(pair_stats 3)" "$(pair_stats 4)"
pair_ratio vp-reel
x264_differences "$WORK/reel.mp4" "$WORK/ffmpeg.mp4"
awk -v f="$FRAMES" '{ s += $1 } END { printf "vp-reel ms per frame (mean): %.1f\n", 1000 * s / NR / f }' "$WORK/pairs.txt"
