/*
 * Edits a boot script that lies inside an image, and reads the command line the script will give.
 * Both ways go through checkScriptImage first, then work on a view of the script within the
 * image's bytes. A new image is built only when the edited script differs from the old.
 */
#include "boot/scriptfile.h"

#include "boot/scriptimage.h"
#include "common/log.h"

namespace {

// The script inside the image, or the outcome that leaves the file as it
// is (logged).
Stop script(const char* path, std::string_view image, std::string_view& text) {
  switch (checkScriptImage(image, text)) {
    case ImageCheck::ok: return std::nullopt;
    case ImageCheck::notScript: logLine(std::string(path) + " is not a U-Boot script image: left as it is"); break;
    case ImageCheck::headerCrc: logLine(std::string(path) + ": its header CRC is wrong: left as it is"); break;
    case ImageCheck::dataCrc: logLine(std::string(path) + ": its data CRC is wrong: left as it is"); break;
  }
  return Outcome::notChanged;
}

std::string_view shownScript(std::string_view image) { return scriptInImage(image); }

}  // namespace

Outcome remakeScriptImage(const char* path, ScriptCheck check, ScriptEdit edit) {
  return remakeFile(
      path,
      [&](std::string_view image, Messages& messages, std::string& bytes) -> Stop {
        std::string_view text;
        if (Stop s = script(path, image, text)) return s;
        if (Stop s = check(path, text)) return s;
        Pieces out;
        edit(text, messages, out);
        // An edit that changes nothing gives back the image's own bytes; withScript would write
        // the table anew and drop what follows the data.
        bytes = equals(out, text) ? std::string(image) : withScript(image, joined(out));
        return std::nullopt;
      },
      shownScript);
}

Failure nextScriptImage(const char* path, std::string (*bootargs)(std::string_view script), std::vector<NextBoot>& out,
                        std::string& failedPath) {
  std::string image;
  bool there = false;
  // A file that is not there ends here without a failure and without an entry in out; a refused
  // image does get an entry.
  if (Failure f = readBootFile(path, image, there, failedPath); f || !there) return f;
  std::string_view text;
  if (checkScriptImage(image, text) != ImageCheck::ok) {
    out.push_back({path, {""}});
    return {};
  }
  out.push_back({path, {bootargs(text)}});
  return {};
}
