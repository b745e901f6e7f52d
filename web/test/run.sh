#!/bin/sh
# The page's test: builds the page, installs puppeteer-core (which drives
# Debian's chromium and firefox-esr and brings no browser) into
# BUILD/web-test, and runs the cases in both against the desktop program in
# BUILD/run.
#   sh web/test/run.sh BUILD
set -e
here=$(cd "$(dirname "$0")" && pwd)
build=$(realpath -m "${1:-build}")
sh "$here/../build.sh" "$build" >/dev/null
mkdir -p "$build/web-test"
if ! cmp -s "$here/package-lock.json" "$build/web-test/package-lock.json" || [ ! -d "$build/web-test/node_modules" ]; then
  cp "$here/package.json" "$here/package-lock.json" "$build/web-test/"
  (cd "$build/web-test" && npm ci --no-audit --no-fund --loglevel=error >/dev/null)
fi
NODE_PATH="$build/web-test/node_modules" node "$here/page_test.cjs" "$build/run" "$build/web"
