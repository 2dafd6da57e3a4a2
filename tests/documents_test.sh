#!/usr/bin/env bash

# SPDX-FileCopyrightText: 2027 The audiolist authors
# SPDX-License-Identifier: MIT

# The Markdown documents (README.md, CHANGELOG.md, doc/*.md) hold to what they
# promise: every console text they quote is still the program's own, every
# relative link reaches a file (and a heading), the README stays short with
# both commands near its top, and the version is one everywhere.
# Chinese text stands only in code (a code span or a fenced block), and each
# run of two or more Chinese characters there must be one the program can
# say (doc/contributing.md, "Documents", gives the rule).
# Usage: documents_test.sh SOURCE_DIR VERSION
set -euo pipefail

root=$1
version=$2
cd "$root"

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

documents=(README.md CHANGELOG.md doc/*.md)
for document in "${documents[@]}"; do
  [ -f "$document" ] || fail "$document is missing"
done

# Reads the documents (-CSD: every stream and file as UTF-8 whatever the
# locale, with no layer module, which perl-base lacks; perl-base has
# everything used here) and prints, tab-separated, one line per finding:
#   unquoted FILE LINE RUN   a quoted Chinese run that the program does not say
#   prose FILE LINE          Chinese text outside code
#   link FILE LINE TARGET    a link, for the shell to resolve
#   heading FILE SLUG        the anchor a Markdown renderer gives a heading
# The program's texts are the string literals of src/ and, for a book's
# title, sample/, adjacent literals joined as the compiler joins them. A
# quoted run is the program's if it stands in one literal, or if the program
# can assemble it: it starts where a literal ends, ends where one starts, and
# whole literals fill the middle (a chapter "第5章" followed by "没有 iframe
# 元素", a title followed by "下载地址").
findings=$(find src sample -type f \( -name '*.cc' -o -name '*.h' \) -print0 | sort -z |
  perl -CSD -e '
my $cjk = qr/[\x{3400}-\x{4DBF}\x{4E00}-\x{9FFF}\x{F900}-\x{FAFF}]/;
my @documents = @ARGV;
my @literals;
{
  local $/ = "\0";
  my @sources = <STDIN>;
  chomp @sources;
  for my $source (@sources) {
    open my $in, "<", $source or die "cannot open $source: $!\n";
    local $/;
    my $code = <$in>;
    my ($literal, $open) = ("", 0);
    while ($code =~ m{\G(?:"((?:[^"\\\n]|\\.)*)"|(\s+)|\x27(?:[^\x27\\\n]|\\.)*\x27|//[^\n]*|/\*.*?\*/|[^"\x27/\s]+|/)}gs) {
      if (defined $1) { $literal .= $1; $open = 1 }
      elsif (defined $2) { }
      elsif ($open) { push @literals, $literal; ($literal, $open) = ("", 0) }
    }
    push @literals, $literal if $open;
  }
  @literals = grep { /$cjk/ } @literals;
}
sub in_literal { my ($text, $how) = @_;
  for (@literals) {
    return 1 if $how eq "within" ? index($_, $text) >= 0
              : $how eq "ends" ? substr($_, -length $text) eq $text
              : $how eq "starts" ? index($_, $text) == 0
              : $_ eq $text;
  }
  return 0;
}
sub said { my ($run) = @_;
  return 1 if in_literal($run, "within");
  my $n = length $run;
  # reach[j]: the first j characters can be a literal'\''s end and whole literals.
  my @reach = (0) x ($n + 1);
  for my $j (1 .. $n - 1) { $reach[$j] = 1 if in_literal(substr($run, 0, $j), "ends") }
  for my $i (1 .. $n - 1) {
    next unless $reach[$i];
    return 1 if in_literal(substr($run, $i), "starts");
    for my $j ($i + 1 .. $n - 1) { $reach[$j] ||= in_literal(substr($run, $i, $j - $i), "whole") }
  }
  return 0;
}
my %verdict;
sub quoted { my ($file, $text) = @_;
  while ($text =~ /($cjk{2,})/g) {
    my $run = $1;
    $verdict{$run} //= said($run);
    print "unquoted\t$file\t$.\t$run\n" unless $verdict{$run};
  }
}
my $fenced = 0;
@ARGV = @documents;
while (<>) {
  chomp;
  if (/^\s*(```|~~~)/) { $fenced = !$fenced; next }
  if ($fenced) { quoted($ARGV, $_); next }
  if (/^#+\s+(.*?)\s*$/) {
    (my $slug = lc $1) =~ s/[^\w\- ]//g;
    $slug =~ tr/ /-/;
    print "heading\t$ARGV\t$slug\n";
  }
  my $prose = $_;
  $prose =~ s/<!--.*?-->//g;
  quoted($ARGV, $2) while $prose =~ s/(`+)(.+?)\1/ /;
  print "prose\t$ARGV\t$.\n" if $prose =~ $cjk;
  print "link\t$ARGV\t$.\t$1\n" while $prose =~ /\]\(([^)\s]+)\)/g;
} continue {
  # Each file counts its own lines and fences.
  if (eof) { close ARGV; $fenced = 0 }
}' "${documents[@]}")

declare -A headings=()
while IFS=$'\t' read -r kind file slug; do
  [ "$kind" = heading ] && headings["$file#$slug"]=1
done <<<"$findings"

while IFS=$'\t' read -r kind file line what; do
  case $kind in
    unquoted)
      fail "$file:$line quotes $what, which the program does not say (no string of src/ or sample/ gives it)"
      ;;
    prose)
      fail "$file:$line has Chinese text outside a code span: quote console texts as code"
      ;;
    link)
      case $what in
        http://* | https://* | mailto:*) continue ;;
      esac
      path=${what%%#*}
      anchor=
      [[ $what == *'#'* ]] && anchor=${what#*#}
      if [ -z "$path" ]; then
        target=$file
      else
        target=$(dirname "$file")/$path
        target=$(realpath -m --relative-to=. "$target")
      fi
      if [ ! -e "$target" ]; then
        fail "$file:$line links to $what, which is no file"
      elif [ -n "$anchor" ] && [[ $target == *.md ]] && [ -z "${headings["$target#$anchor"]:-}" ]; then
        fail "$file:$line links to $what, but $target has no heading #$anchor"
      fi
      ;;
  esac
done <<<"$findings"

# A newcomer's README: short, and the two commands before the reference.
size=$(wc -c <README.md)
[ "$size" -lt 8192 ] || fail "README.md is $size bytes, not under 8192"
for command in 'bash scripts/run' 'bash scripts/test'; do
  head -n 40 README.md | grep -qF -- "$command" || fail "README.md does not name $command in its first 40 lines"
done

# The version users see, in step everywhere it is written.
changelog_version=$(sed -n 's/^## \([0-9][0-9.]*\).*/\1/p' CHANGELOG.md | head -1)
[ "$changelog_version" = "$version" ] ||
  fail "CHANGELOG.md starts at ${changelog_version:-no version}, the project is at $version"
debian_version=$(sed -n '1s/^audiolist (\([^)-]*\)-[^)]*).*/\1/p' packaging/debian/changelog)
[ "$debian_version" = "$version" ] ||
  fail "packaging/debian/changelog starts at ${debian_version:-no version}, the project is at $version"
grep -q "^\.TH AUDIOLIST 1 [0-9-]* \"audiolist $version\"" doc/audiolist.1 ||
  fail "the manual page's header does not name audiolist $version"

[ "$failures" -eq 0 ] || exit 1
echo "documents: ${#documents[@]} files, their quoted texts, links and version $version hold"
