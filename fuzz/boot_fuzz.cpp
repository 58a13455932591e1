// Edits any bytes as a boot environment file. Editing twice gives the same
// bytes as editing once; every line that is not a key line comes through
// byte for byte and in place; each key line becomes one rewritten line
// starting with the key; at most one line is added at the end.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "uenv.h"

namespace {

// Key lines as the editor defines them: the key, "#" key or "# " key.
bool keyLine(std::string_view line, std::string_view key) {
  return line.starts_with(key) || (line.starts_with("#") && line.substr(1).starts_with(key)) ||
         (line.starts_with("# ") && line.substr(2).starts_with(key));
}

void check(bool ok) {
  if (!ok) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  bool quoted = data[0] & 1;
  std::string_view key = quoted ? "extraboardargs" : "APPEND";
  std::string_view in(reinterpret_cast<const char*>(data) + 1, size - 1);
  std::vector<std::string> messages;
  std::string once = editBoot(in, key, quoted, messages);
  messages.clear();
  check(editBoot(once, key, quoted, messages) == once);
  check(messages.empty());

  std::string_view out = once;
  bool hadKey = false;
  for (size_t at = 0; at < in.size();) {
    size_t nl = in.find('\n', at);
    size_t next = nl == std::string_view::npos ? in.size() : nl + 1;
    std::string_view line = in.substr(at, next - at);
    if (keyLine(line, key)) {
      hadKey = true;
      size_t end = out.find('\n');
      check(end != std::string_view::npos && out.starts_with(key));
      out.remove_prefix(end + 1);
    } else {
      check(out.starts_with(line));
      out.remove_prefix(line.size());
    }
    at = next;
  }
  if (hadKey) {
    check(out.empty());
  } else {
    if (!in.empty() && in.back() != '\n') {
      check(out.starts_with("\n"));
      out.remove_prefix(1);
    }
    std::string added = std::string(key) + (quoted ? "=\"systemd.unified_cgroup_hierarchy=0\"\n"
                                                   : "=systemd.unified_cgroup_hierarchy=0\n");
    check(out == added);
  }
  return 0;
}
