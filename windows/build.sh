#!/bin/sh
# Builds the Windows release, BUILD/windows/telvo-invite-win64.zip: the
# program cross-built with mingw-w64 against the libraries that
# windows/build-deps.sh makes, one .exe with no DLL beside it; the data
# files the desktop build made in BUILD/run; and README.txt.
#   sh windows/build.sh BUILD
set -e
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath -m "${1:-build}")
data="ARIAL.DAT ARIAL.TAB GRANDE.DAT GRANDE.TAB FONDO.PCX LOGO1.PCX demo3.xm CP437.FNT"
for file in $data; do
  if [ ! -f "$build/run/$file" ]; then
    echo "windows: no $file in $build/run (build the desktop program first: make program)" >&2
    exit 1
  fi
done
sh "$root/windows/build-deps.sh" "$build"

cmake_dir="$build/windows-cmake"
mkdir -p "$cmake_dir"
cmake -S "$root" -B "$cmake_dir" -DCMAKE_TOOLCHAIN_FILE="$root/windows/toolchain.cmake" \
  -DTELVO_WINDOWS_DEPS="$build/windows-deps" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_RULE_MESSAGES=OFF >"$cmake_dir/configure.log" 2>&1 ||
  { cat "$cmake_dir/configure.log" >&2; exit 1; }
echo "building telvo-invite.exe in $cmake_dir/ ..."
cmake --build "$cmake_dir" -j"${JOBS:-2}" --target telvo-invite -- --no-print-directory

# The folder the zip unpacks to: the program without its debugging
# symbols, the data files, and the text in Windows' line ends.
out="$build/windows"
stage="$out/telvo-invite"
rm -rf "$stage" && mkdir -p "$stage"
x86_64-w64-mingw32-strip -o "$stage/telvo-invite.exe" "$cmake_dir/run/telvo-invite.exe"
(cd "$build/run" && cp $data "$stage/")
sed 's/$/\r/' "$root/windows/README.txt" >"$stage/README.txt"
rm -f "$out/telvo-invite-win64.zip"
(cd "$out" && zip -q -r -X telvo-invite-win64.zip telvo-invite)
echo "wrote $out/telvo-invite-win64.zip"
