#!/bin/sh
# Installs the Debian packages the build and the tests need, when missing.
# Run as root on a fresh Debian 12 machine; elsewhere it only says what is
# missing.
set -e
packages="build-essential cmake pkg-config libsdl2-dev libxmp-dev libfreetype-dev
fonts-dejavu-core libgtest-dev libbenchmark-dev libpng-dev libdeflate-dev $EXTRA_PACKAGES"
missing=""
for p in $packages; do
  dpkg -s "$p" 2>/dev/null | grep -q '^Status: install ok installed' || missing="$missing $p"
done
[ -z "$missing" ] && exit 0
if [ "$(id -u)" != 0 ]; then
  echo "missing Debian packages:$missing (install them as root: apt-get install$missing)" >&2
  exit 1
fi
echo "installing:$missing"
export DEBIAN_FRONTEND=noninteractive
apt-get update -q >/dev/null
apt-get install -y -q --no-install-recommends $missing >/dev/null
