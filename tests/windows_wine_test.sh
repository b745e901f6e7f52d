#!/bin/sh
# The Windows release against the desktop program: the zip is built as
# `make windows` builds it, unpacked, and its telvo-invite.exe run under
# Wine beside the Linux program on the same data files.
#   (a) on the virtual clock, with keys that open the image browser, move
#       its highlight and load a picture, jump the music back and on and
#       freeze the show: the same standard output, trace, screenshots and
#       .wav, byte for byte;
#       A video goes to a stand-in for ffmpeg through the named pipes;
#   (b) the same exit statuses for an Esc, a usage error, a missing and a
#       broken data file;
#   (c) in a window (Wine's own windows on an X server): Esc, and the
#       window's closing, end the show with the status Esc gives.
#   windows_wine_test.sh RUN_DIR BUILD_DIR
set -u
run_dir=$(realpath "$1")
build=$(realpath "$2")
root=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
server=""
trap 'rm -rf "$work"; [ -n "$server" ] && kill "$server" 2>/dev/null' EXIT
failed=0
fail() {
  echo "FAIL $*"
  failed=1
}
for tool in x86_64-w64-mingw32-g++-posix zip Xvfb xdotool; do
  command -v $tool >/dev/null || { echo "FAIL: no $tool here (make test installs it)"; exit 1; }
done

# ---------------------------------------------------------------- the release
start=$(date +%s)
if ! JOBS=${JOBS:-2} sh "$root/windows/build.sh" "$build" >"$work/build.log" 2>&1; then
  tail -n 40 "$work/build.log"
  echo "FAIL: the Windows release could not be built"
  exit 1
fi
zip_file=$build/windows/telvo-invite-win64.zip
echo "the release built in $(($(date +%s) - start)) s: $(stat -c %s "$zip_file") bytes"
python3 -m zipfile -e "$zip_file" "$work"
win=$work/telvo-invite
exe=$win/telvo-invite.exe

# Wine's windows go to an X server of the test's own, for every run: the
# Wine processes that start with the first program serve the later ones, and
# keep the display (or its absence) they were started with.
fifo=$work/display
mkfifo "$fifo"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$fifo" 2>/dev/null &
server=$!
read -r number <"$fifo"
export DISPLAY=:$number
WINEPREFIX=$build/wine
export WINEPREFIX
/usr/lib/wine/wineserver -w 2>/dev/null  # none of another display still running

# The program under Wine (no window unless a test asks for one: SDL's
# dummy drivers), in the build's own Wine prefix.
windows() {
  SDL_VIDEODRIVER=${VIDEO:-dummy} SDL_AUDIODRIVER=dummy sh "$root/windows/wine.sh" "$build" "$exe" "$@"
}
# Both programs with the same arguments, each in a folder of its own under
# $work/$1 (linux/, windows/): out.txt, err.txt, status, and the outputs.
both() {
  name=$1
  shift
  for side in linux windows; do
    mkdir -p "$work/$name/$side"
    (
      cd "$work/$name/$side" || exit 1
      status=0
      if [ $side = linux ]; then
        "$run_dir/telvo-invite" "$@" >out.txt 2>err.txt || status=$?
      else
        windows "$@" >out.txt 2>err.txt || status=$?
      fi
      echo $status >status
    )
  done
}
same() {  # same CASE FILE...: the two sides' files are equal
  name=$1
  shift
  for file in "$@"; do
    if [ ! -f "$work/$name/linux/$file" ] || [ ! -f "$work/$name/windows/$file" ]; then
      fail "$name: $file is missing (linux: $(ls "$work/$name/linux" | tr '\n' ' '), windows: $(ls "$work/$name/windows" | tr '\n' ' '))"
    elif ! cmp "$work/$name/linux/$file" "$work/$name/windows/$file"; then
      fail "$name: $file differs"
    fi
  done
}
status_of() { cat "$work/$1/$2/status"; }

# The first run also makes the Wine prefix; --help's text is compared too.
start=$(date +%s)
both help --help
same help out.txt err.txt status
echo "the first run under Wine (the prefix made) took $(($(date +%s) - start)) s"

# ---------------------------------------------------------------- (a) identity
# The pages start at about refresh 3220. L at 4000 opens the browser, the
# grey cursor-down key (0xE0, 0x50) moves its highlight, Enter loads the
# picture; keypad minus at 6000 and plus at 6500 move the music; Backspace
# at 8000 freezes the show until its release; Esc at 9000 ends it.
start=$(date +%s)
both show --headless --virtual-clock --sound none --data ../../telvo-invite \
  --key 4000:38 --key 4002:166 --key 4100:224 --key 4101:80 --key 4103:224 --key 4104:208 \
  --key 4200:28 --key 4201:156 --key 6000:74 --key 6001:202 --key 6500:78 --key 6501:206 \
  --key 8000:14 --key 8300:142 --key 9000:1 \
  --trace trace.csv --record show.wav --screenshot 3990:before.png --screenshot 4150:browser.png \
  --screenshot 4400:chosen.png --screenshot 8150:frozen.png --screenshot 8999:last.png
[ "$(status_of show linux)" = 255 ] || fail "show: the Linux program ended with $(status_of show linux), not 255"
same show status out.txt err.txt trace.csv show.wav before.png browser.png chosen.png frozen.png last.png
# The keys did what they are there for (on the Linux side; the Windows
# side is the same bytes): the last refresh is the Esc's, the music went
# back one position and on again.
awk -F, '$1 == 5990 { b = $3 } $1 == 6050 { m = $3 } $1 == 6450 { c = $3 } $1 == 6550 { p = $3 } END {
  if (!(m < b && p > c)) { print "FAIL show: the music did not follow the keypad (" b " " m " " c " " p ")"; exit 1 } }' \
  "$work/show/linux/trace.csv" || failed=1
last=$(tail -n 1 "$work/show/linux/trace.csv" | cut -d, -f1)
[ "$last" = 9000 ] || fail "show: the trace ends at refresh $last, not at the Esc (9000)"
cmp -s "$work/show/linux/before.png" "$work/show/linux/chosen.png" &&
  fail "show: the picture chosen in the browser did not change the screen"
echo "(a) 9000 refreshes with keys, both programs, in $(($(date +%s) - start)) s"

# ---------------------------------------------------------------- (a) a video
# ffmpeg's place is taken by a stand-in beside the program, which counts
# what comes down the two named pipes and writes it as the video: every
# picture and the same sound as the Linux program's .wav of the same run,
# into a name with a space and accents, and nothing else left in the folder.
mkdir -p "$work/video/linux" "$work/video/windows"
x86_64-w64-mingw32-gcc-posix -O2 -static -o "$work/video/windows/ffmpeg.exe" \
  "$root/tests/windows_encoder_stand_in.c" || fail "video: the stand-in did not build"
cp "$exe" "$work/video/windows/"
(cd "$work/video/linux" && "$run_dir/telvo-invite" --headless --virtual-clock --sound none \
  --data ../../telvo-invite --length 10 --trace trace.csv --record show.wav >/dev/null 2>&1)
(cd "$work/video/windows" && SDL_AUDIODRIVER=dummy sh "$root/windows/wine.sh" "$build" ./telvo-invite.exe \
  --headless --virtual-clock --sound none --data ../../telvo-invite --length 10 --record "vidéo été.mp4" \
  >/dev/null 2>err.txt; echo $? >status)
pictures=$(($(wc -l <"$work/video/linux/trace.csv") - 1))
sound=$(($(stat -c %s "$work/video/linux/show.wav") - 44))
expected="pictures $((pictures * 320 * 200 * 3)) sound $sound"
got=$(cat "$work/video/windows/vidéo été.mp4" 2>/dev/null)
[ "$(cat "$work/video/windows/status")" = 255 ] ||
  fail "video: status $(cat "$work/video/windows/status"), not 255 ($(cat "$work/video/windows/err.txt"))"
[ "$got" = "$expected" ] || fail "video: the stand-in got '$got', not '$expected'"
left=$(ls -A "$work/video/windows" | grep -v -x -e ffmpeg.exe -e telvo-invite.exe -e err.txt -e status -e "vidéo été.mp4")
[ -z "$left" ] && echo "(a) a video through the named pipes: $got" || fail "video: left behind: $left"

# ---------------------------------------------------------------- (b) statuses
# A run directory without one of the fonts (a fatal error of the framework,
# its own status), and one whose module is no module (the player's error,
# then the usual end).
mkdir -p "$work/missing" "$work/broken"
cp "$win"/* "$work/missing/" && rm "$work/missing/ARIAL.DAT"
cp "$win"/* "$work/broken/" && echo "This is not music at all." >"$work/broken/demo3.xm"
printf '%-12s %6s %8s\n' case linux windows
for case in "esc|--data ../../telvo-invite --key 1345:1 --key 1346:129" \
  "usage|--data ../../telvo-invite --frobnicate" "missing|--data ../../missing" "broken|--data ../../broken"; do
  name=${case%%|*}
  # shellcheck disable=SC2086
  both "$name" --headless --virtual-clock --sound none ${case#*|}
  printf '%-12s %6s %8s\n' "$name" "$(status_of "$name" linux)" "$(status_of "$name" windows)"
  same "$name" status out.txt err.txt
done
[ "$(status_of esc linux)" = 255 ] || fail "esc: status $(status_of esc linux), not 255"
[ "$(status_of usage linux)" = 64 ] || fail "usage: status $(status_of usage linux), not 64"
[ "$(status_of missing linux)" = 5 ] || fail "missing: status $(status_of missing linux), not 5"
[ "$(status_of broken linux)" = 255 ] || fail "broken: status $(status_of broken linux), not 255"
grep -q "Player Error" "$work/broken/linux/err.txt" || fail "broken: no Player Error"

# ---------------------------------------------------------------- (c) a window
# The window is found by its title; Esc is typed into it, or it is closed as a window
# manager closes one (WM_DELETE_WINDOW).
close_window() {
  python3 - "$1" <<'EOF'
import ctypes, sys
x = ctypes.cdll.LoadLibrary("libX11.so.6")
x.XOpenDisplay.restype = ctypes.c_void_p
x.XInternAtom.restype = ctypes.c_ulong
x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
class Event(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5), ("pad", ctypes.c_long * 12)]
d = x.XOpenDisplay(None)
e = Event(type=33, send_event=1, display=d, window=int(sys.argv[1]), format=32)
e.message_type = x.XInternAtom(d, b"WM_PROTOCOLS", 0)
e.data[0] = x.XInternAtom(d, b"WM_DELETE_WINDOW", 0)
x.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
x.XSendEvent(d, int(sys.argv[1]), 0, 0, ctypes.byref(e))
x.XFlush.argtypes = [ctypes.c_void_p]
x.XFlush(d)
EOF
}
for ending in Esc close; do
  start=$(date +%s)
  mkdir -p "$work/window-$ending"
  cd "$work/window-$ending" || exit 1
  VIDEO=windows windows --sound none --data ../telvo-invite >out.txt 2>err.txt &
  runner=$!
  cd "$work" || exit 1
  # A busy machine may take its time to start Wine and the show.
  window=""
  i=0
  while [ $i -lt 600 ] && [ -z "$window" ] && kill -0 $runner 2>/dev/null; do
    window=$(xdotool search --onlyvisible --name '^telvo-invite$' 2>/dev/null | head -n 1)
    sleep 0.2
    i=$((i + 1))
  done
  if [ -z "$window" ]; then
    fail "window: no window was shown ($(tail -n 3 "$work/window-$ending/err.txt"))"
  else
    sleep 2  # well into the show
    if [ $ending = Esc ]; then
      xdotool windowfocus --sync "$window" key Escape
    else
      close_window "$window"
    fi
  fi
  i=0
  while [ $i -lt 300 ] && kill -0 $runner 2>/dev/null; do
    sleep 0.2
    i=$((i + 1))
  done
  if kill -0 $runner 2>/dev/null; then
    fail "window: the show did not end on $ending"
    # Every Windows program of the build's own Wine prefix.
    /usr/lib/wine/wineserver -k
  fi
  status=0
  wait $runner || status=$?
  echo "window, ended by $ending: status $status, $(($(date +%s) - start)) s"
  [ "$status" = 255 ] || fail "window: ended by $ending with status $status, not 255 ($(tail -n 3 "$work/window-$ending/err.txt"))"
done

[ $failed = 0 ] && echo "the Windows program behaves as the Linux one"
exit $failed
