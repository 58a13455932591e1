#!/bin/sh
# Runs one fuzzer for a bounded time over a scratch copy of its seeds (the
# seeds in the repo stay as they are); prints how many inputs it ran. A
# crash leaves crash-* files in the current directory and fails; so does an
# input that takes more memory than a board could give (inputs are at most
# 64 KiB: 256 MB in one allocation, 512 MB in all, is a runaway).
set -eu
fuzzer=$1 seeds=$2 seconds=${3:-60}
work=$(mktemp -d /tmp/cgroup-fuzz-XXXXXX)
trap 'rm -rf "$work"' EXIT
cp "$seeds"/* "$work/"
status=0
"$fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=512 -malloc_limit_mb=256 -max_len=65536 -print_final_stats=1 "$work" \
  >"$work.log" 2>&1 || status=$?
grep -E '^(stat::number_of_executed_units|Done )|ERROR|SUMMARY' "$work.log" || true
[ "$status" = 0 ] || tail -50 "$work.log"
rm -f "$work.log"
echo "$(basename "$fuzzer"): ${seconds}s, exit $status"
exit "$status"
