#!/bin/sh
# Installs what is needed, builds, and starts the translator in DIR, or in a
# scratch copy of the bundled sample data when no DIR is given.
set -eu
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh" build-run -DVAQ_TESTS=OFF -DVAQ_BENCH=OFF
if [ $# -gt 0 ]; then
  cd "$1"
else
  scratch="$(mktemp -d "${TMPDIR:-/tmp}/vaqdif-XXXXXX")"
  cp "$root"/examples/*.DF "$scratch"/ 2>/dev/null || true
  echo "Sample data copied to $scratch"
  cd "$scratch"
fi
exec "$root/build-run/translator/vaqdif"
