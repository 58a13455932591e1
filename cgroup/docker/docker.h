// The Docker step: the daemon.json that each dockerd reads selects the
// cgroupfs driver.
#pragma once

#include <string>
#include <string_view>

#include "docker/dockerunit.h"
#include "common/outcome.h"
#include "json/value.h"

// The docker snap's dockerd reads this file and no other.
constexpr const char* snapDaemonJson = "/var/snap/docker/current/config/daemon.json";


// Whether the document's object has an "exec-opts" member of any kind.
bool hasExecOpts(Document& d);

// Makes "exec-opts" of the document's object an array holding
// "native.cgroupdriver=cgroupfs" and no other text dockerd reads as the
// driver option; every other element stays, in its order. False, and the
// document unchanged, when "exec-opts" is not an array.
bool editExecOpts(Document& d);

// Takes every text dockerd reads as the cgroupfs driver out of
// "exec-opts"; the member stays, even when its array ends up empty. False,
// and the document unchanged, when "exec-opts" is not an array; removed
// tells whether any element went.
bool removeCgroupfs(Document& d, bool& removed);

// The cgroup driver dockerd takes from a document: the value of the first
// driver option in exec-opts, or "default" when there is none.
std::string selectedDriver(Document& d);

// The file the dockerd of docker.service reads: --config-file's, else
// /etc/docker/daemon.json.
std::string serviceDaemonJson(const DockerFlags& f);

// Whether the folder that would hold the file at path is there.
bool folderThere(const std::string& path);

// The log line for flags that pass --exec-opt beside a daemon.json at path
// that has, or would get, "exec-opts".
std::string conflictText(const DockerFlags& f, const std::string& path);

// Looks at the flags of docker.service first: when they pass --exec-opt,
// the file dockerd reads is left as it is when they select cgroupfs and it
// has no "exec-opts", and otherwise nothing is written and the conflict is
// logged. Else reads that daemon.json (creating it as "{}" when missing),
// edits it, prints the dump form and writes the JSON text back when it
// changed. The snap's daemon.json, when there is one, follows in the same
// way; it is never created, and then a missing folder of the other file is
// no failure.
Outcome docker();

// The way back: a missing daemon.json is logged and not created; a file is
// rewritten only when a cgroupfs element was taken out, so a file with
// nothing to undo keeps its bytes and its layout. With --exec-opt in the
// flags the file is left alone when it has no "exec-opts", and the
// conflict logged when it has.
Outcome undoDocker();
