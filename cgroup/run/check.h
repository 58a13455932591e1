// The board as a run's planned files leave it, read as the loaders, the
// generators of the next kernel upgrade, systemd and dockerd will read it.
// Each check that fails logs the one line that says why.
#pragma once

#include <string>

#include "init/nextinit.h"

// A forward run: every boot file a loader reads at the next boot, and each
// one the next kernel upgrade writes, gives the systemd of that major
// version the legacy hierarchy and Docker its v1 controllers; at least one
// such file is there, and no boot partition of /etc/fstab is unmounted.
bool bootsLegacy(unsigned long systemd);

// The way back: none of those files keeps a word systemd reads as the
// legacy setting, and no boot partition of /etc/fstab is unmounted.
bool bootsUnified();

// On a board whose next boot starts another init than systemd: that init
// mounts the v1 hierarchies at the next boot, as the plan leaves the files
// it reads.
bool initBootsLegacy(const NextInit& next);

// The way back can be taken on that init's board.
bool initTakesBack(const NextInit& next);

// Each daemon.json a dockerd reads selects the cgroupfs driver, and no
// flag of docker.service stands against it.
bool dockerTakesCgroupfs();

// The first mount point under /boot, /efi or /media/boot that /etc/fstab
// lists and that is not mounted; empty when there is none.
std::string unmountedBootPartition();

// Why a command line would not run the legacy hierarchy with Docker's v1
// controllers under that systemd: empty when it would, else what it would
// do ("boot the unified hierarchy", "keep cgroup_no_v1=all").
std::string notLegacy(std::string_view cmdline, unsigned long systemd);
