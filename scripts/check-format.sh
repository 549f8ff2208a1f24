#!/usr/bin/env bash
# Fails when a C++ file of ours differs from what clang-format (the house
# style in .clang-format) makes of it. With TONALITH_FORMAT_BASE set to a
# commit, only the files changed since it are checked.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
cd "$here"
if ! command -v clang-format >/dev/null; then
  echo "check-format: clang-format is missing (scripts/setup.sh installs it)" >&2
  exit 1
fi
if [ -n "${TONALITH_FORMAT_BASE:-}" ]; then
  files=$(git diff --name-only --diff-filter=d "$TONALITH_FORMAT_BASE" -- '*.cpp' '*.h')
else
  files=$(git ls-files '*.cpp' '*.h')
fi
bad=0
for f in $files; do
  [ -f "$f" ] || continue
  if ! clang-format --dry-run --Werror "$f" 2>/dev/null; then
    echo "check-format: $f is not in the house style (clang-format -i $f)"
    bad=1
  fi
done
[ "$bad" -eq 0 ] && echo "check-format: every file is in the house style"
exit "$bad"
