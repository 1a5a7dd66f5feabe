#!/bin/bash
# Runs a command under a private X server (Xvfb) and a private PulseAudio
# server with a null sink, then stops both. Used by `make test`.
#   scripts/with-test-env.sh COMMAND [ARGS...]
set -u

RUNDIR=$(mktemp -d /tmp/kestrova-test.XXXXXX)
XVFB_PID=""
PULSE_PID=""

cleanup() {
  [ -n "$PULSE_PID" ] && kill "$PULSE_PID" 2>/dev/null
  [ -n "$XVFB_PID" ] && kill "$XVFB_PID" 2>/dev/null
  wait 2>/dev/null
  rm -rf "$RUNDIR"
}
trap cleanup EXIT INT TERM

. "$(dirname "$0")/xvfb.sh"
start_xvfb "$RUNDIR/xvfb.log" || { echo "with-test-env: no X server" >&2; exit 1; }

# PulseAudio without the user's configuration: one null sink, reachable on a
# socket of our own. Running as root is fine for this private instance.
export PULSE_RUNTIME_PATH="$RUNDIR/pulse"
export PULSE_STATE_PATH="$RUNDIR/pulse"
export PULSE_SERVER="unix:$RUNDIR/pulse/native"
export PULSE_COOKIE="$RUNDIR/pulse/cookie"
mkdir -p "$RUNDIR/pulse"
pulseaudio -n --daemonize=no --exit-idle-time=-1 --disallow-exit --use-pid-file=no \
  --system=no --log-target=file:"$RUNDIR/pulse.log" \
  -L "module-native-protocol-unix auth-anonymous=1 socket=$RUNDIR/pulse/native" \
  -L "module-null-sink sink_name=kestrova_null sink_properties=device.description=Kestrova_Null" \
  >/dev/null 2>&1 &
PULSE_PID=$!
for _ in $(seq 1 100); do
  [ -S "$RUNDIR/pulse/native" ] && break
  sleep 0.1
done
if [ ! -S "$RUNDIR/pulse/native" ]; then
  echo "with-test-env: PulseAudio did not start; tests that need sound will say so" >&2
  cat "$RUNDIR/pulse.log" >&2 2>/dev/null
  unset PULSE_SERVER
fi

# The tests here run on the private X server, also when started from a
# Wayland desktop (the Wayland tests start a desktop of their own).
export XDG_SESSION_TYPE=x11
unset WAYLAND_DISPLAY
export KESTROVA_TEST_ENV=1
"$@"
status=$?
exit $status
