/*
 * Turns the text of a shell settings file into pieces, spans of the input passed on unchanged with
 * new text between them, so that the last assignment of a setting asks for the v1 hierarchies, and
 * turns it back again. editRcFile and undoRcFile run this inside editFile's callback. The two
 * directions share no state but the file itself: the edit writes a head directly above the
 * setting's line, and the undo looks for exactly that pair.
 */
#include "init/rcconf.h"

#include <optional>

#include "common/file.h"
#include "common/lines.h"
#include "common/log.h"
#include "common/plan.h"
#include "common/words.h"

namespace {

struct Line {
  std::string_view text;  // with its newline, if it has one
  size_t at;
};

std::vector<Line> linesOf(std::string_view text) {
  std::vector<Line> lines;
  eachLine(text, [&](std::string_view line, size_t at) { lines.push_back({line, at}); });
  return lines;
}

std::string_view withoutNewline(std::string_view line) { return line.ends_with('\n') ? line.substr(0, line.size() - 1) : line; }

}  // namespace

bool mountsV1(std::string_view mode) { return mode == "legacy" || mode == "hybrid"; }

void editRcConf(std::string_view text, const RcSetting& s, Messages& messages, Pieces& out) {
  std::optional<Line> last;
  std::optional<Assignment> a;
  // The loop runs to the end because a later assignment overrides an earlier one: legacy followed
  // by unified counts as unified.
  for (const Line& l : linesOf(text))
    if (std::optional<Assignment> found = assignment(l.text, s.name)) last = l, a = found;
  std::string want(s.line);
  if (last && mountsV1(a->inside)) {
    add(out, text);
    return;
  }
  messages.push_back("不包含 " + want);
  if (last) {
    std::string_view old = withoutNewline(last->text);
    messages.push_back("包含 " + std::string(trimSpace(old)) + ", 替换为 " + want);
    add(out, text.substr(0, last->at));
    // The old line moves into the head without its newline, and the new line ends in one only if
    // the old line did, which is how the undo knows whether to give it back.
    addMade(out, std::string(replacedHead) + std::string(old) + "\n" + want + (last->text.ends_with('\n') ? "\n" : ""));
    add(out, text.substr(last->at + last->text.size()));
    return;
  }
  messages.push_back("增加 " + want);
  add(out, text);
  // After an unterminated last line such as a=1 the head would run into it, so a break goes first,
  // and a different head records that the undo must take it out too.
  if (text.empty() || text.ends_with('\n'))
    addMade(out, std::string(addedHead) + want + "\n");
  else
    addMade(out, "\n" + std::string(addedAfterBreakHead) + want + "\n");
}

void undoRcConf(std::string_view text, const RcSetting& s, Messages& messages, Pieces& out) {
  std::vector<Line> lines = linesOf(text);
  size_t copied = 0;
  for (size_t i = 0; i + 1 < lines.size(); ++i) {
    const Line &head = lines[i], &next = lines[i + 1];
    if (withoutNewline(next.text) != s.line) continue;
    size_t from = head.at;
    std::string_view back;  // what the pair gives back
    if (head.text == addedHead) {
      messages.push_back("删除 " + std::string(s.line));
    } else if (head.text == addedAfterBreakHead && from > copied && text[from - 1] == '\n') {
      // The break before the head goes with the pair; from > copied makes sure that an earlier
      // pair has not taken it already and that there is a byte before the head.
      --from;
      messages.push_back("删除 " + std::string(s.line));
    } else if (head.text.starts_with(replacedHead) && head.text.ends_with('\n')) {
      back = withoutNewline(head.text.substr(replacedHead.size()));
      messages.push_back("包含 " + std::string(s.line) + ", 替换为 " + std::string(trimSpace(back)));
    } else {
      continue;
    }
    add(out, text.substr(copied, from - copied));
    add(out, back);
    if (!back.empty() && next.text.ends_with('\n')) add(out, "\n");
    copied = next.at + next.text.size();
    ++i;
  }
  add(out, text.substr(copied));
}

bool madeByEdit(std::string_view text, const RcSetting& s) {
  return text.size() == madeHead.size() + s.line.size() + 1 && text.starts_with(madeHead) &&
         text.substr(madeHead.size(), s.line.size()) == s.line && text.ends_with('\n');
}

RcMode rcMode(const std::vector<ShellFile>& files, std::string_view name) {
  LastAssignment last = lastAssignment(files, name);
  if (!last.file) return {};
  return {shellValue(files, name), last.file->path};
}

Outcome editRcFile(const char* path, const RcSetting& s) {
  // An existing but empty file gets addedHead and stays, empty again, after the undo; a file made
  // here gets madeHead and is removed.
  bool made = !fileThere(path);
  return editFile(path, IfMissing::create, [&](std::string_view text, Messages& messages, Pieces& out) {
    if (!made) {
      editRcConf(text, s, messages, out);
      return Stop();
    }
    messages.push_back("不包含 " + std::string(s.line));
    messages.push_back("增加 " + std::string(s.line));
    add(out, madeHead);
    addMade(out, std::string(s.line) + "\n");
    return Stop();
  });
}

Outcome undoRcFile(const char* path, const RcSetting& s) {
  return editFile(path, IfMissing::skip, [&](std::string_view text, Messages& messages, Pieces& out) -> Stop {
    if (madeByEdit(text, s)) {
      logLine("删除 " + std::string(s.line));
      logLine(std::string(path) + " holds nothing else: it goes");
      planRemoval(path);
      return Outcome::done;
    }
    undoRcConf(text, s, messages, out);
    return std::nullopt;
  });
}
