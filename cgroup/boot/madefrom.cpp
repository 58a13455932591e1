/*
 * Edits or undoes the kernel argument in the files a boot file is generated from. For a shell
 * variable, the paths are listed in sourcing order, the files read, and the one with the last
 * assignment picked as the target; the other files only lose undoing words, and the target gets
 * the argument last. Undo visits the same paths but reads each file on its own. Command line files
 * skip all this and go straight to the first-line edits.
 */
#include "boot/madefrom.h"

#include "common/editfile.h"
#include "boot/firstline.h"
#include "common/log.h"
#include "common/words.h"

std::vector<std::string> sourcedPaths(const ShellVariable& v) {
  // The main file goes first and the fragments after it, because a later assignment overrides an
  // earlier one and the search for the last one relies on this order.
  std::vector<std::string> paths = {v.file};
  for (const char* dir : v.folders) filesIn(dir, v.suffix, paths);
  return paths;
}

Failure sourced(const ShellVariable& v, std::vector<ShellFile>& files, std::string& failedPath) {
  return readShellFiles(sourcedPaths(v), files, failedPath);
}

namespace {

// The variable's own name and those written after it, whose assignments
// lose their undoing words.
std::vector<std::string_view> cleaned(const ShellVariable& v) {
  std::vector<std::string_view> names = {v.name};
  names.insert(names.end(), v.alongside.begin(), v.alongside.end());
  return names;
}

// The undoing words out of a file's assignments; it is printed and written
// only when it held any.
Outcome cleanFile(const std::string& path, const std::vector<std::string_view>& names) {
  return editFile(path.c_str(), IfMissing::skip, [&](std::string_view text, Messages& messages, Pieces& out) -> Stop {
    cleanAssignments(text, names, messages, out);
    if (messages.empty()) return Outcome::done;
    return std::nullopt;
  });
}

}  // namespace

Outcome editShellVariable(const ShellVariable& v, std::string_view value, bool force) {
  std::vector<ShellFile> files;
  std::string failedPath;
  if (Failure f = sourced(v, files, failedPath)) {
    logLine(failureText(f, failedPath.c_str()));
    return Outcome::failed;
  }
  LastAssignment last = lastAssignment(files, v.name);
  // With GRUB_CMDLINE_LINUX set in both /etc/default/grub and a grub.d fragment, the fragment is
  // the target and the main file is only cleaned.
  std::string target = last.file ? last.file->path : v.file;
  std::vector<std::string_view> names = cleaned(v);
  // An outcome other than done in one of these files ends the run before the target gets the
  // argument.
  for (const ShellFile& f : files)
    if (f.path != target)
      if (Outcome o = cleanFile(f.path, names); o != Outcome::done) return o;
  return editFile(target.c_str(), last.file ? IfMissing::skip : IfMissing::create,
                  [&](std::string_view text, Messages& messages, Pieces& out) {
                    Pieces edited;
                    if (last.file)
                      editAssignments(text, v.name, force, messages, edited, true);
                    else
                      addAssignment(text, v.name, value, force, messages, edited);
                    // The second pass works on the result of the first, so that text is kept in
                    // out.made, where it outlives this lambda.
                    out.made.push_back(joined(edited));
                    cleanAssignments(out.made.back(), names, messages, out);
                    return Stop();
                  });
}

Outcome undoShellVariable(const ShellVariable& v) {
  for (const std::string& p : sourcedPaths(v)) {
    Outcome o = editFile(p.c_str(), IfMissing::skip, [&](std::string_view text, Messages& messages, Pieces& out) -> Stop {
      bool own = assigns(text, v.name);
      std::string_view now = text;
      // Each name's pass starts from the text the previous one left, so the removals add up.
      for (std::string_view name : cleaned(v)) {
        if (!assigns(now, name)) continue;
        Pieces undone;
        undoAssignments(now, name, messages, undone);
        out.made.push_back(joined(undone));
        now = out.made.back();
      }
      // A file that only sets the variables alongside is printed when it
      // loses a word.
      if (!own && messages.empty()) return Outcome::done;
      add(out, now);
      return std::nullopt;
    });
    if (o != Outcome::done) return o;
  }
  return Outcome::done;
}

Outcome editCmdlineFile(const char* path, bool force, bool create, std::string_view value) {
  return editFile(path, create ? IfMissing::create : IfMissing::skip,
                  [&](std::string_view text, Messages& messages, Pieces& out) {
                    // A file just created and one already there but empty both come here when a
                    // value is given.
                    if (text.empty() && !value.empty()) {
                      addArgument(value, out, messages);
                      if (force) addForce(value, out, messages);
                      add(out, "\n");
                    } else {
                      editFirstLine(text, force, messages, out);
                    }
                    return Stop();
                  });
}

Outcome undoCmdlineFile(const char* path) { return undoWith(path, undoFirstLine); }
