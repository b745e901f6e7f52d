#!/bin/sh
# Starts the invitation from its run directory, with its window. Without a
# display there is nothing to show it on: say so, and how to record it.
cd "$1" || exit 1
if [ -z "$DISPLAY" ] && [ -z "$WAYLAND_DISPLAY" ]; then
  echo "telvo-invite: no display to show the invitation on; record it as a video instead: make record (writes $1/invitation.mp4, needs ffmpeg)"
  exit 0
fi
exec ./telvo-invite
