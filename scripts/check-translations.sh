#!/bin/sh
# Fails while a text the windows show has no finished English translation,
# or the translation file keeps texts the sources no longer have: lupdate
# reads the sources into a copy of resources/translations/kestrova_en.ts,
# and every message of the copy must be translated and current.
# `cmake --build build --target update_translations` brings the file up to
# date; then translate what it marks unfinished.
# Usage: scripts/check-translations.sh <source root> <lupdate>
set -eu
root=$1
lupdate=$2
copy=$(mktemp --suffix=.ts)
trap 'rm -f "$copy"' EXIT
cp "$root/resources/translations/kestrova_en.ts" "$copy"
"$lupdate" -silent -locations none -I "$root" "$root/ui" "$root/recording" "$root/app" -ts "$copy"
# Each message's source and its translation's type, one message a line.
left=$(tr '\n' ' ' < "$copy" | sed 's/<message>/\n/g' |
  sed -n 's/.*<source>\(.*\)<\/source>.*<translation type="\([a-z]*\)".*/\2: \1/p')
if [ -n "$left" ]; then
  echo "Not translated, or no longer in the sources:"
  echo "$left"
  exit 1
fi
echo "every text is translated"
