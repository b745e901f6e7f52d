#!/bin/sh
# Pictures for the README, made by the program itself in a virtual run, so
# that they stay true when the data files change: a title scene and two
# pages, found by song position and row in a first run's trace.
set -e
run_dir=$(cd "$1" && pwd)
out=$(mkdir -p "$2" && cd "$2" && pwd)
trace=$(mktemp)
trap 'rm -f "$trace"' EXIT
# Refresh of the first trace line at a position and row.
at() { awk -F, -v p="$1" -v r="$2" 'NR > 1 && $3 == p && $4 == r { print $1; exit }' "$trace"; }

"$run_dir/telvo-invite" --headless --virtual-clock --sound none --data "$run_dir" \
  --trace "$trace" --key 6200:1 >/dev/null || true
title=$(at 3 30)
where=$(at 13 20)
rules=$(at 17 20)
"$run_dir/telvo-invite" --headless --virtual-clock --sound none --data "$run_dir" \
  --screenshot "$title:$out/title.png" --screenshot "$where:$out/page-where.png" \
  --screenshot "$rules:$out/page-rules.png" --key "$((rules + 1)):1" >/dev/null || true
echo "wrote $out/title.png, $out/page-where.png, $out/page-rules.png"
