#include "run/owner.h"

#include <dirent.h>

#include <cerrno>
#include <optional>

#include "boot/shellvars.h"
#include "common/failure.h"
#include "common/file.h"
#include "common/lines.h"
#include "common/log.h"
#include "common/plan.h"
#include "common/words.h"

namespace {

// The inside of the last assignment of name in an environment file.
std::string lastValue(std::string_view text, std::string_view name) {
  std::string value;
  eachLine(text, [&](std::string_view line, size_t) {
    if (std::optional<Assignment> a = assignment(line, name)) value = a->inside;
  });
  return value;
}

// The header line extlinux-conf-builder.sh (nixpkgs,
// nixos/modules/system/boot/loader/generic-extlinux-compatible) writes
// first into every extlinux.conf it makes.
constexpr std::string_view nixosHeader = "# Generated file, all changes will be lost on nixos-rebuild!";

// The text of a file, empty when it cannot be read.
std::string textOf(const char* path) {
  std::string text;
  if (readFile(path, text)) return {};
  return text;
}

// The first unified kernel image where systemd-boot finds them (type #2
// entries: $ESP/EFI/Linux/*.efi, the name in any case, hidden files left
// out); empty when there is none.
std::string firstUki() {
  for (const char* dir : {"/boot/EFI/Linux", "/efi/EFI/Linux", "/boot/efi/EFI/Linux"}) {
    DIR* d = opendir(dir);
    if (!d) continue;
    std::string found;
    while (dirent* e = readdir(d)) {
      std::string_view n = e->d_name;
      if (n.size() <= 4 || n[0] == '.') continue;
      std::string_view ext = n.substr(n.size() - 4);
      bool efi = ext[0] == '.' && (ext[1] | 0x20) == 'e' && (ext[2] | 0x20) == 'f' && (ext[3] | 0x20) == 'i';
      if (efi && (found.empty() || n < found)) found = n;
    }
    closedir(d);
    if (!found.empty()) return std::string(dir) + "/" + found;
  }
  return {};
}

// The line of a unified kernel image: 60-ukify.install takes the command
// line it builds into the image from /etc/kernel/cmdline, else
// /usr/lib/kernel/cmdline, else the running one in /proc/cmdline.
std::string ukiWhy(const std::string& what) {
  return what + ": the kernel command line is inside the image; put " + std::string(c0) +
         " in /etc/kernel/cmdline (read before /usr/lib/kernel/cmdline and /proc/cmdline) and rebuild the image with "
         "kernel-install or ukify";
}

// The images that own their boot partition, by their os-release ID:
// Home Assistant OS 16's "haos", meta-balena's "balena-os", and snapd's
// test for Ubuntu Core, "ubuntu-core" (cmd/libsnap-confine-private/classic.c).
struct OwningImage {
  std::string_view id, name, what;  // the line: name (ID=id in <file>) what
  bool dockerToo;
};
constexpr OwningImage owningImages[] = {
    {"haos", "Home Assistant OS", "owns the boot partition and Docker, which its updates write anew", true},
    {"balena-os", "balenaOS", "owns the boot partition and balenaEngine, which its updates write anew", true},
    {"ubuntu-core", "Ubuntu Core",
     "owns the boot partition, which its updates write anew: set the kernel command line with snap set system "
     "system.kernel.cmdline-append instead",
     false},
};

constexpr std::string_view nixosWhy =
    "NixOS writes its boot files and /etc/docker/daemon.json anew at each nixos-rebuild: set boot.kernelParams and "
    "virtualisation.docker.daemon.settings in /etc/nixos/configuration.nix instead";

}  // namespace

std::string osReleaseId(std::string_view text) { return lastValue(text, "ID"); }

bool ukiLayout(std::string_view text) { return lastValue(text, "layout") == "uki"; }

bool nixosExtlinux(std::string_view text) {
  std::string_view first = text.substr(0, text.find('\n'));
  if (first.ends_with('\r')) first.remove_suffix(1);
  return first == nixosHeader;
}

BootOwner bootOwner() {
  // os-release(5): /etc/os-release, else /usr/lib/os-release.
  std::string release;
  const char* releasePath = "/etc/os-release";
  if (Failure f = readFile(releasePath, release); missing(f)) release = textOf(releasePath = "/usr/lib/os-release");
  std::string id = osReleaseId(release);
  if (id == "nixos" || nixosExtlinux(textOf("/boot/extlinux/extlinux.conf"))) return {std::string(nixosWhy), true, true, true};
  // kernel-install reads /etc/kernel/install.conf, else /usr/lib/kernel/install.conf.
  std::string conf;
  const char* confPath = "/etc/kernel/install.conf";
  if (Failure f = readFile(confPath, conf); missing(f)) conf = textOf(confPath = "/usr/lib/kernel/install.conf");
  if (ukiLayout(conf)) return {ukiWhy(std::string(confPath) + " sets layout=uki")};
  if (std::string uki = firstUki(); !uki.empty()) return {ukiWhy(uki + " is a unified kernel image")};
  for (const OwningImage& i : owningImages)
    if (id == i.id)
      return {std::string(i.name) + " (ID=" + id + " in " + releasePath + ") " + std::string(i.what), i.dockerToo, false, true};
  return {};
}

void applyOwner(const BootOwner& o, std::vector<NextBoot>& boots, std::vector<Upgrade>& upgrades, bool undoing) {
  if (o.why.empty() || (undoing && !o.writesBootFiles)) return;
  upgrades.clear();
  if (!undoing && (!o.readable || boots.empty())) {
    boots = {NextBoot{"", {}, o.why}};
    return;
  }
  for (NextBoot& b : boots) b.why = o.why;
}

bool plannedWritable() {
  Unwritable u = unwritable();
  if (u.kind == Unwritable::none) return true;
  if (u.kind == Unwritable::store) {
    std::string_view setting =
        u.path.ends_with("/daemon.json") ? "virtualisation.docker.daemon.settings" : "boot.kernelParams";
    logLine(u.path + " leads into /nix/store, which NixOS owns: set " + std::string(setting) +
            " in /etc/nixos/configuration.nix instead: nothing written");
    return false;
  }
  if (u.target != u.path) {
    logLine(u.path + " leads to " + u.target + ", on a read-only file system: nothing written");
    return false;
  }
  // As the write would have failed, before anything is written.
  logLine(failureText(Failure{"open", EROFS}, u.path.c_str()));
  std::string all;
  for (const std::string& p : plannedPaths()) all += (all.empty() ? "" : ", ") + p;
  logLine("not written: " + all);
  return false;
}

NextInit boardInit() { return bootOwner().why.empty() ? nextInit() : NextInit{}; }
