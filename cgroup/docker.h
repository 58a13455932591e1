// The Docker step: /etc/docker/daemon.json selects the cgroupfs driver.
#pragma once

#include "outcome.h"
#include "value.h"

// Makes "exec-opts" of the document's object an array holding
// "native.cgroupdriver=cgroupfs" and no "native.cgroupdriver=systemd";
// elements that are not texts stay where they are. False, and the document
// unchanged, when "exec-opts" is not an array.
bool editExecOpts(Document& d);

// Reads daemon.json (creating it as "{}" when missing), edits it, prints
// the dump form and writes the JSON text back when it changed.
Outcome docker();
