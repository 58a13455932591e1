// The dockerd that systemd starts, as the board's docker.service, its
// drop-ins and /etc/default/docker give its flags, and the docker snap's
// own daemon.json: which files the command edits, and where it refuses.
#include "rows.h"

namespace {

// The units as the packages ship them: Docker's docker-ce, Debian's
// docker.io 20.10 (bookworm) and 26 (trixie), and Debian's
// /etc/default/docker, every line commented out.
const std::string dockerCe =
    "[Unit]\nDescription=Docker Application Container Engine\nDocumentation=https://docs.docker.com\n"
    "After=network-online.target docker.socket firewalld.service containerd.service time-set.target\n"
    "Wants=network-online.target containerd.service\nRequires=docker.socket\n\n[Service]\nType=notify\n"
    "# the default is not to use systemd for cgroups because the delegate issues still\n"
    "# exists and systemd currently does not support the cgroup feature set required\n"
    "# for containers run by docker\n"
    "ExecStart=/usr/bin/dockerd -H fd:// --containerd=/run/containerd/containerd.sock\n"
    "ExecReload=/bin/kill -s HUP $MAINPID\nTimeoutStartSec=0\nRestartSec=2\nRestart=always\n\n"
    "[Install]\nWantedBy=multi-user.target\n";
const std::string debian20 =
    "[Unit]\nDescription=Docker Application Container Engine\n\n[Service]\nType=notify\n"
    "EnvironmentFile=-/etc/default/docker\n"
    "ExecStart=/usr/sbin/dockerd -H fd:// --containerd=/run/containerd/containerd.sock $DOCKER_OPTS\n"
    "ExecReload=/bin/kill -s HUP $MAINPID\nDelegate=yes\nKillMode=process\n\n[Install]\nWantedBy=multi-user.target\n";
const std::string debian26 =
    "[Unit]\nDescription=Docker Application Container Engine\n\n[Service]\nType=notify\n"
    "EnvironmentFile=-/etc/default/docker\nExecStart=/usr/sbin/dockerd -H fd:// $DOCKER_OPTS\n"
    "ExecReload=/bin/kill -s HUP $MAINPID\n\n[Install]\nWantedBy=multi-user.target\n";
const std::string debianDefaults =
    "# Docker Upstart and SysVinit configuration file\n\n# Use DOCKER_OPTS to modify the daemon startup options.\n"
    "#DOCKER_OPTS=\"--dns 8.8.8.8 --dns 8.8.4.4\"\n";

const std::string libUnit = "lib/systemd/system/docker.service";
const std::string usrUnit = "usr/lib/systemd/system/docker.service";
const std::string etcUnit = "etc/systemd/system/docker.service";
const std::string override_ = "etc/systemd/system/docker.service.d/override.conf";
const std::string defaults = "etc/default/docker";
const std::string snap = "var/snap/docker/current/config/daemon.json";

// A drop-in that gives dockerd these flags instead of the unit's.
std::string dropIn(const std::string& flags) {
  return "[Service]\nExecStart=\nExecStart=/usr/bin/dockerd -H fd:// " + flags + "\n";
}

std::string refusal(const std::string& from, const std::string& json = "/etc/docker/daemon.json") {
  return "T /" + from + " passes --exec-opt to dockerd: with \"exec-opts\" in " + json +
         " as well, dockerd does not start; change native.cgroupdriver there\n";
}

Tree with(Tree t, const Tree& more) {
  for (const auto& [k, v] : more) t[k] = v;
  return withFolders(std::move(t));
}

const Tree armbianBoard = {{AE, file(armbian)}};
const std::string armbianRun = armbianDone + "\n";
const std::string noUenv = "T /boot/uEnv.txt 不存在\n";
const std::string logOpts = "{\"log-opts\":{\"max-size\":\"10m\"}}";

const Row rows[] = {
    // Without --exec-opt in the flags daemon.json is edited as always,
    // whichever package the unit comes from.
    {.name = "docker_ce_unit", .args = {"-o"}, .before = with({{DJ, file(systemdJson)}}, {{usrUnit, file(dockerCe)}}),
     .out = cgroupfsDump, .err = restart, .after = with({{DJ, file(cgroupfsJson)}}, {{usrUnit, file(dockerCe)}}), .status = 0},
    {.name = "debian_unit_and_defaults", .args = {"-o"},
     .before = with({{DJ, file(systemdJson)}}, {{libUnit, file(debian20)}, {defaults, file(debianDefaults)}}),
     .out = cgroupfsDump,
     .err = restart, .after = with({{DJ, file(cgroupfsJson)}}, {{libUnit, file(debian20)}, {defaults, file(debianDefaults)}}),
     .status = 0},
    // The flag in DOCKER_OPTS, the unit Debian's: nothing is written,
    // the boot files are not looked at.
    {.name = "defaults_pass_exec_opt", .before = with({{DJ, file("{}")}}, {{libUnit, file(debian26)},
                                                    {defaults, file("DOCKER_OPTS=\"--exec-opt native.cgroupdriver=systemd\"\n")},
                                                    {AE, file(armbian)}}),
     .err = refusal(defaults), .status = 1, .untouched = true},
    // docker-ce's unit reads no /etc/default/docker.
    {.name = "docker_ce_reads_no_defaults", .args = {"-o"},
     .before = with({{DJ, file("{}")}}, {{usrUnit, file(dockerCe)},
                                         {defaults, file("DOCKER_OPTS=\"--exec-opt native.cgroupdriver=systemd\"\n")}}),
     .out = cgroupfsDump,
     .err = restart, .after = with({{DJ, file(cgroupfsJson)}}, {{usrUnit, file(dockerCe)},
                                                {defaults, file("DOCKER_OPTS=\"--exec-opt native.cgroupdriver=systemd\"\n")}}),
     .status = 0},
    // The common override of the driver, with "exec-opts" in the file too:
    // dockerd does not start now, and the command leaves it to the admin.
    {.name = "override_with_exec_opts_in_file",
     .before = with({{DJ, file(systemdJson)}}, {{usrUnit, file(dockerCe)},
                                                {override_, file(dropIn("--exec-opt native.cgroupdriver=systemd"))},
                                                {AE, file(armbian)}}),
     .err = refusal(override_), .status = 1, .untouched = true},
    {.name = "override_without_exec_opts_in_file", .args = {"-o"},
     .before = with({{DJ, file(logOpts)}}, {{libUnit, file(debian20)},
                                            {override_, file(dropIn("--exec-opt=native.cgroupdriver=systemd"))}}),
     .err = refusal(override_), .status = 1, .untouched = true},
    // The flag selects cgroupfs (in any spelling dockerd reads as it) and
    // the file has no "exec-opts": Docker is already there. The file stays
    // as it is, missing or not, and the boot files follow.
    {.name = "flag_selects_cgroupfs",
     .before = with({{DJ, file(logOpts)}}, {{usrUnit, file(dockerCe)},
                                            {override_, file(dropIn("--exec-opt ' Native.CgroupDriver=cgroupfs'"))},
                                            {AE, file(armbian)}}),
     .out = armbianRun, .err = noUenv + reboot,
     .after = with({{DJ, file(logOpts)}}, {{usrUnit, file(dockerCe)},
                                           {override_, file(dropIn("--exec-opt ' Native.CgroupDriver=cgroupfs'"))},
                                           {AE, file(armbianDone)}}),
     .status = 0},
    {.name = "flag_selects_cgroupfs_no_daemon_json", .args = {"-o"},
     .before = with({}, {{usrUnit, file(dockerCe)}, {override_, file(dropIn("--exec-opt=native.cgroupdriver=cgroupfs"))}}),
     .status = 0},
    // An empty "exec-opts" counts: dockerd refuses it beside the flag.
    {.name = "flag_selects_cgroupfs_empty_exec_opts", .args = {"-o"},
     .before = with({{DJ, file("{\"exec-opts\":[]}")}},
                    {{usrUnit, file(dockerCe)}, {override_, file(dropIn("--exec-opt=native.cgroupdriver=cgroupfs"))}}),
     .err = refusal(override_), .status = 1, .untouched = true},
    // An --exec-opt that is not the driver still keeps "exec-opts" out.
    {.name = "other_exec_opt_flag", .args = {"-o"},
     .before = with({}, {{usrUnit, file(dockerCe)}, {override_, file(dropIn("--exec-opt=a=b"))}}),
     .err = refusal(override_), .status = 1},
    // systemd's order: /etc's unit hides /lib's; drop-ins go by name
    // across the folders, a name in /etc hiding the same in /usr/lib. Here
    // /etc's 10-reset.conf resets ExecStart before /usr/lib's 20-flag.conf
    // sets it, and /etc's 30-flag.conf hides /usr/lib's.
    {.name = "etc_unit_hides_lib_unit", .args = {"-o"},
     .before = with({{DJ, file(systemdJson)}},
                    {{etcUnit, file(dockerCe)}, {libUnit, file(dropIn("--exec-opt native.cgroupdriver=systemd"))}}),
     .out = cgroupfsDump,
     .err = restart, .after = with({{DJ, file(cgroupfsJson)}},
                   {{etcUnit, file(dockerCe)}, {libUnit, file(dropIn("--exec-opt native.cgroupdriver=systemd"))}}),
     .status = 0},
    {.name = "drop_ins_by_name_across_folders", .args = {"-o"},
     .before = with({{DJ, file(systemdJson)}},
                    {{libUnit, file(dockerCe)},
                     {"etc/systemd/system/docker.service.d/10-reset.conf", file("[Service]\nExecStart=\n")},
                     {"usr/lib/systemd/system/docker.service.d/20-flag.conf", file(dropIn("--exec-opt=a=b"))},
                     {"etc/systemd/system/docker.service.d/30-flag.conf", file("[Service]\nLimitNOFILE=1024\n")},
                     {"usr/lib/systemd/system/docker.service.d/30-flag.conf", file(dropIn("--exec-opt=c=d"))}}),
     .err = refusal("usr/lib/systemd/system/docker.service.d/20-flag.conf"), .status = 1, .untouched = true},
    {.name = "a_later_drop_in_takes_the_flag_back", .args = {"-o"},
     .before = with({{DJ, file(systemdJson)}}, {{libUnit, file(dockerCe)},
                                                {override_, file(dropIn("--exec-opt=a=b"))},
                                                {"run/systemd/system/docker.service.d/zz.conf", file(dropIn(""))}}),
     .out = cgroupfsDump,
     .err = restart, .after = with({{DJ, file(cgroupfsJson)}}, {{libUnit, file(dockerCe)},
                                                {override_, file(dropIn("--exec-opt=a=b"))},
                                                {"run/systemd/system/docker.service.d/zz.conf", file(dropIn(""))}}),
     .status = 0},
    // --config-file names the file dockerd reads; /etc/docker/daemon.json
    // is no concern of its then. Missing, it is made as daemon.json is.
    {.name = "config_file_flag", .args = {"-o"},
     .before = with({{DJ, file(systemdJson)}, {"srv/docker.json", file(systemdJson)}},
                    {{usrUnit, file(dockerCe)}, {override_, file(dropIn("--config-file /srv/docker.json"))}}),
     .out = cgroupfsDump,
     .err = restart, .after = with({{DJ, file(systemdJson)}, {"srv/docker.json", file(cgroupfsJson)}},
                   {{usrUnit, file(dockerCe)}, {override_, file(dropIn("--config-file /srv/docker.json"))}}),
     .status = 0},
    {.name = "config_file_in_defaults_missing", .args = {"-o"},
     .before = with({}, {{libUnit, file(debian26)}, {defaults, file("DOCKER_OPTS='--config-file=/etc/docker/board.json'\n")}}),
     .out = cgroupfsDump,
     .err = restart, .after = with({{"etc/docker/board.json", file(cgroupfsJson)}},
                   {{libUnit, file(debian26)}, {defaults, file("DOCKER_OPTS='--config-file=/etc/docker/board.json'\n")}}),
     .status = 0},
    {.name = "config_file_and_exec_opt", .args = {"-o"},
     .before = with({{"srv/docker.json", file(systemdJson)}},
                    {{usrUnit, file(dockerCe)},
                     {override_, file(dropIn("--config-file=/srv/docker.json --exec-opt native.cgroupdriver=systemd"))}}),
     .err = refusal(override_, "/srv/docker.json"), .status = 1, .untouched = true},
    // A unit that cannot be read stops the run before any file.
    {.name = "unit_a_directory", .args = {"-o"}, .before = with({{DJ, file(systemdJson)}}, {{etcUnit, dir()}}),
     .err = "T read /etc/systemd/system/docker.service: is a directory\n", .status = 1, .untouched = true},
    // The snap's daemon.json (under its revision's folder, through the
    // current link) is edited after /etc/docker/daemon.json, with its own
    // printed form; never created.
    {.name = "snap_and_etc_docker", .args = {"-o"},
     .before = with({{DJ, file(systemdJson)}, {"var/snap/docker/current", link("2963")},
                     {"var/snap/docker/2963/config/daemon.json", file("{\"log-level\":\"warn\"}")}}, {}),
     .out = cgroupfsDump + "map[exec-opts:[native.cgroupdriver=cgroupfs] log-level:warn]\n",
     .err = restart, .after = with({{DJ, file(cgroupfsJson)}, {"var/snap/docker/current", link("2963")},
                    {"var/snap/docker/2963/config/daemon.json",
                     file("{\"exec-opts\":[\"native.cgroupdriver=cgroupfs\"],\"log-level\":\"warn\"}\n")}}, {}),
     .status = 0},
    // A snap board without /etc/docker: no failure, and no /etc/docker.
    {.name = "snap_without_etc_docker",
     .before = with({{snap, file(systemdJson)}}, armbianBoard), .out = cgroupfsDump + armbianRun,
     .err = noUenv + reboot,
     .after = with({{snap, file(cgroupfsJson)}}, {{AE, file(armbianDone)}}), .status = 0, .noDockerDir = true},
    // The snap's file fails after /etc/docker's was worked out: neither is
    // written.
    {.name = "snap_daemon_json_a_directory", .args = {"-o"}, .before = with({{snap, dir()}}, {}),
     .out = cgroupfsDump, .err = "T read /" + snap + ": is a directory\n", .status = 1, .untouched = true},
    // The way back: both files; with the flag and no "exec-opts" the file
    // stays and the boot files are undone; with both, the conflict is said
    // and nothing changes.
    {.name = "undo_snap_and_etc_docker", .args = {"-u", "-o"},
     .before = with({{DJ, file(cgroupfsJson)}, {snap, file("{\"exec-opts\":[\" native.cgroupdriver = cgroupfs\"]}")}}, {}),
     .out = "map[exec-opts:[]]\nmap[exec-opts:[]]\n",
     .err = restartBack, .after = with({{DJ, file("{\"exec-opts\":[]}\n")}, {snap, file("{\"exec-opts\":[]}\n")}}, {}), .status = 0},
    {.name = "undo_snap_without_etc_docker", .args = {"-u", "-o"}, .before = with({{snap, file(cgroupfsJson)}}, {}),
     .out = "map[exec-opts:[]]\n", .err = restartBack, .after = with({{snap, file("{\"exec-opts\":[]}\n")}}, {}), .status = 0,
     .noDockerDir = true},
    {.name = "undo_flag_without_exec_opts", .args = {"-u"},
     .before = with({{DJ, file(logOpts)}}, {{usrUnit, file(dockerCe)},
                                            {override_, file(dropIn("--exec-opt native.cgroupdriver=cgroupfs"))},
                                            {AE, file(armbianDone)}}),
     .out = armbian + "\n", .err = noUenv + removedLog + rebootBack,
     .after = with({{DJ, file(logOpts)}}, {{usrUnit, file(dockerCe)},
                                           {override_, file(dropIn("--exec-opt native.cgroupdriver=cgroupfs"))},
                                           {AE, file(armbian)}}),
     .status = 0},
    {.name = "undo_flag_and_exec_opts", .args = {"-u"},
     .before = with({{DJ, file(cgroupfsJson)}}, {{usrUnit, file(dockerCe)},
                                                 {override_, file(dropIn("--exec-opt native.cgroupdriver=cgroupfs"))},
                                                 {AE, file(armbianDone)}}),
     .err = refusal(override_), .status = 1, .untouched = true},
};

class DockerUnit : public testing::TestWithParam<Row> {};

TEST_P(DockerUnit, Row) { checkRow(GetParam()); }

INSTANTIATE_TEST_SUITE_P(Rows, DockerUnit, testing::ValuesIn(rows), rowName);

}  // namespace
