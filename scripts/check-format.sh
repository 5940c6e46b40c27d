#!/bin/sh
# Checks that every C++ source and header is formatted as .clang-format says
# (clang-format 14, as Debian 12 ships it; CLANG_FORMAT names another binary).
# Lists the files that are not and fails; `clang-format -i FILE` mends one.
set -eu
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
format="${CLANG_FORMAT:-clang-format}"
if ! command -v "$format" >/dev/null 2>&1; then
  echo "check-format: $format is missing (Debian: apt-get install clang-format)" >&2
  exit 1
fi
version="$("$format" --version | sed -n 's/.*version \([0-9]*\)\..*/\1/p')"
if [ "$version" != 14 ]; then
  echo "check-format: $format is version ${version:-unknown}; the tree is formatted with 14" >&2
fi
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  files="$(git ls-files '*.cpp' '*.h')"
else
  files="$(find . -path ./build -prune -o \( -name '*.cpp' -o -name '*.h' \) -print | grep -v '/build')"
fi
# shellcheck disable=SC2086 # one word per file (no file name has a blank)
bad="$("$format" --dry-run $files 2>&1 | sed -n 's/^\([^:]*\):[0-9]*:[0-9]*: warning: .*clang-format-violations.*/\1/p' | sort -u)"
if [ -n "$bad" ]; then
  echo "check-format: not formatted (clang-format -i FILE):" >&2
  echo "$bad" | sed 's/^/  /' >&2
  exit 1
fi
echo "check-format: $(echo "$files" | wc -l) files formatted"
