#!/bin/sh
# A pass-through export (nothing drawn: the camera's packets copied) of a ten-minute event of
# 1280x960 36 fps camera-like footage at 9 Mb/s (ten copies of one generated minute), timed as a
# user meets it: the whole vp-export process, from its start (libraries loaded, fonts, the event
# read) to its exit, its file synced to the disk before the rename (fsync). Against it, the same
# work by `ffmpeg -f concat -c copy` as a whole process followed by `sync FILE` (fsync) of what it
# wrote, so both count getting the bytes onto the disk. The two run in turn, pair by pair, RUNS
# times after one warm-up pair (both read the files once, so both read them from the page cache);
# the script prints each side's wall time and peak memory (median, min, max) and the median of
# the pair-by-pair ratios, so a machine whose speed drifts still compares fairly.
#
# Usage: bench/passthrough_export_paired.sh [BUILD_DIR] [RUNS] [MINUTES]
#   PIN=4-7 (environment): both sides run on those processors only (taskset).
set -eu
. "$(dirname "$0")/paired_runs.sh"
BUILD=$(cd "${1:-build}" && pwd)
RUNS=${2:-5}
MINUTES=${3:-10}
WORK=$(mktemp -d)
trap '[ -n "${KEEP:-}" ] || rm -rf "$WORK"' EXIT
export HOME="$WORK/home" XDG_CONFIG_HOME="$WORK/home/.config" XDG_DATA_HOME="$WORK/home/.local/share"
mkdir -p "$XDG_CONFIG_HOME/Vantorel Pro"

"$BUILD/vp-sample" "$WORK/footage" --events 1 --minutes 1 --seconds 60 --size 1280x960 --fps 36 \
    --bitrate 9000000 >/dev/null
MINUTE=$(find "$WORK/footage" -name '*-front.mp4' | head -n 1)
# The event: the minute copied under the names of MINUTES consecutive minutes, front camera only.
EVENT="$WORK/event/2024-03-10_09-00-00"
mkdir -p "$EVENT"
: > "$WORK/list.txt"
m=0
while [ "$m" -lt "$MINUTES" ]; do
    NAME=$(date -u -d "2024-03-10 09:00:00 UTC + $m minutes" +%Y-%m-%d_%H-%M-%S)
    cp "$MINUTE" "$EVENT/$NAME-front.mp4"
    printf "file '%s'\n" "$EVENT/$NAME-front.mp4" >> "$WORK/list.txt"
    m=$((m + 1))
done

# Nothing drawn, whatever the settings would start with: the export copies.
OFF=""
for flag in burnTelemetryBar burnGMeter burnZBounce burnEnergyBar burnMap burnTimestamp \
    blurLicensePlates burnPromoBadge burnHUD; do
    OFF="$OFF --set $flag=false"
done
cat > "$WORK/ours.sh" <<EOS
exec ${PIN:+taskset -c $PIN} "$BUILD/vp-export" "$EVENT" "$WORK/ours.mp4" $OFF > "$WORK/ours.log"
EOS
cat > "$WORK/anchor.sh" <<EOS
${PIN:+taskset -c $PIN} ffmpeg -v error -y -f concat -safe 0 -i "$WORK/list.txt" -c copy "$WORK/theirs.mp4" &&
exec sync "$WORK/theirs.mp4"
EOS
paired_runs "$WORK/ours.sh" "$WORK/anchor.sh" "$RUNS"
grep -q '"ok":true' "$WORK/ours.log" || { cat "$WORK/ours.log" >&2; exit 1; }
printf 'pass-through: %s minutes, %s frames (ffmpeg: %s), %s MB, %s runs each, paired%s\n' "$MINUTES" \
  "$(video_frames "$WORK/ours.mp4")" "$(video_frames "$WORK/theirs.mp4")" \
  "$(( $(stat -c %s "$WORK/ours.mp4") / 1048576 ))" "$RUNS" "${PIN:+, on processors $PIN}"
printf 'vp-export       wall s: %s  peak MB: %s\n' "$(pair_stats 1)" "$(pair_stats 2)"
printf 'ffmpeg + sync   wall s: %s  peak MB: %s\n' "$(pair_stats 3)" "$(pair_stats 4)"
pair_ratio vp-export
printf 'load average: %s\n' "$(cut -d' ' -f1-3 /proc/loadavg)"
