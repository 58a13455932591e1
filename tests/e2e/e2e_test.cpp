// The real static binary, chrooted into a throwaway root per row: the
// arguments, the files before, and what the command prints, logs, leaves
// on disk and exits with.
#include <gtest/gtest.h>
#include <unistd.h>

#include <optional>
#include <ostream>

#include "root.h"

void PrintTo(const Entry& e, std::ostream* os) {
  const char* kinds[] = {"file", "dir", "link"};
  *os << kinds[e.kind] << " mode " << std::oct << e.mode << std::dec << " owner " << e.owner << " "
      << testing::PrintToString(e.content);
}

namespace {

struct Row {
  const char* name;
  std::vector<std::string> args;
  Tree before;  // besides etc/, etc/docker/ and boot/
  std::string out;
  std::string err;             // log lines as "T message"
  std::optional<Tree> after;   // what replaces `before`; none: as before
  int status;
  bool untouched = false;      // no file was rewritten (same inodes)
  bool noDockerDir = false;    // the board has no /etc/docker
};

void PrintTo(const Row& r, std::ostream* os) { *os << r.name; }

const std::string DJ = "etc/docker/daemon.json";
const std::string systemdJson = R"({"exec-opts":["native.cgroupdriver=systemd"]})";
const std::string cgroupfsJson = "{\"exec-opts\":[\"native.cgroupdriver=cgroupfs\"]}\n";
const std::string cgroupfsDump = "map[exec-opts:[native.cgroupdriver=cgroupfs]]\n";
const std::string usage =
    "Usage of cgroup:\n  -o\tonly docker\n  -u\tundo: remove the cgroupfs driver and the kernel argument\n";

const std::string UE = "boot/uEnv.txt";
const std::string AE = "boot/armbianEnv.txt";
const std::string c0 = "systemd.unified_cgroup_hierarchy=0";
const std::string c1 = "systemd.unified_cgroup_hierarchy=1";
const std::string armbian =
    "verbosity=1\nbootlogo=false\nconsole=both\noverlay_prefix=meson\n"
    "rootdev=UUID=8f6a3c2e-1d7b-4b7e-9a54-2c1e0f3b9d11\nrootfstype=ext4\n"
    "usbstoragequirks=0x2537:0x1066:u,0x2537:0x1068:u\n";
const std::string armbianDone = armbian + "extraboardargs=\"" + c0 + "\"\n";
const std::string uenvHead = "LINUX=/zImage\r\nINITRD=/uInitrd\r\n#APPEND=root=LABEL=ROOTFS rw console=ttyAML0,115200n8 ";
const std::string uenv = uenvHead + c1 + " quiet\r\n";
const std::string uenvDone = "LINUX=/zImage\r\nINITRD=/uInitrd\r\nAPPEND=root=LABEL=ROOTFS rw console=ttyAML0,115200n8 " +
                             c0 + " quiet\n";
const std::string replaced = "T 不包含 " + c0 + "\nT 包含 " + c1 + ", 替换为 " + c0 + "\n";
const std::string removedLog = "T 删除 " + c0 + "\n";

// The board's files that a forward run changes, before and after.
const Tree board = {{DJ, file(systemdJson)}, {UE, file(uenv)}, {AE, file(armbian)}};

// A systemd shared library file at dir/name, with the folders above it.
Tree systemd(const std::string& folder, const std::string& name, Tree t = board) {
  for (size_t i = 0; (i = folder.find('/', i + 1)) != std::string::npos;) t[folder.substr(0, i)] = dir();
  t[folder] = dir();
  t[folder + "/" + name] = file("");
  return t;
}
const std::string triplet = "usr/lib/x86_64-linux-gnu/systemd";
std::string refusal(const char* v) {
  return "T systemd " + std::string(v) + " does not boot with " + c0 + ": nothing changed\n";
}

const Row rows[] = {
    // daemon.json missing, empty, blank or null: it ends up with the driver.
    {.name = "no_file", .args = {"-o"}, .out = cgroupfsDump, .after = Tree{{DJ, file(cgroupfsJson)}}, .status = 0},
    {.name = "empty_file", .args = {"-o"}, .before = {{DJ, file("")}}, .out = cgroupfsDump,
     .after = Tree{{DJ, file(cgroupfsJson)}}, .status = 0},
    {.name = "blank_file", .args = {"-o"}, .before = {{DJ, file(" \n\t\n")}}, .out = cgroupfsDump,
     .after = Tree{{DJ, file(cgroupfsJson)}}, .status = 0},
    {.name = "top_level_null", .args = {"-o"}, .before = {{DJ, file("null\n")}}, .out = cgroupfsDump,
     .after = Tree{{DJ, file(cgroupfsJson)}}, .status = 0},
    // The driver options themselves.
    {.name = "systemd_becomes_cgroupfs", .args = {"-o"}, .before = {{DJ, file(systemdJson)}},
     .out = cgroupfsDump, .after = Tree{{DJ, file(cgroupfsJson)}}, .status = 0},
    {.name = "every_systemd_removed_others_kept_in_place", .args = {"-o"},
     .before = {{DJ, file(R"({"exec-opts":["native.cgroupdriver=systemd","a","native.cgroupdriver=systemd","b"]})")}},
     .out = "map[exec-opts:[a b native.cgroupdriver=cgroupfs]]\n",
     .after = Tree{{DJ, file("{\"exec-opts\":[\"a\",\"b\",\"native.cgroupdriver=cgroupfs\"]}\n")}}, .status = 0},
    {.name = "cgroupfs_present_twice_gains_nothing", .args = {"-o"},
     .before = {{DJ, file("{ \"exec-opts\": [ \"native.cgroupdriver=cgroupfs\", \"native.cgroupdriver=cgroupfs\" ] }")}},
     .out = "map[exec-opts:[native.cgroupdriver=cgroupfs native.cgroupdriver=cgroupfs]]\n",
     .after = Tree{{DJ, file("{\"exec-opts\":[\"native.cgroupdriver=cgroupfs\",\"native.cgroupdriver=cgroupfs\"]}\n")}},
     .status = 0},
    {.name = "empty_array", .args = {"-o"}, .before = {{DJ, file(R"({"exec-opts":[]})")}}, .out = cgroupfsDump,
     .after = Tree{{DJ, file(cgroupfsJson)}}, .status = 0},
    {.name = "look_alikes_stay", .args = {"-o"},
     .before = {{DJ, file(R"({"exec-opts":["Native.cgroupdriver=systemd","native.cgroupdriver=systemd "]})")}},
     .out = "map[exec-opts:[Native.cgroupdriver=systemd native.cgroupdriver=systemd  native.cgroupdriver=cgroupfs]]\n",
     .after = Tree{{DJ, file("{\"exec-opts\":[\"Native.cgroupdriver=systemd\",\"native.cgroupdriver=systemd \","
                             "\"native.cgroupdriver=cgroupfs\"]}\n")}},
     .status = 0},
    // Elements that are not texts stay where they are and never count as
    // the cgroupfs text, even when they hold it.
    {.name = "non_text_elements_stay", .args = {"-o"},
     .before = {{DJ, file(R"({"exec-opts":[1,"native.cgroupdriver=systemd",null,["native.cgroupdriver=cgroupfs"],{"a":true}]})")}},
     .out = "map[exec-opts:[1 <nil> [native.cgroupdriver=cgroupfs] map[a:true] native.cgroupdriver=cgroupfs]]\n",
     .after = Tree{{DJ, file("{\"exec-opts\":[1,null,[\"native.cgroupdriver=cgroupfs\"],{\"a\":true},"
                             "\"native.cgroupdriver=cgroupfs\"]}\n")}},
     .status = 0},
    // Every other setting is kept, rewritten compact and sorted; what
    // follows the first value is dropped.
    {.name = "other_members_kept_and_sorted", .args = {"-o"},
     .before = {{DJ, file("{\n  \"log-driver\": \"json-file\",\n  \"log-opts\": {\"max-size\": \"10m\", \"max-file\": \"3\"},\n"
                          "  \"exec-opts\": [\"native.cgroupdriver=systemd\"],\n  \"data-root\": \"/mnt/sd/docker\",\n"
                          "  \"registry-mirrors\": [\"https://mirror.example/?a=1&b=2\"],\n  \"debug\": false,\n"
                          "  \"max-concurrent-downloads\": 3,\n  \"Z\": 1e6\n}\nleftover text\n")}},
     .out = "map[Z:1e+06 data-root:/mnt/sd/docker debug:false exec-opts:[native.cgroupdriver=cgroupfs] "
            "log-driver:json-file log-opts:map[max-file:3 max-size:10m] max-concurrent-downloads:3 "
            "registry-mirrors:[https://mirror.example/?a=1&b=2]]\n",
     .after = Tree{{DJ, file("{\"Z\":1000000,\"data-root\":\"/mnt/sd/docker\",\"debug\":false,"
                             "\"exec-opts\":[\"native.cgroupdriver=cgroupfs\"],\"log-driver\":\"json-file\","
                             "\"log-opts\":{\"max-file\":\"3\",\"max-size\":\"10m\"},\"max-concurrent-downloads\":3,"
                             "\"registry-mirrors\":[\"https://mirror.example/?a=1\\u0026b=2\"]}\n")}},
     .status = 0},
    // Already right: printed, but the file is not written again.
    {.name = "second_run_writes_nothing", .args = {"-o"}, .before = {{DJ, file(cgroupfsJson)}}, .out = cgroupfsDump,
     .status = 0, .untouched = true},
    // The replaced file keeps its mode and owner; a link stays a link.
    {.name = "mode_and_owner_kept", .args = {"-o"}, .before = {{DJ, file(systemdJson, 0600, 1234)}},
     .out = cgroupfsDump, .after = Tree{{DJ, file(cgroupfsJson, 0600, 1234)}}, .status = 0},
    {.name = "symbolic_link_kept", .args = {"-o"},
     .before = {{DJ, link("../../srv/daemon.json")}, {"srv", dir()}, {"srv/daemon.json", file(systemdJson, 0640)}},
     .out = cgroupfsDump,
     .after = Tree{{DJ, link("../../srv/daemon.json")}, {"srv", dir()}, {"srv/daemon.json", file(cgroupfsJson, 0640)}},
     .status = 0},
    {.name = "dangling_link_target_created", .args = {"-o"}, .before = {{DJ, link("real.json")}}, .out = cgroupfsDump,
     .after = Tree{{DJ, link("real.json")}, {"etc/docker/real.json", file(cgroupfsJson)}}, .status = 0},
    // Malformed configurations: nothing printed, nothing written.
    {.name = "exec_opts_a_text", .args = {"-o"}, .before = {{DJ, file(R"({"exec-opts":"native.cgroupdriver=systemd"})")}},
     .err = "exec-opts is not an array\n", .status = 2, .untouched = true},
    {.name = "exec_opts_null", .args = {"-o"}, .before = {{DJ, file(R"({"exec-opts":null})")}},
     .err = "exec-opts is not an array\n", .status = 2, .untouched = true},
    {.name = "top_level_array", .args = {"-o"}, .before = {{DJ, file(R"(["native.cgroupdriver=systemd"])")}},
     .err = "T the top-level value is an array, not an object\n", .status = 1, .untouched = true},
    {.name = "malformed_json", .args = {"-o"}, .before = {{DJ, file(R"({"exec-opts":["native.cgroupdriver=systemd",]})")}},
     .err = "T invalid character ']' looking for beginning of value at offset 44\n", .status = 1, .untouched = true},
    {.name = "truncated_json", .args = {"-o"}, .before = {{DJ, file(R"({"exec-opts":["native.cgrou)")}},
     .err = "T unexpected end of JSON input\n", .status = 1, .untouched = true},
    // Nesting is refused past ten thousand levels, however deep it goes.
    {.name = "nesting_10001_levels", .args = {"-o"},
     .before = {{DJ, file("{\"a\":" + std::string(10000, '[') + std::string(10000, ']') + "}")}},
     .err = "T nesting deeper than 10000 levels at offset 10004\n", .status = 1, .untouched = true},
    {.name = "nesting_a_million_levels", .args = {"-o"}, .before = {{DJ, file("{\"exec-opts\":" + std::string(999999, '['))}},
     .err = "T nesting deeper than 10000 levels at offset 10012\n", .status = 1, .untouched = true},
    // File system failures: one log line naming the operation and path.
    {.name = "no_etc_docker", .args = {"-o"}, .err = "T open /etc/docker/daemon.json: no such file or directory\n",
     .status = 1, .noDockerDir = true},
    {.name = "daemon_json_a_directory", .args = {"-o"}, .before = {{DJ, dir()}},
     .err = "T read /etc/docker/daemon.json: is a directory\n", .status = 1},
    // Help and option errors touch no file, not even a missing daemon.json.
    {.name = "help", .args = {"-h"}, .err = usage, .status = 0},
    {.name = "help_long", .args = {"--help"}, .before = {{DJ, file(systemdJson)}}, .err = usage, .status = 0,
     .untouched = true},
    {.name = "help_after_o", .args = {"-o", "-h"}, .err = usage, .status = 0},
    {.name = "undefined_option", .args = {"-x"}, .err = "flag provided but not defined: -x\n" + usage, .status = 2},
    {.name = "bad_boolean", .args = {"-o=yes"}, .err = "invalid boolean value \"yes\" for -o: parse error\n" + usage,
     .status = 2},
    {.name = "bad_syntax", .args = {"---o"}, .err = "bad flag syntax: ---o\n" + usage, .status = 2},
    // The whole run: Docker, then uEnv.txt, then armbianEnv.txt.
    {.name = "full_run_road", .before = {{DJ, file(systemdJson)}, {AE, file(armbian)}},
     .out = cgroupfsDump + armbianDone + "\n", .err = "T /boot/uEnv.txt 不存在\n",
     .after = Tree{{DJ, file(cgroupfsJson)}, {AE, file(armbianDone)}}, .status = 0},
    {.name = "full_run_both_boot_files", .before = {{DJ, file(cgroupfsJson)}, {UE, file(uenv, 0755)}, {AE, file(armbian + "extraboardargs=\"cma=64M\"\n", 0600, 1000)}},
     .out = cgroupfsDump + uenvDone + "\n" + armbian + "extraboardargs=\"cma=64M\" " + c0 + "\n\n",
     .err = replaced + "T 不包含 " + c0 + "\nT 增加 " + c0 + "\n",
     .after = Tree{{DJ, file(cgroupfsJson)}, {UE, file(uenvDone, 0755)}, {AE, file(armbian + "extraboardargs=\"cma=64M\" " + c0 + "\n", 0600, 1000)}},
     .status = 0},
    // NUL bytes and bytes that are not UTF-8 pass through untouched, in key
    // lines too.
    {.name = "binary_bytes_in_boot_file", .before = {{DJ, file(cgroupfsJson)}, {AE, file(std::string("a=\0\xff\xfe\r\n\xc3(\n", 10) + "extraboardargs=\"\xe2\x82" + std::string(1, '\0') + "x\"\n")}},
     .out = cgroupfsDump + std::string("a=\0\xff\xfe\r\n\xc3(\n", 10) + "extraboardargs=\"\xe2\x82" + std::string(1, '\0') + "x\" " + c0 + "\n\n",
     .err = "T /boot/uEnv.txt 不存在\nT 不包含 " + c0 + "\nT 增加 " + c0 + "\n",
     .after = Tree{{DJ, file(cgroupfsJson)}, {AE, file(std::string("a=\0\xff\xfe\r\n\xc3(\n", 10) + "extraboardargs=\"\xe2\x82" + std::string(1, '\0') + "x\" " + c0 + "\n")}},
     .status = 0},
    {.name = "second_full_run_writes_nothing", .before = {{DJ, file(cgroupfsJson)}, {AE, file(armbianDone)}},
     .out = cgroupfsDump + armbianDone + "\n", .err = "T /boot/uEnv.txt 不存在\n", .status = 0, .untouched = true},
    {.name = "no_boot_files", .before = {{DJ, file(cgroupfsJson)}}, .out = cgroupfsDump,
     .err = "T /boot/uEnv.txt 不存在\nT /boot/armbianEnv.txt 不存在\n", .status = 0},
    {.name = "o_leaves_boot_files_untouched", .args = {"-o"}, .before = {{DJ, file(cgroupfsJson)}, {UE, file(uenv)}, {AE, file(armbian)}},
     .out = cgroupfsDump, .status = 0, .untouched = true},
    {.name = "boot_link_followed", .before = {{DJ, file(cgroupfsJson)}, {AE, link("armbianEnv.real")}, {"boot/armbianEnv.real", file(armbian)}},
     .out = cgroupfsDump + armbianDone + "\n", .err = "T /boot/uEnv.txt 不存在\n",
     .after = Tree{{DJ, file(cgroupfsJson)}, {AE, link("armbianEnv.real")}, {"boot/armbianEnv.real", file(armbianDone)}}, .status = 0},
    // A fatal failure ends the run there: later steps do not run, earlier
    // rewrites stay.
    {.name = "boot_file_a_directory", .before = {{DJ, file(systemdJson)}, {UE, dir()}, {AE, file(armbian)}},
     .out = cgroupfsDump, .err = "T read /boot/uEnv.txt: is a directory\n",
     .after = Tree{{DJ, file(cgroupfsJson)}, {UE, dir()}, {AE, file(armbian)}}, .status = 1},
    {.name = "second_boot_file_fails_first_stays_rewritten", .before = {{DJ, file(cgroupfsJson)}, {UE, file(uenv)}, {AE, dir()}},
     .out = cgroupfsDump + uenvDone + "\n", .err = replaced + "T read /boot/armbianEnv.txt: is a directory\n",
     .after = Tree{{DJ, file(cgroupfsJson)}, {UE, file(uenvDone)}, {AE, dir()}}, .status = 1},
    {.name = "docker_failure_stops_before_boot_files", .before = {{UE, file(uenv)}, {AE, file(armbian)}},
     .err = "T open /etc/docker/daemon.json: no such file or directory\n", .status = 1, .untouched = true,
     .noDockerDir = true},
    {.name = "malformed_exec_opts_stops_before_boot_files", .before = {{DJ, file(R"({"exec-opts":{}})")}, {AE, file(armbian)}},
     .err = "exec-opts is not an array\n", .status = 2, .untouched = true},
    // systemd 256 and later do not boot with the argument: such a board is
    // refused before any file is opened, whichever folder holds the library.
    {.name = "systemd_252_runs", .before = systemd(triplet, "libsystemd-shared-252.so"),
     .out = cgroupfsDump + uenvDone + "\n" + armbianDone + "\n", .err = replaced,
     .after = systemd(triplet, "libsystemd-shared-252.so",
                      {{DJ, file(cgroupfsJson)}, {UE, file(uenvDone)}, {AE, file(armbianDone)}}),
     .status = 0},
    {.name = "systemd_256_refused", .before = systemd("usr/lib/systemd", "libsystemd-shared-256.so"),
     .err = refusal("256"), .status = 1, .untouched = true},
    {.name = "systemd_257_refused", .before = systemd(triplet, "libsystemd-shared-257.so"), .err = refusal("257"),
     .status = 1, .untouched = true},
    {.name = "systemd_258_refused", .before = systemd("usr/lib64/systemd", "libsystemd-shared-258.so"),
     .err = refusal("258"), .status = 1, .untouched = true},
    {.name = "systemd_suffixed_version_refused",
     .before = systemd("usr/lib/aarch64-linux-gnu/systemd", "libsystemd-shared-256.7-1.so"), .err = refusal("256"),
     .status = 1, .untouched = true},
    {.name = "systemd_largest_version_counts",
     .before = systemd("usr/lib/systemd", "libsystemd-shared-257.so", systemd(triplet, "libsystemd-shared-252.so")),
     .err = refusal("257"), .status = 1, .untouched = true},
    {.name = "systemd_refused_creates_no_daemon_json", .before = systemd(triplet, "libsystemd-shared-257.so", {}),
     .err = refusal("257"), .status = 1},
    {.name = "systemd_folder_unreadable_skipped",
     .before = systemd(triplet, "libsystemd-shared-257.so", {{"usr", dir()}, {"usr/lib", dir()}, {"usr/lib/systemd", file("")}}),
     .err = refusal("257"), .status = 1, .untouched = true},
    // The driver works under either hierarchy, and the undo is the way out.
    {.name = "systemd_257_o_edits_daemon_json", .args = {"-o"}, .before = systemd(triplet, "libsystemd-shared-257.so"),
     .out = cgroupfsDump,
     .after = systemd(triplet, "libsystemd-shared-257.so", {{DJ, file(cgroupfsJson)}, {UE, file(uenv)}, {AE, file(armbian)}}),
     .status = 0},
    {.name = "systemd_257_u_runs", .args = {"-u"},
     .before = systemd(triplet, "libsystemd-shared-257.so", {{DJ, file(cgroupfsJson)}, {AE, file(armbianDone)}}),
     .out = "map[exec-opts:[]]\n" + armbian + "\n", .err = "T /boot/uEnv.txt 不存在\n" + removedLog,
     .after = systemd(triplet, "libsystemd-shared-257.so", {{DJ, file("{\"exec-opts\":[]}\n")}, {AE, file(armbian)}}),
     .status = 0},
    // -u takes out what a forward run put in, and nothing else.
    {.name = "undo_full_run", .args = {"-u"},
     .before = {{DJ, file("{\"exec-opts\":[\"native.cgroupdriver=cgroupfs\",\"x\"],\"log-driver\":\"json-file\"}\n", 0600)},
                {UE, file(uenvDone)}, {AE, file(armbian + "extraboardargs=\"cma=64M\" " + c0 + "\n")}},
     .out = "map[exec-opts:[x] log-driver:json-file]\n" + uenvHead.substr(0, uenvHead.find('#')) +
            "APPEND=root=LABEL=ROOTFS rw console=ttyAML0,115200n8 quiet\n\n" + armbian + "extraboardargs=\"cma=64M\"\n\n",
     .err = removedLog + removedLog,
     .after = Tree{{DJ, file("{\"exec-opts\":[\"x\"],\"log-driver\":\"json-file\"}\n", 0600)},
                   {UE, file(uenvHead.substr(0, uenvHead.find('#')) + "APPEND=root=LABEL=ROOTFS rw console=ttyAML0,115200n8 quiet\n")},
                   {AE, file(armbian + "extraboardargs=\"cma=64M\"\n")}},
     .status = 0},
    {.name = "undo_gives_back_what_forward_added", .args = {"-u"},
     .before = {{DJ, file(cgroupfsJson)}, {AE, file(armbianDone)}},
     .out = "map[exec-opts:[]]\n" + armbian + "\n", .err = "T /boot/uEnv.txt 不存在\n" + removedLog,
     .after = Tree{{DJ, file("{\"exec-opts\":[]}\n")}, {AE, file(armbian)}}, .status = 0},
    {.name = "undo_nothing_to_take_out_keeps_bytes", .args = {"-u"},
     .before = {{DJ, file("{\n  \"exec-opts\": [\"native.cgroupdriver=systemd\"]\n}\n")}, {UE, file(uenv)}, {AE, file(armbian)}},
     .out = "map[exec-opts:[native.cgroupdriver=systemd]]\n" + uenv + "\n" + armbian + "\n", .status = 0,
     .untouched = true},
    {.name = "undo_second_run_writes_nothing", .args = {"-u"},
     .before = {{DJ, file("{\"exec-opts\":[]}\n")}, {AE, file(armbian)}},
     .out = "map[exec-opts:[]]\n" + armbian + "\n", .err = "T /boot/uEnv.txt 不存在\n", .status = 0, .untouched = true},
    {.name = "undo_no_daemon_json_creates_nothing", .args = {"-u", "-o"},
     .err = "T /etc/docker/daemon.json 不存在\n", .status = 0},
    {.name = "undo_no_etc_docker_goes_on", .args = {"-u"}, .before = {{AE, file(armbianDone)}},
     .out = armbian + "\n", .err = "T /etc/docker/daemon.json 不存在\nT /boot/uEnv.txt 不存在\n" + removedLog,
     .after = Tree{{AE, file(armbian)}}, .status = 0, .noDockerDir = true},
    {.name = "undo_o_leaves_boot_files", .args = {"-u", "-o"}, .before = {{DJ, file(cgroupfsJson)}, {AE, file(armbianDone)}},
     .out = "map[exec-opts:[]]\n", .after = Tree{{DJ, file("{\"exec-opts\":[]}\n")}, {AE, file(armbianDone)}}, .status = 0},
    {.name = "undo_exec_opts_not_an_array", .args = {"-u"}, .before = {{DJ, file(R"({"exec-opts":"x"})")}, {AE, file(armbianDone)}},
     .err = "exec-opts is not an array\n", .status = 2, .untouched = true},
    {.name = "undo_malformed_json", .args = {"-u"}, .before = {{DJ, file("{")}, {AE, file(armbianDone)}},
     .err = "T unexpected end of JSON input\n", .status = 1, .untouched = true},
    {.name = "undo_bad_boolean", .args = {"-u=2"}, .err = "invalid boolean value \"2\" for -u: parse error\n" + usage,
     .status = 2},
    // A word after -o is ignored, not taken as its value.
    {.name = "word_after_o_ignored", .args = {"-o", "false"}, .before = {{DJ, file(systemdJson)}}, .out = cgroupfsDump,
     .after = Tree{{DJ, file(cgroupfsJson)}}, .status = 0},
};

Tree withBase(const Row& row, const Tree& t) {
  Tree all = {{"etc", dir()}, {"boot", dir()}};
  if (!row.noDockerDir) all["etc/docker"] = dir();
  all.insert(t.begin(), t.end());
  return all;
}

class EndToEnd : public testing::TestWithParam<Row> {};

TEST_P(EndToEnd, Row) {
  const Row& row = GetParam();
  ASSERT_EQ(geteuid(), 0u) << "the end-to-end tests chroot, so they run as root";
  Tree before = withBase(row, row.before);
  Root root(before);
  ASSERT_TRUE(root.ok()) << root.error();
  auto inodes = root.inodes();

  Outcome r = root.run(row.args);
  EXPECT_EQ(r.status, row.status);
  EXPECT_EQ(r.out, row.out);
  EXPECT_EQ(r.err, row.err);
  EXPECT_TRUE(r.timestampsWellFormed) << r.err;
  EXPECT_EQ(root.tree(), row.after ? withBase(row, *row.after) : before);
  if (row.untouched) {
    EXPECT_EQ(root.inodes(), inodes);
  }
}

INSTANTIATE_TEST_SUITE_P(Rows, EndToEnd, testing::ValuesIn(rows),
                         [](const testing::TestParamInfo<Row>& i) { return std::string(i.param.name); });

}  // namespace
