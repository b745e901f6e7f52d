#!/bin/sh
# What `make run` gives back: the show's ordinary end (status 255, after Esc
# or a closed window) is success; any other status is passed on, so that a
# real failure still fails. A stand-in program ends with each status.
#   scripts_run_test.sh RUN_DIR BUILD_DIR
here=$(cd "$(dirname "$0")" && pwd)
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
failed=0
# the program's status, what run.sh must give back
for case in "255 0" "0 0" "7 7" "2 2" "1 1" "130 130"; do
  set -- $case
  printf '#!/bin/sh\nexit %s\n' "$1" >"$dir/telvo-invite"
  chmod +x "$dir/telvo-invite"
  status=0
  DISPLAY=:0 sh "$here/../scripts/run.sh" "$dir" >/dev/null 2>&1 || status=$?
  if [ "$status" != "$2" ]; then
    echo "FAIL: the program ended with $1, run.sh gave $status instead of $2"
    failed=1
  fi
done
# Without a display nothing is started, and that is no failure either.
printf '#!/bin/sh\nexit 9\n' >"$dir/telvo-invite"
status=0
out=$(env -u DISPLAY -u WAYLAND_DISPLAY sh "$here/../scripts/run.sh" "$dir" 2>&1) || status=$?
if [ "$status" != 0 ] || ! echo "$out" | grep -q "no display"; then
  echo "FAIL: without a display run.sh gave $status and said: $out"
  failed=1
fi
[ $failed = 0 ] && echo "ok"
exit $failed
