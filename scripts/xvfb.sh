# Sourced by scripts that need an X server of their own.
#
# start_xvfb FIRST LAST LOG: starts a 1920x1080x24 Xvfb (XFIXES, RANDR) on the
# first display number from FIRST to LAST that has neither a lock file nor a
# socket, waits up to 10 s for its socket, and on success sets XVFB_PID and
# exports DISPLAY. Xvfb's output goes to LOG. Returns 1, with a message on
# stderr, when there is no free number or the server does not come up; the
# caller stops XVFB_PID when it is done.
start_xvfb() {
  local first=$1 last=$2 log=$3 num="" n
  for n in $(seq "$first" "$last"); do
    if [ ! -e "/tmp/.X$n-lock" ] && [ ! -e "/tmp/.X11-unix/X$n" ]; then
      num=$n
      break
    fi
  done
  if [ -z "$num" ]; then
    echo "no free X display number from $first to $last" >&2
    return 1
  fi
  Xvfb ":$num" -screen 0 1920x1080x24 -nolisten tcp -ac +extension XFIXES +extension RANDR >"$log" 2>&1 &
  XVFB_PID=$!
  for _ in $(seq 1 100); do
    [ -e "/tmp/.X11-unix/X$num" ] && break
    sleep 0.1
  done
  if [ ! -e "/tmp/.X11-unix/X$num" ]; then
    echo "Xvfb did not start:" >&2
    cat "$log" >&2
    return 1
  fi
  export DISPLAY=":$num"
}
