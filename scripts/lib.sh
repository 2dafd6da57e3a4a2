# SPDX-FileCopyrightText: 2027 The audiolist authors
# SPDX-License-Identifier: MIT

# Shell helpers that the scripts and the shell tests share; sourced, not run.

# Seconds since $1 (an $EPOCHREALTIME), as "12.3 s" or "1 min 02 s".
since() {
  awk -v s="$1" -v e="$EPOCHREALTIME" 'BEGIN {
    t = e - s; if (t < 60) printf "%.1f s", t; else printf "%d min %02d s", t / 60, t % 60 }'
}

# Starts the sample site at $1 in the background on a port the system gives,
# with the further arguments, writing into the folder $2 (its port, its output
# in site.log); sets site_pid and port. Where the site ends before it names
# its port, shows its output on standard error and returns 1.
start_site() {
  local program=$1 dir=$2
  shift 2
  "$program" --port 0 --port-file "$dir/port" "$@" >"$dir/site.log" 2>&1 </dev/null &
  site_pid=$!
  until [ -s "$dir/port" ]; do
    if ! kill -0 "$site_pid" 2>/dev/null; then
      cat "$dir/site.log" >&2
      site_pid=
      return 1
    fi
    sleep 0.1
  done
  port=$(cat "$dir/port")
}

# The value of NAME ($2) in the file audiolist-build.env that a configured
# build in the folder $1 holds, one NAME=VALUE a line; fails where it is not there.
build_setting() {
  local file=$1/audiolist-build.env value
  value=$(sed -n "s/^$2=//p" "$file" 2>/dev/null)
  if [ -z "$value" ]; then
    echo "error: no $2 in $file" >&2
    return 1
  fi
  printf '%s\n' "$value"
}

# Makes the .deb of the built Linux program in the build folder $1 for Debian
# architecture $2 with cpack, and checks it as a user gets it: its version is
# the Debian changelog's, its architecture is $2, its Depends name each
# package once, and lintian finds no error or warning. Sets deb to its path.
# Runs cpack under umask 022, whatever the caller's: the package's members
# keep the modes Debian wants.
package_deb() {
  local build=$1 architecture=$2 changelog_version package_version depends twice tree
  tree=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
  rm -rf "$build/packages"
  (umask 022 && cd "$build" && cpack -G DEB -B "$build/packages" >/dev/null)
  deb=$(echo "$build/packages/"audiolist_*.deb)
  [ -f "$deb" ] || { echo "error: cpack made no single .deb in $build/packages" >&2; return 1; }
  changelog_version=$(sed -n '1s/^audiolist (\([^)]*\)).*/\1/p' "$tree/packaging/debian/changelog")
  package_version=$(dpkg-deb -f "$deb" Version)
  if [ "$changelog_version" != "$package_version" ]; then
    echo "error: packaging/debian/changelog is at $changelog_version, the package at $package_version" >&2
    return 1
  fi
  if [ "$(dpkg-deb -f "$deb" Architecture)" != "$architecture" ]; then
    echo "error: $deb is for $(dpkg-deb -f "$deb" Architecture), not $architecture" >&2
    return 1
  fi
  depends=$(dpkg-deb -f "$deb" Depends)
  echo "$(basename "$deb"): Depends: $depends"
  # Each package once: two bounds for one library would leave the lower one meaningless.
  twice=$(tr ',' '\n' <<<"$depends" | awk '{ print $1 }' | sort | uniq -d)
  if [ -n "$twice" ]; then
    echo "error: the package's Depends names these more than once: $twice" >&2
    return 1
  fi
  # Every error and warning fails; lintian's informational tags do not.
  lintian --fail-on error,warning "$deb"
}

# The files that the linker's map $1 says went into the program, one a line as
# the map names them (a relative path is the build's own): each archive that
# gave a member, and each object file loaded.
linked_files() {
  awk '/^Archive member included/ { archives = 1; next }
       /^(Discarded input sections|Memory Configuration)/ { archives = 0 }
       archives && /^[^ \t]/ { file = $1; sub(/\(.*$/, "", file); print file }
       /^LOAD / && $2 ~ /\.o(bj)?$/ { print $2 }' "$1" | sort -u
}

# Points apt at a state of the calling script's own in the folder $1, for
# source packages of the suites $2...: sets apt_private, the options that
# apt-get and apt-cache take for it, and writes its deb-src entries, each
# from this machine's own Debian archive for the suite (scripts/debian-archive:
# its security archive for a -security suite, where it has one, else its main
# archive), verified with the Debian archive keyring. Sets
# apt_entries_changed to 1 where the entries differ from those the folder
# held: its indexes are to be fetched afresh. The machine's apt
# configuration and state stay as they are.
private_apt() {
  local dir=$1 here main security suite entries=
  shift
  here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
  main=$("$here/debian-archive" main) || return 1
  security=$("$here/debian-archive" security)
  for suite in "$@"; do
    if [[ $suite != *-security ]]; then
      entries+="deb-src [signed-by=$DEBIAN_KEYRING] $main $suite main"$'\n'
    elif [ -n "$security" ]; then
      entries+="deb-src [signed-by=$DEBIAN_KEYRING] $security $suite main"$'\n'
    fi
  done
  mkdir -p "$dir/sources.list.d" "$dir/state/lists/partial" "$dir/cache/archives/partial"
  apt_entries_changed=0
  if [ ! -f "$dir/sources.list" ] || [ "$(cat "$dir/sources.list")"$'\n' != "$entries" ]; then
    printf '%s' "$entries" >"$dir/sources.list"
    apt_entries_changed=1
  fi
  apt_private=(
    -o Dir::Etc::SourceList="$dir/sources.list"
    -o Dir::Etc::SourceParts="$dir/sources.list.d"
    -o Dir::State="$dir/state"
    -o Dir::Cache="$dir/cache"
  )
  # As root, apt downloads as its own user, who may not reach the folder;
  # it would fall back to root with a warning.
  if [ "$(id -u)" -eq 0 ]; then apt_private+=(-o APT::Sandbox::User=root); fi
}
DEBIAN_KEYRING=/usr/share/keyrings/debian-archive-keyring.gpg

# Fetches source package $1 at version $2 into the folder $3 through the
# private apt state (private_apt) and unpacks it there, with Debian's
# patches, into $3/$1. apt checks every file against the hashes of the
# signed index, so dpkg-source need not check the .dsc's own signature.
unpack_debian_source() {
  local package=$1 version=$2 work=$3 dsc
  (cd "$work" && apt-get "${apt_private[@]}" source -qq --download-only "$package=$version" >/dev/null)
  dsc=$work/${package}_${version#*:}.dsc
  if [ ! -f "$dsc" ] || ! grep -qx "Version: $version" "$dsc"; then
    echo "error: apt did not deliver $package $version" >&2
    return 1
  fi
  (cd "$work" && dpkg-source --no-check -x "$dsc" "$package" >/dev/null)
}
