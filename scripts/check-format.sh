#!/bin/sh
# Fails when clang-format (the repo's .clang-format) would change any C++
# line that differs from the base; the rest of a file is left alone, as a
# change should leave it. A moved file counts only for the lines that changed
# in it. The base is the merge base with a ref: the one given, else
# origin/main when it exists, else the previous commit. When that merge base
# is HEAD itself (a checkout of main), the last commit is checked; a
# repository of one commit has nothing to compare with and passes.
# Usage: scripts/check-format.sh [ref]
set -eu
cd "$(dirname "$0")/.."
CLANG_FORMAT=${CLANG_FORMAT:-clang-format}

has() { git rev-parse -q --verify "$1^{commit}" >/dev/null 2>&1; }
nothing() {
  echo "check-format: no earlier commit to compare with; nothing to check"
  exit 0
}

ref=${1:-}
if [ -z "$ref" ]; then
  if has origin/main; then ref=origin/main; else ref=HEAD~1; fi
fi
if ! has "$ref"; then
  if [ -n "${1:-}" ]; then
    echo "check-format: $ref is not a commit" >&2
    exit 2
  fi
  nothing
fi
base=$(git merge-base "$ref" HEAD)
if [ "$base" = "$(git rev-parse HEAD)" ]; then
  has HEAD~1 || nothing
  base=$(git rev-parse HEAD~1)
fi
short=$(git rev-parse --short "$base")

# "file first:last" for every run of lines added or changed since the base
# (the working tree as it is), renames followed.
ranges=$(git diff -M -U0 --no-color --no-ext-diff --diff-filter=ACMR "$base" -- \
  '*.cpp' '*.cc' '*.h' '*.hpp' | awk '
  /^\+\+\+ / { file = substr($0, 7); next }
  /^@@ / {
    split($3, a, ",")
    start = substr(a[1], 2) + 0
    count = (2 in a) ? a[2] + 0 : 1
    if (count > 0) print file, start ":" (start + count - 1)
  }')

failed=0
files=$(printf '%s\n' "$ranges" | awk 'NF { print $1 }' | sort -u)
for file in $files; do
  [ -f "$file" ] || continue
  lines=$(printf '%s\n' "$ranges" | awk -v f="$file" '$1 == f { printf " --lines=%s", $2 }')
  # shellcheck disable=SC2086
  if ! "$CLANG_FORMAT" --style=file $lines "$file" | diff -u --label "a/$file" --label "b/$file" "$file" -; then
    failed=1
  fi
done
if [ "$failed" = 1 ]; then
  echo "check-format: the lines above, changed since $short, are not formatted;" \
    "fix them with: git clang-format $short" >&2
  exit 1
fi
echo "check-format: changed lines since $short are formatted"
