#!/usr/bin/env bash

# SPDX-FileCopyrightText: 2026 The audiolist authors
# SPDX-License-Identifier: MIT

# The list formats put to their use by the real tools, against the sample
# site, which serves the pages and the MP3 files.
#   aria2: the program lists a book with --format aria2, given the book page's
#          address; aria2c -i, with the file and then with the list piped in,
#          must save every chapter as <title>/<N>.mp3 with the site's bytes.
#   m3u:   the program writes the book's playlist with --format m3u; mpg123
#          must read it, fetch every entry from the site in order and decode
#          it (each file's tag names its book and chapter).
# Usage: player_lists_test.sh aria2|m3u SAMPLE_SITE PROGRAM
set -euo pipefail

format=$1
site=$2
program=$3

# The sample book whose second chapter's address is a script's, with "&" in
# its query and no file name extension.
book=202
title=聊斋志异
chapters=5

. "$(dirname "$0")/sample_site_harness.sh"
# The tools reach the sample site directly, whatever proxy the environment names.
direct() {
  env -u http_proxy -u https_proxy -u HTTP_PROXY -u HTTPS_PROXY -u all_proxy -u ALL_PROXY "$@"
}

case $format in
  aria2) tool=aria2c ;;
  m3u) tool=mpg123 ;;
  *) fail "unknown format $format" ;;
esac
command -v "$tool" >/dev/null || fail "$tool is not installed (scripts/deps installs it)"

"$site" --write-audio "$work/expected" >/dev/null

# The tools ask the system resolver, which knows no *.localhost names here:
# the audio addresses name 127.0.0.1, and so does the site the program reads.
start_sample_site
root="http://127.0.0.1:$port/"

# Runs the program in the folder given first, with the other arguments.
list_book() {
  local dir=$1 status=0
  shift
  mkdir -p "$dir"
  (cd "$dir" && program_under_test "$@" </dev/null) >"$work/program.out" 2>"$work/program.err" || status=$?
  [ "$status" -eq 0 ] || { show "$work/program.out" "$work/program.err"; fail "program exited with $status"; }
}

# The chapters' files in $1/$title, named in chapter order, with the site's bytes.
check_book_folder() {
  local dir=$1 n
  [ -d "$dir/$title" ] || { ls -AR "$dir" >&2; fail "aria2c made no folder $title"; }
  for n in $(seq 1 "$chapters"); do
    [ -f "$dir/$title/$n.mp3" ] || { ls -A "$dir/$title" >&2; fail "no $title/$n.mp3"; }
    cmp "$work/expected/$book-$((n - 1)).mp3" "$dir/$title/$n.mp3" || fail "$title/$n.mp3 holds other bytes"
  done
  [ "$(find "$dir/$title" -type f | wc -l)" -eq "$chapters" ] || { ls -A "$dir/$title" >&2; fail "unexpected files"; }
}

aria2_options=(--no-conf=true --console-log-level=warn --summary-interval=0 --max-tries=1
  --connect-timeout=30 --timeout=30 --auto-file-renaming=false --file-allocation=none)

if [ "$format" = aria2 ]; then
  # The book page's address in place of its id, as a browser shows it.
  list_book "$work/file" --format aria2 "${root}books/$book.html"
  list="$work/file/${title}下载地址.aria2.txt"
  [ -f "$list" ] || { ls -A "$work/file" >&2; fail "no ${list##*/}"; }
  [ "$(grep -c '^ dir=' "$list")" -eq "$chapters" ] || { show "$list"; fail "expected $chapters entries"; }
  (cd "$work/file" && direct aria2c "${aria2_options[@]}" --log="$work/aria2.log" -i "$list") ||
    { show "$work/aria2.log" "$list"; fail "aria2c could not fetch every entry"; }
  check_book_folder "$work/file"

  # Straight from the program, with no list file.
  mkdir -p "$work/pipe"
  status=0
  (cd "$work/pipe" && program_under_test --format aria2 --jobs 3 --site "$root" -o - "$book" </dev/null 2>"$work/program.err" |
    direct aria2c "${aria2_options[@]}" --log="$work/aria2-pipe.log" -i -) || status=$?
  [ "$status" -eq 0 ] || { show "$work/program.err" "$work/aria2-pipe.log"; fail "the pipe into aria2c failed"; }
  check_book_folder "$work/pipe"
  [ "$(find "$work/pipe" -maxdepth 1 -type f | wc -l)" -eq 0 ] || { ls -A "$work/pipe" >&2; fail "a list file was left"; }
  echo "aria2 list: $chapters chapters saved by aria2c as $title/1.mp3 to $title/$chapters.mp3, from the file and from a pipe"
else
  list_book "$work/play" --format m3u --site "$root" "$book"
  playlist="$work/play/$title.m3u8"
  [ -f "$playlist" ] || { ls -A "$work/play" >&2; fail "no ${playlist##*/}"; }
  # A Windows build ends its lines with CR LF.
  [ "$(head -n 1 "$playlist" | tr -d '\r')" = "#EXTM3U" ] || { show "$playlist"; fail "the playlist does not start with #EXTM3U"; }
  # -t decodes without sound; -v names each stream and shows its tags.
  (cd "$work/play" && direct mpg123 -t -v -@ "$playlist") >"$work/mpg123.log" 2>&1 ||
    { show "$work/mpg123.log" "$playlist"; fail "mpg123 could not play the playlist"; }
  # Each file's title tag is "<book>-<chapter index>": what mpg123 decoded,
  # in the order it played.
  played=$(sed -n 's/^[[:space:]]*Title:[[:space:]]*//p' "$work/mpg123.log" | tr '\n' ' ')
  expected=$(for i in $(seq 0 $((chapters - 1))); do printf '%s ' "$book-$i"; done)
  [ "$played" = "$expected" ] || { show "$work/mpg123.log"; fail "played '$played', expected '$expected'"; }
  streams=$(grep -c "^Playing MPEG stream [0-9]* of $chapters:" "$work/mpg123.log" || true)
  [ "$streams" -eq "$chapters" ] || { show "$work/mpg123.log"; fail "mpg123 played $streams of $chapters entries"; }
  finished=$(grep -c 'Decoding of .* finished' "$work/mpg123.log" || true)
  [ "$finished" -eq "$chapters" ] || { show "$work/mpg123.log"; fail "mpg123 finished $finished of $chapters entries"; }
  echo "m3u playlist: $chapters entries played by mpg123 in chapter order"
fi

stop_sample_site
