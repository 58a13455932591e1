// A boot script that U-Boot sources as a script image (boot.scr), edited
// as its script: the image is made anew around the new script, its CRCs
// with it, and its next boot read from the script as U-Boot runs it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "boot/bootfiles.h"
#include "common/editfile.h"

// What the edit of the script does: the same as a text edit's.
using ScriptEdit = Ref<void(std::string_view, Messages&, Pieces&)>;
// Stops at a script the command cannot edit (logged); nothing for one it can.
using ScriptCheck = Stop (*)(const char* path, std::string_view script);

// Remakes the image at path around the edited script, printing the script.
// An image U-Boot would refuse (no script image, a CRC that is wrong) is
// left as it is, logged.
Outcome remakeScriptImage(const char* path, ScriptCheck check, ScriptEdit edit);

// The image's next boot: the command line bootargs(script) gives, or an
// empty one where U-Boot refuses the image (no argument reaches the kernel).
Failure nextScriptImage(const char* path, std::string (*bootargs)(std::string_view script), std::vector<NextBoot>& out,
                        std::string& failedPath);
