#!/bin/sh
# Fails when a source file includes a header of an area its own area must not
# reach. Dependencies run one way:
#   ui -> recording -> capture -> encoder -> platform
# state/ (the shared state) uses platform only and is read by recording and
# ui; every area may use platform; app/ (the executable) may use them all.
# Usage: scripts/check-includes.sh [source root]
set -eu
cd "${1:-$(dirname "$0")/..}"

allowed() {
  case $1 in
    platform) echo "platform" ;;
    encoder) echo "encoder platform" ;;
    capture) echo "capture encoder platform" ;;
    state) echo "state platform" ;;
    recording) echo "recording state capture encoder platform" ;;
    ui) echo "ui recording state platform" ;;
    app) echo "app ui recording state capture encoder platform" ;;
  esac
}

violations=$(
  for area in platform encoder capture state recording ui app; do
    ok=" $(allowed "$area") "
    for file in "$area"/*.cpp "$area"/*.h; do
      [ -f "$file" ] || continue
      # #include "<area>/File.h", as line number and area.
      grep -n '^[[:space:]]*#[[:space:]]*include[[:space:]]*"[a-z_]*/' "$file" |
        sed 's/^\([0-9]*\):[^"]*"\([a-z_]*\)\/.*/\1 \2/' |
        while read -r line target; do
          case $ok in
            *" $target "*) ;;
            *) echo "$file:$line: $area must not include $target/" ;;
          esac
        done
    done
  done
)
if [ -n "$violations" ]; then
  echo "$violations"
  exit 1
fi
echo "includes follow the layer order"
