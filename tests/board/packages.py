"""A board's Debian armhf packages (Debian 12 bookworm or 13 trixie),
fetched with an apt set-up of the test's own under the cache folder: the
machine's bookworm mirrors and keyring, read from its sources, asked for
the board's release, and nothing of its apt state, lists, architectures
or status touched."""

import glob
import hashlib
import os
import re
import subprocess

# The board's system, the kernel, the initramfs's busybox and Docker.
PACKAGES = [
    "systemd-sysv", "mount", "util-linux", "coreutils", "base-files", "base-passwd", "dash", "sed",
    "grep", "kmod", "procps", "linux-image-armmp", "busybox-static",
    "docker.io", "containerd", "runc", "tini", "iptables", "apparmor",
]
# What a release needs beyond them: trixie's docker.io has no client.
EXTRA = {"bookworm": [], "trixie": ["docker-cli"]}


def machine_sources(dist="bookworm"):
    """(uri, suite, component, keyring) of the machine's enabled Debian
    bookworm sources, one-line and deb822 alike; for another suite, the
    same mirrors with that name in place of bookworm's (`dist`)."""
    found = []
    for path in sorted(glob.glob("/etc/apt/sources.list.d/*.sources")):
        with open(path) as f:
            stanzas = f.read().split("\n\n")
        for stanza in stanzas:
            fields = {}
            for line in stanza.splitlines():
                m = re.match(r"([A-Za-z-]+):\s*(.*)", line)
                if m:
                    fields[m.group(1).lower()] = m.group(2).split()
            if "deb" not in fields.get("types", []) or fields.get("enabled", ["yes"])[0] == "no":
                continue
            key = (fields.get("signed-by") or ["/usr/share/keyrings/debian-archive-keyring.gpg"])[0]
            for uri in fields.get("uris", []):
                for suite in fields.get("suites", []):
                    for comp in fields.get("components", []):
                        found.append((uri, suite, comp, key))
    for path in ["/etc/apt/sources.list", *sorted(glob.glob("/etc/apt/sources.list.d/*.list"))]:
        if not os.path.exists(path):
            continue
        with open(path) as f:
            for line in f:
                m = re.match(r"\s*deb\s+(\[[^]]*\]\s+)?(\S+)\s+(\S+)\s+(.*)", line)
                if m:
                    opts = dict(re.findall(r"([\w-]+)=(\S+)", m.group(1) or ""))
                    key = opts.get("signed-by", "/usr/share/keyrings/debian-archive-keyring.gpg")
                    for comp in m.group(4).split("#")[0].split():
                        found.append((m.group(2), m.group(3), comp, key))
    return [(u, dist + s[len("bookworm"):], c, k) for u, s, c, k in found
            if s.startswith("bookworm") and c == "main" and os.path.exists(k)]


class Apt:
    """apt-get with its state, lists, archive cache and sources below `top`,
    for the packages of one suite and architecture."""

    def __init__(self, top, suite="bookworm", arch="armhf", names=None):
        self.top = top
        self.names = PACKAGES + EXTRA.get(suite, []) if names is None else names
        self.archives = os.path.join(top, "cache/archives")
        for d in ("state/lists/partial", "cache/archives/partial"):
            os.makedirs(os.path.join(top, d), exist_ok=True)
        status = os.path.join(top, "state/status")
        if not os.path.exists(status):
            open(status, "w").close()
        sources = machine_sources(suite)
        if not sources:
            raise RuntimeError(f"no Debian bookworm source in the machine's /etc/apt to fetch {arch} packages from")
        self.sources = os.path.join(top, "sources.list")
        with open(self.sources, "w") as f:
            for uri, suite, comp, key in sources:
                f.write(f"deb [arch={arch} signed-by={key}] {uri} {suite} {comp}\n")
        self.opts = []
        for k, v in [("Dir::State", "state"), ("Dir::State::status", "state/status"), ("Dir::Cache", "cache"),
                     ("Dir::Etc::SourceList", "sources.list")]:
            self.opts += ["-o", f"{k}={os.path.join(top, v)}"]
        for k, v in [("Dir::Etc::SourceParts", "/dev/null"), ("Dir::Etc::Preferences", "/dev/null"),
                     ("Dir::Etc::PreferencesParts", "/dev/null"), ("APT::Architecture", arch),
                     ("APT::Architectures", arch), ("APT::Install-Recommends", "false"),
                     ("Debug::NoLocking", "true")]:
            self.opts += ["-o", f"{k}={v}"]

    def run(self, *args, cwd=None):
        done = subprocess.run(["apt-get", *self.opts, "-q", *args], capture_output=True, text=True, cwd=cwd,
                              env=dict(os.environ, DEBIAN_FRONTEND="noninteractive", LC_ALL="C"))
        if done.returncode != 0:
            raise RuntimeError(f"apt-get {' '.join(args)}: {done.stderr.strip() or done.stdout.strip()}")
        return done.stdout

    def versions(self):
        """{package: version} of the whole closure, from the lists at hand
        (fetched first when there are none)."""
        if not glob.glob(os.path.join(self.top, "state/lists/*Packages*")):
            self.run("update")
        out = self.run("-s", "install", *self.names)
        return dict(re.findall(r"^Inst (\S+) \((\S+)", out, re.M))

    def download(self, name):
        """The .deb of `name` alone, none of what it depends on, downloaded
        into the archive cache unless it is there already; the lists are
        fetched when there are none, and once more when the mirror has moved
        on from them. Returns (version, path)."""
        if not glob.glob(os.path.join(self.top, "state/lists/*Packages*")):
            self.run("update")
        for last in (False, True):
            try:
                deb = self.run("download", "--print-uris", name).split()[1]
                path = os.path.join(self.archives, deb)
                if not os.path.exists(path):
                    self.run("download", name, cwd=self.archives)
                return deb.split("_")[1].replace("%3a", ":"), path
            except (RuntimeError, IndexError):
                if last:
                    raise
                self.run("update")

    def fetch(self, versions):
        """The .deb files of `versions`, downloaded unless already in the
        archive cache; the lists are refreshed once when the mirror has moved
        on from them. Returns (versions, paths)."""
        try:
            self.run("install", "--download-only", "-y", *self.names)
        except RuntimeError:
            self.run("update")
            versions = self.versions()
            self.run("install", "--download-only", "-y", *self.names)
        paths = {}
        for name, version in versions.items():
            hits = glob.glob(os.path.join(self.archives, f"{name}_{version.replace(':', '%3a')}_*.deb"))
            if not hits:
                raise RuntimeError(f"apt-get left no .deb for {name} {version}")
            paths[name] = hits[0]
        # Debs of versions no longer wanted go.
        for deb in glob.glob(os.path.join(self.archives, "*.deb")):
            if deb not in paths.values():
                os.remove(deb)
        return versions, paths


def key(versions, *sources):
    """The cache key: every package version, and the files that build from them."""
    h = hashlib.sha256()
    for name in sorted(versions):
        h.update(f"{name}={versions[name]}\n".encode())
    for path in sources:
        with open(path, "rb") as f:
            h.update(f.read())
    return h.hexdigest()[:16]
