#!/bin/sh
# The man page renders without a single warning, for print and for a UTF-8
# terminal (the log messages it quotes are Chinese, which an ASCII
# terminal cannot show).
set -eu
page=$1
for dev in ps utf8; do
  warnings=$(groff -man -ww -z -T"$dev" "$page" 2>&1)
  if [ -n "$warnings" ]; then
    echo "groff -T$dev warns about $page:" >&2
    echo "$warnings" >&2
    exit 1
  fi
done
echo "man page: no warnings"
