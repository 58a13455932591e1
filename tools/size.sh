#!/bin/sh
# Prints the stripped size of each built binary against the armhf budget.
set -eu
budget=$((640 * 1024))
printf '%-8s %10s %9s  %s\n' target bytes KiB note
for t in native armhf arm64; do
  f=build/$t/cgroup
  [ -f "$f" ] || { printf '%-8s %10s\n' "$t" "not built"; continue; }
  n=$(stat -c %s "$f")
  note=""
  [ "$t" = armhf ] && { [ "$n" -le "$budget" ] && note="within the 640 KiB budget" || note="OVER the 640 KiB budget"; }
  tenths=$((n * 10 / 1024))
  printf '%-8s %10d %7d.%d  %s\n' "$t" "$n" $((tenths / 10)) $((tenths % 10)) "$note"
done
