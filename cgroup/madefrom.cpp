/*
 * Puts a setting into shell variable files or a command line file, and takes it out again. For a
 * shell variable, its own file and those in its folders are read as one list: the forward edit
 * goes to the file with the last assignment, or to the variable's own file when there is none,
 * while the undo visits each file in turn. The edits build the new text from the old in callbacks
 * run by editFile.
 */
#include "madefrom.h"

#include "editfile.h"
#include "firstline.h"
#include "log.h"
#include "words.h"

std::vector<std::string> sourcedPaths(const ShellVariable& v) {
  // The variable's own file stays first, the folder files follow; lastAssignment gets the files in
  // this order.
  std::vector<std::string> paths = {v.file};
  for (const char* dir : v.folders) filesIn(dir, v.suffix, paths);
  return paths;
}

Outcome editShellVariable(const ShellVariable& v, std::string_view value, bool force) {
  std::vector<ShellFile> files;
  std::string failedPath;
  if (Failure f = readShellFiles(sourcedPaths(v), files, failedPath)) {
    logLine(failureText(f, failedPath.c_str()));
    return Outcome::failed;
  }
  LastAssignment last = lastAssignment(files, v.name);
  if (last.file)
    return editFile(last.file->path.c_str(), IfMissing::skip, [&](std::string_view text, Messages& messages, Pieces& out) {
      editAssignments(text, v.name, force, messages, out, true);
      return Stop();
    });
  // Only here is value used: a file that already assigns the variable is edited without it.
  return editFile(v.file, IfMissing::create, [&](std::string_view text, Messages& messages, Pieces& out) {
    addAssignment(text, v.name, value, force, messages, out);
    return Stop();
  });
}

Outcome undoShellVariable(const ShellVariable& v) {
  for (const std::string& p : sourcedPaths(v)) {
    Outcome o = editFile(p.c_str(), IfMissing::skip, [&](std::string_view text, Messages& messages, Pieces& out) -> Stop {
      if (!assigns(text, v.name)) return Outcome::done;  // nothing to print
      undoAssignments(text, v.name, messages, out);
      return std::nullopt;
    });
    // The first file that does not end in done stops the undo, and later files are not visited.
    if (o != Outcome::done) return o;
  }
  return Outcome::done;
}

Outcome editCmdlineFile(const char* path, bool force, bool create, std::string_view value) {
  return editFile(path, create ? IfMissing::create : IfMissing::skip,
                  [&](std::string_view text, Messages& messages, Pieces& out) {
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
