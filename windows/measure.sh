#!/bin/sh
# The Windows program in real time under Wine against the Linux program, in
# one run of this script on the same machine: each plays SECONDS of the
# show (default 60) headless, with SDL's dummy sound device (a latency and a
# thread of its own, as a real one has), and reports the refreshes a second
# (the show's 69.8 when it keeps time; the start-up is counted in) and the
# CPU it took, as a share of one core. Under Wine the program's CPU is that
# of its process and of the Wine server, which carries its waits and events.
#   sh windows/measure.sh BUILD [SECONDS]
# BUILD holds run/ (make program) and windows/telvo-invite/ (make windows).
set -e
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath "$1")
seconds=${2:-60}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
data="$build/windows/telvo-invite"

# Seconds of CPU a process has used, from /proc (user + system).
cpu_of() {
  [ -n "$1" ] && [ -r "/proc/$1/stat" ] || { echo 0; return; }
  awk -v hz="$(getconf CLK_TCK)" '{ print ($14 + $15) / hz }' "/proc/$1/stat"
}

measure() {
  name=$1
  shift
  # The Wine server lives on between programs: what it used before is
  # taken off.
  server=$(ps -C wineserver64 -o pid= 2>/dev/null | head -n 1 | tr -d ' ')
  before=$(cpu_of "$server")
  SDL_AUDIODRIVER=dummy /usr/bin/time -f "%e %U %S" -o "$work/time" "$@" --headless --sound auto \
    --length "$seconds" --data "$data" --trace "$work/trace.csv" >/dev/null 2>"$work/err.txt" || true
  server=$(ps -C wineserver64 -o pid= 2>/dev/null | head -n 1 | tr -d ' ')
  after=$(cpu_of "$server")
  refreshes=$(($(wc -l <"$work/trace.csv") - 1))
  # The last line: before it, time says the show's status (255) was not 0.
  read -r wall user system <<EOF
$(tail -n 1 "$work/time")
EOF
  awk -v n="$name" -v r="$refreshes" -v w="$wall" -v u="$user" -v s="$system" -v b="$before" -v a="$after" 'BEGIN {
    server = (a >= b) ? a - b : a
    printf "%-8s %6d refreshes in %6.1f s: %5.1f a second; CPU %5.1f%% of a core (program %.1f s, server %.1f s)\n",
      n, r, w, r / w, 100 * (u + s + server) / w, u + s, server }'
}

# The Wine prefix is ready and its server running before the clock starts.
sh "$root/windows/wine.sh" "$build" "$data/telvo-invite.exe" --help >/dev/null
measure linux "$build/run/telvo-invite"
measure windows sh "$root/windows/wine.sh" "$build" "$data/telvo-invite.exe"
