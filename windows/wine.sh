#!/bin/sh
# Runs a Windows program under Debian's wine64, in a Wine prefix of the
# build's own (BUILD/wine), made quietly on first use. A console program
# needs no display. Wine's own messages are silenced; the program's status
# is this script's.
#   sh windows/wine.sh BUILD PROGRAM.exe [ARGUMENTS...]
set -e
build=$(realpath -m "$1")
shift
wine=$(command -v wine64 || echo /usr/lib/wine/wine64)
wineserver=$(command -v wineserver || echo /usr/lib/wine/wineserver)
export WINEPREFIX="$build/wine" WINEDEBUG=-all
# No .NET and no HTML engine: Wine would offer to download them.
export WINEDLLOVERRIDES="mscoree,mshtml="
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  mkdir -p "$WINEPREFIX"
  if ! { "$wine" wineboot --init && "$wineserver" -w; } >"$build/wine-init.log" 2>&1; then
    cat "$build/wine-init.log" >&2
    echo "wine: the prefix $WINEPREFIX could not be made" >&2
    exit 1
  fi
fi
exec "$wine" "$@"
