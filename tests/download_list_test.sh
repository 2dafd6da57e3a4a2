#!/usr/bin/env bash

# SPDX-FileCopyrightText: 2026 The audiolist authors
# SPDX-License-Identifier: MIT

# The address list put to its use: the program writes it for a book of the
# sample site, then wget, handed the list with -i as a download manager takes
# it, must fetch every chapter's MP3 with exactly the bytes the site serves.
# Usage: download_list_test.sh SAMPLE_SITE PROGRAM
set -euo pipefail

site=$1
program=$2

# The sample book whose second chapter's address has "&" in its query.
book=202
title=聊斋志异
chapters=5

. "$(dirname "$0")/sample_site_harness.sh"

"$site" --write-audio "$work/expected" >/dev/null

# libcurl takes *.localhost names to loopback by itself, but wget asks the
# system resolver, which does not know them here. So the program reads the
# pages as www.books.localhost while the audio addresses in them name 127.0.0.1.
start_sample_site

mkdir "$work/run"
status=0
(cd "$work/run" && program_under_test --site "www.books.localhost:$port" "$book" </dev/null) \
  >"$work/program.out" 2>"$work/program.err" || status=$?
[ "$status" -eq 0 ] || { show "$work/program.out" "$work/program.err"; fail "program exited with $status"; }

list="$work/run/${title}下载地址.txt"
[ -f "$list" ] || { ls -A "$work/run" >&2; fail "no ${list##*/}"; }
[ "$(wc -l <"$list")" -eq "$chapters" ] || { show "$list"; fail "expected $chapters lines"; }
! grep -q '&amp;' "$list" || { show "$list"; fail "an address still holds &amp;"; }

mkdir "$work/got"
wget --no-config --no-proxy -nv -o "$work/wget.log" --tries=1 --timeout=30 -P "$work/got" -i "$list" ||
  { show "$work/wget.log" "$list"; fail "wget could not fetch every address"; }

# wget names each file after its address's last segment, query included; line
# i of the list is chapter index i.
i=0
while IFS= read -r address; do
  # A Windows build ends its lines with CR LF.
  address=${address%$'\r'}
  got="$work/got/${address##*/}"
  [ -f "$got" ] || { ls -A "$work/got" >&2; fail "no file for line $((i + 1)): $address"; }
  cmp "$work/expected/$book-$i.mp3" "$got" || fail "line $((i + 1)) fetched other bytes: $address"
  i=$((i + 1))
done <"$list"
[ "$(find "$work/got" -type f | wc -l)" -eq "$chapters" ] || { ls -A "$work/got" >&2; fail "unexpected files"; }

stop_sample_site
echo "download list: $chapters chapters fetched by wget"
