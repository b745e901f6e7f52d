#!/bin/sh
# Brings Debian's source of libxmp into DIR/libxmp-src (once), with an apt
# configuration of its own under DIR, so the machine's apt set-up is neither
# needed nor changed. The mirror is the one the machine already uses for
# bookworm main.
set -e
dir=$(realpath -m "$1")
src="$dir/libxmp-src"
[ -f "$src/include/xmp.h" ] && exit 0
mirror=""
if [ -f /etc/apt/sources.list.d/debian.sources ]; then
  mirror=$(awk '/^URIs:/ {print $2; exit}' /etc/apt/sources.list.d/debian.sources)
fi
if [ -z "$mirror" ] && [ -f /etc/apt/sources.list ]; then
  mirror=$(awk '$1 == "deb" && $3 ~ /^bookworm$/ {print $2; exit}' /etc/apt/sources.list)
fi
if [ -z "$mirror" ]; then
  echo "fetch-libxmp: no Debian mirror for bookworm in the apt sources" >&2
  exit 1
fi
apt="$dir/apt"
mkdir -p "$apt/lists/partial" "$apt/archives/partial" "$apt/sources.list.d" "$dir/download"
echo "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] $mirror bookworm main" >"$apt/sources.list"
cat >"$apt/apt.conf" <<CONF
Dir::State "$apt";
Dir::State::Lists "$apt/lists";
Dir::Cache "$apt";
Dir::Etc::SourceList "$apt/sources.list";
Dir::Etc::SourceParts "$apt/sources.list.d";
APT::Sandbox::User "root";
CONF
export APT_CONFIG="$apt/apt.conf"
apt-get -q update >"$apt/update.log" 2>&1 || { cat "$apt/update.log" >&2; exit 1; }
cd "$dir/download"
apt-get -q source --download-only libxmp >"$apt/source.log" 2>&1 || { cat "$apt/source.log" >&2; exit 1; }
orig=$(ls libxmp_*.orig.tar.* | head -n 1)
rm -rf "$src.tmp" && mkdir -p "$src.tmp"
tar -xf "$orig" -C "$src.tmp" --strip-components=1
rm -rf "$src" && mv "$src.tmp" "$src"
