#!/bin/sh
# no_test_doubles.sh PROGRAM...: fails when a shipped program contains one of
# the test doubles (they live in the test-support libraries only).
status=0
for program in "$@"; do
  found=$(nm -C "$program" | grep -E 'vaq::(ScriptedBackend|RecordingSink|VirtualClock|ScriptExhausted)' | head -3)
  if [ -n "$found" ]; then
    echo "$program contains test doubles:"
    echo "$found"
    status=1
  fi
done
exit $status
