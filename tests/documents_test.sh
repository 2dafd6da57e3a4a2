#!/usr/bin/env bash

# SPDX-FileCopyrightText: 2027 The audiolist authors
# SPDX-License-Identifier: MIT

# The documents (README.md, README.zh-CN.md, CHANGELOG.md, doc/*.md and the
# manual pages doc/audiolist.1 and doc/audiolist.zh_CN.1) hold to what they
# promise: every console text they quote is still the program's own, the
# guides and manual pages of both languages name every option, format and
# exit status of PROGRAM's --help, every relative link reaches a file (and a
# heading), the READMEs stay short with both commands near their top, and the
# version is one everywhere.
# Quoted program text is code (a code span or a fenced block) in Markdown and
# bold in a manual page, and each run of two or more Chinese characters there
# must be one the program can say; Chinese prose stands only in the Chinese
# documents (doc/contributing.md, "Documents", gives the rules).
# Usage: documents_test.sh SOURCE_DIR VERSION PROGRAM
set -euo pipefail

root=$1
version=$2
program=$3
cd "$root"

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

documents=(README.md README.zh-CN.md CHANGELOG.md doc/*.md)
manual_pages=(doc/audiolist.1 doc/audiolist.zh_CN.1)
for document in "${documents[@]}" "${manual_pages[@]}"; do
  [ -f "$document" ] || fail "$document is missing"
done

# What the program offers, in its own words.
help=$("$program" --help) || fail "$program --help failed"

# Reads the documents (-CSD: every stream and file as UTF-8 whatever the
# locale, with no layer module, which perl-base lacks; perl-base has
# everything used here) and prints, tab-separated, one line per finding:
#   unquoted FILE LINE RUN   a quoted Chinese run that the program does not say
#   prose FILE LINE          Chinese text outside code in an English document
#   link FILE LINE TARGET    a link, for the shell to resolve
#   heading FILE SLUG        the anchor a Markdown renderer gives a heading
#   missing FILE KIND WHAT   an option, format or status of --help not described
#   extra FILE KIND WHAT     one described that --help does not name
#   unread KIND              none of that kind found in --help
# A Markdown file is Chinese where its name ends in .zh-CN.md, a manual page
# where it ends in .zh_CN.1; in an English one a link to a Chinese document
# may name it in Chinese (简体中文).
# The program's texts are the string literals of src/ and, for a book's
# title, sample/, adjacent literals joined as the compiler joins them. A
# quoted run is the program's if it stands in one literal, or if the program
# can assemble it: it starts where a literal ends, ends where one starts, and
# whole literals fill the middle (a chapter "第5章" followed by "没有 iframe
# 元素", a title followed by "下载地址").
findings=$(find src sample -type f \( -name '*.cc' -o -name '*.h' \) -print0 | sort -z |
  HELP=$help MANUAL_PAGES="${manual_pages[*]}" perl -CSDA -e '
use utf8;
my $cjk = qr/[\x{3400}-\x{4DBF}\x{4E00}-\x{9FFF}\x{F900}-\x{FAFF}]/;
my @documents = @ARGV;
my @manual_pages = split / /, $ENV{MANUAL_PAGES};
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
# What --help names: the options at the start of its option lines, the
# formats listed under --format, and the statuses of its exit status line.
my $help = $ENV{HELP};
utf8::decode($help);
my (%offered, $in_format);
for (split /\n/, $help) {
  if (/^  -/) {
    $in_format = /^  --format /;
    for my $word (split) {
      $word =~ s/,$//;
      if ($word =~ /^-/) { $offered{option}{$word} = 1 }
      elsif ($word !~ /^[A-Z]+$/) { last }
    }
  } elsif ($in_format && /^ {3,}([a-z0-9]+) /) {
    $offered{format}{$1} = 1;
  } elsif (/^\S/) {
    $in_format = 0;
  }
  if (/^退出状态：(.*)/) {
    my $statuses = $1;
    $offered{status}{$1} = 1 while $statuses =~ /(?:^|，)(\d+) /g;
  }
}
# Checks that a document describes exactly what --help offers.
sub in_step { my ($file, %described) = @_;
  for my $kind (qw(option format status)) {
    for (sort keys %{$offered{$kind}}) { print "missing\t$file\t$kind\t$_\n" unless $described{$kind}{$_} }
    for (sort keys %{$described{$kind}}) { print "extra\t$file\t$kind\t$_\n" unless $offered{$kind}{$_} }
  }
}
for my $kind (qw(option format status)) { print "unread\t$kind\n" unless %{$offered{$kind} // {}} }

my $fenced = 0;
my %described;
@ARGV = @documents;
while (<>) {
  chomp;
  my $chinese = $ARGV =~ /\.zh-CN\.md$/;
  if (/^\s*(```|~~~)/) { $fenced = !$fenced; next }
  if ($fenced) { quoted($ARGV, $_); next }
  if (/^#+\s+(.*?)\s*$/) {
    (my $slug = lc $1) =~ s/[^\w\- ]//g;
    $slug =~ tr/ /-/;
    print "heading\t$ARGV\t$slug\n";
  }
  # A guide describes an option in a paragraph that starts with it in bold
  # (**`--from N`, `--to M`**), a format or a status in a table row of its own.
  if (/^\*\*`/) {
    my ($head) = /^\*\*(.*?)\*\*/;
    $described{option}{$1} = 1 while ($head // "") =~ /`(-[^`\s]+)/g;
  }
  $described{format}{$1} = 1 if /^\| `([a-z0-9]+)` \|/;
  $described{status}{$1} = 1 if /^\| (\d+) \|/;
  my $prose = $_;
  $prose =~ s/<!--.*?-->//g;
  quoted($ARGV, $2) while $prose =~ s/(`+)(.+?)\1/ /;
  print "link\t$ARGV\t$.\t$1\n" while $prose =~ /\]\(([^)\s]+)\)/g;
  $prose =~ s/\[[^]]*\]\([^)\s]*\.zh-CN\.md(?:#[^)\s]*)?\)//g;
  print "prose\t$ARGV\t$.\n" if !$chinese && $prose =~ $cjk;
} continue {
  # Each file counts its own lines and fences.
  if (eof) {
    in_step($ARGV, %described) if $ARGV =~ m{^doc/user-guide\b};
    %described = ();
    close ARGV;
    $fenced = 0;
  }
}

# A manual page quotes the program in bold: the bold arguments of a font macro
# (.B, .BR, .IB ...) and \fB spans. Roff escapes are read as what they print.
sub roff_text { my ($text) = @_;
  $text =~ s/\\(?:-|\(mi)/-/g;
  $text =~ s/\\\(dq/"/g;
  $text =~ s/\\e/\\/g;
  $text =~ s/\\[&c]//g;
  return $text;
}
sub bold_runs { my ($line) = @_;
  if ($line =~ /^\.([BIR]{1,2})(?:\s+(.*))?$/) {
    my ($fonts, $arguments, @words) = ($1, $2 // "");
    push @words, defined $1 ? $1 =~ s/""/"/gr : $2 while $arguments =~ /\G\s*(?:"((?:[^"]|"")*)"?|(\S+))/gc;
    $line = "";
    for my $i (0 .. $#words) {
      $line .= "\\f" . substr($fonts, length $fonts == 1 ? 0 : $i % 2, 1) . $words[$i];
    }
    $line .= "\\fR";
  } elsif ($line =~ /^[.\x27]/) {
    return ("", "");
  }
  my ($bold, $rest, $font) = ("", "", "R");
  for my $piece (split /(\\f[BIRP])/, $line) {
    if ($piece =~ /^\\f(.)$/) { $font = $1 eq "P" ? "R" : $1; next }
    if ($font eq "B") { $bold .= roff_text($piece) } else { $rest .= roff_text($piece) }
    $bold .= " ";
  }
  return ($bold, $rest);
}
for my $page (@manual_pages) {
  open my $in, "<", $page or die "cannot open $page: $!\n";
  my $chinese = $page =~ /\.zh_CN\.1$/;
  my ($section, $tag_next, %in_page) = ("", 0);
  while (<$in>) {
    chomp;
    next if /^\.\\"/;
    if (/^\.SH\s+"?(.*?)"?\s*$/) { $section = $1; next }
    if ($tag_next) {
      if ($section eq "OPTIONS" || $section eq "选项") {
        for my $word (split " ", roff_text(s/^\.\S+\s*//r =~ tr/"//dr =~ s/\\f[BIRP]//gr)) {
          $word =~ s/,$//;
          if ($word =~ /^-/) { $in_page{option}{$word} = 1 }
          elsif ($word ne "" && $word !~ /^[A-Z]+$/) { last }
        }
        $in_page{format}{$1} = 1 if /^\.B ([a-z0-9]+)$/;
      }
      $in_page{status}{$1} = 1 if ($section eq "EXIT STATUS" || $section eq "退出状态") && /^\.B (\d+)$/;
    }
    $tag_next = /^\.TP/;
    my ($bold, $rest) = bold_runs($_);
    quoted($page, $bold);
    print "prose\t$page\t$.\n" if !$chinese && $rest =~ $cjk;
  }
  in_step($page, %in_page);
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
      fail "$file:$line has Chinese prose, which only a Chinese document holds: quote console texts as code (in a manual page, in bold)"
      ;;
    missing)
      fail "$file does not describe the $line $what, which --help names"
      ;;
    extra)
      fail "$file describes the $line $what, which --help does not name"
      ;;
    unread)
      fail "found no $file in the output of $program --help"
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

# A newcomer's README, in either language: short, and the two commands before
# the reference.
for readme in README.md README.zh-CN.md; do
  size=$(wc -c <"$readme")
  [ "$size" -lt 8192 ] || fail "$readme is $size bytes, not under 8192"
  for command in 'bash scripts/run' 'bash scripts/test'; do
    head -n 40 "$readme" | grep -qF -- "$command" || fail "$readme does not name $command in its first 40 lines"
  done
done

# The version users see, in step everywhere it is written.
changelog_version=$(sed -n 's/^## \([0-9][0-9.]*\).*/\1/p' CHANGELOG.md | head -1)
[ "$changelog_version" = "$version" ] ||
  fail "CHANGELOG.md starts at ${changelog_version:-no version}, the project is at $version"
debian_version=$(sed -n '1s/^audiolist (\([^)-]*\)-[^)]*).*/\1/p' packaging/debian/changelog)
[ "$debian_version" = "$version" ] ||
  fail "packaging/debian/changelog starts at ${debian_version:-no version}, the project is at $version"
for page in "${manual_pages[@]}"; do
  grep -q "^\.TH AUDIOLIST 1 [0-9-]* \"audiolist $version\"" "$page" ||
    fail "the header of $page does not name audiolist $version"
done

[ "$failures" -eq 0 ] || exit 1
echo "documents: $((${#documents[@]} + ${#manual_pages[@]})) files, their quoted texts, options, formats, statuses, links and version $version hold"
