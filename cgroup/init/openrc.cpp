// OpenRC (Alpine, and Debian's openrc): its cgroups service mounts what
// rc_cgroup_mode names once openrc-run has sourced /etc/rc.conf, the
// files of /etc/rc.conf.d and the service's own /etc/conf.d/cgroups (its
// .sysinit form first, the runlevel the service starts in); the default
// is the script's own: hybrid in 0.45, unified since 0.52.
#include <dirent.h>
#include <sys/statfs.h>

#include "common/file.h"
#include "init/mode.h"

namespace {

std::vector<std::string> sourced() {
  std::vector<std::string> paths = {"/etc/rc.conf"};
  filesIn("/etc/rc.conf.d", ".conf", paths);
  paths.push_back(fileThere("/etc/conf.d/cgroups.sysinit") ? "/etc/conf.d/cgroups.sysinit" : "/etc/conf.d/cgroups");
  return paths;
}

const ModeInit openrc = {"openrc", {"rc_cgroup_mode", "rc_cgroup_mode=\"hybrid\""}, "/etc/rc.conf", sourced,
                         "/etc/init.d/cgroups"};

constexpr long tmpfsMagic = 0x01021994, ramfsMagic = 0x858458f6;

// A diskless Alpine: the next boot lays the apkovl's etc/ over a root in
// memory, so an edit under /etc lasts only once lbu commit saves it. Told
// by an *.apkovl.tar.gz on boot media mounted under /media, or by a root
// in memory where lbu is set up.
std::string diskless() {
  if (DIR* d = opendir("/media")) {
    std::string found;
    while (dirent* e = readdir(d)) {
      std::string dir = "/media/" + std::string(e->d_name);
      if (e->d_name[0] == '.' || !found.empty()) continue;
      std::vector<std::string> ovl = confNames(dir.c_str(), ".apkovl.tar.gz");
      if (!ovl.empty()) found = dir + "/" + ovl.front();
    }
    closedir(d);
    if (!found.empty()) return "this Alpine boots diskless from " + found;
  }
  struct statfs s;
  if (statfs("/", &s) == 0 && (static_cast<long>(s.f_type) == tmpfsMagic || static_cast<long>(s.f_type) == ramfsMagic) &&
      fileThere("/etc/lbu"))
    return "this Alpine runs diskless, its root in memory";
  return {};
}

Outcome edit() { return editMode(openrc); }
Outcome undo() { return undoMode(openrc); }

std::string notLegacy(const NextInit&) {
  if (std::string d = diskless(); !d.empty())
    return d + ": set rc_cgroup_mode=\"hybrid\" in /etc/rc.conf and save it with lbu commit";
  return modeNotLegacy(openrc);
}

std::string notBack(const NextInit&) {
  if (std::string d = diskless(); !d.empty())
    return d + ": take rc_cgroup_mode=\"hybrid\" out of /etc/rc.conf and save it with lbu commit";
  return {};
}

InitReport report(const NextInit&) { return modeReport(openrc); }

}  // namespace

const Init openrcInit = {InitKind::openrc, edit, undo, notLegacy, notBack, report};
