// The flags of the dockerd that systemd starts: docker.service, its
// drop-ins, and DOCKER_OPTS of /etc/default/docker, read as systemd reads
// them.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/file.h"

struct DockerFlags {
  std::string configFile;             // the last --config-file's value; empty without one
  std::vector<std::string> execOpts;  // every --exec-opt's value, in order
  std::string execOptFrom;            // the file that passes the first --exec-opt
};

// What the [Service] sections read so far set, one file after another.
struct ServiceLines {
  std::string execStart;      // the last ExecStart since the last empty one
  std::string execStartFrom;  // the file that holds it
  bool readsDefaults = false;  // an EnvironmentFile since the last empty one names /etc/default/docker
};

// Reads the [Service] lines of one unit file or drop-in at path into s:
// comments, continued lines and blanks as systemd takes them.
void readUnit(std::string_view text, const std::string& path, ServiceLines& s);

// The value of name in an environment file as systemd reads it (quotes,
// backslashes, comments; the last assignment wins), or none.
std::optional<std::string> envValue(std::string_view text, std::string_view name);

// The flags on the command line execStart, which the file from holds:
// $DOCKER_OPTS, a word of its own, becomes the words of dockerOpts, and
// ${DOCKER_OPTS} its text within a word; those words come from
// /etc/default/docker.
DockerFlags flagsOf(std::string_view execStart, const std::string& from, const std::optional<std::string>& dockerOpts);

// Looks for docker.service in systemd's folders, its drop-ins and
// /etc/default/docker. No unit is no flag; a file that is there but cannot
// be read is a failure, which failedPath names.
Failure dockerFlags(DockerFlags& flags, std::string& failedPath);

// The value of the first --exec-opt that dockerd reads as the driver
// option; empty when none is.
std::string flagDriver(const DockerFlags& f);

// Whether dockerd reads the exec-opts entry as the driver option: the part
// before the first '=', white space trimmed as Go trims it, is
// native.cgroupdriver in any case. value gets the part after it, trimmed.
bool driverOption(std::string_view entry, std::string_view& value);
