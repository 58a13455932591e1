// The real static binary, chrooted into a throwaway root per row: the
// arguments, the files before, and what the command prints, logs, leaves
// on disk and exits with.
#include <gtest/gtest.h>
#include "rows.h"

namespace {

const Row rows[] = {
    // daemon.json missing, empty, blank or null: it ends up with the driver.
    {.name = "no_file", .args = {"-o"}, .out = cgroupfsDump, .err = restart, .after = Tree{{DJ, file(cgroupfsJson)}}, .status = 0},
    {.name = "empty_file", .args = {"-o"}, .before = {{DJ, file("")}}, .out = cgroupfsDump,
     .err = restart, .after = Tree{{DJ, file(cgroupfsJson)}}, .status = 0},
    {.name = "blank_file", .args = {"-o"}, .before = {{DJ, file(" \n\t\n")}}, .out = cgroupfsDump,
     .err = restart, .after = Tree{{DJ, file(cgroupfsJson)}}, .status = 0},
    {.name = "top_level_null", .args = {"-o"}, .before = {{DJ, file("null\n")}}, .out = cgroupfsDump,
     .err = restart, .after = Tree{{DJ, file(cgroupfsJson)}}, .status = 0},
    // The driver options themselves.
    {.name = "systemd_becomes_cgroupfs", .args = {"-o"}, .before = {{DJ, file(systemdJson)}},
     .out = cgroupfsDump, .err = restart, .after = Tree{{DJ, file(cgroupfsJson)}}, .status = 0},
    {.name = "every_systemd_removed_others_kept_in_place", .args = {"-o"},
     .before = {{DJ, file(R"({"exec-opts":["native.cgroupdriver=systemd","a","native.cgroupdriver=systemd","b"]})")}},
     .out = "map[exec-opts:[a b native.cgroupdriver=cgroupfs]]\n",
     .err = restart, .after = Tree{{DJ, file("{\"exec-opts\":[\"a\",\"b\",\"native.cgroupdriver=cgroupfs\"]}\n")}}, .status = 0},
    {.name = "cgroupfs_present_twice_gains_nothing", .args = {"-o"},
     .before = {{DJ, file("{ \"exec-opts\": [ \"native.cgroupdriver=cgroupfs\", \"native.cgroupdriver=cgroupfs\" ] }")}},
     .out = "map[exec-opts:[native.cgroupdriver=cgroupfs native.cgroupdriver=cgroupfs]]\n",
     .err = restart, .after = Tree{{DJ, file("{\"exec-opts\":[\"native.cgroupdriver=cgroupfs\",\"native.cgroupdriver=cgroupfs\"]}\n")}},
     .status = 0},
    {.name = "empty_array", .args = {"-o"}, .before = {{DJ, file(R"({"exec-opts":[]})")}}, .out = cgroupfsDump,
     .err = restart, .after = Tree{{DJ, file(cgroupfsJson)}}, .status = 0},
    // dockerd 20.10 to 27 takes the first entry whose key, trimmed and in
    // any case, is native.cgroupdriver: every such entry goes but the exact
    // cgroupfs one, wherever it stands. Entries that only resemble one stay.
    {.name = "driver_in_any_spelling_goes", .args = {"-o"},
     .before = {{DJ, file(R"({"exec-opts":["Native.CgroupDriver = systemd","a","native.cgroupdriver=cgroupfs","native.cgroupdriver=systemd "]})")}},
     .out = "map[exec-opts:[a native.cgroupdriver=cgroupfs]]\n",
     .err = restart, .after = Tree{{DJ, file("{\"exec-opts\":[\"a\",\"native.cgroupdriver=cgroupfs\"]}\n")}}, .status = 0},
    {.name = "resembling_entries_stay", .args = {"-o"},
     .before = {{DJ, file(R"({"exec-opts":["native.cgroupdriver","native cgroupdriver=systemd","Native.CgroupDriver=CGROUPFS"]})")}},
     .out = "map[exec-opts:[native.cgroupdriver native cgroupdriver=systemd native.cgroupdriver=cgroupfs]]\n",
     .err = restart, .after = Tree{{DJ, file("{\"exec-opts\":[\"native.cgroupdriver\",\"native cgroupdriver=systemd\","
                             "\"native.cgroupdriver=cgroupfs\"]}\n")}},
     .status = 0},
    // Elements that are not texts stay where they are and never count as
    // the cgroupfs text, even when they hold it.
    {.name = "non_text_elements_stay", .args = {"-o"},
     .before = {{DJ, file(R"({"exec-opts":[1,"native.cgroupdriver=systemd",null,["native.cgroupdriver=cgroupfs"],{"a":true}]})")}},
     .out = "map[exec-opts:[1 <nil> [native.cgroupdriver=cgroupfs] map[a:true] native.cgroupdriver=cgroupfs]]\n",
     .err = restart, .after = Tree{{DJ, file("{\"exec-opts\":[1,null,[\"native.cgroupdriver=cgroupfs\"],{\"a\":true},"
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
     .err = restart, .after = Tree{{DJ, file("{\"Z\":1000000,\"data-root\":\"/mnt/sd/docker\",\"debug\":false,"
                             "\"exec-opts\":[\"native.cgroupdriver=cgroupfs\"],\"log-driver\":\"json-file\","
                             "\"log-opts\":{\"max-file\":\"3\",\"max-size\":\"10m\"},\"max-concurrent-downloads\":3,"
                             "\"registry-mirrors\":[\"https://mirror.example/?a=1\\u0026b=2\"]}\n")}},
     .status = 0},
    // Already right: printed, but the file is not written again.
    {.name = "second_run_writes_nothing", .args = {"-o"}, .before = {{DJ, file(cgroupfsJson)}}, .out = cgroupfsDump,
     .status = 0, .untouched = true},
    // The replaced file keeps its mode and owner; a link stays a link.
    {.name = "mode_and_owner_kept", .args = {"-o"}, .before = {{DJ, file(systemdJson, 0600, 1234)}},
     .out = cgroupfsDump, .err = restart, .after = Tree{{DJ, file(cgroupfsJson, 0600, 1234)}}, .status = 0},
    {.name = "symbolic_link_kept", .args = {"-o"},
     .before = {{DJ, link("../../srv/daemon.json")}, {"srv", dir()}, {"srv/daemon.json", file(systemdJson, 0640)}},
     .out = cgroupfsDump,
     .err = restart, .after = Tree{{DJ, link("../../srv/daemon.json")}, {"srv", dir()}, {"srv/daemon.json", file(cgroupfsJson, 0640)}},
     .status = 0},
    // A link to a file not there (a disk not mounted): refused, nothing
    // made, forward and back.
    {.name = "dangling_link_refused", .args = {"-o"}, .before = {{DJ, link("real.json")}},
     .err = "T /etc/docker/daemon.json is a link to /etc/docker/real.json, which is not there: nothing written\n",
     .status = 1, .untouched = true},
    {.name = "dangling_link_deep_refused", .before = {{DJ, link("/srv/deep/er/none.json")}, {AE, file(armbian)}},
     .err = "T /etc/docker/daemon.json is a link to /srv/deep/er/none.json, which is not there: nothing written\n",
     .status = 1, .untouched = true},
    {.name = "dangling_link_undo_refused", .args = {"-u"}, .before = {{DJ, link("/srv/deep/er/none.json")}, {AE, file(armbianDone)}},
     .err = "T /etc/docker/daemon.json is a link to /srv/deep/er/none.json, which is not there: nothing written\n",
     .status = 1, .untouched = true},
    // Malformed configurations: nothing printed, nothing written.
    {.name = "exec_opts_a_text", .args = {"-o"}, .before = {{DJ, file(R"({"exec-opts":"native.cgroupdriver=systemd"})")}},
     .err = "/etc/docker/daemon.json: exec-opts is not an array\n", .status = 2, .untouched = true},
    {.name = "exec_opts_null", .args = {"-o"}, .before = {{DJ, file(R"({"exec-opts":null})")}},
     .err = "/etc/docker/daemon.json: exec-opts is not an array\n", .status = 2, .untouched = true},
    {.name = "top_level_array", .args = {"-o"}, .before = {{DJ, file(R"(["native.cgroupdriver=systemd"])")}},
     .err = "T /etc/docker/daemon.json: the top-level value is an array, not an object\n", .status = 1, .untouched = true},
    {.name = "malformed_json", .args = {"-o"}, .before = {{DJ, file(R"({"exec-opts":["native.cgroupdriver=systemd",]})")}},
     .err = "T /etc/docker/daemon.json: invalid character ']' looking for beginning of value at offset 44\n", .status = 1, .untouched = true},
    {.name = "truncated_json", .args = {"-o"}, .before = {{DJ, file(R"({"exec-opts":["native.cgrou)")}},
     .err = "T /etc/docker/daemon.json: unexpected end of JSON input\n", .status = 1, .untouched = true},
    // Nesting is refused past ten thousand levels, however deep it goes.
    {.name = "nesting_10001_levels", .args = {"-o"},
     .before = {{DJ, file("{\"a\":" + std::string(10000, '[') + std::string(10000, ']') + "}")}},
     .err = "T /etc/docker/daemon.json: nesting deeper than 10000 levels at offset 10004\n", .status = 1, .untouched = true},
    {.name = "nesting_a_million_levels", .args = {"-o"}, .before = {{DJ, file("{\"exec-opts\":" + std::string(999999, '['))}},
     .err = "T /etc/docker/daemon.json: nesting deeper than 10000 levels at offset 10012\n", .status = 1, .untouched = true},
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
    // The version, on standard output, one dash or two; nothing read.
    {.name = "version", .args = {"--version"}, .before = {{DJ, file(systemdJson)}}, .out = "cgroup " CGROUP_VERSION "\n",
     .status = 0, .untouched = true},
    {.name = "version_one_dash", .args = {"-o", "-version"}, .out = "cgroup " CGROUP_VERSION "\n", .status = 0},
    // -n logs what the run logs, names each file it would write, in the
    // order the run writes them, before the run's last line, prints the
    // diff of each, and writes none of them. (Every other row runs with
    // -n too, its diffs against the real diff -u's.)
    {.name = "dry_run", .args = {"-n"}, .before = {{DJ, file(systemdJson)}, {AE, file(armbian)}},
     .out = "--- /etc/docker/daemon.json\n+++ /etc/docker/daemon.json\n@@ -1 +1 @@\n-" + systemdJson +
            "\n\\ No newline at end of file\n+" + cgroupfsJson +
            "--- /boot/armbianEnv.txt\n+++ /boot/armbianEnv.txt\n@@ -5,3 +5,4 @@\n"
            " rootdev=UUID=8f6a3c2e-1d7b-4b7e-9a54-2c1e0f3b9d11\n rootfstype=ext4\n"
            " usbstoragequirks=0x2537:0x1066:u,0x2537:0x1068:u\n+extraboardargs=\"" + c0 + "\"\n",
     .err = "T /boot/uEnv.txt 不存在\nT would write /etc/docker/daemon.json\nT would write /boot/armbianEnv.txt\n" + reboot,
     .status = 0, .untouched = true},
    {.name = "dry_run_undo", .args = {"-u", "-n"}, .before = {{DJ, file(cgroupfsJson)}, {AE, file(armbianDone)}},
     .out = "--- /etc/docker/daemon.json\n+++ /etc/docker/daemon.json\n@@ -1 +1 @@\n-" + cgroupfsJson +
            "+{\"exec-opts\":[]}\n--- /boot/armbianEnv.txt\n+++ /boot/armbianEnv.txt\n@@ -5,4 +5,3 @@\n"
            " rootdev=UUID=8f6a3c2e-1d7b-4b7e-9a54-2c1e0f3b9d11\n rootfstype=ext4\n"
            " usbstoragequirks=0x2537:0x1066:u,0x2537:0x1068:u\n-extraboardargs=\"" + c0 + "\"\n",
     .err = "T /boot/uEnv.txt 不存在\n" + removedLog +
            "T would write /etc/docker/daemon.json\nT would write /boot/armbianEnv.txt\n" + rebootBack,
     .status = 0, .untouched = true},
    // A file made: /dev/null on its old side.
    {.name = "dry_run_makes_daemon_json", .args = {"-n", "-o"},
     .out = "--- /dev/null\n+++ /etc/docker/daemon.json\n@@ -0,0 +1 @@\n+" + cgroupfsJson,
     .err = "T would write /etc/docker/daemon.json\n" + restart, .status = 0, .untouched = true},
    // The last occurrence decides, as for every option.
    {.name = "dry_run_turned_off", .args = {"-n", "-o", "-n=false"}, .before = {{DJ, file(systemdJson)}},
     .out = cgroupfsDump, .err = restart, .after = Tree{{DJ, file(cgroupfsJson)}}, .status = 0},
    {.name = "undefined_option", .args = {"-x"}, .err = "flag provided but not defined: -x\n" + usage, .status = 2},
    {.name = "bad_boolean", .args = {"-o=yes"}, .err = "invalid boolean value \"yes\" for -o: parse error\n" + usage,
     .status = 2},
    {.name = "bad_syntax", .args = {"---o"}, .err = "bad flag syntax: ---o\n" + usage, .status = 2},
    // The whole run: Docker, then uEnv.txt, then armbianEnv.txt.
    {.name = "full_run_road", .before = {{DJ, file(systemdJson)}, {AE, file(armbian)}},
     .out = cgroupfsDump + armbianDone + "\n", .err = "T /boot/uEnv.txt 不存在\n" + reboot,
     .after = Tree{{DJ, file(cgroupfsJson)}, {AE, file(armbianDone)}}, .status = 0},
    {.name = "full_run_both_boot_files", .before = {{DJ, file(cgroupfsJson)}, {UE, file(uenv, 0755)}, {AE, file(armbian + "extraboardargs=\"cma=64M\"\n", 0600, 1000)}},
     .out = cgroupfsDump + uenvDone + "\n" + armbian + "extraboardargs=\"cma=64M\" " + c0 + "\n\n",
     .err = replaced + "T 不包含 " + c0 + "\nT 增加 " + c0 + "\n" + reboot,
     .after = Tree{{DJ, file(cgroupfsJson)}, {UE, file(uenvDone, 0755)}, {AE, file(armbian + "extraboardargs=\"cma=64M\" " + c0 + "\n", 0600, 1000)}},
     .status = 0},
    // NUL bytes and bytes that are not UTF-8 pass through untouched, in key
    // lines too.
    {.name = "binary_bytes_in_boot_file", .before = {{DJ, file(cgroupfsJson)}, {AE, file(std::string("a=\0\xff\xfe\r\n\xc3(\n", 10) + "extraboardargs=\"\xe2\x82" + std::string(1, '\0') + "x\"\n")}},
     .out = cgroupfsDump + std::string("a=\0\xff\xfe\r\n\xc3(\n", 10) + "extraboardargs=\"\xe2\x82" + std::string(1, '\0') + "x\" " + c0 + "\n\n",
     .err = "T /boot/uEnv.txt 不存在\nT 不包含 " + c0 + "\nT 增加 " + c0 + "\n" + reboot,
     .after = Tree{{DJ, file(cgroupfsJson)}, {AE, file(std::string("a=\0\xff\xfe\r\n\xc3(\n", 10) + "extraboardargs=\"\xe2\x82" + std::string(1, '\0') + "x\" " + c0 + "\n")}},
     .status = 0},
    {.name = "second_full_run_writes_nothing", .before = {{DJ, file(cgroupfsJson)}, {AE, file(armbianDone)}},
     .out = cgroupfsDump + armbianDone + "\n", .err = "T /boot/uEnv.txt 不存在\n", .status = 0, .untouched = true},
    // No boot file the command knows (a vendor image whose command line is
    // in the device tree): the board would boot unified, so nothing is
    // written, daemon.json neither.
    {.name = "no_boot_files", .before = {{DJ, file(systemdJson)}}, .out = cgroupfsDump,
     .err = "T /boot/uEnv.txt 不存在\nT /boot/armbianEnv.txt 不存在\n" + noBootFile, .status = 1, .untouched = true},
    {.name = "o_leaves_boot_files_untouched", .args = {"-o"}, .before = {{DJ, file(cgroupfsJson)}, {UE, file(uenv)}, {AE, file(armbian)}},
     .out = cgroupfsDump, .status = 0, .untouched = true},
    {.name = "boot_link_followed", .before = {{DJ, file(cgroupfsJson)}, {AE, link("armbianEnv.real")}, {"boot/armbianEnv.real", file(armbian)}},
     .out = cgroupfsDump + armbianDone + "\n", .err = "T /boot/uEnv.txt 不存在\n" + reboot,
     .after = Tree{{DJ, file(cgroupfsJson)}, {AE, link("armbianEnv.real")}, {"boot/armbianEnv.real", file(armbianDone)}}, .status = 0},
    // A fatal failure ends the run there: later steps do not run, and as
    // nothing is written before every file is worked out, no file changes.
    {.name = "boot_file_a_directory", .before = {{DJ, file(systemdJson)}, {UE, dir()}, {AE, file(armbian)}},
     .out = cgroupfsDump, .err = "T read /boot/uEnv.txt: is a directory\n", .status = 1, .untouched = true},
    {.name = "second_boot_file_fails_nothing_written", .before = {{DJ, file(systemdJson)}, {UE, file(uenv)}, {AE, dir()}},
     .out = cgroupfsDump + uenvDone + "\n", .err = replaced + "T read /boot/armbianEnv.txt: is a directory\n", .status = 1,
     .untouched = true},
    {.name = "docker_failure_stops_before_boot_files", .before = {{UE, file(uenv)}, {AE, file(armbian)}},
     .err = "T open /etc/docker/daemon.json: no such file or directory\n", .status = 1, .untouched = true,
     .noDockerDir = true},
    {.name = "malformed_exec_opts_stops_before_boot_files", .before = {{DJ, file(R"({"exec-opts":{}})")}, {AE, file(armbian)}},
     .err = "/etc/docker/daemon.json: exec-opts is not an array\n", .status = 2, .untouched = true},
    // A word that is no option is never the option's value, nor ignored:
    // `cgroup status` must not switch the board. Before and after "--".
    {.name = "word_after_o_refused", .args = {"-o", "false"}, .before = {{DJ, file(systemdJson)}},
     .err = "unexpected argument \"false\"\n" + usage, .status = 2, .untouched = true},
    {.name = "operand_alone_refused", .args = {"status"}, .before = {{DJ, file(systemdJson)}, {AE, file(armbian)}},
     .err = "unexpected argument \"status\"\n" + usage, .status = 2, .untouched = true},
    {.name = "operand_after_dashes_refused", .args = {"--", "-u"}, .before = {{DJ, file(systemdJson)}, {AE, file(armbian)}},
     .err = "unexpected argument \"-u\"\n" + usage, .status = 2, .untouched = true},
    // A backslash that ends the value escapes nothing: the undo and the
    // check read the words there and end.
    {.name = "undo_value_ends_in_backslash", .args = {"-u"}, .before = {{UE, file("APPEND=X\\\n")}},
     .out = "APPEND=X\\\n\n", .err = "T /etc/docker/daemon.json 不存在\nT /boot/armbianEnv.txt 不存在\n", .status = 0,
     .untouched = true},
    {.name = "undo_quoted_value_ends_in_backslash", .args = {"-u"}, .before = {{AE, file("extraboardargs=X\\\n")}},
     .out = "extraboardargs=X\\\n\n", .err = "T /etc/docker/daemon.json 不存在\nT /boot/uEnv.txt 不存在\n", .status = 0,
     .untouched = true},
    // -version is a boolean like the others: false asks for nothing.
    {.name = "version_false_runs", .args = {"--version=false", "-o"}, .before = {{DJ, file(systemdJson)}},
     .out = cgroupfsDump, .err = restart, .after = Tree{{DJ, file(cgroupfsJson)}}, .status = 0},
    {.name = "dashes_alone_end_the_options", .args = {"-o", "--"}, .before = {{DJ, file(systemdJson)}},
     .out = cgroupfsDump, .err = restart, .after = Tree{{DJ, file(cgroupfsJson)}}, .status = 0},
};

class EndToEnd : public testing::TestWithParam<Row> {};

TEST_P(EndToEnd, Row) { checkRow(GetParam()); }

INSTANTIATE_TEST_SUITE_P(Rows, EndToEnd, testing::ValuesIn(rows),
                         [](const testing::TestParamInfo<Row>& i) { return std::string(i.param.name); });

}  // namespace
