# Sourced by the tests that put a list to use against the sample site: a
# scratch folder, the site started on a port the system gives and stopped
# cleanly, and a failure that shows what the tools said. Needs $site.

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
  "$site" --host 127.0.0.1 --port 0 --port-file "$work/port" >"$work/site.log" 2>&1 </dev/null &
  site_pid=$!
  until [ -s "$work/port" ]; do
    kill -0 "$site_pid" 2>/dev/null || { show "$work/site.log"; site_pid=; fail "sample site did not start"; }
    sleep 0.1
  done
  port=$(cat "$work/port")
}

# A clean stop matters under the sanitizers too.
stop_sample_site() {
  local status=0
  kill -TERM "$site_pid"
  wait "$site_pid" || status=$?
  site_pid=
  [ "$status" -eq 0 ] || { show "$work/site.log"; fail "sample site exited with $status"; }
}
