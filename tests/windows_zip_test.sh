#!/usr/bin/env bash

# SPDX-FileCopyrightText: 2027 The audiolist authors
# SPDX-License-Identifier: MIT

# The Windows zip as a user unpacks it: the program, its README.txt, the
# user's guide in both languages as HTML, and the licence of everything linked
# into the program. Which files the linker put in is read from its map of
# that very build, so a library linked in later without its notice fails
# here: each must be named by the header of one file of licenses/ that gives
# its version and licence text.
# Usage: windows_zip_test.sh ZIP LINKER_MAP
set -euo pipefail

zip=$1
map=$2
. "$(dirname "$0")/../scripts/lib.sh"

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
unzip -q "$zip" -d "$work"
top=("$work"/*)
[ ${#top[@]} -eq 1 ] && [ -d "${top[0]}" ] || fail "the zip does not hold one folder"
top=${top[0]}
for file in audiolist.exe README.txt user-guide.zh-CN.html user-guide.html licenses/audiolist.txt; do
  [ -s "$top/$file" ] || fail "the zip has no $file"
done

# Each notice: "<package> <version>", "Linked into audiolist.exe: FILE...",
# a blank line, then the licence.
declare -A named=()
for notice in "$top"/licenses/*.txt; do
  header=$(head -n 2 "$notice" | tr -d '\r' | sed '1s/^\xef\xbb\xbf//')
  first=$(sed -n 1p <<<"$header")
  linked=$(sed -n 's/^Linked into audiolist.exe: //p' <<<"$header")
  [[ $first =~ ^[a-z0-9][a-z0-9.+-]*\ [0-9] ]] || fail "${notice##*/} names no package and version: $first"
  [ -n "$linked" ] || fail "${notice##*/} names no file linked in"
  [ "$(tail -n +4 "$notice" | tr -d '\r\n \t' | wc -c)" -gt 200 ] || fail "${notice##*/} holds no licence text"
  for file in $linked; do named[$file]=${notice##*/}; done
done

count=0
while read -r file; do
  count=$((count + 1))
  [ -n "${named[${file##*/}]:-}" ] || fail "audiolist.exe links $file, whose licence the zip does not carry"
done < <(linked_files "$map")
[ "$count" -gt 0 ] || fail "the linker's map $map names no file"
echo "$(basename "$zip"): the program, README.txt, the guides, and the licences of all $count files linked in"
