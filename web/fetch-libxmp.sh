#!/bin/sh
# Brings Debian's source of libxmp into DIR/libxmp-src (once).
#   sh web/fetch-libxmp.sh DIR
exec sh "$(dirname "$0")/../scripts/fetch-debian-source.sh" "$1" libxmp
