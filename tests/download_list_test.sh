#!/usr/bin/env bash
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

work=$(mktemp -d)
site_pid=
cleanup() {
  if [ -n "$site_pid" ]; then
    kill -TERM "$site_pid" 2>/dev/null || true
    wait "$site_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*" >&2
  exit 1
}
show() {
  for f in "$@"; do
    [ -s "$f" ] && { echo "--- ${f##*/}"; cat "$f"; }
  done >&2
  return 0
}

"$site" --write-audio "$work/expected" >/dev/null

# libcurl takes *.localhost names to loopback by itself, but wget asks the
# system resolver, which does not know them here. So the program reads the
# pages as www.books.localhost while the audio addresses in them name 127.0.0.1.
"$site" --host 127.0.0.1 --port-file "$work/port" >"$work/site.log" 2>&1 </dev/null &
site_pid=$!
until [ -s "$work/port" ]; do
  kill -0 "$site_pid" 2>/dev/null || { show "$work/site.log"; site_pid=; fail "sample site did not start"; }
  sleep 0.1
done

port=$(cat "$work/port")

mkdir "$work/run"
status=0
(cd "$work/run" && "$program" --site "www.books.localhost:$port" "$book" </dev/null) \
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
  got="$work/got/${address##*/}"
  [ -f "$got" ] || { ls -A "$work/got" >&2; fail "no file for line $((i + 1)): $address"; }
  cmp "$work/expected/$book-$i.mp3" "$got" || fail "line $((i + 1)) fetched other bytes: $address"
  i=$((i + 1))
done <"$list"
[ "$(find "$work/got" -type f | wc -l)" -eq "$chapters" ] || { ls -A "$work/got" >&2; fail "unexpected files"; }

# A clean stop matters under the sanitizers too.
kill -TERM "$site_pid"
status=0
wait "$site_pid" || status=$?
site_pid=
[ "$status" -eq 0 ] || { show "$work/site.log"; fail "sample site exited with $status"; }
echo "download list: $chapters chapters fetched by wget"
