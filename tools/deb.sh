#!/bin/sh
# Builds build/deb/cgroup_<version>_<arch>.deb for amd64, armhf and arm64
# from the static binaries, with dpkg-deb. The version is the CMake
# project version.
set -eu

version=$(sed -n 's/^project(cgroup VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
[ -n "$version" ] || { echo "deb: no version in CMakeLists.txt" >&2; exit 1; }
out=build/deb
mkdir -p "$out"

for pair in amd64:native armhf:armhf arm64:arm64; do
  arch=${pair%%:*}
  bin=build/${pair#*:}/cgroup
  [ -x "$bin" ] || { echo "deb: $bin not built" >&2; exit 1; }
  stage=$(mktemp -d)
  chmod 0755 "$stage"
  install -d -m 0755 "$stage/DEBIAN" "$stage/usr/sbin" "$stage/usr/share/man/man8" "$stage/usr/share/doc/cgroup" \
    "$stage/usr/share/lintian/overrides"
  install -m 0755 "$bin" "$stage/usr/sbin/cgroup"
  gzip -9n < doc/cgroup.8 > "$stage/usr/share/man/man8/cgroup.8.gz"
  install -m 0644 doc/copyright "$stage/usr/share/doc/cgroup/copyright"
  install -m 0644 doc/lintian-overrides "$stage/usr/share/lintian/overrides/cgroup"
  gzip -9n < doc/changelog > "$stage/usr/share/doc/cgroup/changelog.gz"
  chmod 0644 "$stage/usr/share/man/man8/cgroup.8.gz" "$stage/usr/share/doc/cgroup/changelog.gz"
  size=$(du -sk "$stage/usr" | cut -f1)
  cat > "$stage/DEBIAN/control" <<CONTROL
Package: cgroup
Version: $version
Architecture: $arch
Maintainer: cgroup developers <cgroup@example.org>
Installed-Size: $size
Section: admin
Priority: optional
Description: switch a board to the legacy cgroup hierarchy for Docker
 For small ARM boards whose systemd mounts the unified cgroup hierarchy.
 Run once as root, cgroup makes every daemon.json a dockerd reads select
 the cgroupfs driver in "exec-opts", keeping every other setting, and adds
 the kernel argument systemd.unified_cgroup_hierarchy=0 (with the force
 word systemd 256 and 257 need) to the file the board's loader reads the
 kernel command line from, and to what the next kernel upgrade writes it
 from: Armbian, Raspberry Pi, extlinux.conf, u-boot-menu, GRUB,
 systemd-boot, flash-kernel, Odroid, Khadas, Ubuntu for Rockchip, Jetson
 and others. It writes nothing unless the board will boot the legacy
 hierarchy; each file is replaced atomically. cgroup -s reports the state,
 cgroup -n shows what a run would write, cgroup -u takes it back. The
 binary is statically linked.
CONTROL
  dpkg-deb --root-owner-group -Zxz --build "$stage" "$out/cgroup_${version}_${arch}.deb" >/dev/null
  rm -rf "$stage"
  echo "$out/cgroup_${version}_${arch}.deb"
done
