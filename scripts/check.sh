#!/bin/bash
# make check: the program under the sanitizers, each build in a folder of
# its own beside the ordinary one (BUILD/asan, BUILD/tsan, BUILD/fuzz):
#  1. every test, and a virtual show of 25000 refreshes with keys (the
#     browser opened and used, the music moved both ways, a freeze), under
#     AddressSanitizer and UndefinedBehaviorSanitizer;
#  2. the show in real time with a sound device (SDL's dummy driver, which
#     has a latency and a thread of its own), headless, 30 s with keys, then
#     20 s in a window with the monitor shown, under ThreadSanitizer;
#  3. each fuzz harness for FUZZ_SECONDS (60 by default).
# A sanitizer report ends the program that made it, and fails the check.
#   scripts/check.sh BUILD
set -e -o pipefail
build=$(mkdir -p "$1" && cd "$1" && pwd)
jobs=${JOBS:-2}
fail() {
  echo "check: $*" >&2
  exit 1
}

# A build folder with clang and the given sanitizers; the compiler cache
# the caller set up (if any) is shared through the environment.
configure() {
  dir=$1
  shift
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
    -DCMAKE_RULE_MESSAGES=OFF "$@" >/dev/null
}

# Fails when standard error holds a sanitizer's report.
no_report() {
  if grep -q -E 'ERROR: (Address|Leak|UndefinedBehavior)Sanitizer|WARNING: ThreadSanitizer|runtime error:' "$2"; then
    cat "$2" >&2
    fail "$1: a sanitizer reported the fault above"
  fi
}

# The pool tests ask for more memory than there is, and expect a null.
export ASAN_OPTIONS=allocator_may_return_null=1:detect_leaks=1:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1
export UBSAN_OPTIONS=print_stacktrace=1
# ThreadSanitizer reads its suppressions (third-party code only) from here.
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$(pwd)/scripts/tsan.supp"

echo "== AddressSanitizer + UndefinedBehaviorSanitizer: building ($build/asan)"
asan=$build/asan
configure "$asan" -DTELVO_SANITIZE=address,undefined
cmake --build "$asan" -j"$jobs" -- --no-print-directory | sed '/^\[ *[0-9]*%\] Built target/d'

echo "== AddressSanitizer + UndefinedBehaviorSanitizer: the tests"
# Every report of every process the tests start lands in a file of its own
# here, whatever the test makes of the process's output. A test that fails
# is run once more: some watch a real clock and a real sound device, and
# the sanitizers' slowness on a busy machine can make them miss their
# moment; a report fails the check all the same, from its file. The web
# page's test and the Windows release's are left out: each is built by
# another compiler and runs in a browser or under Wine, where none of this
# build's code is.
reports=$asan/reports
rm -rf "$reports"
mkdir -p "$reports"
(cd "$asan" && ASAN_OPTIONS="$ASAN_OPTIONS:log_path=$reports/asan" UBSAN_OPTIONS="$UBSAN_OPTIONS:log_path=$reports/ubsan" \
  ctest -j"$jobs" --output-on-failure --timeout 600 --repeat until-pass:2 -E '^(web|windows)_' >"$asan/ctest.log" 2>&1) ||
  { tail -60 "$asan/ctest.log" >&2; fail "tests failed under AddressSanitizer (log: $asan/ctest.log)"; }
if [ -n "$(ls "$reports")" ]; then
  cat "$reports"/* >&2
  fail "a sanitizer reported the faults above while the tests ran"
fi
grep -E 'tests passed' "$asan/ctest.log"

echo "== AddressSanitizer + UndefinedBehaviorSanitizer: a virtual show of 25000 refreshes with keys"
show=$(mktemp -d)
server=
trap 'rm -rf "$show"; [ -z "$server" ] || kill "$server" 2>/dev/null' EXIT
# The page phase starts at about refresh 3220. At 4000 L opens the
# browser, a cursor key moves the highlight and Enter loads the picture as
# the background; at 5000 it is opened again and left with Esc. Keypad minus
# and plus move the music back and on, a held plus repeats as a keyboard
# does; Backspace freezes everything until its release (in a scripted run the
# next scripted byte, which the keyboard hands over at once); Esc ends it.
status=0
"$asan/run/telvo-invite" --headless --virtual-clock --sound none --data "$asan/run" \
  --trace "$show/trace.csv" \
  --key 4000:38 --key 4002:166 --key 4100:80 --key 4101:208 --key 4200:28 --key 4201:156 \
  --key 5000:38 --key 5002:166 --key 5100:80 --key 5101:208 --key 5150:72 --key 5151:200 \
  --key 5200:1 --key 5201:129 \
  --key 6000:74 --key 6001:202 --key 6500:78 --key 6501:206 \
  --key 7000:78 --key 7020:78 --key 7040:78 --key 7060:206 \
  --key 8000:14 --key 8300:142 \
  --key 25000:1 >"$show/out.txt" 2>"$show/err.txt" || status=$?
no_report "the virtual show" "$show/err.txt"
[ "$status" = 255 ] || { cat "$show/err.txt" >&2; fail "the virtual show ended with status $status, not 255"; }
last=$(tail -n 1 "$show/trace.csv" | cut -d, -f1)
[ "$last" = 25000 ] || fail "the virtual show's trace ends at refresh $last, not at the Esc (25000)"
echo "the show ran its 25000 refreshes with no report"

echo "== ThreadSanitizer: building ($build/tsan)"
# The program alone: it reads the data files the build above made, which are
# the same bytes in every build.
tsan=$build/tsan
configure "$tsan" -DTELVO_SANITIZE=thread
cmake --build "$tsan" -j"$jobs" --target telvo-invite -- --no-print-directory | sed '/^\[ *[0-9]*%\] Built target/d'

# Runs the show in real time under ThreadSanitizer with a sound device
# (SDL's dummy driver: a latency and a thread of its own) and ends with the
# check of its report and status. The keys at refreshes (about 69.8 a
# second) come in the title phase with its flashes and shakes: Backspace
# freezes it twice, the keypad and L arrive where the title ignores them.
tsan_show() {
  what=$1
  shift
  status=0
  SDL_AUDIODRIVER=dummy timeout -s KILL 150 "$@" --sound auto --data "$asan/run" \
    --key 300:14 --key 450:142 --key 900:14 --key 901:142 \
    --key 1200:74 --key 1201:202 --key 1300:78 --key 1301:206 --key 1400:38 --key 1401:166 \
    >"$show/tsan-out.txt" 2>"$show/tsan-err.txt" || status=$?
  no_report "$what" "$show/tsan-err.txt"
  [ "$status" = 255 ] || { cat "$show/tsan-err.txt" >&2; fail "$what ended with status $status, not 255"; }
  echo "$what ran with no report"
}

echo "== ThreadSanitizer: the show in real time, headless, 30 s with keys"
tsan_show "the headless show" "$tsan/run/telvo-invite" --headless --key 2094:1

# The window's thread reads the screen, the palette and the monitor's cells
# while the show writes them: with a window and the monitor shown, in a
# virtual X display of its own, for 20 s. The server picks a free display
# itself (-displayfd). It is started here rather than through xvfb-run,
# whose own clean-up can fail after the show and then hides the show's
# status behind its own.
if command -v Xvfb >/dev/null; then
  echo "== ThreadSanitizer: the show in a window with the monitor, 20 s"
  fifo=$show/display
  mkfifo "$fifo"
  Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$fifo" 2>"$show/xvfb-err.txt" &
  server=$!
  read -r number <"$fifo" || { cat "$show/xvfb-err.txt" >&2; fail "the X server did not start"; }
  DISPLAY=:$number tsan_show "the show in a window" "$tsan/run/telvo-invite" --monitor --key 1402:1
  kill "$server" 2>/dev/null || true
  wait "$server" 2>/dev/null || true
  server=
else
  echo "== ThreadSanitizer: no window run (Xvfb is missing)"
fi

echo "== libFuzzer: each harness for ${FUZZ_SECONDS:-60} s"
bash scripts/fuzz.sh "$build" "${FUZZ_SECONDS:-60}"
echo "check: no sanitizer report, no fuzz finding"
