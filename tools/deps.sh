#!/bin/sh
# Installs what the build and the tests need when a machine lacks it
# (Debian packages only). Does nothing when everything is there.
# Alone: what building the command needs. With "cross": what the ARM
# builds and the whole test suite need too; with "bench": the tools the
# benchmark compares against. One line says what is installed; apt-get's
# output goes to build/deps.log and is shown when it fails (V=1: always).
set -eu

want="cmake make g++ libc6-dev libstdc++-12-dev ccache zlib1g-dev"
[ "${1:-}" = bench ] && want="$want jq python3 time"
# zlib for each target, from Debian's armhf and arm64 archives.
[ "${1:-}" = cross ] && want="$want zlib1g-dev:armhf zlib1g-dev:arm64"
# tzdata: the zone files the local time reader is checked against.
[ "${1:-}" = cross ] && want="$want googletest tzdata file g++-arm-linux-gnueabihf g++-aarch64-linux-gnu qemu-user-static groff-base dpkg lintian clang libclang-rt-14-dev"
# The real readers of what the command writes: U-Boot under qemu-system,
# u-boot-update writing extlinux.conf anew, systemd's command-line reader,
# dockerd; python3 runs those tests.
[ "${1:-}" = cross ] && want="$want u-boot-qemu qemu-system-arm u-boot-tools mtools dosfstools fdisk u-boot-menu docker.io busybox-static systemd python3"
# The generators a kernel upgrade runs, fetched as .debs and run chrooted:
# GRUB's programs link libdevmapper, flash-kernel calls linux-version.
[ "${1:-}" = cross ] && want="$want libdevmapper1.02.1 linux-base"
# The order of the command's system calls: strace; and fusefat for a FAT
# file system that needs no kernel driver, which the write-order test and
# the rows killed mid-write on FAT mount (mkfs.vfat: dosfstools).
[ "${1:-}" = cross ] && want="$want strace fusefat"
# The whole board: its disk built from armhf .debs (e2fsprogs, depmod of kmod).
[ "${1:-}" = cross ] && want="$want e2fsprogs kmod apt tar debian-archive-keyring"
# The fleet test: the real ansible-playbook; and ansible-lint for the role.
[ "${1:-}" = cross ] && want="$want ansible ansible-lint"

need=""
for pkg in $want; do
  dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' || need="$need $pkg"
done

[ -z "$need" ] && exit 0

if [ "$(id -u)" != 0 ]; then
  echo "missing packages:$need (run as root: apt-get install$need)" >&2
  exit 1
fi
echo "installing:$need"
# The ARM targets' libraries come from the archives of those architectures.
for arch in armhf arm64; do
  case $need in *":$arch"*) dpkg --print-foreign-architectures | grep -qx "$arch" || dpkg --add-architecture "$arch" ;; esac
done
export DEBIAN_FRONTEND=noninteractive
if [ "${V:-0}" != 0 ]; then
  apt-get update -q >&2
  # shellcheck disable=SC2086
  exec apt-get install -y -q --no-install-recommends $need >&2
fi
mkdir -p build
log=build/deps.log
status=0
# shellcheck disable=SC2086
{ apt-get update -q && apt-get install -y -q --no-install-recommends $need; } >"$log" 2>&1 || status=$?
if [ "$status" != 0 ]; then
  cat "$log" >&2
  echo "installing$need failed (the output above is in $log)" >&2
  exit "$status"
fi
