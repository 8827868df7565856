#!/bin/sh
# A 60 s highlight reel (two 30.5 s clips of 1280x960 36 fps footage joined by a 1 s cross
# dissolve, graded with a 33-point LUT) exported by vp-reel, and the same clips through an
# ffmpeg xfade + lut3d graph at the same size, rate, encoder preset and bit rate, in one run.
# Prints both wall times and their ratio. Usage: bench/reel_export_vs_ffmpeg.sh BUILD_DIR
set -eu
BUILD=${1:-build}
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
export HOME="$WORK/home" XDG_CONFIG_HOME="$WORK/home/.config" XDG_DATA_HOME="$WORK/home/.local/share"
mkdir -p "$XDG_CONFIG_HOME/Vantorel Pro"

"$BUILD/vp-sample" "$WORK/footage" --events 1 --minutes 2 --seconds 31 --size 1280x960 --fps 36 \
    --bitrate 8000000 >/dev/null
EVENT=$(find "$WORK/footage" -mindepth 3 -maxdepth 3 -type d | head -n 1)
FIRST=$(ls "$EVENT"/*-front.mp4 | sed -n 1p)
SECOND=$(ls "$EVENT"/*-front.mp4 | sed -n 2p)

# A gentle grade: a slight gamma on red, lifted blue.
CUBE="$WORK/grade.cube"
awk 'BEGIN { n = 33; print "LUT_3D_SIZE 33";
  for (b = 0; b < n; b++) for (g = 0; g < n; g++) for (r = 0; r < n; r++)
    printf "%.6f %.6f %.6f\n", (r/(n-1))^0.9, g/(n-1), sqrt(b/(n-1)) }' > "$CUBE"

STATE=$(printf '{"slots":[{"name":"grade","filePath":"%s","dimension":33}],"activeIndex":0,"intensity":1}' "$CUBE" | base64 -w0)
printf '{"ClipLUTState":{"%s":{"$data":"%s"}}}' "$EVENT" "$STATE" > "$XDG_CONFIG_HOME/Vantorel Pro/UserDefaults.json"

STORE="$WORK/compilations.json"
clip() { # id in out transition
  printf '{"id":"%s","eventFolderPath":"%s","eventName":"","cameraLabel":"Front","inSeconds":%s,"outSeconds":%s,"transition":"%s","transitionDuration":1,"burnTelemetryBar":false,"burnGMeter":false,"burnHUD":false,"burnEnergyBar":false,"burnZBounce":false,"burnTimestamp":false,"burnMap":false,"hasFSD":false,"hasAutopilotTier":false,"eventStartUnixTime":0}' "$1" "$EVENT" "$2" "$3" "$4"
}
printf '[{"id":"11111111-2222-4333-8444-555555555555","name":"bench","clips":[%s,%s],"createdAt":0,"tags":[],"notes":""}]' \
  "$(clip 0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D 0.5 31 cut)" \
  "$(clip 0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4E 31 61.5 crossDissolve)" > "$STORE"

now() { date +%s.%N; }
T0=$(now)
"$BUILD/vp-reel" export --store "$STORE" --name bench --root "$WORK/footage" "$WORK/reel.mp4" > "$WORK/reel.log"
T1=$(now)
ffmpeg -v error -y -ss 0.5 -t 30.5 -i "$FIRST" -ss 0 -t 30.5 -i "$SECOND" -filter_complex \
  "[0:v]scale=1920:1440,settb=AVTB,fps=36[a];[1:v]scale=1920:1440,settb=AVTB,fps=36[b];[a][b]xfade=transition=fade:duration=1:offset=29.5,lut3d=file=$CUBE[v]" \
  -map "[v]" -an -c:v libx264 -preset veryfast -b:v 12M -pix_fmt yuv420p "$WORK/ffmpeg.mp4"
T2=$(now)
awk -v a="$T0" -v b="$T1" -v c="$T2" 'BEGIN { r = b - a; f = c - b;
  printf "vp-reel export: %.2f s\nffmpeg xfade+lut3d: %.2f s\nratio vp-reel/ffmpeg: %.2f\n", r, f, r / f }'
printf 'vp-reel frames: %s\n' "$(ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames -of csv=p=0 "$WORK/reel.mp4")"
printf 'ffmpeg frames: %s\n' "$(ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames -of csv=p=0 "$WORK/ffmpeg.mp4")"
