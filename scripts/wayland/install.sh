#!/bin/sh
# Installs what the Wayland tests need: a headless sway session with
# PipeWire, WirePlumber and the desktop portal, and a build of the wlroots
# portal backend that can cast from a compositor without a GPU (and Python
# with D-Bus for the tests' own GlobalShortcuts backend), and wf-recorder,
# the peer that bench/wayland_cast/run.sh measures against.
#
# Debian 12's xdg-desktop-portal-wlr 0.7.0 refuses to cast from sway's
# software renderer (see the patch beside this script), so its own Debian
# source package is fetched with apt-get (a private source list made from
# the system's Debian entry; /etc/apt is left as it is), patched and built
# into $KESTROVA_XDPW_DIR (default /usr/local/libexec/kestrova). Only what
# is missing is done. Needs root (or sudo).
set -eu
HERE=$(cd "$(dirname "$0")" && pwd)
DEST=${KESTROVA_XDPW_DIR:-/usr/local/libexec/kestrova}
XDPW_VERSION=0.7.0-1

PACKAGES="
  sway pipewire pipewire-bin wireplumber xdg-desktop-portal xdg-desktop-portal-wlr dbus
  qt6-wayland wtype python3-dbus python3-gi wf-recorder
  meson ninja-build pkg-config libpipewire-0.3-dev libwayland-dev wayland-protocols
  libsystemd-dev libinih-dev libgbm-dev libdrm-dev patch xz-utils
"
SUDO=""
[ "$(id -u)" = 0 ] || SUDO="sudo"
APT_LOCK="-o DPkg::Lock::Timeout=900"

missing=""
for p in $PACKAGES; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
if [ -n "$missing" ]; then
  echo "Installing:$missing"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get $APT_LOCK update -q
  $SUDO apt-get $APT_LOCK install -y -q --no-install-recommends $missing
fi

[ -x "$DEST/xdg-desktop-portal-wlr" ] && exit 0

echo "Building xdg-desktop-portal-wlr $XDPW_VERSION with the software-renderer fix into $DEST"
W=$(mktemp -d /tmp/kestrova-xdpw.XXXXXX)
trap 'rm -rf "$W"' EXIT
mkdir -p "$W/apt/lists/partial" "$W/apt/parts" "$W/apt/cache" "$W/src"
# The system's first Debian entry, as a source entry.
sed -n '/^Types: deb$/,/^$/p' /etc/apt/sources.list.d/debian.sources | sed 's/^Types: deb$/Types: deb-src/' \
  | awk 'BEGIN{RS="";ORS="\n\n"} NR==1' >"$W/apt/parts/src.sources"
if [ ! -s "$W/apt/parts/src.sources" ]; then
  grep -m1 '^deb ' /etc/apt/sources.list | sed 's/^deb /deb-src /' >"$W/apt/parts/src.list"
fi
set -- -o Dir::Etc::SourceList=/dev/null -o Dir::Etc::SourceParts="$W/apt/parts" \
  -o Dir::State::Lists="$W/apt/lists" -o Dir::Cache="$W/apt/cache" $APT_LOCK
apt-get "$@" update -q >"$W/update.log" 2>&1 || { cat "$W/update.log" >&2; exit 1; }
(cd "$W/src" && apt-get "$@" source --download-only "xdg-desktop-portal-wlr=$XDPW_VERSION") >"$W/source.log" 2>&1 \
  || { cat "$W/source.log" >&2; exit 1; }
mkdir "$W/src/xdpw"
tar -xf "$W"/src/xdg-desktop-portal-wlr_*.orig.tar.* -C "$W/src/xdpw" --strip-components=1
cd "$W/src/xdpw"
patch -p1 <"$HERE/xdpw-0.7.0-shm-only.patch"
meson setup build -Dman-pages=disabled -Dsystemd=disabled --buildtype=release >"$W/meson.log" 2>&1 \
  || { cat "$W/meson.log" >&2; exit 1; }
ninja -C build -j 2 >"$W/ninja.log" 2>&1 || { cat "$W/ninja.log" >&2; exit 1; }
$SUDO mkdir -p "$DEST"
$SUDO install -m 755 build/xdg-desktop-portal-wlr "$DEST/xdg-desktop-portal-wlr"
