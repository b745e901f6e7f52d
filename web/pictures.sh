#!/bin/sh
# The page's pictures, made from the show itself: the link preview from the
# program's own picture of the page that says where and when (taken as the
# README's pictures are), the favicon from the planet of the logo.
#   sh web/pictures.sh RUN_DIR WEB_OUT
set -e
here=$(cd "$(dirname "$0")" && pwd)
shots=$(mktemp -d)
trap 'rm -rf "$shots"' EXIT
sh "$here/../scripts/screenshots.sh" "$1" "$shots" >/dev/null
# Debian's Python, which has Pillow, even where another comes first on the PATH.
python=python3
[ -x /usr/bin/python3 ] && python=/usr/bin/python3
"$python" "$here/pictures.py" "$shots/page-where.png" "$1/LOGO1.PCX" "$2"
