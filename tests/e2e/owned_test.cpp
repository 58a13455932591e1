// Boards whose boot files something the command cannot edit owns and
// writes anew, refused with every byte left as it was: NixOS (its
// generated extlinux.conf, its daemon.json a chain of links into
// /nix/store), a unified kernel image, and the images whose operating
// system owns the boot partition. And the link rule: a link an
// administrator made is followed, one into /nix/store or onto a read-only
// file system is refused before anything is written.
#include <unistd.h>

#include "rows.h"

namespace {

std::string report(const std::string& nextBoots, const std::string& docker, const std::string& state) {
  return "systemd: none\ninit: systemd\nrunning: unified\nv1 controllers: unknown\ncommand line: unified\n" + nextBoots + "docker: " + docker +
         "\nstate: " + state + "\n" + needsNoConfig;
}

// NixOS 24.05 on an ARM board: os-release, the extlinux.conf
// extlinux-conf-builder.sh writes, and daemon.json a link chain through
// /etc/static into the store, as environment.etc makes it.
const std::string OS = "etc/os-release";
const std::string nixosRelease =
    "ANSI_COLOR=\"1;34\"\nBUG_REPORT_URL=\"https://github.com/NixOS/nixpkgs/issues\"\nBUILD_ID=\"24.05.20240605.805a384\"\n"
    "DOCUMENTATION_URL=\"https://nixos.org/learn.html\"\nHOME_URL=\"https://nixos.org/\"\nID=nixos\nLOGO=\"nix-snowflake\"\n"
    "NAME=NixOS\nPRETTY_NAME=\"NixOS 24.05 (Uakari)\"\nSUPPORT_URL=\"https://nixos.org/community.html\"\n"
    "VERSION=\"24.05 (Uakari)\"\nVERSION_CODENAME=uakari\nVERSION_ID=\"24.05\"\n";
const std::string EX = "boot/extlinux/extlinux.conf";
const std::string nixosArgs =
    "init=/nix/store/2b9x7qvbf3k0n1w8m5c4l6j0h2g8f1d3-nixos-system-nixos-24.05/init console=ttyS2,1500000n8 loglevel=4";
std::string generated(const std::string& args) {
  return "# Generated file, all changes will be lost on nixos-rebuild!\n\n"
         "# Change this to e.g. nixos-42 to temporarily boot to an older configuration.\nDEFAULT nixos-default\n\n"
         "MENU TITLE ------------------------------------------------------------\nTIMEOUT 50\n\nLABEL nixos-default\n"
         "  MENU LABEL NixOS - Default\n  LINUX ../nixos/8k2f0w1q-linux-6.6.32-Image\n"
         "  INITRD ../nixos/3m9d7s4x-initrd-linux-6.6.32-initrd\n  APPEND " + args +
         "\n  FDTDIR ../nixos/8k2f0w1q-linux-6.6.32-dtbs\n";
}
const std::string storeEtc = "nix/store/5q1r8c2v-etc/etc";
const std::string storeJson = "nix/store/9h4k2p7z-daemon.json";
const std::string nixosJson = "{\"group\":\"docker\",\"hosts\":[\"fd://\"],\"live-restore\":true,\"log-driver\":\"journald\"}";
const std::string nixosCgroupfsJson =
    "{\"exec-opts\":[\"native.cgroupdriver=cgroupfs\"],\"group\":\"docker\",\"hosts\":[\"fd://\"],\"live-restore\":true,"
    "\"log-driver\":\"journald\"}\n";
const std::string nixosDump = "map[exec-opts:[native.cgroupdriver=cgroupfs] group:docker hosts:[fd://] live-restore:true "
                              "log-driver:journald]\n";
Tree nixos(const std::string& args, const std::string& json = nixosJson, bool release = true) {
  Tree t = {{DJ, link("/etc/static/docker/daemon.json")}, {"etc/static", link("/" + storeEtc)},
            {storeEtc + "/docker/daemon.json", link("/" + storeJson)}, {storeJson, file(json)}, {EX, file(generated(args))}};
  if (release) t[OS] = file(nixosRelease);
  return withFolders(std::move(t));
}
const std::string nixosWhy =
    "NixOS writes its boot files and /etc/docker/daemon.json anew at each nixos-rebuild: set boot.kernelParams and "
    "virtualisation.docker.daemon.settings in /etc/nixos/configuration.nix instead";
const std::string intoStore =
    "T /etc/docker/daemon.json leads into /nix/store, which NixOS owns: set virtualisation.docker.daemon.settings in "
    "/etc/nixos/configuration.nix instead: nothing written\n";

// A unified kernel image installed by kernel-install with layout=uki.
const std::string IC = "etc/kernel/install.conf";
const std::string UKI = "boot/EFI/Linux/4f1c2a9e-6.1.0-13-amd64.efi";
const std::string BE = "boot/loader/entries/4f1c2a9e-6.1.0-13-amd64.conf";
std::string ukiWhy(const std::string& what) {
  return what + ": the kernel command line is inside the image; put " + c0 +
         " in /etc/kernel/cmdline (read before /usr/lib/kernel/cmdline and /proc/cmdline) and rebuild the image with "
         "kernel-install or ukify";
}
const std::string ukiLayoutWhy = ukiWhy("/etc/kernel/install.conf sets layout=uki");
Tree uki(Tree t) {
  t[IC] = file("layout=uki\nuki_generator=ukify\n");
  t[UKI] = file("MZ: a PE image with .linux and .cmdline sections", 0755);
  return withFolders(std::move(t));
}

// The images that own the boot partition, by os-release; a Raspberry Pi's
// cmdline.txt on it.
const std::string CT = "boot/cmdline.txt";
const std::string piArgs = "console=serial0,115200 console=tty1 root=PARTUUID=a1b2c3d4-02 rootfstype=ext4 rootwait";
Tree image(const std::string& release, const std::string& json = systemdJson) {
  return withFolders({{OS, file(release)}, {CT, file(piArgs + "\n")}, {DJ, file(json)}});
}
const std::string haos = "NAME=\"Home Assistant OS\"\nVERSION=\"16.2\"\nID=haos\nVERSION_ID=16.2\n"
                         "PRETTY_NAME=\"Home Assistant OS 16.2\"\n";
const std::string haosWhy =
    "Home Assistant OS (ID=haos in /etc/os-release) owns the boot partition and Docker, which its updates write anew";
const std::string balena = "ID=\"balena-os\"\nNAME=\"balenaOS\"\nVERSION=\"5.3.10\"\nVERSION_ID=\"5.3.10\"\n";
const std::string balenaWhy =
    "balenaOS (ID=balena-os in /etc/os-release) owns the boot partition and balenaEngine, which its updates write anew";
const std::string ubuntuCore = "NAME=\"Ubuntu Core\"\nVERSION=\"24\"\nID=ubuntu-core\nPRETTY_NAME=\"Ubuntu Core 24\"\n"
                               "VERSION_ID=\"24\"\n";
const std::string ubuntuCoreWhy =
    "Ubuntu Core (ID=ubuntu-core in /etc/os-release) owns the boot partition, which its updates write anew: set the kernel "
    "command line with snap set system system.kernel.cmdline-append instead";

const std::string dockerAlone = ": nothing written; cgroup -o switches Docker alone\n";
const std::string nothingWritten = ": nothing written\n";

const Row rows[] = {
    // NixOS as nixos-rebuild left it: neither the generated extlinux.conf
    // nor the file in the store is edited, and -o is no way out either.
    {.name = "nixos", .before = nixos(nixosArgs), .out = nixosDump, .err = "T " + nixosWhy + nothingWritten, .status = 1,
     .untouched = true},
    {.name = "nixos_only_docker", .args = {"-o"}, .before = nixos(nixosArgs), .out = nixosDump, .err = intoStore,
     .status = 1, .untouched = true},
    // The generated header alone tells NixOS, without os-release.
    {.name = "nixos_header_without_os_release", .before = nixos(nixosArgs, nixosJson, false), .out = nixosDump,
     .err = "T " + nixosWhy + nothingWritten, .status = 1, .untouched = true},
    // configuration.nix holds both already: nothing to write, and the
    // generated file boots the legacy hierarchy as it stands.
    {.name = "nixos_holding_it", .before = nixos(nixosArgs + " " + c0, nixosCgroupfsJson), .out = nixosDump, .status = 0,
     .untouched = true},
    // Its boot file as it stands would do, but daemon.json is the store's.
    {.name = "nixos_holding_the_argument", .before = nixos(nixosArgs + " " + c0), .out = nixosDump, .err = intoStore,
     .status = 1, .untouched = true},
    {.name = "nixos_status", .args = {"-s"}, .before = nixos(nixosArgs),
     .out = report("next boot: unknown (" + nixosWhy + ")\n", "default (/etc/docker/daemon.json)", "not switched"), .status = 4,
     .untouched = true, .cmdline = nixosArgs + "\n", .cgroups = Cgroups::unified},
    {.name = "nixos_status_holding_it", .args = {"-s"}, .before = nixos(nixosArgs + " " + c0, nixosCgroupfsJson),
     .out = report("next boot: legacy (/boot/extlinux/extlinux.conf)\n", "cgroupfs (/etc/docker/daemon.json)", "reboot needed"),
     .status = 3, .untouched = true, .cmdline = nixosArgs + "\n", .cgroups = Cgroups::unified},
    // The way back would write into what NixOS owns: refused, boot file
    // first.
    {.name = "nixos_undo", .args = {"-u"}, .before = nixos(nixosArgs + " " + c0, nixosCgroupfsJson),
     .out = "map[exec-opts:[] group:docker hosts:[fd://] live-restore:true log-driver:journald]\n",
     .err = "T " + nixosWhy + nothingWritten, .status = 1, .untouched = true},
    {.name = "nixos_undo_only_docker", .args = {"-u", "-o"}, .before = nixos(nixosArgs + " " + c0, nixosCgroupfsJson),
     .out = "map[exec-opts:[] group:docker hosts:[fd://] live-restore:true log-driver:journald]\n", .err = intoStore,
     .status = 1, .untouched = true},
    // Nothing to take back anywhere: done, as before.
    {.name = "nixos_undo_nothing_to_take_back", .args = {"-u"}, .before = nixos(nixosArgs),
     .out = "map[group:docker hosts:[fd://] live-restore:true log-driver:journald]\n", .status = 0, .untouched = true},

    // A unified kernel image: its command line is inside it, so the board
    // is refused whatever the loader entries beside it hold; -o and -u
    // work as before.
    {.name = "uki", .before = uki({{DJ, file(systemdJson)}}), .out = cgroupfsDump, .err = "T " + ukiLayoutWhy + dockerAlone,
     .status = 1, .untouched = true},
    {.name = "uki_image_alone", .before = withFolders({{DJ, file(systemdJson)}, {"efi/EFI/Linux/debian-6.1.0-13-arm64.EFI", file("MZ")}}),
     .out = cgroupfsDump, .err = "T " + ukiWhy("/efi/EFI/Linux/debian-6.1.0-13-arm64.EFI is a unified kernel image") + dockerAlone,
     .status = 1, .untouched = true},
    // A hidden file and another kind of file are no images.
    {.name = "uki_not_an_image",
     .before = withFolders({{DJ, file(systemdJson)}, {"boot/EFI/Linux/.4f1c2a9e.efi", file("MZ")},
                            {"boot/EFI/Linux/README.txt", file("")}}),
     .out = cgroupfsDump, .err = "T /boot/uEnv.txt 不存在\nT /boot/armbianEnv.txt 不存在\n" + noBootFile,
     .status = 1, .untouched = true},
    {.name = "uki_beside_loader_entries",
     .before = uki({{DJ, file(systemdJson)}, {BE, file("title Debian\noptions root=UUID=8e3b ro quiet\nlinux /vmlinuz\n")}}),
     .out = cgroupfsDump, .err = "T " + ukiLayoutWhy + dockerAlone, .status = 1, .untouched = true},
    {.name = "uki_only_docker", .args = {"-o"}, .before = uki({{DJ, file(systemdJson)}}), .out = cgroupfsDump, .err = restart,
     .after = uki({{DJ, file(cgroupfsJson)}}), .status = 0},
    {.name = "uki_status", .args = {"-s"}, .before = uki({{DJ, file(cgroupfsJson)}}),
     .out = report("next boot: unknown (" + ukiLayoutWhy + ")\n", "cgroupfs (/etc/docker/daemon.json)", "docker alone switched"),
     .status = 4, .untouched = true, .cmdline = "root=UUID=8e3b ro quiet\n", .cgroups = Cgroups::unified},
    {.name = "uki_undo", .args = {"-u"}, .before = uki({{DJ, file(cgroupfsJson)}}), .out = "map[exec-opts:[]]\n",
     .err = "T /boot/uEnv.txt 不存在\nT /boot/armbianEnv.txt 不存在\n" + restartBack, .after = uki({{DJ, file("{\"exec-opts\":[]}\n")}}), .status = 0},
    // The image is never written; the loader entries beside it are the
    // command's as before, and the way back takes the argument out of them.
    {.name = "uki_undo_loader_entries", .args = {"-u"},
     .before = uki({{DJ, file(cgroupfsJson)}, {BE, file("title Debian\noptions root=UUID=8e3b ro quiet " + c0 + "\nlinux /vmlinuz\n")}}),
     .out = "map[exec-opts:[]]\ntitle Debian\noptions root=UUID=8e3b ro quiet\nlinux /vmlinuz\n\n",
     .err = "T /boot/uEnv.txt 不存在\nT /boot/armbianEnv.txt 不存在\n" + removedLog + rebootBack,
     .after = uki({{DJ, file("{\"exec-opts\":[]}\n")}, {BE, file("title Debian\noptions root=UUID=8e3b ro quiet\nlinux /vmlinuz\n")}}),
     .status = 0},

    // The images that own the boot partition.
    {.name = "haos", .before = image(haos), .out = cgroupfsDump, .err = "T " + haosWhy + nothingWritten, .status = 1,
     .untouched = true},
    // os-release(5): /usr/lib/os-release where /etc has none.
    {.name = "balena_usr_lib_os_release",
     .before = withFolders({{"usr/lib/os-release", file(balena)}, {CT, file(piArgs + "\n")}, {DJ, file(systemdJson)}}),
     .out = cgroupfsDump,
     .err = "T balenaOS (ID=balena-os in /usr/lib/os-release) owns the boot partition and balenaEngine, which its updates "
            "write anew: nothing written\n",
     .status = 1, .untouched = true},
    {.name = "balena", .before = image(balena), .out = cgroupfsDump, .err = "T " + balenaWhy + nothingWritten, .status = 1,
     .untouched = true},
    {.name = "ubuntu_core", .before = image(ubuntuCore), .out = cgroupfsDump, .err = "T " + ubuntuCoreWhy + dockerAlone,
     .status = 1, .untouched = true},
    {.name = "ubuntu_core_only_docker", .args = {"-o"}, .before = image(ubuntuCore), .out = cgroupfsDump, .err = restart,
     .after = image(ubuntuCore, cgroupfsJson), .status = 0},
    {.name = "haos_status", .args = {"-s"}, .before = image(haos, cgroupfsJson),
     .out = report("next boot: unknown (" + haosWhy + ")\n", "cgroupfs (/etc/docker/daemon.json)", "docker alone switched"),
     .status = 4, .untouched = true, .cmdline = piArgs + "\n", .cgroups = Cgroups::unified},
    // The way back writes daemon.json alone, as before; the boot partition
    // is left as it is.
    {.name = "balena_undo", .args = {"-u"}, .before = image(balena, cgroupfsJson), .out = "map[exec-opts:[]]\n",
     .err = restartBack, .after = image(balena, "{\"exec-opts\":[]}\n"), .status = 0},
    // A boot file of theirs that holds the argument: the way back would
    // write into what the image owns.
    {.name = "haos_undo_holding_it", .args = {"-u"},
     .before = withFolders({{OS, file(haos)}, {CT, file(piArgs + " " + c0 + "\n")}, {DJ, file(cgroupfsJson)}}),
     .out = "map[exec-opts:[]]\n", .err = "T " + haosWhy + nothingWritten, .status = 1, .untouched = true},
    {.name = "ubuntu_core_undo_holding_it", .args = {"-u"},
     .before = withFolders({{OS, file(ubuntuCore)}, {CT, file(piArgs + " " + c0 + "\n")}, {DJ, file(cgroupfsJson)}}),
     .out = "map[exec-opts:[]]\n", .err = "T " + ubuntuCoreWhy + ": nothing written; cgroup -u -o takes Docker back alone\n",
     .status = 1, .untouched = true},
    // An ID that only looks like one is another system's: edited as before.
    {.name = "other_id", .before = image("ID=haos-like\n", cgroupfsJson), .out = cgroupfsDump + piArgs + " " + c0 + "\n\n",
     .err = "T /boot/uEnv.txt 不存在\nT /boot/armbianEnv.txt 不存在\n" + appended + reboot,
     .after = withFolders({{OS, file("ID=haos-like\n")}, {CT, file(piArgs + " " + c0 + "\n")}, {DJ, file(cgroupfsJson)}}),
     .status = 0},

    // Links: the one an administrator made is followed and its target
    // replaced; one into the store is refused, whatever file it is.
    {.name = "admin_link_followed", .args = {"-o"},
     .before = withFolders({{DJ, link("/srv/docker/daemon.json")}, {"srv/docker/daemon.json", file(systemdJson)}}),
     .out = cgroupfsDump, .err = restart,
     .after = withFolders({{DJ, link("/srv/docker/daemon.json")}, {"srv/docker/daemon.json", file(cgroupfsJson)}}), .status = 0},
    {.name = "daemon_json_into_store", .args = {"-o"},
     .before = withFolders({{DJ, link("../../nix/store/9h4k2p7z-daemon.json")}, {storeJson, file(systemdJson)}}),
     .out = cgroupfsDump, .err = intoStore, .status = 1, .untouched = true},
    // A folder on the way that is a link into the store counts too.
    {.name = "folder_link_into_store", .args = {"-o"},
     .before = withFolders({{"etc/docker", link("/" + storeEtc + "/docker")}, {storeEtc + "/docker/daemon.json", file(systemdJson)}}),
     .out = cgroupfsDump, .err = intoStore, .status = 1, .untouched = true, .noDockerDir = true},
    {.name = "boot_file_into_store",
     .before = withFolders({{DJ, file(cgroupfsJson)}, {AE, link("/nix/store/1x2y3z4w-armbianEnv.txt")},
                            {"nix/store/1x2y3z4w-armbianEnv.txt", file(armbian)}}),
     .out = cgroupfsDump + armbianDone + "\n",
     .err = "T /boot/uEnv.txt 不存在\n"
            "T /boot/armbianEnv.txt leads into /nix/store, which NixOS owns: set boot.kernelParams in "
            "/etc/nixos/configuration.nix instead: nothing written\n",
     .status = 1, .untouched = true},
};

class Owned : public testing::TestWithParam<Row> {};

TEST_P(Owned, Row) { checkRow(GetParam()); }

INSTANTIATE_TEST_SUITE_P(Rows, Owned, testing::ValuesIn(rows), rowName);

// Files on a read-only file system: refused before anything is written,
// the dry run too, every file byte for byte.
struct ReadOnly {
  const char* name;
  std::vector<std::string> args;
  Tree before;
  const char* where;  // the folder mounted read-only
  std::string err;
  int status;
};

void PrintTo(const ReadOnly& r, std::ostream* os) { *os << r.name; }

const std::string linkedJson = "T /etc/docker/daemon.json leads to /srv/ro/daemon.json, on a read-only file system: nothing written\n";
Tree linkedOntoReadOnly(const std::string& json, Tree t = {}) {
  t[DJ] = link("/srv/ro/daemon.json");
  t["srv/ro/daemon.json"] = file(json);
  return withFolders(std::move(t));
}

const ReadOnly readOnlyCases[] = {
    {"link_onto_read_only", {"-o"}, linkedOntoReadOnly(systemdJson), "srv/ro", linkedJson, 1},
    // The boot file's edit is planned and checked; the run is refused all
    // the same, daemon.json and armbianEnv.txt as they were.
    {"link_onto_read_only_with_boot_file", {}, linkedOntoReadOnly(systemdJson, {{AE, file(armbian)}}), "srv/ro",
     "T /boot/uEnv.txt 不存在\n" + linkedJson, 1},
    {"link_onto_read_only_undo", {"-u", "-o"}, linkedOntoReadOnly(cgroupfsJson), "srv/ro", linkedJson, 1},
    // Nothing to write there: no obstacle.
    {"link_onto_read_only_nothing_to_change", {"-o"}, linkedOntoReadOnly(cgroupfsJson), "srv/ro", "", 0},
    // A read-only /boot that is no link: the lines a failed write logs, now
    // before anything is written.
    {"read_only_boot", {}, withFolders({{DJ, file(systemdJson)}, {UE, file("LINUX=/zImage\n")}}), "boot",
     "T /boot/armbianEnv.txt 不存在\nT open /boot/uEnv.txt: read-only file system\n"
     "T not written: /etc/docker/daemon.json, /boot/uEnv.txt\n",
     1},
};

class ReadOnlyFiles : public testing::TestWithParam<ReadOnly> {};

TEST_P(ReadOnlyFiles, RefusedBeforeWriting) {
  const ReadOnly& c = GetParam();
  ASSERT_EQ(geteuid(), 0u) << "the end-to-end tests chroot and mount, so they run as root";
  for (bool dry : {false, true}) {
    Tree before = c.before;
    before.emplace("etc", dir());
    before.emplace("boot", dir());
    Root root(before);
    ASSERT_TRUE(root.ok()) << root.error();
    ASSERT_EQ(root.mountTmpfs(c.where, 64 * 1024), "");
    ASSERT_EQ(root.remountReadOnly(c.where), "");
    Tree tree = root.tree();
    auto inodes = root.inodes();
    std::vector<std::string> args = c.args;
    if (dry) args.insert(args.begin(), "-n");
    Outcome r = root.run(args);
    EXPECT_EQ(r.status, c.status) << (dry ? "-n" : "");
    EXPECT_EQ(r.err, c.err) << (dry ? "-n" : "");
    EXPECT_EQ(root.tree(), tree) << (dry ? "-n" : "");
    EXPECT_EQ(root.inodes(), inodes) << (dry ? "-n" : "");
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, ReadOnlyFiles, testing::ValuesIn(readOnlyCases),
                         [](const testing::TestParamInfo<ReadOnly>& i) { return std::string(i.param.name); });

}  // namespace
