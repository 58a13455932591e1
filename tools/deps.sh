#!/bin/sh
# Installs what the build and the tests need when a machine lacks it
# (Debian packages only). Does nothing when everything is there.
# With "cross": what the ARM builds and the whole test suite need too;
# with "bench": the tools the benchmark compares against.
set -eu

want="cmake make g++ libc6-dev libstdc++-12-dev googletest file"
[ "${1:-}" = bench ] && want="$want jq python3 time"
[ "${1:-}" = cross ] && want="$want g++-arm-linux-gnueabihf g++-aarch64-linux-gnu qemu-user-static groff-base dpkg lintian clang libclang-rt-14-dev"
# The real readers of what the command writes: U-Boot under qemu-system,
# systemd's command-line reader, dockerd; python3 runs those tests.
[ "${1:-}" = cross ] && want="$want u-boot-qemu qemu-system-arm u-boot-tools mtools dosfstools fdisk docker.io busybox-static systemd python3"
# The fleet test: the real ansible-playbook.
[ "${1:-}" = cross ] && want="$want ansible"

need=""
for pkg in $want; do
  dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' || need="$need $pkg"
done

[ -z "$need" ] && exit 0

if [ "$(id -u)" != 0 ]; then
  echo "missing packages:$need (run as root: apt-get install$need)" >&2
  exit 1
fi
echo "installing:$need" >&2
export DEBIAN_FRONTEND=noninteractive
apt-get update -q >&2
# shellcheck disable=SC2086
apt-get install -y -q --no-install-recommends $need >&2
