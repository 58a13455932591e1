// The Docker step: /etc/docker/daemon.json selects the cgroupfs driver.
#pragma once

#include "outcome.h"
#include "value.h"

// Makes "exec-opts" of the document's object an array holding
// "native.cgroupdriver=cgroupfs" and no "native.cgroupdriver=systemd";
// elements that are not texts stay where they are. False, and the document
// unchanged, when "exec-opts" is not an array.
bool editExecOpts(Document& d);

// Takes every "native.cgroupdriver=cgroupfs" text out of "exec-opts"; the
// member stays, even when its array ends up empty. False, and the document
// unchanged, when "exec-opts" is not an array; removed tells whether any
// element went.
bool removeCgroupfs(Document& d, bool& removed);

// The cgroup driver dockerd takes from a document: the value of the first
// "native.cgroupdriver" option in exec-opts (the key in any case, blanks
// around key and value ignored), or "default" when there is none.
std::string selectedDriver(Document& d);

// Reads daemon.json (creating it as "{}" when missing), edits it, prints
// the dump form and writes the JSON text back when it changed.
Outcome docker();

// The way back: a missing daemon.json is logged and not created; the file
// is rewritten only when a cgroupfs element was taken out, so a file with
// nothing to undo keeps its bytes and its layout.
Outcome undoDocker();
