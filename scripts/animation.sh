#!/bin/sh
# The moving picture for the README, made by the program itself in a
# virtual run: a title scene (its flash, then the shake) and a page that
# sharpens in and blurs away, found by song position in a first run's
# trace. Every third refresh becomes a frame, played at the same pace;
# the 320 x 200 pixels are widened to 640 x 480 without smoothing (the 4:3
# of the screen they were made for) and packed as an animated WebP.
#   scripts/animation.sh RUN_DIR OUT_DIR    (needs ffmpeg)
set -e
run_dir=$(cd "$1" && pwd)
out=$(mkdir -p "$2" && cd "$2" && pwd)
command -v ffmpeg >/dev/null || { echo "animation: needs ffmpeg (apt-get install ffmpeg)" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
trace=$work/trace.csv
# Refresh of the first trace line at a position and row.
at() { awk -F, -v p="$1" -v r="$2" 'NR > 1 && $3 == p && $4 == r { print $1; exit }' "$trace"; }

"$run_dir/telvo-invite" --headless --virtual-clock --sound none --data "$run_dir" \
  --trace "$trace" --key 4700:1 >/dev/null || true
# Position 4: the flash at its start, the shake in its middle rows. The
# flash lasts a few refreshes only, so the frames are counted from its first
# one, which is shown. Position 15 holds one page from its first row to its
# last.
flash=$(awk -F, 'NR > 1 && $3 == 4 && $5 == 1 { print $1; exit }' "$trace")
title_from=$((flash - 6)); title_to=$(at 4 30)
page_from=$(at 15 0); page_to=$(($(at 16 0) + 4))
[ -n "$flash" ] && [ -n "$title_to" ] && [ -n "$page_to" ] || { echo "animation: the trace lacks positions 4 to 16" >&2; exit 1; }

set --
n=0
for range in "$title_from $title_to" "$page_from $page_to"; do
  r=${range% *}
  while [ "$r" -le "${range#* }" ]; do
    set -- "$@" --screenshot "$r:$work/$(printf 'frame-%04d.png' "$n")"
    n=$((n + 1)); r=$((r + 3))
  done
done
"$run_dir/telvo-invite" --headless --virtual-clock --sound none --data "$run_dir" \
  "$@" --key "$((page_to + 1)):1" >/dev/null || true

# 69.8 refreshes a second, every third one shown. The turning background
# leaves little for any encoder to find; a lossy quality of 50 keeps the
# file near 2 MB with the letters still clean.
ffmpeg -loglevel error -y -framerate 23.27 -i "$work/frame-%04d.png" \
  -vf scale=640:480:flags=neighbor -c:v libwebp_anim -lossless 0 -quality 50 -compression_level 6 -loop 0 \
  "$out/invitation.webp"
echo "wrote $out/invitation.webp ($n frames, $(($(stat -c %s "$out/invitation.webp") / 1024)) KB)"
