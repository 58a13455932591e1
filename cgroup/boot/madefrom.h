// The files a generator writes a boot file from at the next kernel
// upgrade, and the edits every source shares: a shell variable set in a
// file and its fragments (U_BOOT_PARAMETERS, GRUB_CMDLINE_LINUX,
// LINUX_KERNEL_CMDLINE), or a file that is the command line itself
// (/etc/kernel/cmdline, /etc/default/raspi-extra-cmdline).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/outcome.h"
#include "boot/shellvars.h"

constexpr const char* kernelCmdlineFile = "/etc/kernel/cmdline";

// A shell variable as a generator sources it: the main file (where a new
// assignment goes), then the fragments of each folder in glob order; the
// last assignment wins.
struct ShellVariable {
  std::string_view name;
  const char* file;
  std::vector<const char*> folders = {};
  std::string_view suffix = ".conf";  // of the fragments' names
  // Other variables the generator writes on the same command line
  // (GRUB_CMDLINE_LINUX_DEFAULT): their undoing words go too.
  std::vector<std::string_view> alongside = {};
};

// The files the generator sources, in its order (missing ones included).
std::vector<std::string> sourcedPaths(const ShellVariable& v);

// Those files that are there, read; a failure names its path.
Failure sourced(const ShellVariable& v, std::vector<ShellFile>& files, std::string& failedPath);

// The argument (and with force the force word) inside the quotes of the
// last assignment, in whichever file holds it; with none, a new assignment
// at the end of the main file (created when missing) holding value and the
// argument.
Outcome editShellVariable(const ShellVariable& v, std::string_view value, bool force);

// Every assignment in every file without the legacy words.
Outcome undoShellVariable(const ShellVariable& v);

// A command line file: the argument at the end of its first line. A missing
// file is skipped, or with create made holding value and the argument.
Outcome editCmdlineFile(const char* path, bool force, bool create = false, std::string_view value = {});

// The first line of a command line file without the legacy words.
Outcome undoCmdlineFile(const char* path);
