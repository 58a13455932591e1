#!/bin/sh
# Runs the tests of every build (armhf, arm64, asan, native) under one ctest
# scheduler, side by side: the long tests (the booted boards, the fleet,
# the U-Boot chain) start first and the short ones fill the other slots.
# Tests that boot qemu-system hold a resource lock, so no two boots share
# the machine's cores. Ends with the slowest tests and each group's time.
#
#   TEST_JOBS   tests run at once (default: cores + 1, since many wait on
#               processes and files more than on a core)
#   TEST_ARGS   more ctest arguments, e.g. TEST_ARGS="-R board"
set -eu

all=build/all
mkdir -p "$all"
{
  echo "# Every build's tests, for one ctest run (tools/test.sh)."
  for preset in armhf arm64 asan native; do echo "subdirs(\"$PWD/build/$preset\")"; done
} >"$all/CTestTestfile.cmake"

jobs=${TEST_JOBS:-$(($(nproc) + 1))}
log=build/test.log
started=$(date +%s)
# shellcheck disable=SC2086
{
  s=0
  ctest --test-dir "$all" -j "$jobs" --output-on-failure --no-tests=error ${TEST_ARGS:-} || s=$?
  echo "$s" >"$log.status"
} 2>&1 | tee "$log"
status=$(cat "$log.status")
# A test that did not run (skipped, disabled) tells nothing: it fails the
# run, as every tool it needs is one tools/deps.sh installs.
if [ "$status" = 0 ] && grep -q '^The following tests did not run:' "$log"; then
  echo "tests did not run (listed above): a skipped test fails the run" | tee -a "$log"
  status=1
fi
python3 tools/slowest.py "$log" "$(($(date +%s) - started))"
exit "$status"
