# Shared by the paired benchmarks (sourced, not run): our tool and an ffmpeg anchor doing the same
# work run in turn, pair by pair, so a machine whose speed drifts still compares them fairly.
# Needs $WORK, a folder of the caller's own.

# One timed run of a script: "<wall seconds> <peak resident MB>" appended to the file $2.
timed() {
  /usr/bin/time -f '%e %M' -o "$WORK/time.txt" sh "$1"
  awk '{ printf "%s %.0f\n", $1, $2 / 1024 }' "$WORK/time.txt" >> "$2"
}

# paired_runs OURS ANCHOR RUNS: one warm-up pair (both read the files once), then RUNS timed
# pairs; $WORK/pairs.txt holds a line per pair: our wall s, our peak MB, the anchor's wall s and
# peak MB.
paired_runs() {
  : > "$WORK/ours.txt"
  : > "$WORK/anchor.txt"
  sh "$1" && sh "$2"
  n=0
  while [ "$n" -lt "$3" ]; do
    timed "$1" "$WORK/ours.txt"
    timed "$2" "$WORK/anchor.txt"
    n=$((n + 1))
  done
  paste -d' ' "$WORK/ours.txt" "$WORK/anchor.txt" > "$WORK/pairs.txt"
}

# The median of the numbers on standard input (odd and even counts alike) with their spread:
# "median (min-max)".
median_spread() {
  sort -g | awk '{ v[NR] = $1 } END {
    m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2; printf "%.2f (%.2f-%.2f)", m, v[1], v[NR] }'
}

# A column of pairs.txt as "median (min-max)".
pair_stats() {
  cut -d' ' -f"$1" "$WORK/pairs.txt" | median_spread
}

# "ratio NAME/ffmpeg (pair by pair): median (min-max)" of our wall time over the anchor's.
pair_ratio() {
  printf 'ratio %s/ffmpeg (pair by pair): %s\n' "$1" "$(awk '{ print $1 / $3 }' "$WORK/pairs.txt" | median_spread)"
}

# The video frames a file holds.
video_frames() {
  ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames -of csv=p=0 "$1"
}

# "x264 settings that differ (ours | ffmpeg): ..." for two coded files, from the settings x264
# writes into its stream, so a reader sees the two did the same work (threads may differ).
x264_differences() {
  for f in "$1" "$2"; do
    strings "$f" | grep -m1 -o 'x264 - core.*' | tr ' ' '\n' | grep '=' > "$f.x264" || true
  done
  printf 'x264 settings that differ (ours | ffmpeg): %s\n' \
    "$(diff "$1.x264" "$2.x264" | awk '/^</ { o = o " " substr($0, 3) } /^>/ { a = a " " substr($0, 3) }
        END { print (o == "" && a == "") ? "none" : o " |" a }')"
}
