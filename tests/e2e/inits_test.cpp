// Boards whose next boot starts another init than systemd, each as its
// image ships it: Alpine's OpenRC and Void's runit, which mount the
// hierarchy /etc/rc.conf names; Devuan's sysvinit, where an enabled
// script mounts the v1 hierarchies or nothing does; an init the command
// does not know; init= on the command line. None of them reads systemd's
// words: no boot file is written. The way back and -s for each.
#include "rows.h"

namespace {

// What -u leaves of a daemon.json that held cgroupfsJson: the exec-opts key stays with an empty
// list, so neither the key nor the file goes.
const std::string undone = "{\"exec-opts\":[]}\n";
// The same daemon.json in the form the command prints on stdout. In the OpenRC and runit undo rows
// the text of rc.conf follows it, unless that file is removed.
const std::string undoneDump = "map[exec-opts:[]]\n";
// The stderr text when -u cannot undo the init's side. Rows that use it still expect undoneDump on
// stdout, since the planned result is printed before the refusal, and they pair it with status 1
// and an untouched tree.
std::string refusedBack(const std::string& why) {
  return "T " + why + ": nothing written; cgroup -u -o takes Docker back alone\n";
}
// Builds the -s text for boards whose daemon.json is already on cgroupfs. The state word goes with
// the row's exit status: "switched" is 0, "reboot needed" is 3, "docker alone switched" and "not
// switched" are 4. A row with Docker on systemd has to spell out its text by hand, as
// devuan_cgroupfs_mount_status_before does.
std::string report(const std::string& init, const std::string& running, const std::string& next,
                   const std::string& state) {
  // The controllers, command line and docker lines are fixed here, so a row that differs in one of
  // them cannot use this helper. The command line stays "unified" even where the board runs
  // legacy, because on these inits a script does the mounting and piArgs asks for nothing.
  return "systemd: none\ninit: " + init + "\nrunning: " + running +
         "\nv1 controllers: unknown\ncommand line: unified\nnext boot: " + next +
         "\ndocker: cgroupfs (/etc/docker/daemon.json)\nstate: " + state + "\n" + needsNoConfig;
}
// Serves twice: as the boot file in the tree and as the running kernel's command line in the -s
// rows. It names neither an init nor a cgroup setting, so a change to it would show up as an
// unwanted edit of the boot file.
const std::string piArgs = "console=tty1 root=/dev/mmcblk0p2 rootwait\n";
// The tree with daemon.json on cgroupfs already, so the rows show the
// init's files.
Tree withJson(Tree t) {
  // Set before withFolders, which has to get the finished tree. It replaces a daemon.json the
  // caller's tree may already hold.
  t[DJ] = file(cgroupfsJson);
  return withFolders(std::move(t));
}
// Takes the tree by value, so the fixture it came from stays as it was, and replaces an entry that
// is already at that path. Callers pass trees that have been through withFolders before, so
// withFolders must bear being run twice on one tree.
Tree with(Tree t, const std::string& path, const Entry& e) {
  t[path] = e;
  return withFolders(std::move(t));
}
// For the .after trees of -u. It has to wrap the finished board, because alpine() and voidBoard()
// put cgroupfsJson in themselves and would overwrite a daemon.json passed in earlier.
Tree undoneJson(Tree t) { return with(std::move(t), DJ, file(undone)); }

// Alpine 3.19 and later on a Raspberry Pi: busybox's init runs OpenRC
// from /etc/inittab; the cgroups service's default is unified.
const std::string RC = "etc/rc.conf";
// The lines that run /sbin/openrc are what tells this board's init: busybox alone does not settle
// it, as the row busybox_without_inittab is refused with the same link and program.
const std::string alpineInittab =
    "# /etc/inittab\n\n::sysinit:/sbin/openrc sysinit\n::sysinit:/sbin/openrc boot\n::wait:/sbin/openrc default\n\n"
    "# Set up a couple of getty's\ntty1::respawn:/sbin/getty 38400 tty1\n\n::ctrlaltdel:/sbin/reboot\n"
    "::shutdown:/sbin/openrc shutdown\n";
// The shell default in ${rc_cgroup_mode:-unified} applies when the variable is unset or empty.
// With the setting commented out in rc.conf, -s therefore has to name this file as the source:
// "unified by default in /etc/init.d/cgroups".
const std::string cgroupsService =
    "#!/sbin/openrc-run\ndescription=\"Mount the control groups.\"\n\nmount_cgroups()\n{\n"
    "\tcase \"${rc_cgroup_mode:-unified}\" in\n\thybrid) cgroups_hybrid ;;\n\tlegacy) cgroups_legacy ;;\n"
    "\tunified) cgroups_unified ;;\n\tesac\n\treturn 0\n}\n";
// The part of rc.conf above the mode line. Its prose names all three modes in quotes, so a search
// for a bare mode word would hit a comment here. It ends with a line break, so what is joined to
// it starts a line of its own.
const std::string rcHead =
    "# Global OpenRC configuration settings\n\n#rc_parallel=\"NO\"\n\n# This sets the mode used to mount cgroups.\n"
    "# \"hybrid\" mounts cgroups version 2 on /sys/fs/cgroup/unified and\n# cgroups version 1 on /sys/fs/cgroup.\n"
    "# \"legacy\" mounts cgroups version 1 on /sys/fs/cgroup\n# \"unified\" mounts cgroups version 2 on /sys/fs/cgroup\n";
// The part below the mode line. The commented rc_cgroup_controllers shares a prefix with
// rc_cgroup_mode and must not be taken for it. The closing line break is why an appended setting
// needs no extra one here, unlike in Void's file.
const std::string rcTail = "\n# This is a list of controllers which should be enabled for cgroups version 2\n#rc_cgroup_controllers=\"\"\n";
// An active mode line in the middle of the file. The edit has to replace it where it stands,
// between head and tail, rather than append a second setting.
const std::string rcUnified = rcHead + "rc_cgroup_mode=\"unified\"\n" + rcTail;
// One line becomes two: a marker that carries the old line whole, then the new setting. With -u
// the text after "back as: " returns and both lines go, which gives rcUnified again byte for byte,
// so the marker's wording is part of what undo relies on.
const std::string rcUnifiedDone =
    rcHead + "# cgroup -u puts the next line back as: rc_cgroup_mode=\"unified\"\nrc_cgroup_mode=\"hybrid\"\n" + rcTail;
// The commented line sets nothing, so the mode comes from the service's default. The edit leaves
// this line commented and adds its own at the end.
const std::string rcCommented = rcHead + "#rc_cgroup_mode=\"unified\"\n" + rcTail;
// The marker and the setting go in as a pair after the tail, and -u takes out that pair. What is
// left is rcCommented unchanged, with the shipped comment still in place.
const std::string rcCommentedDone = rcCommented + "# cgroup -u takes out this line and the next\nrc_cgroup_mode=\"hybrid\"\n";
// Here rc is the text of rc.conf, and t brings extra files such as a conf.d override or a diskless
// overlay. The extras survive as long as their paths are not among those set below, which are
// overwritten.
Tree alpine(const std::string& rc, Tree t = {}) {
  // The init has to be found by following this link; the refusal in busybox_without_inittab names
  // both ends, "/bin/busybox from /sbin/init".
  t["sbin/init"] = link("/bin/busybox");
  t["bin/busybox"] = file("", 0755);
  t["etc/inittab"] = file(alpineInittab);
  t["etc/init.d/cgroups"] = file(cgroupsService, 0755);
  // Lies on the same partition as the overlay of the diskless rows, but is present on the other
  // Alpine boards too. So this folder alone must not make a board count as diskless; the overlay
  // file does.
  t["media/mmcblk0p1/cmdline.txt"] = file(piArgs);
  t[RC] = file(rc);
  return withJson(std::move(t));
}
// The messages say that the hybrid line is absent and that the unified line is present and gets
// replaced. They come ahead of a refusal as well: alpine_conf_d_overrides expects them although
// nothing is written.
const std::string replacedOpenrc =
    "T 不包含 rc_cgroup_mode=\"hybrid\"\nT 包含 rc_cgroup_mode=\"unified\", 替换为 rc_cgroup_mode=\"hybrid\"\n";
const std::string addedOpenrc = "T 不包含 rc_cgroup_mode=\"hybrid\"\nT 增加 rc_cgroup_mode=\"hybrid\"\n";
// The init line of -s once rc.conf is edited. The rows pair it with the next boot "legacy", not
// "hybrid": both modes mount the v1 hierarchies, so hybrid counts as switched after the reboot.
const std::string openrcHybrid = "openrc (rc_cgroup_mode hybrid in /etc/rc.conf)";
// Tree keys are written without the leading slash, while the command's messages show the path with
// it.
const std::string confD = "etc/conf.d/cgroups";
// The rows give this file two bytes, no archive that could be opened, so its presence in the tree
// is what must trigger the refusal.
const std::string apkovl = "media/mmcblk0p1/pi.apkovl.tar.gz";
// A diskless Alpine runs from memory and loads its saved settings from the overlay at boot, so the
// user has to make the change and store it with lbu. The undo row carries its own wording, as
// there the line has to be taken out.
const std::string disklessWhy =
    "this Alpine boots diskless from /media/mmcblk0p1/pi.apkovl.tar.gz: set rc_cgroup_mode=\"hybrid\" in /etc/rc.conf "
    "and save it with lbu commit";

// Void on a Raspberry Pi: /sbin is /usr/bin, whose init is runit-init;
// core-services' 00-pseudofs.sh mounts by CGROUP_MODE, unified by default.
const std::string pseudofs =
    "if [ -z \"$VIRTUALIZATION\" ]; then\n    _cgroupv1=\"\"\n    _cgroupv2=\"\"\n\n"
    "    case \"${CGROUP_MODE:-unified}\" in\n        legacy)\n            _cgroupv1=\"/sys/fs/cgroup\"\n            ;;\n"
    "        hybrid)\n            _cgroupv1=\"/sys/fs/cgroup\"\n            _cgroupv2=\"${_cgroupv1}/unified\"\n"
    "            ;;\n        unified)\n            _cgroupv2=\"/sys/fs/cgroup\"\n            ;;\n    esac\nfi\n";
// The mode line is commented out, so the default in 00-pseudofs.sh decides until the edit. The
// value stands without quotes, as does the setting the command adds here, CGROUP_MODE=hybrid, in
// contrast to OpenRC's quoted one.
const std::string voidRc =
    "# /etc/rc.conf - system configuration for void\n\n# Set RTC to UTC or localtime.\n#HARDWARECLOCK=\"UTC\"\n\n"
    "# Set the mode for cgroup mounts.\n#CGROUP_MODE=unified\n\n# Kernel modules to load, delimited by blanks.\n#MODULES=\"\"";
// Void's file ends without a line break: the edit adds one, and the way
// back takes it out again.
const std::string voidRcDone =
    voidRc + "\n# cgroup -u takes out this line, the next and the line break before this one\nCGROUP_MODE=hybrid\n";
// The text of rc.conf is the one thing that varies, so the before and after trees of a row differ
// in that file and, for -u, in daemon.json.
Tree voidBoard(const std::string& rc) {
  // There is no entry sbin/init here: the path leads through the folder link sbin to usr/bin/init
  // and from there to runit-init. A lookup that followed links at the last part of a path alone
  // would find no init.
  return withJson({{"sbin", link("usr/bin")}, {"usr/bin/init", link("runit-init")}, {"usr/bin/runit-init", file("", 0755)},
                   {"etc/runit/core-services/00-pseudofs.sh", file(pseudofs)}, {RC, file(rc)},
                   {"boot/cmdline.txt", file(piArgs)}});
}
// The same two messages as for OpenRC, in runit's spelling. The line break added at the end of
// Void's file gets no message of its own; it shows in the marker inside the file.
const std::string addedRunit = "T 不包含 CGROUP_MODE=hybrid\nT 增加 CGROUP_MODE=hybrid\n";

// Devuan 5 on a board: sysvinit-core's /sbin/init (known by its message
// for a missing inittab), Debian's inittab, cgroupfs-mount enabled in
// runlevel 2 as update-rc.d links it.
const std::string sysvinitInit = std::string("\x7f" "ELF...No inittab file found\0...", 33);
// The line id:2:initdefault: picks /etc/rc2.d, and the sysinit line runs rcS for /etc/rcS.d. Hence
// the refusal speaks of "runlevels S and 2", and a link in either folder counts. The Debian OpenRC
// rows share this file, so it cannot tell the two inits apart.
const std::string debianInittab =
    "# /etc/inittab: init(8) configuration.\n\n# The default runlevel.\nid:2:initdefault:\n\n"
    "# Boot-time system configuration/initialization script.\nsi::sysinit:/etc/init.d/rcS\n\n"
    "l0:0:wait:/etc/init.d/rc 0\nl1:1:wait:/etc/init.d/rc 1\nl2:2:wait:/etc/init.d/rc 2\nl3:3:wait:/etc/init.d/rc 3\n";
// Neither line contains the word cgroup, so the grep in dockerScript finds nothing and this file
// does not hold back the v1 mounts.
const std::string fstab = "proc /proc proc defaults 0 0\nPARTUUID=6c586e13-02 / ext4 defaults,noatime 0 1\n";
// The added line is not a comment, so it passes grep -v '^#', and "cgroup2" matches grep -q
// cgroup. The refusal and the status quote the line in full, so a change to its options has to be
// made in those rows too.
const std::string cgroup2Fstab = fstab + "cgroup2 /sys/fs/cgroup cgroup2 rw,nosuid,nodev,noexec,relatime 0 0\n";
// The function gives up if fstab names a cgroup, if /proc/cgroups is absent or if /sys/fs/cgroup
// is no folder. In the row devuan_docker_init_script no cgroupfs-mount is installed, so this
// enabled script has to count as the one that mounts the v1 hierarchies.
const std::string dockerScript =
    "#!/bin/sh\n### BEGIN INIT INFO\n# Provides:           docker\n### END INIT INFO\n\ncgroupfs_mount() {\n"
    "\tif grep -v '^#' /etc/fstab | grep -q cgroup \\\n\t\t|| [ ! -e /proc/cgroups ] \\\n"
    "\t\t|| [ ! -d /sys/fs/cgroup ]; then\n\t\treturn\n\tfi\n}\n";
// Unlike the Alpine and Void boards this one starts with Docker on systemd, so a switch shows as a
// change of daemon.json, the one file written here. Pass cgroup2Fstab as fs for the board kept on
// unified.
Tree devuan(Tree t = {}, const std::string& fs = fstab) {
  t["sbin/init"] = file(sysvinitInit, 0755);
  t["etc/inittab"] = file(debianInittab);
  // This script does not mention OpenRC. With the same init and inittab, the Debian OpenRC rows
  // put in a script that runs /sbin/openrc, and that difference alone moves the board from
  // sysvinit to OpenRC.
  t["etc/init.d/rc"] = file("#! /bin/sh\n#\n# rc\n#\n# Starts/stops services on runlevel changes.\n", 0755);
  t["etc/fstab"] = file(fs);
  t["boot/firmware/cmdline.txt"] = file(piArgs);
  // Set after t has come in, so a daemon.json inside t would be lost; withDevuanJson changes it on
  // the finished board instead.
  t[DJ] = file(systemdJson);
  return withFolders(std::move(t));
}
// Gives the three things that have to be there together: the init script, the program it needs and
// the start link. Without the program, or without all three, the rows expect the refusal that
// nothing mounts the v1 hierarchies.
Tree cgroupfsMount(const std::string& dir = "etc/rc2.d") {
  // The link's target is relative to dir, so dir has to be a folder directly under etc, such as
  // etc/rcS.d. The folders are not filled in here, as devuan() does that for the whole tree.
  return {{"etc/init.d/cgroupfs-mount", file("#!/bin/sh\nset -e\n", 0755)}, {"usr/bin/cgroupfs-mount", file("", 0755)},
          {dir + "/S01cgroupfs-mount", link("../init.d/cgroupfs-mount")}};
}
// Has to go around devuan(), not inside its argument. Rows use it with cgroupfsJson for a switched
// board and with undone for the state after -u.
Tree withDevuanJson(Tree t, const std::string& json) { return with(std::move(t), DJ, file(json)); }
// Names the start link of the default folder etc/rc2.d, so it fits boards built with
// cgroupfsMount() without an argument. The board with init= expects the same text, since it ends
// up in the same sysvinit.
const std::string sysvinitMounts = "sysvinit (/etc/rc2.d/S01cgroupfs-mount mounts the v1 hierarchies)";

// Debian with systemd installed, booted into sysvinit by init= as
// sysvinit-core lets it.
Tree initOnCommandLine() {
  // Starts from a Devuan board with the v1 mounts enabled and then overwrites its init and boot
  // file, so the order matters: these entries have to come after devuan() has set its own.
  Tree t = devuan(cgroupfsMount());
  // Now /sbin/init leads to systemd, so init= is the one thing that still points the next boot to
  // sysvinit.
  t["sbin/init"] = link("/lib/systemd/systemd");
  t["lib/systemd/systemd"] = file("", 0755);
  // The same bytes as /sbin/init on a Devuan board but at another path, so the init has to be
  // known by what the program holds, not by where it lies.
  t["lib/sysvinit/init"] = file(sysvinitInit, 0755);
  // The word init= stands between other arguments, so it has to be found anywhere in the line. The
  // -s row gives the running kernel piArgs, without init=, and still expects sysvinit, so the next
  // boot's init must be read from this file.
  t["boot/firmware/cmdline.txt"] = file("console=tty1 root=/dev/mmcblk0p2 init=/lib/sysvinit/init rootwait\n");
  // Needed again although devuan() has called it, because the paths under lib were added since.
  return withFolders(std::move(t));
}

// Shared by the refusals of the switch and of -u and by the status, which puts it in parentheses
// after "next boot: unknown". It names the program the link leads to first, then the path it was
// reached from.
const std::string unknownWhy = "the next boot's init is /usr/bin/s6-svscan from /sbin/init, which this command does not know";

// A row without .args is a plain switch; -u undoes it and -s reports. Refused runs expect status 1
// and still print the text they would have written. Rows give either .after, the whole tree
// expected, or .untouched, for a tree that must stay as it was. Fields have to keep Row's
// declaration order, as C++ asks of designated initializers. The table is built at start-up in the
// order of definition, so the strings of this file that it uses must stay above it.
const Row rows[] = {
    // Alpine as set up for Docker by hand: the line unified names is
    // replaced, and kept in the head above it for the way back.
    {.name = "alpine_unified", .before = alpine(rcUnified), .out = cgroupfsDump + rcUnifiedDone + "\n",
     .err = replacedOpenrc + reboot, .after = alpine(rcUnifiedDone), .status = 0},
    {.name = "alpine_unified_second_run", .before = alpine(rcUnifiedDone), .out = cgroupfsDump + rcUnifiedDone + "\n",
     .status = 0, .untouched = true},
    {.name = "alpine_unified_undo", .args = {"-u"}, .before = alpine(rcUnifiedDone), .out = undoneDump + rcUnified + "\n",
     .err = "T 包含 rc_cgroup_mode=\"hybrid\", 替换为 rc_cgroup_mode=\"unified\"\n" + rebootBack,
     .after = undoneJson(alpine(rcUnified)), .status = 0},
    {.name = "alpine_unified_status_before", .args = {"-s"}, .before = alpine(rcUnified),
     .out = report("openrc (rc_cgroup_mode unified in /etc/rc.conf)", "unified", "unified (/etc/rc.conf)",
                   "docker alone switched"),
     .status = 4, .untouched = true, .cmdline = piArgs, .cgroups = Cgroups::unified},
    {.name = "alpine_unified_status_after", .args = {"-s"}, .before = alpine(rcUnifiedDone),
     .out = report(openrcHybrid, "unified", "legacy (/etc/rc.conf)", "reboot needed"), .status = 3, .untouched = true,
     .cmdline = piArgs, .cgroups = Cgroups::unified},
    {.name = "alpine_status_rebooted", .args = {"-s"}, .before = alpine(rcUnifiedDone),
     .out = report(openrcHybrid, "hybrid", "legacy (/etc/rc.conf)", "switched"), .status = 0, .untouched = true,
     .cmdline = piArgs, .cgroups = Cgroups::hybrid},
    // The file as Alpine ships it: the line commented, the service's
    // default unified. The setting goes at the end.
    {.name = "alpine_commented", .before = alpine(rcCommented), .out = cgroupfsDump + rcCommentedDone + "\n",
     .err = addedOpenrc + reboot, .after = alpine(rcCommentedDone), .status = 0},
    {.name = "alpine_commented_second_run", .before = alpine(rcCommentedDone),
     .out = cgroupfsDump + rcCommentedDone + "\n", .status = 0, .untouched = true},
    {.name = "alpine_commented_undo", .args = {"-u"}, .before = alpine(rcCommentedDone),
     .out = undoneDump + rcCommented + "\n", .err = "T 删除 rc_cgroup_mode=\"hybrid\"\n" + rebootBack,
     .after = undoneJson(alpine(rcCommented)), .status = 0},
    {.name = "alpine_commented_status_before", .args = {"-s"}, .before = alpine(rcCommented),
     .out = report("openrc (rc_cgroup_mode unified by default in /etc/init.d/cgroups)", "unified",
                   "unified (/etc/init.d/cgroups)", "docker alone switched"),
     .status = 4, .untouched = true, .cmdline = piArgs, .cgroups = Cgroups::unified},
    {.name = "alpine_commented_status_after", .args = {"-s"}, .before = alpine(rcCommentedDone),
     .out = report(openrcHybrid, "unified", "legacy (/etc/rc.conf)", "reboot needed"), .status = 3, .untouched = true,
     .cmdline = piArgs, .cgroups = Cgroups::unified},
    // The service's own conf.d file is read after rc.conf and wins there:
    // refused, every file as it was.
    {.name = "alpine_conf_d_overrides", .before = alpine(rcUnified, {{confD, file("rc_cgroup_mode=\"unified\"\n")}}),
     .out = cgroupfsDump + rcUnifiedDone + "\n",
     .err = replacedOpenrc +
            refused("/etc/conf.d/cgroups sets rc_cgroup_mode=\"unified\", which is read after /etc/rc.conf"),
     .status = 1, .untouched = true},
    {.name = "alpine_conf_d_overrides_status", .args = {"-s"},
     .before = alpine(rcUnified, {{confD, file("rc_cgroup_mode=\"unified\"\n")}}),
     .out = report("openrc (rc_cgroup_mode unified in /etc/conf.d/cgroups)", "unified", "unified (/etc/conf.d/cgroups)",
                   "docker alone switched"),
     .status = 4, .untouched = true, .cmdline = piArgs, .cgroups = Cgroups::unified},
    // A legacy mode set already, in a fragment of /etc/rc.conf.d: nothing
    // to change.
    {.name = "alpine_rc_conf_d_legacy", .before = alpine(rcCommented, {{"etc/rc.conf.d/docker.conf", file("rc_cgroup_mode=legacy\n")}}),
     .out = cgroupfsDump + rcCommentedDone + "\n", .err = addedOpenrc + reboot,
     .after = alpine(rcCommentedDone, {{"etc/rc.conf.d/docker.conf", file("rc_cgroup_mode=legacy\n")}}), .status = 0},
    // Diskless: the edit would be gone at the reboot.
    {.name = "alpine_diskless", .before = alpine(rcCommented, {{apkovl, file("\x1f\x8b")}}),
     .out = cgroupfsDump + rcCommentedDone + "\n", .err = addedOpenrc + refused(disklessWhy), .status = 1,
     .untouched = true},
    {.name = "alpine_diskless_undo", .args = {"-u"}, .before = alpine(rcCommentedDone, {{apkovl, file("\x1f\x8b")}}),
     .out = undoneDump + rcCommented + "\n",
     .err = "T 删除 rc_cgroup_mode=\"hybrid\"\n" +
            refusedBack("this Alpine boots diskless from /media/mmcblk0p1/pi.apkovl.tar.gz: take rc_cgroup_mode=\"hybrid\" "
                        "out of /etc/rc.conf and save it with lbu commit"),
     .status = 1, .untouched = true},
    // Debian's openrc: sysvinit's inittab runs /etc/init.d/rc, which is
    // OpenRC's wrapper; no rc.conf yet: the command's own, which -u removes.
    {.name = "debian_openrc_no_rc_conf",
     .before = withJson({{"sbin/init", file(sysvinitInit, 0755)}, {"etc/inittab", file(debianInittab)},
                         {"etc/init.d/rc", file("#!/bin/sh\n# Wrapper of OpenRC called from inittab\nexec /sbin/openrc default\n")},
                         {"etc/init.d/cgroups", file(cgroupsService)}}),
     .out = cgroupfsDump + "# cgroup made this file; cgroup -u removes it\nrc_cgroup_mode=\"hybrid\"\n\n",
     .err = addedOpenrc + reboot,
     .after = withJson({{"sbin/init", file(sysvinitInit, 0755)}, {"etc/inittab", file(debianInittab)},
                        {"etc/init.d/rc", file("#!/bin/sh\n# Wrapper of OpenRC called from inittab\nexec /sbin/openrc default\n")},
                        {"etc/init.d/cgroups", file(cgroupsService)},
                        {RC, file("# cgroup made this file; cgroup -u removes it\nrc_cgroup_mode=\"hybrid\"\n")}}),
     .status = 0},
    {.name = "debian_openrc_undo_removes_rc_conf", .args = {"-u"},
     .before = withJson({{"sbin/init", file(sysvinitInit, 0755)}, {"etc/inittab", file(debianInittab)},
                         {"etc/init.d/rc", file("#!/bin/sh\nexec /sbin/openrc default\n")},
                         {"etc/init.d/cgroups", file(cgroupsService)},
                         {RC, file("# cgroup made this file; cgroup -u removes it\nrc_cgroup_mode=\"hybrid\"\n")}}),
     .out = undoneDump,
     .err = "T 删除 rc_cgroup_mode=\"hybrid\"\nT /etc/rc.conf holds nothing else: it goes\n" + rebootBack,
     .after = withFolders({{DJ, file(undone)}, {"sbin/init", file(sysvinitInit, 0755)}, {"etc/inittab", file(debianInittab)},
                           {"etc/init.d/rc", file("#!/bin/sh\nexec /sbin/openrc default\n")},
                           {"etc/init.d/cgroups", file(cgroupsService)}}),
     .status = 0},

    // Void: the file ends without a line break.
    {.name = "void_runit", .before = voidBoard(voidRc), .out = cgroupfsDump + voidRcDone + "\n", .err = addedRunit + reboot,
     .after = voidBoard(voidRcDone), .status = 0},
    {.name = "void_runit_second_run", .before = voidBoard(voidRcDone), .out = cgroupfsDump + voidRcDone + "\n",
     .status = 0, .untouched = true},
    {.name = "void_runit_undo", .args = {"-u"}, .before = voidBoard(voidRcDone), .out = undoneDump + voidRc + "\n",
     .err = "T 删除 CGROUP_MODE=hybrid\n" + rebootBack, .after = undoneJson(voidBoard(voidRc)), .status = 0},
    {.name = "void_runit_status_before", .args = {"-s"}, .before = voidBoard(voidRc),
     .out = report("runit (CGROUP_MODE unified by default in /etc/runit/core-services/00-pseudofs.sh)", "unified",
                   "unified (/etc/runit/core-services/00-pseudofs.sh)", "docker alone switched"),
     .status = 4, .untouched = true, .cmdline = piArgs, .cgroups = Cgroups::unified},
    {.name = "void_runit_status_after", .args = {"-s"}, .before = voidBoard(voidRcDone),
     .out = report("runit (CGROUP_MODE hybrid in /etc/rc.conf)", "unified", "legacy (/etc/rc.conf)", "reboot needed"),
     .status = 3, .untouched = true, .cmdline = piArgs, .cgroups = Cgroups::unified},

    // Devuan: cgroupfs-mount mounts the v1 hierarchies; daemon.json alone
    // is written, cmdline.txt gets no systemd word.
    {.name = "devuan_cgroupfs_mount", .before = devuan(cgroupfsMount()), .out = cgroupfsDump, .err = restart,
     .after = withDevuanJson(devuan(cgroupfsMount()), cgroupfsJson), .status = 0},
    {.name = "devuan_cgroupfs_mount_second_run", .before = withDevuanJson(devuan(cgroupfsMount()), cgroupfsJson),
     .out = cgroupfsDump, .err = "", .status = 0, .untouched = true},
    {.name = "devuan_cgroupfs_mount_undo", .args = {"-u"}, .before = withDevuanJson(devuan(cgroupfsMount()), cgroupfsJson),
     .out = undoneDump, .err = restartBack, .after = withDevuanJson(devuan(cgroupfsMount()), undone), .status = 0},
    {.name = "devuan_cgroupfs_mount_status_before", .args = {"-s"}, .before = devuan(cgroupfsMount()),
     .out = "systemd: none\ninit: " + sysvinitMounts +
            "\nrunning: legacy\nv1 controllers: unknown\ncommand line: unified\nnext boot: legacy "
            "(/etc/rc2.d/S01cgroupfs-mount)\ndocker: systemd (/etc/docker/daemon.json)\nstate: not switched\n" + needsNoConfig,
     .status = 4, .untouched = true, .cmdline = piArgs, .cgroups = Cgroups::legacy},
    {.name = "devuan_cgroupfs_mount_status_after", .args = {"-s"},
     .before = withDevuanJson(devuan(cgroupfsMount()), cgroupfsJson),
     .out = report(sysvinitMounts, "legacy", "legacy (/etc/rc2.d/S01cgroupfs-mount)", "switched"), .status = 0,
     .untouched = true, .cmdline = piArgs, .cgroups = Cgroups::legacy},
    // Linked in runlevel S too.
    {.name = "devuan_cgroupfs_mount_in_rcS", .before = devuan(cgroupfsMount("etc/rcS.d")), .out = cgroupfsDump,
     .err = restart, .after = withDevuanJson(devuan(cgroupfsMount("etc/rcS.d")), cgroupfsJson), .status = 0},
    // docker.io's own init script, enabled, mounts them as well.
    {.name = "devuan_docker_init_script",
     .before = devuan({{"etc/init.d/docker", file(dockerScript, 0755)}, {"etc/rc2.d/S03docker", link("../init.d/docker")}}),
     .out = cgroupfsDump, .err = restart,
     .after = withDevuanJson(
         devuan({{"etc/init.d/docker", file(dockerScript, 0755)}, {"etc/rc2.d/S03docker", link("../init.d/docker")}}),
         cgroupfsJson),
     .status = 0},
    // The fstab line makes both scripts back off: unified.
    {.name = "devuan_fstab_cgroup2", .before = devuan(cgroupfsMount(), cgroup2Fstab), .out = cgroupfsDump,
     .err = refused("/etc/fstab's line \"cgroup2 /sys/fs/cgroup cgroup2 rw,nosuid,nodev,noexec,relatime 0 0\" keeps "
                    "cgroupfs-mount and /etc/init.d/docker from mounting the v1 hierarchies: take it out"),
     .status = 1, .untouched = true},
    {.name = "devuan_fstab_cgroup2_status", .args = {"-s"}, .before = withDevuanJson(devuan(cgroupfsMount(), cgroup2Fstab), cgroupfsJson),
     .out = report("sysvinit (cgroup in /etc/fstab: cgroup2 /sys/fs/cgroup cgroup2 rw,nosuid,nodev,noexec,relatime 0 0)",
                   "unified", "unified (/etc/fstab)", "docker alone switched"),
     .status = 4, .untouched = true, .cmdline = piArgs, .cgroups = Cgroups::unified},
    // cgroupfs-mount installed but not enabled, or its program gone: nothing mounts them.
    {.name = "devuan_nothing_mounts_v1", .before = devuan(), .out = cgroupfsDump,
     .err = refused("nothing in runlevels S and 2 mounts the v1 hierarchies: install cgroupfs-mount and enable it "
                    "(update-rc.d cgroupfs-mount defaults)"),
     .status = 1, .untouched = true},
    {.name = "devuan_cgroupfs_mount_without_its_program",
     .before = devuan({{"etc/init.d/cgroupfs-mount", file("#!/bin/sh\n", 0755)},
                       {"etc/rc2.d/S01cgroupfs-mount", link("../init.d/cgroupfs-mount")}}),
     .out = cgroupfsDump,
     .err = refused("nothing in runlevels S and 2 mounts the v1 hierarchies: install cgroupfs-mount and enable it "
                    "(update-rc.d cgroupfs-mount defaults)"),
     .status = 1, .untouched = true},
    {.name = "devuan_nothing_mounts_v1_status", .args = {"-s"}, .before = withDevuanJson(devuan(), cgroupfsJson),
     .out = report("sysvinit (nothing mounts the v1 hierarchies)", "unknown", "unknown (nothing mounts the v1 hierarchies)",
                   "not switched"),
     .status = 4, .untouched = true, .cmdline = piArgs},

    // An init the command does not know: refused both ways.
    {.name = "unknown_init",
     .before = withJson({{"sbin/init", link("/usr/bin/s6-svscan")}, {"usr/bin/s6-svscan", file("", 0755)},
                         {"boot/cmdline.txt", file(piArgs)}}),
     .out = cgroupfsDump, .err = refused(unknownWhy), .status = 1, .untouched = true},
    {.name = "unknown_init_undo", .args = {"-u"},
     .before = withJson({{"sbin/init", link("/usr/bin/s6-svscan")}, {"usr/bin/s6-svscan", file("", 0755)},
                         {"boot/cmdline.txt", file(piArgs)}}),
     .out = undoneDump, .err = refusedBack(unknownWhy), .status = 1, .untouched = true},
    {.name = "unknown_init_status", .args = {"-s"},
     .before = withJson({{"sbin/init", link("/usr/bin/s6-svscan")}, {"usr/bin/s6-svscan", file("", 0755)},
                         {"boot/cmdline.txt", file(piArgs)}}),
     .out = report("unknown (/usr/bin/s6-svscan from /sbin/init)", "unified", "unknown (" + unknownWhy + ")",
                   "docker alone switched"),
     .status = 4, .untouched = true, .cmdline = piArgs, .cgroups = Cgroups::unified},
    // busybox's init with no inittab of its own.
    {.name = "busybox_without_inittab",
     .before = withJson({{"sbin/init", link("/bin/busybox")}, {"bin/busybox", file("", 0755)}}), .out = cgroupfsDump,
     .err = refused("the next boot's init is /bin/busybox from /sbin/init without /etc/inittab, which this command does not know"),
     .status = 1, .untouched = true},

    // init= on the command line boots sysvinit, though /sbin/init is
    // systemd's: cmdline.txt gets no systemd word.
    {.name = "init_on_the_command_line", .before = initOnCommandLine(), .out = cgroupfsDump, .err = restart,
     .after = withDevuanJson(initOnCommandLine(), cgroupfsJson), .status = 0},
    {.name = "init_on_the_command_line_status", .args = {"-s"}, .before = withDevuanJson(initOnCommandLine(), cgroupfsJson),
     .out = report(sysvinitMounts, "legacy", "legacy (/etc/rc2.d/S01cgroupfs-mount)", "switched"), .status = 0,
     .untouched = true, .cmdline = piArgs, .cgroups = Cgroups::legacy},
    // The same board without init=: systemd's words go into cmdline.txt.
    {.name = "systemd_by_sbin_init", .before = with(initOnCommandLine(), "boot/firmware/cmdline.txt", file(piArgs)),
     .out = cgroupfsDump + "console=tty1 root=/dev/mmcblk0p2 rootwait " + c0 + "\n\n",
     .err = "T /boot/uEnv.txt 不存在\nT /boot/armbianEnv.txt 不存在\nT 不包含 " + c0 + "\nT 增加 " + c0 + "\n" + reboot,
     .after = withDevuanJson(with(initOnCommandLine(), "boot/firmware/cmdline.txt",
                                  file("console=tty1 root=/dev/mmcblk0p2 rootwait " + c0 + "\n")),
                             cgroupfsJson),
     .status = 0},
};

// Holds no state of its own; it just carries one Row as the parameter, so rows cannot influence
// each other through the fixture.
class Inits : public testing::TestWithParam<Row> {};

// One test per row, so a failing row does not keep the others from running. The comparison itself
// is checkRow's work; a new case needs a new row, not a new test body.
TEST_P(Inits, Row) { checkRow(GetParam()); }

// GoogleTest takes the last part of a test's name from rowName. Such names have to be unique
// within the suite and made of letters, digits and underscores, so keep to that when naming a row.
INSTANTIATE_TEST_SUITE_P(Rows, Inits, testing::ValuesIn(rows), rowName);

}  // namespace
