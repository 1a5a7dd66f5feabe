#!/bin/sh
# The include check passes on the source tree as it is and fails on a copy
# with one wrong include put in, for each way the windows can reach a lower
# layer.
# Usage: scripts/test-check-includes.sh [source root]
set -eu
root=$(cd "${1:-$(dirname "$0")/..}" && pwd)
check="$root/scripts/check-includes.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# A fresh copy of the areas' sources.
copy_tree() {
  rm -rf "$work/src"
  mkdir "$work/src"
  for area in platform encoder capture state recording ui app; do
    cp -R "$root/$area" "$work/src/$area"
  done
}

copy_tree
if ! out=$("$check" "$work/src" 2>&1); then
  fail "the clean tree is refused:"
  echo "$out"
fi

# name | file to change | line to add | new file, or - | the report names
cases='a window includes a platform header|ui/AboutDialog.cpp|#include "platform/SessionType.h"|-|ui/AboutDialog.cpp
a window includes a capture header|ui/HotKeyEdit.h|#include "capture/CaptureDevice.h"|-|ui/HotKeyEdit.h
a recording header the windows include includes platform|recording/RecordingController.h|#include "platform/ScreenGeometry.h"|-|recording/RecordingController.h
a state header the windows include includes platform|state/SharedState.h|#include "platform/VirtualKeys.h"|-|state/SharedState.h
the same two headers deep|recording/ScreenArea.h|#include "recording/Leak.h"|recording/Leak.h|recording/Leak.h
an encoder header through a header reached from state|state/Choices.h|#include "state/Leak.h"|state/Leak.h|state/Leak.h'

printf '%s\n' "$cases" | while IFS='|' read -r name file line new names; do
  copy_tree
  if [ "$new" != - ]; then
    case $new in
      recording/*) echo '#include "platform/RootWindow.h"' >"$work/src/$new" ;;
      *) echo '#include "encoder/EncoderTypes.h"' >"$work/src/$new" ;;
    esac
  fi
  echo "$line" >>"$work/src/$file"
  if out=$("$check" "$work/src" 2>&1); then
    fail "$name: passed"
  elif ! printf '%s\n' "$out" | grep -q "^$names:"; then
    fail "$name: the report does not name $names:"
    echo "$out"
  fi
  [ "$failures" -eq 0 ] || exit 1
done || failures=1

# A recording header the windows do not include may still use platform.
copy_tree
echo '#include "platform/RootWindow.h"' >>"$work/src/recording/ScreenCast.h"
if ! out=$("$check" "$work/src" 2>&1); then
  fail "a recording header the windows do not see was refused:"
  echo "$out"
fi

[ "$failures" -eq 0 ] || exit 1
echo "the include check catches every wrong include tried"
