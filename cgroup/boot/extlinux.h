// extlinux.conf, which U-Boot's distro boot reads with sysboot: each
// label's "append" line is its kernel command line, taken verbatim.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/pieces.h"

// Every append line (the keyword in any case, after optional blanks and
// tabs) gets the argument by the unquoted rules, and with force the force
// word; every other byte stays, a CR included.
void editExtlinux(std::string_view text, bool force, std::vector<std::string>& messages, Pieces& out);

// Every append line without the words systemd reads as the legacy setting.
void undoExtlinux(std::string_view text, std::vector<std::string>& messages, Pieces& out);

// The names of the labels that have no append line.
std::vector<std::string> labelsWithoutAppend(std::string_view text);

// The append value of the label U-Boot boots: the one "default" names,
// else the one that says "menu default", else the first; nothing when it has none.
std::optional<std::string_view> defaultAppend(std::string_view text);

// Whether u-boot-update wrote the file, and so writes it again at the next
// kernel upgrade.
bool writtenByUbootUpdate(std::string_view text);

// Whether an append line expands the variable (${name}).
bool appendsExpand(std::string_view text, std::string_view name);

// The value with each ${name} that env(name) gives replaced, as U-Boot
// expands an append line; other text stays.
template <typename Env>
std::string expanded(std::string_view value, Env env) {
  std::string out;
  for (size_t at = 0; at < value.size();) {
    size_t open = value.find("${", at);
    size_t close = open == std::string_view::npos ? open : value.find('}', open);
    if (close == std::string_view::npos) {
      out += value.substr(at);
      break;
    }
    std::optional<std::string_view> v = env(value.substr(open + 2, close - open - 2));
    out += value.substr(at, open - at);
    out += v ? *v : value.substr(open, close + 1 - open);
    at = close + 1;
  }
  return out;
}
