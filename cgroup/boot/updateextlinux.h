// update_extlinux.sh, on ayufan's Rock64/RockPro64 images and Radxa's older
// Debian/Ubuntu images: /etc/kernel/postinst.d/zz-update-extlinux runs it
// at every kernel install, and it writes /boot/extlinux/extlinux.conf anew,
// each label's "append $APPEND". ayufan's script starts APPEND with its own
// words and sources /etc/default/extlinux, whose lines add to it
// (APPEND="$APPEND root=..."). Radxa's, where /boot/config.txt is there,
// does not source that file: APPEND is /etc/kernel/cmdline (else a root=
// of its own), /etc/default/console, then every word of the config.txt
// lines that start "cmdline:". An /etc/kernel/cmdline there replaces that
// root=: the command never makes one.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/pieces.h"

// Radxa's config.txt: the argument, and with force the force word, at the
// end of the last "cmdline:" line (the words that would undo it out of the
// others), or a new "cmdline:" line at the end when there is none.
void editRadxaConfig(std::string_view text, bool force, std::vector<std::string>& messages, Pieces& out);

// Every "cmdline:" line without the words systemd reads as the legacy
// setting; a line left with nothing after "cmdline:" goes.
void undoRadxaConfig(std::string_view text, std::vector<std::string>& messages, Pieces& out);

// The words of the "cmdline:" lines, as the script's
// `grep "^cmdline:" /boot/config.txt | sed 's/cmdline://g'` gives them to
// its for loop, joined by blanks.
std::string radxaCmdline(std::string_view text);
