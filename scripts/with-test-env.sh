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

# A free display number: no lock file and no socket.
DISPLAY_NUM=""
for n in $(seq 90 140); do
  if [ ! -e "/tmp/.X$n-lock" ] && [ ! -e "/tmp/.X11-unix/X$n" ]; then
    DISPLAY_NUM=$n
    break
  fi
done
if [ -z "$DISPLAY_NUM" ]; then
  echo "with-test-env: no free X display number" >&2
  exit 1
fi

Xvfb ":$DISPLAY_NUM" -screen 0 1920x1080x24 -nolisten tcp -ac +extension XFIXES \
  +extension RANDR >"$RUNDIR/xvfb.log" 2>&1 &
XVFB_PID=$!
export DISPLAY=":$DISPLAY_NUM"
for _ in $(seq 1 100); do
  [ -e "/tmp/.X11-unix/X$DISPLAY_NUM" ] && break
  sleep 0.1
done
if [ ! -e "/tmp/.X11-unix/X$DISPLAY_NUM" ]; then
  echo "with-test-env: Xvfb did not start:" >&2
  cat "$RUNDIR/xvfb.log" >&2
  exit 1
fi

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

export KESTROVA_TEST_ENV=1
"$@"
status=$?
exit $status
