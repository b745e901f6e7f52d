#!/bin/sh
# Builds the libraries the Windows program links, from Debian's source
# packages, as static libraries for 64-bit Windows: zlib, libpng, libxmp,
# libdeflate and SDL2, into the prefix BUILD/windows-deps (include/, lib/, lib/pkgconfig/).
# The sources and build trees stay in BUILD/windows-src. A library already
# built with the same recipe (its package, flags and options below) is not
# built again, so a second run takes no time.
#   sh windows/build-deps.sh BUILD
set -e
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath -m "${1:-build}")
src="$build/windows-src"
prefix="$build/windows-deps"
jobs=${JOBS:-2}
host=x86_64-w64-mingw32
cc=$host-gcc-posix
cmake_cross="-DCMAKE_TOOLCHAIN_FILE=$root/windows/toolchain.cmake -DTELVO_WINDOWS_DEPS=$prefix
  -DCMAKE_INSTALL_PREFIX=$prefix -DCMAKE_BUILD_TYPE=Release"

# What each library is built with: optimised as Debian builds them, and
# only what the program uses: no shared libraries, tests, examples or
# tools; of SDL, no joystick, haptic, HID or sensor support (the program
# reads the keyboard alone) and no SDL2main (the program has its own main).
cflags=-O2
zlib_options="--static"
libpng_options="-DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_EXECUTABLES=OFF -DPNG_TESTS=OFF"
libxmp_options="--enable-static --disable-shared"
libdeflate_options="libdeflatestatic.lib"
sdl2_options="-DSDL_SHARED=OFF -DSDL_STATIC=ON -DSDL_TEST=OFF -DSDL2_DISABLE_SDL2MAIN=ON
  -DSDL2_DISABLE_UNINSTALL=ON -DSDL_JOYSTICK=OFF -DSDL_HAPTIC=OFF -DSDL_HIDAPI=OFF
  -DSDL_SENSOR=OFF -DSDL_CCACHE=OFF"
# The Debian source package of each.
zlib_package=zlib
libpng_package=libpng1.6
libxmp_package=libxmp
libdeflate_package=libdeflate
sdl2_package=libsdl2
libraries="zlib libpng libxmp libdeflate sdl2"

recipe() {
  eval "echo \$${1}_package $cflags \$${1}_options"
}
built() {
  [ "$(cat "$prefix/built/$1" 2>/dev/null)" = "$(recipe "$1")" ]
}

todo=""
for library in $libraries; do
  built "$library" || todo="$todo $library"
done
[ -z "$todo" ] && exit 0

packages=""
for library in $todo; do
  packages="$packages $(eval "echo \$${library}_package")"
done
sh "$root/scripts/fetch-debian-source.sh" "$src" $packages
mkdir -p "$prefix/built"

# Each library builds in a fresh copy or build folder; its log is kept there
# and shown when the build fails.
run() {
  log=$1
  shift
  "$@" >>"$log" 2>&1 || { tail -n 40 "$log" >&2; echo "windows deps: failed, see $log" >&2; exit 1; }
}
fresh_copy() {
  rm -rf "$src/build-$1" && cp -a "$src/$2-src" "$src/build-$1"
}
cmake_build() {
  library=$1 package=$2
  shift 2
  dir="$src/build-$library"
  rm -rf "$dir" && mkdir -p "$dir"
  run "$dir/build.log" cmake -S "$src/$package-src" -B "$dir" $cmake_cross \
    "-DCMAKE_C_FLAGS_RELEASE=$cflags -DNDEBUG" "$@"
  run "$dir/build.log" cmake --build "$dir" -j"$jobs"
  run "$dir/build.log" cmake --install "$dir"
}

build_zlib() {
  fresh_copy zlib "$zlib_package"
  cd "$src/build-zlib"
  run build.log env CHOST=$host CC=$cc CFLAGS=$cflags ./configure --prefix="$prefix" $zlib_options
  run build.log make -j"$jobs" install
}
build_libpng() {
  cmake_build libpng "$libpng_package" $libpng_options
}
build_libxmp() {
  fresh_copy libxmp "$libxmp_package"
  cd "$src/build-libxmp"
  run build.log ./configure --host=$host --prefix="$prefix" CC=$cc CFLAGS=$cflags $libxmp_options
  run build.log make -j"$jobs" AR=$host-ar install
  # Without it, xmp.h declares the functions as imported from a DLL.
  sed -i 's/^Cflags: .*/& -DBUILDING_STATIC/' "$prefix/lib/pkgconfig/libxmp.pc"
}
build_libdeflate() {
  # Debian's version builds with its own makefile, which names the static
  # library for Windows in the Visual C++ way.
  fresh_copy libdeflate "$libdeflate_package"
  cd "$src/build-libdeflate"
  run build.log make -j"$jobs" CC=$cc AR=$host-ar CFLAGS=$cflags $libdeflate_options
  mkdir -p "$prefix/include" "$prefix/lib/pkgconfig"
  cp libdeflate.h "$prefix/include/"
  cp libdeflatestatic.lib "$prefix/lib/libdeflate.a"
  sed -e "s|@PREFIX@|$prefix|; s|@INCDIR@|$prefix/include|; s|@LIBDIR@|$prefix/lib|" \
    -e "s|@VERSION@|$(sed -n 's/#define LIBDEFLATE_VERSION_STRING.*"\(.*\)"/\1/p' libdeflate.h)|" \
    libdeflate.pc.in >"$prefix/lib/pkgconfig/libdeflate.pc"
}
build_sdl2() {
  cmake_build sdl2 "$sdl2_package" $sdl2_options
  # SDL asks for a program without a console; this one writes its progress
  # to the console and asks for the sound device in it.
  sed -i 's/ -mwindows//g' "$prefix/lib/pkgconfig/sdl2.pc"
}

build_one() {
  echo "windows deps: building $1 ..."
  start=$(date +%s)
  (build_$1)
  recipe "$1" >"$prefix/built/$1"
  echo "windows deps: $1 built in $(($(date +%s) - start)) s"
}
build_in_turn() {
  for library in "$@"; do
    build_one "$library"
  done
}
# SDL takes longest, and much of that is its configure step on one core: it
# builds beside the other three, which follow each other (libpng needs
# zlib). Both go to their end before the script ends.
sdl2=""
others=""
for library in $todo; do
  if [ "$library" = sdl2 ]; then sdl2=sdl2; else others="$others $library"; fi
done
build_in_turn $sdl2 &
sdl2_job=$!
build_in_turn $others &
others_job=$!
status=0
wait $sdl2_job || status=1
wait $others_job || status=1
exit $status
