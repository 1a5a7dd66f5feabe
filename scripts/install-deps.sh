#!/bin/sh
# Installs the Debian 12 packages Kestrova needs to build and run; with
# --tests also those its tests need. Only packages that are missing are
# installed; needs root (or sudo).
set -eu

PACKAGES="
  cmake g++ make pkg-config
  qt6-base-dev qt6-base-dev-tools qt6-qpa-plugins qt6-wayland libgl-dev
  qt6-tools-dev qt6-l10n-tools qt6-translations-l10n
  libavcodec-dev libavformat-dev libavdevice-dev libavfilter-dev
  libavutil-dev libswscale-dev libswresample-dev
  libyuv-dev
  libx11-dev libxext-dev libxfixes-dev libxdamage-dev libxrandr-dev libxtst-dev
  libpulse-dev libpipewire-0.3-dev
  fonts-noto-cjk fonts-font-awesome
"
TEST_PACKAGES="
  libgtest-dev libgmock-dev clang-format git python3
  xvfb xauth x11-utils xdotool pulseaudio pulseaudio-utils ffmpeg imagemagick
  openbox
  desktop-file-utils appstream dpkg-dev man-db librsvg2-bin dbus
  xserver-xorg-core xserver-xorg-video-dummy x11-xserver-utils
"
TESTS=""
if [ "${1:-}" = "--tests" ]; then
  TESTS=1
  PACKAGES="$PACKAGES $TEST_PACKAGES"
fi

missing=""
for p in $PACKAGES; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing="$missing $p"
  fi
done

if [ -n "$missing" ]; then
  SUDO=""
  if [ "$(id -u)" != 0 ]; then
    SUDO="sudo"
  fi
  echo "Installing:$missing"
  export DEBIAN_FRONTEND=noninteractive
  # Another install may hold the package lock (a second build running at the
  # same time): wait for it instead of failing.
  APT_LOCK="-o DPkg::Lock::Timeout=900"
  $SUDO apt-get $APT_LOCK update -q
  $SUDO apt-get $APT_LOCK install -y -q --no-install-recommends $missing
fi

# The headless Wayland session the Wayland tests record from.
if [ -n "$TESTS" ]; then
  "$(dirname "$0")/wayland/install.sh"
fi
