#!/bin/sh
# Builds the page into BUILD/web: libxmp from Debian's source (fetched once
# into BUILD/web-deps), the program with emscripten, the page's files and
# the data files the desktop build made in BUILD/run, and the page's
# pictures from that program. WEB_URL: the address the page is served from.
#   sh web/build.sh BUILD
set -e
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath -m "${1:-build}")
# Debian's emscripten runs its optimiser on node with Debian's acorn.
export NODE_PATH="${NODE_PATH:-/usr/share/nodejs}"
if [ ! -f "$build/run/demo3.xm" ]; then
  echo "web: no data files in $build/run (build the desktop program first: make build)" >&2
  exit 1
fi
sh "$root/web/fetch-libxmp.sh" "$build/web-deps"
mkdir -p "$build/web-cmake"
emcmake cmake -S "$root/web" -B "$build/web-cmake" -DCMAKE_BUILD_TYPE=Release \
  -DLIBXMP_SOURCE="$build/web-deps/libxmp-src" -DDATA_DIR="$build/run" -DWEB_OUT="$build/web" \
  -DPAGE_URL="${WEB_URL:-}" \
  >"$build/web-cmake/configure.log" 2>&1 || { cat "$build/web-cmake/configure.log" >&2; exit 1; }
cmake --build "$build/web-cmake" -j"${JOBS:-2}"
