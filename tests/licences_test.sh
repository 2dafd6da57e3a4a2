#!/usr/bin/env bash

# SPDX-FileCopyrightText: 2027 The audiolist authors
# SPDX-License-Identifier: MIT

# Every file of the source tree says its copyright and licence the REUSE way
# (a header, or .reuse/dep5 for files that cannot hold one): reuse lint over
# the files git knows, tracked or to be added, never what it ignores (builds).
# Usage: licences_test.sh SOURCE_DIR
set -euo pipefail

tree=$1
# The tree may belong to another user than the one testing (a Debian root's
# mounted source); it is only read.
export GIT_CONFIG_COUNT=1 GIT_CONFIG_KEY_0=safe.directory GIT_CONFIG_VALUE_0='*'
if ! git -C "$tree" rev-parse --show-toplevel >/dev/null 2>&1; then
  # Without git, reuse would read the build folders as the tree's own files.
  echo "skipped: git cannot read $tree as a work tree, so which files are its own is not known"
  exit 77
fi
reuse --root "$tree" lint
