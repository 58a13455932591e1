// One boot file's edit as every family makes it: read the file, make its
// new text, log what was decided, print the new text, and write it when it
// differs, never leaving it half-written.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/file.h"
#include "common/outcome.h"
#include "common/pieces.h"

using Messages = std::vector<std::string>;

// What an edit says besides its text: nothing (print and write it), or an
// outcome that ends the file's step there, the file left as it is.
using Stop = std::optional<Outcome>;

// A missing file is skipped silently, logged ("<path> 不存在"), or edited
// as an empty one and created.
enum class IfMissing { skip, log, create };

// A reference to a callable (a lambda of the caller's, which outlives the
// call it is passed to), without std::function's copy and its code.
template <typename Signature>
class Ref;
template <typename R, typename... Args>
class Ref<R(Args...)> {
 public:
  template <typename F>
  Ref(const F& f)  // NOLINT: implicit, so that a lambda is passed as it is
      : f_(&f), call_([](const void* f, Args... args) -> R { return (*static_cast<const F*>(f))(args...); }) {}
  R operator()(Args... args) const { return call_(f_, args...); }

 private:
  const void* f_;
  R (*call_)(const void*, Args...);
};

// Makes a file's new text from its old one.
using Edit = Ref<Stop(std::string_view, Messages&, Pieces&)>;

// Reads the file, lets edit make its new text, logs what edit decided,
// prints the new text and an empty line, and writes it when it differs.
// The new text is pieces of the old one around the lines edit changed:
// standard output and the new file get the same pieces, and no second copy
// of a large file is made.
Outcome editFile(const char* path, IfMissing ifMissing, Edit edit);

// The same for a file whose new bytes are made whole (an image with a
// header over its content): remake fills bytes, or stops.
using Remake = Ref<Stop(std::string_view, Messages&, std::string&)>;

// Prints what shows beside the new bytes (shown), not the bytes themselves.
Outcome remakeFile(const char* path, Remake remake, std::string_view (*shown)(std::string_view bytes));

// The edit of a file that one text function makes, its way back likewise;
// a missing file is skipped.
using TextEdit = void (*)(std::string_view text, bool force, Messages& messages, Pieces& out);
using TextUndo = void (*)(std::string_view text, Messages& messages, Pieces& out);
Outcome editWith(const char* path, bool force, TextEdit edit);
Outcome undoWith(const char* path, TextUndo undo);

// Reads a boot file to tell its next boot: there is false for a missing
// one; a failure other than that names the path in failedPath.
Failure readBootFile(const char* path, std::string& text, bool& there, std::string& failedPath);
// The same, shared: the run's planned content is not copied.
Failure readBootFile(const char* path, std::shared_ptr<const std::string>& text, bool& there, std::string& failedPath);
