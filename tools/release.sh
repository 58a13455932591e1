#!/bin/sh
# Builds the newest release (the highest v* tag) once, outside the clone, and
# prints the path of its native binary; prints nothing when the clone has
# no release tag. The build is kept in $XDG_CACHE_HOME/cgroup/release (or
# ~/.cache/cgroup/release), one folder for each tag and commit, so that
# `make bench` builds it the first time only.
set -eu
tag=$(git tag --list 'v*' --sort=-v:refname | head -1)
[ -n "$tag" ] || exit 0
commit=$(git rev-parse "$tag^{commit}")
cache=${XDG_CACHE_HOME:-$HOME/.cache}/cgroup/release/$tag-$commit
if [ ! -x "$cache/cgroup" ]; then
  echo "building release $tag ($commit) into $cache" >&2
  src=$(mktemp -d /tmp/cgroup-release-XXXXXX)
  trap 'rm -rf "$src"' EXIT
  git archive "$commit" | tar -x -C "$src"
  log=$src/build.log
  if ! (cd "$src" && cmake --preset native -DCGROUP_TESTS=OFF && cmake --build --preset native --target cgroup) >"$log" 2>&1; then
    cat "$log" >&2
    echo "building release $tag failed" >&2
    exit 1
  fi
  mkdir -p "$cache"
  cp "$src/build/native/cgroup" "$cache/cgroup.new" && mv "$cache/cgroup.new" "$cache/cgroup"
fi
echo "$cache/cgroup"
