#!/bin/sh
# Brings Debian's source of each named source package into DIR/PACKAGE-src,
# unpacked with Debian's own patches applied, so that a library built from
# it is the one Debian builds. A package already there is left alone. apt
# runs with a configuration of its own under DIR/apt, so the machine's apt
# set-up is neither needed nor changed; its archives are the machine's own
# (with the stable updates and security fixes it installs from), read for
# their sources.
#   sh scripts/fetch-debian-source.sh DIR PACKAGE...
set -e
dir=$(realpath -m "$1")
shift
missing=""
for package in "$@"; do
  # debian/ is there only once dpkg-source has unpacked and patched the tree.
  [ -d "$dir/$package-src/debian" ] || missing="$missing $package"
done
[ -z "$missing" ] && exit 0

apt="$dir/apt"
mkdir -p "$apt/lists/partial" "$apt/archives/partial" "$apt/sources.list.d" "$dir/download"
: >"$apt/sources.list"
if [ -f /etc/apt/sources.list ]; then
  sed -n 's/^deb[ \t]/deb-src /p' /etc/apt/sources.list >"$apt/sources.list"
fi
for file in /etc/apt/sources.list.d/*.sources; do
  [ -f "$file" ] && sed 's/^Types:.*/Types: deb-src/' "$file" >"$apt/sources.list.d/$(basename "$file")"
done
for file in /etc/apt/sources.list.d/*.list; do
  [ -f "$file" ] && sed -n 's/^deb[ \t]/deb-src /p' "$file" >"$apt/sources.list.d/$(basename "$file")"
done
if ! grep -qs '' "$apt/sources.list" "$apt/sources.list.d/"*; then
  echo "fetch-debian-source: no Debian archive in the machine's apt sources" >&2
  exit 1
fi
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
for package in $missing; do
  work="$dir/download/$package"
  rm -rf "$work" && mkdir -p "$work"
  # The newest version first; a mirror may lack the source of one (the
  # security archive's, say), and then the one before it is taken. apt
  # checks the files against the signed archive; dpkg-source unpacks the
  # original tarball and applies Debian's patches.
  log="$apt/source-$package.log"
  : >"$log"
  for version in $(apt-cache showsrc "$package" 2>>"$log" | sed -n 's/^Version: //p' | sort -r -V -u); do
    (cd "$work" && apt-get -q source "$package=$version") >>"$log" 2>&1 && break
    rm -rf "${work:?}"/*
  done
  tree=$(find "$work" -mindepth 1 -maxdepth 1 -type d | head -n 1)
  if [ -z "$tree" ]; then
    cat "$log" >&2
    echo "fetch-debian-source: no source of $package could be fetched" >&2
    exit 1
  fi
  rm -rf "$dir/$package-src" && mv "$tree" "$dir/$package-src"
  rm -rf "$work"
done
