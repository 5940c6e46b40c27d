#!/bin/bash
# SPDX-License-Identifier: MIT
# The bash completion of dftodif, run in a real bash with bash-completion:
# options, .DF files in any case, folders after -o, encodings, header forms.
# Usage: dftodif_completion_test.sh COMPLETION_FILE
set -u
completion="$1"
framework=/usr/share/bash-completion/bash_completion
if [ ! -r "$framework" ]; then
  echo "bash-completion is not installed: skipped"
  exit 77
fi
# shellcheck source=/dev/null
. "$framework"
# shellcheck source=/dev/null
. "$completion"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
mkdir out data
touch A.DF b.df NOTES.txt data/C.DF

failures=0
# expect "COMMAND LINE" WORD... : completing the last word of the line gives
# exactly the WORDs (sorted).
expect() {
  local line="$1"
  shift
  read -r -a COMP_WORDS <<<"$line"
  [[ "$line" == *" " ]] && COMP_WORDS+=("")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMP_LINE="$line"
  COMP_POINT=${#line}
  COMPREPLY=()
  _dftodif dftodif "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
  local got want
  got="$(printf '%s\n' "${COMPREPLY[@]}" | sort | tr '\n' ' ')"
  want="$(printf '%s\n' "$@" | sort | tr '\n' ' ')"
  if [ "$got" != "$want" ]; then
    echo "FAIL: '$line' gave [$got], expected [$want]"
    failures=$((failures + 1))
  fi
}

expect "dftodif --e" --encoding
expect "dftodif --encoding " cp437 utf-8
expect "dftodif --encoding u" utf-8
expect "dftodif --csv --header " single three
expect "dftodif --csv --header s" single
expect "dftodif -" -o --csv --xlsx --info --json --check --salvage --encoding --header -j --jobs -q --quiet -f --force -h --help --version
expect "dftodif --i" --info
expect "dftodif -o " data out
expect "dftodif " A.DF b.df data out
expect "dftodif --csv data/" data/C.DF
expect "dftodif --version "
expect "dftodif --jobs " "$(nproc)"

if [ $failures -ne 0 ]; then exit 1; fi
echo "completion test passed"
