# Sourced by scripts that need an X server of their own.
#
# start_xvfb LOG: starts a 1920x1080x24 Xvfb (XFIXES, RANDR) on a display
# number the server picks itself (so servers started side by side never race
# for one), waits up to 10 s until it accepts connections, and on success sets
# XVFB_PID and exports DISPLAY. Xvfb's output goes to LOG. Returns 1, with a
# message on stderr, when the server does not come up; the caller stops
# XVFB_PID when it is done.
start_xvfb() {
  local log=$1 numfile num=""
  numfile=$(mktemp)
  Xvfb -displayfd 5 -screen 0 1920x1080x24 -nolisten tcp -ac +extension XFIXES +extension RANDR \
    5>"$numfile" >"$log" 2>&1 &
  XVFB_PID=$!
  for _ in $(seq 1 100); do
    num=$(head -n 1 "$numfile")
    [ -n "$num" ] && break
    kill -0 "$XVFB_PID" 2>/dev/null || break
    sleep 0.1
  done
  rm -f "$numfile"
  if [ -z "$num" ]; then
    echo "Xvfb did not start:" >&2
    cat "$log" >&2
    return 1
  fi
  export DISPLAY=":$num"
}
