#!/bin/sh
# Runs the command against a sample board in a throwaway chroot root and
# shows what it prints and a unified diff of every file it changed. The
# machine's own /etc and /boot are never touched.
set -eu

bin=${1:-build/native/cgroup}
[ "$(id -u)" = 0 ] || { echo "demo: chroot needs root (try: sudo make demo)" >&2; exit 1; }
[ -x "$bin" ] || { echo "demo: $bin not built" >&2; exit 1; }

root=$(mktemp -d /tmp/cgroup-demo-XXXXXX)
before=$(mktemp -d /tmp/cgroup-demo-before-XXXXXX)
trap 'rm -rf "$root" "$before"' EXIT
mkdir -p "$root/etc/docker" "$root/boot"
cp "$bin" "$root/cgroup"

cat > "$root/etc/docker/daemon.json" <<'JSON'
{
  "exec-opts": ["native.cgroupdriver=systemd"],
  "log-driver": "json-file",
  "log-opts": { "max-size": "10m", "max-file": "3" },
  "data-root": "/mnt/sd/docker",
  "registry-mirrors": ["https://mirror.example/"]
}
JSON
cat > "$root/boot/armbianEnv.txt" <<'ENV'
verbosity=1
bootlogo=false
console=both
overlay_prefix=sun8i-h3
rootdev=UUID=8f6a3c2e-1d7b-4b7e-9a54-2c1e0f3b9d11
rootfstype=ext4
usbstoragequirks=0x2537:0x1066:u,0x2537:0x1068:u
ENV
cat > "$root/boot/uEnv.txt" <<'ENV'
LINUX=/zImage
INITRD=/uInitrd
FDT=/dtb/meson-gxl-s905x-p212.dtb
APPEND=root=LABEL=ROOTFS rootflags=data=writeback rw console=ttyAML0,115200n8 console=tty0 no_console_suspend consoleblank=0 systemd.unified_cgroup_hierarchy=1
ENV

mkdir -p "$before/etc/docker" "$before/boot"
cp -a "$root/etc/docker/daemon.json" "$before/etc/docker/"
cp -a "$root/boot/uEnv.txt" "$root/boot/armbianEnv.txt" "$before/boot/"

echo "\$ cgroup        (chrooted into $root)"
status=0
chroot "$root" /cgroup || status=$?
echo "exit status: $status"
echo
for f in etc/docker/daemon.json boot/uEnv.txt boot/armbianEnv.txt; do
  diff -u --label "before/$f" --label "after/$f" "$before/$f" "$root/$f" || true
done
