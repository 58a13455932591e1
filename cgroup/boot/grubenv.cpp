#include "boot/grubenv.h"

#include "common/pieces.h"
#include "common/words.h"

namespace {

// One variable's line: where its raw value starts and ends (before the newline).
struct EnvLine {
  std::string_view name;
  size_t valueAt, valueEnd;
};

// The lines of a block as GRUB's reader walks them: lines starting with '#'
// are skipped to their end; every other runs to '=' and its value to the
// first newline without a backslash before it.
bool envLines(std::string_view block, std::vector<EnvLine>& lines) {
  if (block.size() != grubEnvSize || !block.starts_with(grubEnvHeader)) return false;
  for (size_t p = grubEnvHeader.size(); p < block.size();) {
    if (block[p] == '#') {
      size_t nl = block.find('\n', p);
      p = nl == std::string_view::npos ? block.size() : nl + 1;
      continue;
    }
    size_t eq = block.find('=', p);
    if (eq == std::string_view::npos) return false;
    std::string_view name = block.substr(p, eq - p);
    if (name.find('\n') != std::string_view::npos) return false;
    size_t v = eq + 1;
    while (v < block.size() && block[v] != '\n') v += block[v] == '\\' ? 2 : 1;
    if (v >= block.size()) return false;
    lines.push_back({name, eq + 1, v});
    p = v + 1;
  }
  return true;
}

std::string unescaped(std::string_view raw) {
  std::string value;
  for (size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] == '\\' && i + 1 < raw.size()) ++i;
    value += raw[i];
  }
  return value;
}

std::string escaped(std::string_view value) {
  std::string raw;
  for (char c : value) {
    if (c == '\\' || c == '\n') raw += '\\';
    raw += c;
  }
  return raw;
}

// The block with kernelopts' value made anew by change(value, out): the
// bytes after its line move up or down, the '#' filling at the end taking
// up the difference.
template <typename Change>
GrubEnvEdit changeKernelopts(std::string_view block, std::string& out, Change change) {
  std::vector<EnvLine> lines;
  if (!envLines(block, lines)) return GrubEnvEdit::malformed;
  const EnvLine* k = nullptr;
  for (const EnvLine& l : lines)
    if (l.name == "kernelopts") k = &l;  // grub-editenv sets the last one it finds
  if (!k) return GrubEnvEdit::notSet;
  std::string value = unescaped(block.substr(k->valueAt, k->valueEnd - k->valueAt));
  Pieces p;
  change(std::string_view(value), p);
  std::string made = std::string(block.substr(0, k->valueAt)) + escaped(joined(p)) +
                     std::string(block.substr(k->valueEnd));
  size_t filling = made.size() - (made.find_last_not_of('#') + 1);
  if (made.size() > grubEnvSize) {
    size_t over = made.size() - grubEnvSize;
    if (over > filling) return GrubEnvEdit::tooLong;
    made.resize(grubEnvSize);
  } else {
    made.append(grubEnvSize - made.size(), '#');
  }
  out = std::move(made);
  return GrubEnvEdit::done;
}

}  // namespace

bool readGrubEnv(std::string_view block, std::vector<GrubEnvVar>& vars) {
  std::vector<EnvLine> lines;
  if (!envLines(block, lines)) return false;
  for (const EnvLine& l : lines)
    vars.push_back({std::string(l.name), unescaped(block.substr(l.valueAt, l.valueEnd - l.valueAt))});
  return true;
}

std::string grubEnvValue(const std::vector<GrubEnvVar>& vars, std::string_view name) {
  std::string value;
  for (const GrubEnvVar& v : vars)
    if (v.name == name) value = v.value;
  return value;
}

GrubEnvEdit editGrubEnv(std::string_view block, bool force, std::vector<std::string>& messages, std::string& out) {
  return changeKernelopts(block, out, [&](std::string_view value, Pieces& p) {
    addArgument(value, p, messages, true);
    if (force) addForce(value, p, messages);
  });
}

GrubEnvEdit undoGrubEnv(std::string_view block, std::vector<std::string>& messages, std::string& out) {
  return changeKernelopts(block, out, [&](std::string_view value, Pieces& p) { takeOutLegacyWords(value, p, messages); });
}

std::string_view grubEnvShown(std::string_view block) {
  size_t nl = block.find_last_of('\n');
  if (nl == std::string_view::npos) return block;
  std::string_view tail = block.substr(nl + 1);
  return tail.find_first_not_of('#') == std::string_view::npos ? block.substr(0, nl + 1) : block;
}
