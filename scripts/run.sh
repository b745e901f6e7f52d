#!/bin/sh
# Starts the invitation from its run directory, with its window. Without a
# display there is nothing to show it on: say so, and how to record it.
# Status 255 is the show's ordinary end (Esc, or the window closed), so it
# is success here; any other status is passed on.
cd "$1" || exit 1
if [ -z "$DISPLAY" ] && [ -z "$WAYLAND_DISPLAY" ]; then
  echo "telvo-invite: no display to show the invitation on; record it as a video instead: make record (writes $1/invitation.mp4, needs ffmpeg)"
  exit 0
fi
status=0
./telvo-invite || status=$?
[ "$status" = 255 ] && exit 0
exit "$status"
