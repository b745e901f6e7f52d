#!/bin/sh
# The monitor window opens beside the main window, not over it, when the
# display has room for both: side by side on a wide display, one above the
# other on a tall one. The real program, in a virtual X display of each size;
# the windows' places as the X server has them.
#   platform_monitor_window_test.sh RUN_DIR BUILD_DIR
run_dir=$1
command -v Xvfb >/dev/null && command -v xwininfo >/dev/null || {
  echo "skipped: needs Xvfb (xvfb) and xwininfo (x11-utils)"
  exit 77
}

# In an X server of its own, of the size given: start the show, wait until
# both windows are viewable, print "x y width height" of the main window,
# then the monitor's. The server picks a free display itself (-displayfd),
# so that tests running side by side never share one.
places() {
  fifo=$(mktemp -u)
  mkfifo "$fifo"
  Xvfb -displayfd 3 -screen 0 "${1}x24" -nolisten tcp 3>"$fifo" 2>/dev/null &
  server=$!
  read -r number <"$fifo"
  rm -f "$fifo"
  export DISPLAY=:$number
  inside
  kill "$server" 2>/dev/null
  wait "$server" 2>/dev/null
}

inside() {
  cd "$run_dir" || exit 1
  log=$(mktemp)
  ./telvo-invite --sound none --monitor >"$log" 2>&1 &
  pid=$!
  place() {
    xwininfo -name "$1" 2>/dev/null | awk '
      /Absolute upper-left X/ { x = $NF } /Absolute upper-left Y/ { y = $NF }
      /Width:/ { w = $NF } /Height:/ { h = $NF } /Map State: IsViewable/ { v = 1 }
      END { if (v) print x, y, w, h }'
  }
  # A busy machine may take its time to start the show.
  i=0
  while [ $i -lt 600 ]; do
    main=$(place telvo-invite)
    monitor=$(place "telvo-invite: monitor")
    [ -n "$main" ] && [ -n "$monitor" ] && break
    # A program that has ended (gone, or a zombie not yet waited for) will
    # show nothing more: say what it said.
    state=Z
    [ -r "/proc/$pid/stat" ] && read -r _ _ state _ <"/proc/$pid/stat"
    [ "$state" = Z ] && { tail -n 3 "$log" | sed 's/^/program: /' >&2; break; }
    sleep 0.1
    i=$((i + 1))
  done
  kill "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
  rm -f "$log"
  echo "$main"
  echo "$monitor"
}

failed=0
# screen size, how the two should stand
for case in "1920x1080 side" "1280x1200 stacked"; do
  size=${case% *}
  how=${case#* }
  places=$(places "$size")
  set -- $places
  if [ $# != 8 ]; then
    echo "FAIL $size: the two windows were not both shown (got: $places)"
    failed=1
    continue
  fi
  verdict=$(echo "$places" | awk -v how="$how" -v size="$size" '
    NR == 1 { gx = $1; gy = $2; gw = $3; gh = $4 }
    NR == 2 { mx = $1; my = $2; mw = $3; mh = $4 }
    END {
      split(size, s, "x")
      overlap = (mx < gx + gw && gx < mx + mw && my < gy + gh && gy < my + mh)
      inside = (gx >= 0 && gy >= 0 && mx >= 0 && my >= 0 && gx + gw <= s[1] && mx + mw <= s[1] && gy + gh <= s[2] && my + mh <= s[2])
      placed = how == "side" ? (mx == gx + gw || mx + mw == gx) : (my == gy + gh || my + mh == gy)
      print (overlap ? "overlapping" : inside ? (placed ? "ok" : "not " how) : "off the screen")
    }')
  if [ "$verdict" != ok ]; then
    echo "FAIL $size: $verdict (main window, then monitor: x y width height)"
    echo "$places"
    failed=1
  else
    echo "ok $size: $how"
  fi
done
exit $failed
