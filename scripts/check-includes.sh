#!/bin/sh
# Fails when a source file includes a header of an area its own area must not
# reach. Dependencies run one way:
#   ui -> recording -> capture -> encoder -> platform
# state/ (the shared state) uses platform only and is read by recording and
# ui; every area below ui may use platform; app/ (the executable) may use them
# all. The windows see no more than ui, recording and state: a recording/ or
# state/ header a ui file includes, directly or through such headers,
# includes no platform/, capture/ or encoder/ header either.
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
    ui) echo "ui recording state" ;;
    app) echo "app ui recording state capture encoder platform" ;;
  esac
}

# The program's includes of a file, "line header" a line.
includes() {
  grep -n '^[[:space:]]*#[[:space:]]*include[[:space:]]*"[a-z_]*/' "$1" |
    sed 's/^\([0-9]*\):[^"]*"\([^"]*\)".*/\1 \2/' || true
}

# The recording/ and state/ headers the given files include, "header file"
# a line, each header once.
reached() {
  for file in "$@"; do
    [ -f "$file" ] || continue
    includes "$file" | while read -r line header; do
      case $header in
        recording/*.h | state/*.h) echo "$header $file" ;;
      esac
    done
  done | sort -u -k1,1
}

violations=$(
  for area in platform encoder capture state recording ui app; do
    ok=" $(allowed "$area") "
    for file in "$area"/*.cpp "$area"/*.h; do
      [ -f "$file" ] || continue
      includes "$file" | while read -r line header; do
        case $ok in
          *" ${header%%/*} "*) continue ;;
        esac
        echo "$file:$line: $area must not include ${header%%/*}/"
      done
    done
  done

  # The recording/ and state/ headers the windows see, each with the ui file
  # or header that brings it in, grown until no header adds another.
  seen=$(reached ui/*.cpp ui/*.h)
  todo=$(printf '%s\n' "$seen" | cut -d' ' -f1)
  while [ -n "$todo" ]; do
    found=$(reached $todo)
    todo=
    for entry in $(printf '%s\n' "$found" | tr ' ' ':'); do
      header=${entry%%:*}
      if ! printf '%s\n' "$seen" | grep -q "^$header "; then
        seen=$(printf '%s\n%s\n' "$seen" "$header ${entry#*:}")
        todo="$todo $header"
      fi
    done
  done
  printf '%s\n' "$seen" | while read -r header by; do
    [ -n "$header" ] && [ -f "$header" ] || continue
    includes "$header" | while read -r line inner; do
      case $inner in
        platform/* | capture/* | encoder/*)
          echo "$header:$line: the windows see this header (through $by); it must not include ${inner%%/*}/" ;;
      esac
    done
  done
)
if [ -n "$violations" ]; then
  echo "$violations"
  exit 1
fi
echo "includes follow the layer order"
