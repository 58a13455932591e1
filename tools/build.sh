#!/bin/sh
# Configures and builds one CMake preset quietly: one line says what is
# built; the output of cmake and the compiler goes to build/<preset>.log
# and is shown only when a step fails. V=1 shows it as it comes.
#
#   build.sh <preset> cgroup   the command alone (a first configure leaves
#                              the tests out, so GoogleTest is not needed)
#   build.sh <preset> all      everything the preset holds, tests included
#
# CGROUP_SAY=no leaves out the line saying what is built.
set -eu

preset=$1
what=$2
dir=build/$preset
log=build/$preset.log
mkdir -p build

if [ "$what" = all ]; then
  target=all
  # Reconfigure only when the tests are not on yet.
  grep -qs '^CGROUP_TESTS:BOOL=ON$' "$dir/CMakeCache.txt" && configure="" || configure="-DCGROUP_TESTS=ON"
  [ -f "$dir/CMakeCache.txt" ] || configure="-DCGROUP_TESTS=ON"
  say="building $dir with the tests"
else
  target=cgroup
  [ -f "$dir/CMakeCache.txt" ] && configure="" || configure="-DCGROUP_TESTS=OFF"
  say="building $dir/cgroup"
fi
[ "${CGROUP_SAY:-}" = no ] || echo "$say"

if [ "${V:-0}" != 0 ]; then
  [ -z "$configure" ] || cmake --preset "$preset" "$configure"
  exec cmake --build --preset "$preset" --target "$target" -- VERBOSE=1
fi

status=0
{
  [ -z "$configure" ] || cmake --preset "$preset" "$configure"
  cmake --build --preset "$preset" --target "$target"
} >"$log" 2>&1 || status=$?
if [ "$status" != 0 ]; then
  cat "$log" >&2
  echo "building $dir failed (the output above is in $log; V=1 shows it as it comes)" >&2
  exit "$status"
fi
