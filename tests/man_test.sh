#!/bin/sh
# The man page renders without a single warning, for an ASCII terminal and
# a UTF-8 one (the devices groff-base has).
set -eu
page=$1
for dev in ascii utf8; do
  warnings=$(groff -man -ww -z -T"$dev" "$page" 2>&1)
  if [ -n "$warnings" ]; then
    echo "groff -T$dev warns about $page:" >&2
    echo "$warnings" >&2
    exit 1
  fi
done
echo "man page: no warnings"
