/*
 * Scans U-Boot script text line by line for setenv commands and tells which variables reach
 * bootargs. Both scans isolate a command's value with afterSetenv, then look for a reference in it
 * with expands; passedVariable turns the gathered flags into one choice. The script is matched as
 * text, not run, so a condition around a setenv has no effect.
 */
#include "boot/bootscript.h"

#include "common/lines.h"
#include "common/words.h"

namespace {

bool identifier(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && (blank(s.front()) || s.front() == '\r')) s.remove_prefix(1);
  while (!s.empty() && (blank(s.back()) || s.back() == '\r' || s.back() == ';')) s.remove_suffix(1);
  return s;
}

}  // namespace

bool expands(std::string_view text, std::string_view name) {
  std::string braced = "${" + std::string(name) + "}";
  if (text.find(braced) != std::string_view::npos) return true;
  std::string bare = "$" + std::string(name);
  // A longer name with the same start does not count: for extraargs, $extraargs2 is passed over
  // and a later $extraargs still matches.
  for (size_t at = text.find(bare); at != std::string_view::npos; at = text.find(bare, at + 1)) {
    size_t end = at + bare.size();
    if (end == text.size() || !identifier(text[end])) return true;
  }
  return false;
}

namespace {

// The text after "setenv name" and a blank on this line, when the line
// holds that command; nothing when it does not.
bool afterSetenv(std::string_view line, std::string_view name, std::string_view& rest) {
  std::string cmd = "setenv " + std::string(name);
  for (size_t at = line.find(cmd); at != std::string_view::npos; at = line.find(cmd, at + 1)) {
    // Without both boundary checks, setenv bootargs_x would pass for bootargs.
    bool starts = at == 0 || blank(line[at - 1]) || line[at - 1] == ';';
    size_t end = at + cmd.size();
    bool ends = end == line.size() || blank(line[end]) || line[end] == ';' || line[end] == '\r';
    if (!starts || !ends) continue;
    rest = line.substr(end);
    size_t semi = rest.find(';');
    if (semi != std::string_view::npos) rest = rest.substr(0, semi);
    rest = trimmed(rest);
    return true;
  }
  return false;
}

}  // namespace

ScriptReads scriptReads(std::string_view script) {
  ScriptReads r;
  eachLine(script, [&](std::string_view line, size_t) {
    if (line.ends_with('\n')) line.remove_suffix(1);
    std::string_view rest;
    if (afterSetenv(line, "bootargs", rest)) {
      // The flags only ever rise, so several bootargs lines add up.
      r.extraboardargs = r.extraboardargs || expands(rest, "extraboardargs");
      r.extraargs = r.extraargs || expands(rest, "extraargs");
    }
    // Clearing the variable, with nothing or "" after its name, does not count as setting it.
    if (afterSetenv(line, "extraboardargs", rest) && !rest.empty() && rest != "\"\"") r.setsExtraboardargs = true;
  });
  return r;
}

Passes passedVariable(std::string_view script) {
  ScriptReads r = scriptReads(script);
  // extraboardargs wins when both are expanded; if the script sets it, the answer is extraargs
  // where that is expanded, else neither.
  if (r.extraboardargs && !r.setsExtraboardargs) return Passes::extraboardargs;
  if (r.extraargs) return Passes::extraargs;
  return Passes::neither;
}

bool bootargsExpand(std::string_view script, std::string_view name) {
  bool found = false;
  eachLine(script, [&](std::string_view line, size_t) {
    if (line.ends_with('\n')) line.remove_suffix(1);
    std::string_view rest;
    found = found || (afterSetenv(line, "bootargs", rest) && expands(rest, name));
  });
  return found;
}
