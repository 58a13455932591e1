// systemd's version decides what a full run writes, and the undo: the
// argument alone, the force word beside it, or a refusal.
#include "rows.h"

namespace {

// What a full run of the shared board writes where systemd needs the force
// word: every key line ends in it.
const std::string uenvForced = uenvDone.substr(0, uenvDone.size() - 1) + " " + F + "\n";
const std::string armbianForced = armbian + "extraboardargs=\"" + c0 + "\" " + F + "\n";
std::string needs(const char* v) { return "T systemd " + std::string(v) + " needs " + F + " beside " + c0 + "\n"; }
std::string refusal(const char* v) {
  return "T systemd " + std::string(v) + " has no legacy cgroup hierarchy: nothing changed\n";
}
Tree withConfig(Tree t) {
  t[trixieConfigPath] = file(trixieConfig);
  return t;
}
Tree forced(const std::string& folder, const std::string& name, Tree extra = {}) {
  extra.insert({{DJ, file(cgroupfsJson)}, {UE, file(uenvForced)}, {AE, file(armbianForced)}});
  return systemd(folder, name, extra);
}
const std::string forcedOut = cgroupfsDump + uenvForced + "\n" + armbianForced + "\n";
const std::string forcedErr = replaced + addingForce + addingForce;

const Row rows[] = {
    {.name = "systemd_252_runs", .before = systemd(triplet, "libsystemd-shared-252.so"),
     .out = cgroupfsDump + uenvDone + "\n" + armbianDone + "\n", .err = replaced + reboot,
     .after = systemd(triplet, "libsystemd-shared-252.so",
                      {{DJ, file(cgroupfsJson)}, {UE, file(uenvDone)}, {AE, file(armbianDone)}}),
     .status = 0},
    // 256 and 257 boot the legacy hierarchy only with the force word beside
    // the argument, whichever folder holds the library.
    {.name = "systemd_256_force_word", .before = systemd("usr/lib/systemd", "libsystemd-shared-256.so"),
     .out = forcedOut, .err = needs("256") + forcedErr + reboot, .after = forced("usr/lib/systemd", "libsystemd-shared-256.so"),
     .status = 0},
    {.name = "systemd_257_force_word", .before = systemd(triplet, "libsystemd-shared-257.so"), .out = forcedOut,
     .err = needs("257") + forcedErr + reboot, .after = forced(triplet, "libsystemd-shared-257.so"), .status = 0},
    // The name gives the major version only: 256.7 (which stops at boot
    // without the force word) cannot be told from 256.8.
    {.name = "systemd_suffixed_version_force_word",
     .before = systemd("usr/lib/aarch64-linux-gnu/systemd", "libsystemd-shared-256.7-1.so"), .out = forcedOut,
     .err = needs("256") + forcedErr + reboot, .after = forced("usr/lib/aarch64-linux-gnu/systemd", "libsystemd-shared-256.7-1.so"),
     .status = 0},
    // A kernel without the v1 memory controller: one line of warning, and
    // the run goes on as ever.
    {.name = "systemd_257_kernel_without_v1_memory",
     .before = systemd(triplet, "libsystemd-shared-257.so", withConfig(board)), .out = forcedOut,
     .err = needs("257") + "T v1 controllers: no memory, no cpuset (CONFIG_MEMCG_V1 and CONFIG_CPUSETS_V1 are not set in /" +
            trixieConfigPath + "): Docker will have no memory limits under the legacy hierarchy\n" + forcedErr +
            // Docker needs nothing of the switch here: said once, and the run switches all the same.
            "T " + trixieNeeds + reboot,
     .after = forced(triplet, "libsystemd-shared-257.so", withConfig({})), .status = 0, .procCgroups = procCgroups,
     .osrelease = trixieRelease + "\n"},
    // -o leaves the hierarchy alone: no warning.
    {.name = "systemd_257_o_kernel_without_v1_memory", .args = {"-o"},
     .before = systemd(triplet, "libsystemd-shared-257.so", withConfig(board)), .out = cgroupfsDump,
     .err = restart, .after = systemd(triplet, "libsystemd-shared-257.so", withConfig({{DJ, file(cgroupfsJson)}, {UE, file(uenv)}, {AE, file(armbian)}})),
     .status = 0, .procCgroups = procCgroups, .osrelease = trixieRelease + "\n"},
    {.name = "systemd_257_second_run_writes_nothing",
     .before = systemd(triplet, "libsystemd-shared-257.so", {{DJ, file(cgroupfsJson)}, {UE, file(uenvForced)}, {AE, file(armbianForced)}}),
     .out = forcedOut, .err = needs("257"), .status = 0, .untouched = true},
    // 258 and later have no legacy hierarchy: refused before any file is
    // opened.
    {.name = "systemd_258_refused", .before = systemd("usr/lib64/systemd", "libsystemd-shared-258.so"),
     .err = refusal("258"), .status = 1, .untouched = true},
    {.name = "systemd_259_refused", .before = systemd(triplet, "libsystemd-shared-259.so"), .err = refusal("259"),
     .status = 1, .untouched = true},
    {.name = "systemd_largest_version_counts",
     .before = systemd("usr/lib/systemd", "libsystemd-shared-259.so", systemd(triplet, "libsystemd-shared-252.so")),
     .err = refusal("259"), .status = 1, .untouched = true},
    {.name = "systemd_refused_creates_no_daemon_json", .before = systemd(triplet, "libsystemd-shared-259.so", {}),
     .err = refusal("259"), .status = 1},
    {.name = "systemd_folder_unreadable_skipped",
     .before = systemd(triplet, "libsystemd-shared-259.so", {{"usr", dir()}, {"usr/lib", dir()}, {"usr/lib/systemd", file("")}}),
     .err = refusal("259"), .status = 1, .untouched = true},
    // The driver works under either hierarchy, and the undo is the way out:
    // neither looks at the version.
    {.name = "systemd_259_o_edits_daemon_json", .args = {"-o"}, .before = systemd(triplet, "libsystemd-shared-259.so"),
     .out = cgroupfsDump,
     .err = restart, .after = systemd(triplet, "libsystemd-shared-259.so", {{DJ, file(cgroupfsJson)}, {UE, file(uenv)}, {AE, file(armbian)}}),
     .status = 0},
    {.name = "systemd_259_u_runs", .args = {"-u"},
     .before = systemd(triplet, "libsystemd-shared-259.so", {{DJ, file(cgroupfsJson)}, {AE, file(armbianForced)}}),
     .out = "map[exec-opts:[]]\n" + armbian + "\n", .err = "T /boot/uEnv.txt 不存在\n" + removedLog + "T 删除 " + F + "\n" + rebootBack,
     .after = systemd(triplet, "libsystemd-shared-259.so", {{DJ, file("{\"exec-opts\":[]}\n")}, {AE, file(armbian)}}),
     .status = 0},
    // -u takes out what a forward run put in, and nothing else.
    {.name = "undo_full_run", .args = {"-u"},
     .before = {{DJ, file("{\"exec-opts\":[\"native.cgroupdriver=cgroupfs\",\"x\"],\"log-driver\":\"json-file\"}\n", 0600)},
                {UE, file(uenvDone)}, {AE, file(armbian + "extraboardargs=\"cma=64M\" " + c0 + "\n")}},
     .out = "map[exec-opts:[x] log-driver:json-file]\n" + uenvHead.substr(0, uenvHead.find('#')) +
            "APPEND=root=LABEL=ROOTFS rw console=ttyAML0,115200n8 quiet\n\n" + armbian + "extraboardargs=\"cma=64M\"\n\n",
     .err = removedLog + removedLog + rebootBack,
     .after = Tree{{DJ, file("{\"exec-opts\":[\"x\"],\"log-driver\":\"json-file\"}\n", 0600)},
                   {UE, file(uenvHead.substr(0, uenvHead.find('#')) + "APPEND=root=LABEL=ROOTFS rw console=ttyAML0,115200n8 quiet\n")},
                   {AE, file(armbian + "extraboardargs=\"cma=64M\"\n")}},
     .status = 0},
    {.name = "undo_gives_back_what_forward_added", .args = {"-u"},
     .before = {{DJ, file(cgroupfsJson)}, {AE, file(armbianDone)}},
     .out = "map[exec-opts:[]]\n" + armbian + "\n", .err = "T /boot/uEnv.txt 不存在\n" + removedLog + rebootBack,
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
     .out = armbian + "\n", .err = "T /etc/docker/daemon.json 不存在\nT /boot/uEnv.txt 不存在\n" + removedLog + rebootBack,
     .after = Tree{{AE, file(armbian)}}, .status = 0, .noDockerDir = true},
    {.name = "undo_o_leaves_boot_files", .args = {"-u", "-o"}, .before = {{DJ, file(cgroupfsJson)}, {AE, file(armbianDone)}},
     .out = "map[exec-opts:[]]\n", .err = restartBack, .after = Tree{{DJ, file("{\"exec-opts\":[]}\n")}, {AE, file(armbianDone)}}, .status = 0},
    {.name = "undo_exec_opts_not_an_array", .args = {"-u"}, .before = {{DJ, file(R"({"exec-opts":"x"})")}, {AE, file(armbianDone)}},
     .err = "/etc/docker/daemon.json: exec-opts is not an array\n", .status = 2, .untouched = true},
    {.name = "undo_malformed_json", .args = {"-u"}, .before = {{DJ, file("{")}, {AE, file(armbianDone)}},
     .err = "T /etc/docker/daemon.json: unexpected end of JSON input\n", .status = 1, .untouched = true},
    {.name = "undo_bad_boolean", .args = {"-u=2"}, .err = "invalid boolean value \"2\" for -u: parse error\n" + usage,
     .status = 2},
    // Armbian's guides put the argument in extraargs, and write it in other
    // spellings systemd reads the same way: the undo takes them all out.
    {.name = "undo_extraargs_and_other_spellings", .args = {"-u", "-o=false"},
     .before = {{DJ, file(cgroupfsJson)},
                {AE, file(armbian + "extraargs=systemd.unified_cgroup_hierarchy=false\n"
                                    "extraboardargs=\"cma=64M systemd.unified-cgroup-hierarchy=off\"\n")}},
     .out = "map[exec-opts:[]]\n" + armbian + "extraboardargs=\"cma=64M\"\n\n",
     .err = "T /boot/uEnv.txt 不存在\nT 删除 systemd.unified_cgroup_hierarchy=false\n"
            "T 删除 systemd.unified-cgroup-hierarchy=off\n" + rebootBack,
     .after = Tree{{DJ, file("{\"exec-opts\":[]}\n")}, {AE, file(armbian + "extraboardargs=\"cma=64M\"\n")}},
     .status = 0},
};

class Systemd : public testing::TestWithParam<Row> {};

TEST_P(Systemd, Row) { checkRow(GetParam()); }

INSTANTIATE_TEST_SUITE_P(Rows, Systemd, testing::ValuesIn(rows), rowName);

}  // namespace
