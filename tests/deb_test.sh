#!/bin/sh
# Each package, unpacked into a throwaway root, runs its binary there (ARM
# ones through qemu-user) against a sample board; lintian finds no error.
set -eu
debs=$1
[ "$(id -u)" = 0 ] || { echo "deb test: chroot needs root" >&2; exit 1; }

fail=0
for deb in "$debs"/cgroup_*_amd64.deb "$debs"/cgroup_*_armhf.deb "$debs"/cgroup_*_arm64.deb; do
  [ -f "$deb" ] || { echo "FAIL: $deb missing (make deb)" >&2; fail=1; continue; }
  root=$(mktemp -d /tmp/cgroup-deb-XXXXXX)
  dpkg-deb -x "$deb" "$root"
  mkdir -p "$root/etc/docker" "$root/boot"
  printf '{"exec-opts":["native.cgroupdriver=systemd"],"debug":true}' > "$root/etc/docker/daemon.json"
  printf 'verbosity=1\n' > "$root/boot/armbianEnv.txt"
  set -- /usr/sbin/cgroup
  case $deb in
    *_armhf.deb) cp /usr/bin/qemu-arm-static "$root/qemu"; set -- /qemu /usr/sbin/cgroup ;;
    *_arm64.deb) cp /usr/bin/qemu-aarch64-static "$root/qemu"; set -- /qemu /usr/sbin/cgroup ;;
  esac
  status=0
  chroot "$root" "$@" >"$root.out" 2>"$root.err" || status=$?
  want_json='{"debug":true,"exec-opts":["native.cgroupdriver=cgroupfs"]}'
  want_env='verbosity=1
extraboardargs="systemd.unified_cgroup_hierarchy=0"'
  if [ "$status" != 0 ] || [ "$(cat "$root/etc/docker/daemon.json")" != "$want_json" ] ||
     [ "$(cat "$root/boot/armbianEnv.txt")" != "$want_env" ] || ! grep -q '/boot/uEnv.txt' "$root.err"; then
    echo "FAIL: $deb: status $status" >&2
    cat "$root.out" "$root.err" >&2
    fail=1
  else
    echo "ok: $deb"
  fi
  rm -rf "$root" "$root.out" "$root.err"
done

if command -v lintian >/dev/null; then
  errors=$(lintian --allow-root "$debs"/cgroup_*.deb 2>&1 | grep '^E:' || true)
  if [ -n "$errors" ]; then echo "FAIL: lintian: $errors" >&2; fail=1; else echo "ok: lintian reports no error"; fi
else
  echo "FAIL: lintian is not installed" >&2
  fail=1
fi
exit $fail
