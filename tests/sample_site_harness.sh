# SPDX-FileCopyrightText: 2026 The audiolist authors
# SPDX-License-Identifier: MIT

# Sourced by the tests that put a list to use against the sample site: a
# scratch folder, the site started on a port the system gives and stopped
# cleanly, and a failure that shows what the tools said. Needs $site and
# $program.

. "$(dirname "${BASH_SOURCE[0]}")/../scripts/lib.sh"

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

# Starts the sample site on 127.0.0.1 and sets $port.
start_sample_site() {
  start_site "$site" "$work" --host 127.0.0.1 || fail "sample site did not start"
}

# Runs the program under test with the arguments given: $program, or the
# command that AUDIOLIST_TEST_PROGRAM names in its place (such as valgrind
# before it, or a Windows build under Wine), as the suite's end-to-end tests do.
program_under_test() {
  if [ -n "${AUDIOLIST_TEST_PROGRAM:-}" ]; then
    eval "$AUDIOLIST_TEST_PROGRAM \"\$@\""
  else
    "$program" "$@"
  fi
}

# A clean stop matters under the sanitizers too.
stop_sample_site() {
  local status=0
  kill -TERM "$site_pid"
  wait "$site_pid" || status=$?
  site_pid=
  [ "$status" -eq 0 ] || { show "$work/site.log"; fail "sample site exited with $status"; }
}
