# Shell helpers that the scripts and the shell tests share; sourced, not run.

# Seconds since $1 (an $EPOCHREALTIME), as "12.3 s" or "1 min 02 s".
since() {
  awk -v s="$1" -v e="$EPOCHREALTIME" 'BEGIN {
    t = e - s; if (t < 60) printf "%.1f s", t; else printf "%d min %02d s", t / 60, t % 60 }'
}

# Starts the sample site at $1 in the background on a port the system gives,
# with the further arguments, writing into the folder $2 (its port, its output
# in site.log); sets site_pid and port. Where the site ends before it names
# its port, shows its output on standard error and returns 1.
start_site() {
  local program=$1 dir=$2
  shift 2
  "$program" --port 0 --port-file "$dir/port" "$@" >"$dir/site.log" 2>&1 </dev/null &
  site_pid=$!
  until [ -s "$dir/port" ]; do
    if ! kill -0 "$site_pid" 2>/dev/null; then
      cat "$dir/site.log" >&2
      site_pid=
      return 1
    fi
    sleep 0.1
  done
  port=$(cat "$dir/port")
}

# The value of NAME ($2) in the file audiolist-build.env that a configured
# build in the folder $1 holds, one NAME=VALUE a line; fails where it is not there.
build_setting() {
  local file=$1/audiolist-build.env value
  value=$(sed -n "s/^$2=//p" "$file" 2>/dev/null)
  if [ -z "$value" ]; then
    echo "error: no $2 in $file" >&2
    return 1
  fi
  printf '%s\n' "$value"
}
