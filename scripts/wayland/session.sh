#!/bin/bash
# Runs a command inside a private headless Wayland desktop: sway (headless
# backend, software renderer) with PipeWire, WirePlumber, the desktop portal
# and its wlroots backend, all on one private D-Bus session bus; then stops
# them all and exits with the command's status.
#
#   scripts/wayland/session.sh [--no-screencast|--chooser-cancels|--screencast-test PRODUCER]
#                              [--shortcuts bind|refuse] [--] COMMAND [ARGS...]
#
# --no-screencast leaves the portal backend out, so no backend casts the
# screen (a desktop that refuses to share it). --chooser-cancels makes the
# backend's screen chooser end without a choice, as a user who cancels it.
# --shortcuts adds a GlobalShortcuts portal backend of the tests
# (tests/program/wayland/fake-shortcuts-backend.py, as a desktop like KDE offers
# one) that binds the keys asked for, or refuses to. --screencast-test puts the
# tests' ScreenCast backend (tests/program/wayland/fake-screencast-backend.py,
# a desktop that offers windows and the cursor as metadata) in place of the
# wlroots one; it casts the stream that PRODUCER makes.
#
# sway refuses to run as root, so under root every session process and the
# command run as an unprivileged user (KESTROVA_WL_UID, default 65534); the
# files the command reads must be readable by it. The command gets
# WAYLAND_DISPLAY, DBUS_SESSION_BUS_ADDRESS, XDG_RUNTIME_DIR, a HOME, an
# XDG_CONFIG_HOME and a TMPDIR of the session, and KESTROVA_WL_DIR (the
# session's folder; `touch $KESTROVA_WL_DIR/run/...` by key bindings, logs in
# logs/). No X display. The output is 1280x720 (KESTROVA_WL_SIZE).
#
# When the session cannot start, it says why and exits with 77 (a skip).
set -u
HERE=$(cd "$(dirname "$0")" && pwd)
SCREENCAST=1
CHOOSER="chooser_type=none"
SHORTCUTS=""
while [ $# -gt 0 ]; do
  case $1 in
    --no-screencast) SCREENCAST=0; shift ;;
    --chooser-cancels) CHOOSER=$'chooser_type=simple\nchooser_cmd=false'; shift ;;
    --shortcuts) SHORTCUTS=${2:-}; shift 2 ;;
    --screencast-test) SCREENCAST=test; PRODUCER=${2:-}; shift 2 ;;
    --) shift; break ;;
    *) break ;;
  esac
done
[ $# -gt 0 ] || {
  echo "usage: $0 [--no-screencast|--chooser-cancels|--screencast-test PRODUCER] [--shortcuts bind|refuse]" \
    "[--] COMMAND [ARGS...]" >&2
  exit 2
}
SHORTCUTS_BACKEND=$HERE/../../tests/program/wayland/fake-shortcuts-backend.py
SCREENCAST_BACKEND=$HERE/../../tests/program/wayland/fake-screencast-backend.py

WL_UID=${KESTROVA_WL_UID:-65534}
WL_SIZE=${KESTROVA_WL_SIZE:-1280x720}
XDPW=${KESTROVA_XDPW:-/usr/local/libexec/kestrova/xdg-desktop-portal-wlr}
TIMEOUT=15

skip() { echo "SKIP: the Wayland test session cannot start: $*" >&2; exit 77; }
for tool in sway pipewire wireplumber dbus-daemon busctl pw-cli swaymsg; do
  command -v "$tool" >/dev/null || skip "$tool is not installed (run scripts/install-deps.sh)"
done
[ -x /usr/libexec/xdg-desktop-portal ] || skip "xdg-desktop-portal is not installed (run scripts/install-deps.sh)"
[ "$SCREENCAST" != 1 ] || [ -x "$XDPW" ] || skip "$XDPW is missing (run scripts/install-deps.sh)"
if [ -n "$SHORTCUTS" ] || [ "$SCREENCAST" = test ]; then
  /usr/bin/python3 -c 'import dbus, gi' 2>/dev/null ||
    skip "python3-dbus and python3-gi are not installed (run scripts/install-deps.sh --tests)"
fi
if [ "$(id -u)" = 0 ]; then
  getent passwd "$WL_UID" >/dev/null || skip "uid $WL_UID has no passwd entry (set KESTROVA_WL_UID)"
fi

WL_DIR=$(mktemp -d /tmp/kestrova-wl.XXXXXX)
chmod 755 "$WL_DIR"
mkdir -p "$WL_DIR"/{run,home,tmp,logs,config/sway,config/xdg-desktop-portal-wlr}
chmod 700 "$WL_DIR/run"
cat >"$WL_DIR/config/sway/config" <<CONF
output HEADLESS-1 resolution $WL_SIZE position 0 0 bg #204060 solid_color
default_border none
xwayland disable
CONF
printf '[screencast]\n%s\noutput_name=HEADLESS-1\nmax_fps=30\n' "$CHOOSER" \
  >"$WL_DIR/config/xdg-desktop-portal-wlr/config"
BUS="unix:path=$WL_DIR/run/bus"
# The bus starts the system's services on demand, except Debian's own wlroots
# portal backend: it cannot cast here, and with --no-screencast there must be
# none.
mkdir -p "$WL_DIR/services"
for f in /usr/share/dbus-1/services/*.service; do
  case $f in *org.freedesktop.impl.portal.desktop.wlr.service) ;; *) cp "$f" "$WL_DIR/services/" ;; esac
done
cat >"$WL_DIR/bus.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <keep_umask/>
  <listen>$BUS</listen>
  <auth>EXTERNAL</auth>
  <servicedir>$WL_DIR/services</servicedir>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
CONF
WAYLAND_DISPLAY=""
PIDS=()

# The command line that runs "$@" as the session user with the session's
# environment (and the test's own KESTROVA_* and GTEST_* settings).
as_user() {
  ARGV=()
  [ "$(id -u)" = 0 ] && ARGV=(setpriv --reuid="$WL_UID" --regid="$WL_UID" --clear-groups)
  local passed=() var
  while IFS='=' read -r var _; do
    case $var in KESTROVA_*|GTEST_*) passed+=("$var=${!var}") ;; esac
  done < <(env)
  ARGV+=(env -i PATH=/usr/local/bin:/usr/bin:/bin LANG=C.UTF-8 "${passed[@]}"
    HOME="$WL_DIR/home" TMPDIR="$WL_DIR/tmp" KESTROVA_WL_DIR="$WL_DIR"
    XDG_RUNTIME_DIR="$WL_DIR/run" XDG_CONFIG_HOME="$WL_DIR/config"
    XDG_DATA_HOME="$WL_DIR/home/.local/share" XDG_CACHE_HOME="$WL_DIR/home/.cache"
    XDG_CURRENT_DESKTOP=sway XDG_SESSION_TYPE=wayland
    WLR_BACKENDS=headless WLR_RENDERER=pixman WLR_LIBINPUT_NO_DEVICES=1
    ${WAYLAND_DISPLAY:+WAYLAND_DISPLAY=$WAYLAND_DISPLAY}
    ${SWAYSOCK:+SWAYSOCK=$SWAYSOCK}
    DBUS_SESSION_BUS_ADDRESS="$BUS" "$@")
}
run_user() { as_user "$@"; "${ARGV[@]}"; }
# Every service stays a child of this script, so it is stopped and reaped.
spawn() {
  local name=$1; shift
  as_user "$@"
  ( exec "${ARGV[@]}" >"$WL_DIR/logs/$name.log" 2>&1 ) &
  PIDS+=("$!")
}
wait_for() {
  local what=$1; shift
  local end=$(( $(date +%s) + TIMEOUT ))
  until "$@" >/dev/null 2>&1; do
    if [ "$(date +%s)" -ge "$end" ]; then
      echo "wayland session: no $what after ${TIMEOUT}s; logs:" >&2
      tail -n 20 "$WL_DIR"/logs/*.log >&2
      return 1
    fi
    sleep 0.05
  done
}
stop_all() {
  local i pid
  for (( i=${#PIDS[@]}-1; i>=0; i-- )); do
    pid=${PIDS[$i]}
    kill "$pid" 2>/dev/null
    for _ in $(seq 1 40); do kill -0 "$pid" 2>/dev/null || break; sleep 0.05; done
    kill -9 "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
  done
  PIDS=()
  if [ -n "${KESTROVA_WL_KEEP:-}" ]; then echo "wayland session: kept $WL_DIR" >&2; else rm -rf "$WL_DIR"; fi
}
trap stop_all EXIT
trap 'exit 143' INT TERM HUP

sway_socket() { ls "$WL_DIR"/run/wayland-[0-9] && ls "$WL_DIR"/run/sway-ipc.*.sock; }
has_output() { run_user swaymsg -t get_outputs | grep -q HEADLESS-1; }
has_wireplumber() { run_user pw-cli ls Client | grep -q WirePlumber; }
has_backend() { run_user busctl --user status org.freedesktop.impl.portal.desktop.wlr; }
has_portal() { run_user busctl --user status org.freedesktop.portal.Desktop; }
has_screencast() {
  run_user busctl --user get-property org.freedesktop.portal.Desktop /org/freedesktop/portal/desktop \
    org.freedesktop.portal.ScreenCast version
}

[ "$(id -u)" = 0 ] && chown -R "$WL_UID:$WL_UID" "$WL_DIR"
spawn dbus dbus-daemon --config-file="$WL_DIR/bus.conf" --nofork --nopidfile
wait_for "session bus" test -S "$WL_DIR/run/bus" || skip "dbus-daemon did not start"
spawn sway sway
wait_for "sway" sway_socket || skip "sway did not start"
WAYLAND_DISPLAY=$(basename "$(ls "$WL_DIR"/run/wayland-[0-9] | head -n 1)")
SWAYSOCK=$(ls "$WL_DIR"/run/sway-ipc.*.sock | head -n 1)
wait_for "sway output" has_output || skip "sway has no output"
# Services the bus starts on demand must see the display too.
run_user dbus-update-activation-environment WAYLAND_DISPLAY SWAYSOCK XDG_CURRENT_DESKTOP \
  XDG_SESSION_TYPE XDG_RUNTIME_DIR XDG_CONFIG_HOME XDG_DATA_HOME HOME
spawn pipewire pipewire
wait_for "PipeWire" test -S "$WL_DIR/run/pipewire-0" || skip "pipewire did not start"
spawn wireplumber wireplumber
wait_for "WirePlumber" has_wireplumber || skip "wireplumber did not start"
if [ "$SCREENCAST" = 1 ]; then
  spawn xdpw "$XDPW" -r -l INFO
  wait_for "portal backend" has_backend || skip "xdg-desktop-portal-wlr did not start"
fi
PORTAL_ENV=()
if [ -n "$SHORTCUTS" ] || [ "$SCREENCAST" = test ]; then
  # The portal takes its backends from a folder of the session's own: the
  # system's, and the tests' backends for this desktop.
  mkdir -p "$WL_DIR/portals"
  cp /usr/share/xdg-desktop-portal/portals/*.portal "$WL_DIR/portals/" 2>/dev/null
  PORTAL_ENV=(env XDG_DESKTOP_PORTAL_DIR="$WL_DIR/portals")
fi
if [ -n "$SHORTCUTS" ]; then
  printf '[portal]\nDBusName=org.kestrova.test.Shortcuts\nInterfaces=org.freedesktop.impl.portal.GlobalShortcuts;\nUseIn=sway\n' \
    >"$WL_DIR/portals/kestrova-test.portal"
  spawn shortcuts /usr/bin/python3 "$SHORTCUTS_BACKEND" "$SHORTCUTS"
  wait_for "GlobalShortcuts backend" run_user busctl --user status org.kestrova.test.Shortcuts ||
    skip "the tests' GlobalShortcuts backend did not start"
fi
if [ "$SCREENCAST" = test ]; then
  rm -f "$WL_DIR/portals/wlr.portal"
  printf '[portal]\nDBusName=org.kestrova.test.ScreenCast\nInterfaces=org.freedesktop.impl.portal.ScreenCast;\nUseIn=sway\n' \
    >"$WL_DIR/portals/kestrova-test-screencast.portal"
  spawn screencast /usr/bin/python3 "$SCREENCAST_BACKEND" $PRODUCER
  wait_for "ScreenCast backend" run_user busctl --user status org.kestrova.test.ScreenCast ||
    skip "the tests' ScreenCast backend did not start"
fi
[ "$(id -u)" = 0 ] && [ -d "$WL_DIR/portals" ] && chown -R "$WL_UID:$WL_UID" "$WL_DIR/portals"
spawn portal "${PORTAL_ENV[@]}" /usr/libexec/xdg-desktop-portal -r
if [ "$SCREENCAST" != 0 ]; then
  wait_for "ScreenCast portal" has_screencast || skip "the portal has no ScreenCast interface"
else
  wait_for "portal" has_portal || skip "xdg-desktop-portal did not start"
fi

run_user "$@"
