#!/usr/bin/env bash

# SPDX-FileCopyrightText: 2027 The audiolist authors
# SPDX-License-Identifier: MIT

# The user's guides of the Windows zip, as a browser opens them from the
# unpacked folder: scripts/guides-html makes a page of each language, UTF-8 as
# its head declares, with every heading of its Markdown, and every link in it
# goes to an anchor of its own or of the other page, or to the web; and the
# zip's README.txt names both pages.
# Usage: windows_guides_test.sh SOURCE_DIR
set -euo pipefail

root=$(cd "$1" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

"$root/scripts/guides-html" "$work" >/dev/null

for page in user-guide.zh-CN.html user-guide.html; do
  [ -f "$work/$page" ] || { fail "no $page"; continue; }
  language=en
  [ "$page" = user-guide.zh-CN.html ] && language=zh-CN
  grep -qx "<html lang=\"$language\">" "$work/$page" || fail "$page does not declare its language $language"
  grep -qx '<meta charset="utf-8">' "$work/$page" || fail "$page does not declare UTF-8"
  grep -qF -- "$page" "$root/packaging/windows/README.txt" || fail "README.txt does not name $page"
done

# Each page's headings, anchors and links, a line each, tab-separated:
#   heading PAGE TEXT      a heading of the guide (from its Markdown)
#   shown PAGE TEXT        a heading as the page shows it
#   anchor PAGE ID         an id in the page
#   link PAGE TARGET       a link's target, percent-decoded
findings=$(cd "$work" && DOCS=$root/doc perl -CSD -e '
use utf8;
for my $page (@ARGV) {
  (my $guide = $page) =~ s/\.html$/.md/;
  open my $md, "<", "$ENV{DOCS}/$guide" or die "cannot open $guide: $!\n";
  my $fenced = 0;
  while (<$md>) {
    $fenced = !$fenced if /^\s*```/;
    print "heading\t$page\t", s/`//gr =~ s/\s+$//r, "\n" if !$fenced && s/^#+\s+//;
  }
  open my $in, "<", $page or die "cannot open $page: $!\n";
  local $/;
  my $html = <$in>;
  while ($html =~ m{<h[1-6][^>]*>(.*?)</h[1-6]>}gs) {
    my $text = $1 =~ s/<[^>]*>//gr;
    $text =~ s/&amp;/&/g; $text =~ s/&lt;/</g; $text =~ s/&gt;/>/g; $text =~ s/&quot;/"/g;
    print "shown\t$page\t$text\n";
  }
  print "anchor\t$page\t$1\n" while $html =~ /\bid="([^"]*)"/g;
  while ($html =~ /\bhref="([^"]*)"/g) {
    my $target = $1;
    $target =~ s/%([0-9A-Fa-f]{2})/chr hex $1/ge;
    utf8::decode($target);
    print "link\t$page\t$target\n";
  }
}' user-guide.zh-CN.html user-guide.html)

declare -A anchors=() shown=()
while IFS=$'\t' read -r kind page what; do
  case $kind in
    anchor) anchors["$page#$what"]=1 ;;
    shown) shown["$page#$what"]=1 ;;
  esac
done <<<"$findings"

while IFS=$'\t' read -r kind page what; do
  case $kind in
    heading)
      [ -n "${shown["$page#$what"]:-}" ] || fail "$page does not show the heading $what"
      ;;
    link)
      case $what in
        http://* | https://*) continue ;;
        '#'*) target=$page anchor=${what#'#'} ;;
        user-guide.html | user-guide.zh-CN.html) continue ;;
        user-guide.html#* | user-guide.zh-CN.html#*) target=${what%%#*} anchor=${what#*#} ;;
        *) fail "$page links to $what, which the zip does not hold"; continue ;;
      esac
      [ -n "${anchors["$target#$anchor"]:-}" ] || fail "$page links to $what, but $target has no id $anchor"
      ;;
  esac
done <<<"$findings"

[ "$failures" -eq 0 ] || exit 1
echo "guides for Windows: $(grep -c '^link' <<<"$findings") links resolve within the zip's folder"
