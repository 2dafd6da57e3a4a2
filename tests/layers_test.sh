#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2027 The audiolist authors
# SPDX-License-Identifier: MIT
# The layers hold to their rules.
#   layers_test.sh includes SOURCE_DIR
#     libxml2 and its version rules (libxml_version.h) are included only in
#     src/html/; src/html/ includes no libcurl; no file that includes libcurl
#     includes a console header.
#   layers_test.sh map SOURCE_DIR LAYERS_FILE
#     the layer table of doc/contributing.md names each layer library of the
#     build (LAYERS_FILE: "target: linked layers" lines) with the layers it
#     links, and no other.
set -euo pipefail

mode=$1
root=$2
cd "$root"

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# The files of the program's own code, and the tools and benchmarks built on it.
code_files() {
  find src bench tools sample -type f \( -name '*.cc' -o -name '*.h' \) | sort
}

includes() {
  local file
  while read -r file; do
    case $file in
      src/html/*)
        if grep -Eq '^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"]curl/' "$file"; then
          fail "$file: the HTML layer includes libcurl"
        fi
        ;;
      *)
        if grep -Eq '^[[:space:]]*#[[:space:]]*include[[:space:]]*([<"]libxml/|.*libxml_version\.h)' "$file"; then
          fail "$file: only src/html/ includes libxml2 or its version rules"
        fi
        ;;
    esac
    if grep -Eq '^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"]curl/' "$file" &&
        grep -Eq '^[[:space:]]*#[[:space:]]*include[[:space:]]*"console/' "$file"; then
      fail "$file: drives libcurl and includes a console header"
    fi
  done < <(code_files)
}

# "audiolist_x: audiolist_a audiolist_b" lines, the links sorted.
sorted_links() {
  while IFS=: read -r target links; do
    printf '%s:%s\n' "$target" "$(tr ' ,`' '\n\n\n' <<<"$links" | grep . | sort -u | tr '\n' ' ')"
  done
}

map() {
  local layers_file=$1
  [ -s "$layers_file" ] || { fail "$layers_file is missing or empty"; return; }
  local built documented
  built=$(sorted_links <"$layers_file" | sort)
  # The table's rows: | `src/x/` | `audiolist_x` | `audiolist_a`, `audiolist_b` | job |
  documented=$(sed -n 's/^| `src\/[a-z]*\/` | `\(audiolist_[a-z]*\)` | \([^|]*\)|.*/\1:\2/p' \
      doc/contributing.md | sed 's/—//' | sorted_links | sort)
  if [ "$built" != "$documented" ]; then
    fail "the layer table of doc/contributing.md is not the build's (< build, > document):"
    diff <(echo "$built") <(echo "$documented") >&2 || true
  fi
}

case $mode in
  includes) includes ;;
  map) map "$3" ;;
  *) echo "usage: layers_test.sh includes|map SOURCE_DIR [LAYERS_FILE]" >&2; exit 2 ;;
esac
[ "$failures" -eq 0 ]
