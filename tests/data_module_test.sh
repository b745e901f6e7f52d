#!/bin/sh
# demo3.xm through a second player, and the composer's determinism.
# Arguments: RUN_DIR BUILD_DIR
set -eu
run_dir=$1
build_dir=$2
module=$run_dir/demo3.xm
composer=$build_dir/tools/xmcompose/xmcompose
fail() { echo "FAIL: $*" >&2; exit 1; }

# The xmp player loads it and names its format, length and channels.
info=$(xmp --nocmd --load-only "$module" 2>&1) || fail "xmp cannot load $module: $info"
echo "$info"
echo "$info" | grep -q "^Module type *: .*XM 1.04" || fail "xmp does not see an XM 1.04 module"
length=$(echo "$info" | sed -n 's/^Module length: *\([0-9]*\) patterns.*/\1/p')
[ -n "$length" ] && [ "$length" -ge 40 ] || fail "song length '$length' below 40"
echo "$info" | grep -q "^Channels *: 12 " || fail "not 12 channels"

# It plays through to the end in xmp too, without an error.
xmp --nocmd -q -d null "$module" >/dev/null 2>&1 || fail "xmp cannot play $module"

# The composer writes the same bytes every time, and the same as the build's.
[ -x "$composer" ] || fail "no composer at $composer"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
"$composer" "$tmp/a.xm"
"$composer" "$tmp/b.xm"
cmp "$tmp/a.xm" "$tmp/b.xm" || fail "two runs of the composer differ"
cmp "$tmp/a.xm" "$module" || fail "the composer's output differs from $module"
echo "ok"
