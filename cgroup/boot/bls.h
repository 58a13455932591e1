// systemd-boot's loader entries (also read by other loaders): each
// loader/entries/*.conf is one menu entry, its "options" lines the kernel
// command line. kernel-install writes them anew from /etc/kernel/cmdline,
// or from the running /proc/cmdline when that file is missing.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/pieces.h"

// The argument (and with force the force word) at the end of every
// "options" line; every other byte stays.
void editBlsEntry(std::string_view text, bool force, std::vector<std::string>& messages, Pieces& out);

// Every "options" line without the words systemd reads as the legacy
// setting.
void undoBlsEntry(std::string_view text, std::vector<std::string>& messages, Pieces& out);

// Whether the entry has an "options" line.
bool hasOptions(std::string_view text);

// The entry's command line: its "options" values joined by blanks.
std::string blsOptions(std::string_view text);

struct BlsEntry {
  std::string name;  // the file's name in the entries folder
  std::string text;
};

// The entries in systemd-boot's menu order: those with a sort-key first,
// by sort-key, machine-id and version (newest first); then the others by
// name, the newest version first.
void sortEntries(std::vector<BlsEntry>& entries);

// The entry the loader boots by default from entries in menu order: the
// first whose name matches loader.conf's "default" pattern, else the first;
// -1 when loader.conf names one the file cannot tell (such as "@saved").
int defaultEntry(const std::vector<BlsEntry>& entries, std::string_view loaderConf);

// /etc/kernel/cmdline as kernel-install would take it from an entry: its
// options without the words the loader and kernel-install add themselves
// (initrd=, BOOT_IMAGE=, systemd.machine_id=).
std::string cmdlineFromEntry(std::string_view text);
