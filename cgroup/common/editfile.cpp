/*
 * Carries a boot file from reading through a caller's callable to logging, printing and planning
 * the write. readOld comes first, and a Stop that holds an outcome, from it or from the callable,
 * ends the work there, so messages the callable gathered are then dropped. editWith and undoWith
 * wrap plain text functions in callables that never stop. The readBootFile pair reads without
 * planning anything.
 */
#include "common/editfile.h"

#include "common/file.h"
#include "common/log.h"
#include "common/plan.h"

namespace {

// The old text, or the outcome that ends the step: a missing file skipped
// or logged, a read failure logged.
Stop readOld(const char* path, IfMissing ifMissing, std::string& old, bool& isMissing) {
  Failure f = readFile(path, old);
  isMissing = missing(f);
  if (isMissing && ifMissing != IfMissing::create) {
    if (ifMissing == IfMissing::log) logLine(std::string(path) + " 不存在");
    return Outcome::done;
  }
  // A missing file under IfMissing::create passes this test and goes on with old empty, since
  // readFile clears it before trying to open.
  if (f && !isMissing) {
    logLine(failureText(f, path));
    return Outcome::failed;
  }
  return std::nullopt;
}

}  // namespace

Outcome editFile(const char* path, IfMissing ifMissing, Edit edit) {
  // On the heap, so that the planned pieces pointing into it stay valid.
  auto old = std::make_unique<std::string>();
  bool isMissing = false;
  if (Stop s = readOld(path, ifMissing, *old, isMissing)) return *s;
  Messages messages;
  Pieces buf;
  if (Stop s = edit(std::string_view(*old), messages, buf)) return *s;
  for (const std::string& m : messages) logLine(m);
  for (std::string_view s : buf.parts) printOut(s);
  printOut("\n");
  // The isMissing test matters when an edit makes nothing for a missing file: empty equals empty,
  // yet the file still has to be planned.
  if (!isMissing && equals(buf, *old)) return Outcome::done;  // spare the SD card a write
  planFile(path, std::move(old), std::move(buf));
  return Outcome::done;
}

Outcome remakeFile(const char* path, Remake remake, std::string_view (*shown)(std::string_view bytes)) {
  std::string old;
  bool isMissing = false;
  if (Stop s = readOld(path, IfMissing::skip, old, isMissing)) return *s;
  Messages messages;
  std::string bytes;
  if (Stop s = remake(std::string_view(old), messages, bytes)) return *s;
  for (const std::string& m : messages) logLine(m);
  printOut(shown(bytes));
  printOut("\n");
  if (bytes == old) return Outcome::done;
  // bytes owns its content, so old need not be handed over as editFile does.
  planFile(path, std::move(bytes));
  return Outcome::done;
}

Outcome editWith(const char* path, bool force, TextEdit edit) {
  return editFile(path, IfMissing::skip, [&](std::string_view text, Messages& messages, Pieces& out) {
    edit(text, force, messages, out);
    return Stop();
  });
}

Outcome undoWith(const char* path, TextUndo undo) {
  return editFile(path, IfMissing::skip, [&](std::string_view text, Messages& messages, Pieces& out) {
    undo(text, messages, out);
    return Stop();
  });
}

namespace {

// A missing file counts as success with there false; failedPath is set on other failures and
// otherwise left as it was.
Failure bootFileRead(Failure f, const char* path, bool& there, std::string& failedPath) {
  there = !f;
  if (missing(f)) return {};
  if (f) failedPath = path;
  return f;
}

}  // namespace

Failure readBootFile(const char* path, std::string& text, bool& there, std::string& failedPath) {
  return bootFileRead(readFile(path, text), path, there, failedPath);
}

Failure readBootFile(const char* path, std::shared_ptr<const std::string>& text, bool& there, std::string& failedPath) {
  return bootFileRead(readShared(path, text), path, there, failedPath);
}
