#include "docker/dockerunit.h"

#include <algorithm>

#include "common/lines.h"
#include "common/words.h"

namespace {

constexpr const char* defaults = "/etc/default/docker";

// systemd's unit folders, the first one holding a file winning.
constexpr const char* unitFolders[] = {"/etc/systemd/system", "/run/systemd/system", "/usr/local/lib/systemd/system",
                                       "/usr/lib/systemd/system", "/lib/systemd/system"};

// systemd's white space in unit and environment files.
bool space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool lineEnd(char c) { return c == '\n' || c == '\r'; }

std::string_view stripped(std::string_view s) {
  while (!s.empty() && space(s.front())) s.remove_prefix(1);
  while (!s.empty() && space(s.back())) s.remove_suffix(1);
  return s;
}

// One setting of a [Service] section.
void take(std::string_view key, std::string_view value, const std::string& path, ServiceLines& s) {
  if (key == "ExecStart") {
    s.execStart = value;
    s.execStartFrom = value.empty() ? std::string() : path;
  } else if (key == "EnvironmentFile") {
    if (value.empty()) s.readsDefaults = false;
    if (value.starts_with('-')) value.remove_prefix(1);
    if (value == defaults) s.readsDefaults = true;
  }
}

// A word of the command line and whether it came from DOCKER_OPTS.
struct Word {
  std::string text;
  bool fromDefaults;
};

// ${DOCKER_OPTS} within the word replaced by its text; other ${...} by
// nothing, as systemd does with variables it does not have.
Word expanded(const std::string& w, const std::optional<std::string>& dockerOpts) {
  Word out{{}, false};
  for (size_t i = 0; i < w.size();) {
    size_t close = w.compare(i, 2, "${") == 0 ? w.find('}', i + 2) : std::string::npos;
    if (close == std::string::npos) {
      out.text += w[i++];
      continue;
    }
    if (w.compare(i + 2, close - i - 2, "DOCKER_OPTS") == 0 && dockerOpts) {
      out.text += *dockerOpts;
      out.fromDefaults = true;
    }
    i = close + 1;
  }
  return out;
}

}  // namespace

void readUnit(std::string_view text, const std::string& path, ServiceLines& s) {
  bool service = false;
  std::string line;  // a line continued by a backslash at its end, so far
  auto setting = [&](std::string_view l) {
    l = stripped(l);
    if (l.starts_with('[')) {
      service = l == "[Service]";
      return;
    }
    size_t eq = l.find('=');
    if (service && eq != std::string_view::npos) take(stripped(l.substr(0, eq)), stripped(l.substr(eq + 1)), path, s);
  };
  eachLine(text, [&](std::string_view l, size_t) {
    while (!l.empty() && lineEnd(l.back())) l.remove_suffix(1);
    std::string_view t = stripped(l);
    // Comments go, within a continued line too.
    if (t.starts_with('#') || t.starts_with(';')) return;
    size_t slashes = 0;
    while (slashes < l.size() && l[l.size() - 1 - slashes] == '\\') ++slashes;
    if (slashes % 2 == 1) {
      line.append(l.substr(0, l.size() - 1)) += ' ';
      return;
    }
    line += l;
    setting(line);
    line.clear();
  });
  if (!line.empty()) setting(line);
}

std::optional<std::string> envValue(std::string_view text, std::string_view name) {
  std::optional<std::string> found;
  size_t i = 0, n = text.size();
  // A backslash takes the next byte as it is; an escaped line end goes.
  auto escaped = [&](std::string& v) {
    if (++i < n && !lineEnd(text[i])) v += text[i];
  };
  while (i < n) {
    while (i < n && space(text[i])) ++i;
    if (i == n) break;
    if (text[i] == '#' || text[i] == ';') {
      for (; i < n && !lineEnd(text[i]); ++i)
        if (text[i] == '\\') ++i;
      continue;
    }
    size_t k = i;
    while (i < n && text[i] != '=' && !lineEnd(text[i])) ++i;
    if (i == n || text[i] != '=') continue;  // no value: the line is ignored
    std::string_view key = stripped(text.substr(k, i - k));
    ++i;
    std::string v;
    size_t trailing = std::string::npos;  // where the blanks after an unquoted run begin
    enum { before, plain, single, doubled } state = before;
    for (; i < n; ++i) {
      char c = text[i];
      if (state == single) {
        if (c == '\'') state = before;
        else v += c;
      } else if (state == doubled) {
        if (c == '"') {
          state = before;
        } else if (c != '\\') {
          v += c;
        } else if (++i < n && text[i] != '\n') {
          // Only the bytes the shell needs escaped lose their backslash;
          // an escaped newline goes.
          if (std::string_view("\"\\`$").find(text[i]) == std::string_view::npos) v += '\\';
          v += text[i];
        }
      } else if (lineEnd(c)) {
        break;
      } else if (state == before && c == '\'') {
        state = single;
      } else if (state == before && c == '"') {
        state = doubled;
      } else if (c == '\\') {
        state = plain;
        trailing = std::string::npos;
        escaped(v);
      } else if (state == plain || !space(c)) {
        if (!space(c)) trailing = std::string::npos;
        else if (trailing == std::string::npos) trailing = v.size();
        state = plain;
        v += c;
      }
    }
    if (state == plain && trailing != std::string::npos) v.resize(trailing);
    if (key == name) found = std::move(v);
  }
  return found;
}

DockerFlags flagsOf(std::string_view execStart, const std::string& from, const std::optional<std::string>& dockerOpts) {
  // The prefixes that change how systemd runs the program.
  while (!execStart.empty() && std::string_view("-@:+!").find(execStart.front()) != std::string_view::npos) execStart.remove_prefix(1);
  std::vector<Word> words;
  for (const std::string& w : systemdWords(execStart)) {
    if (w == "$DOCKER_OPTS") {
      if (dockerOpts)
        for (std::string& d : systemdWords(*dockerOpts)) words.push_back({std::move(d), true});
    } else if (w.starts_with('$') && w.size() > 1 && w[1] != '{' && w[1] != '$') {
      // Another variable, which systemd does not have here: no word.
    } else {
      words.push_back(expanded(w, dockerOpts));
    }
  }
  DockerFlags f;
  // The flags dockerd's parser takes: --name value or --name=value, up to "--".
  for (size_t i = 1; i < words.size() && words[i].text != "--"; ++i) {
    const Word& w = words[i];
    for (std::string_view flag : {"--exec-opt", "--config-file"}) {
      std::string value;
      if (w.text == flag && i + 1 < words.size())
        value = words[++i].text;
      else if (w.text.starts_with(flag) && w.text.size() > flag.size() && w.text[flag.size()] == '=')
        value = w.text.substr(flag.size() + 1);
      else
        continue;
      if (flag == "--config-file") {
        f.configFile = value;
      } else {
        if (f.execOpts.empty()) f.execOptFrom = w.fromDefaults ? defaults : from;
        f.execOpts.push_back(value);
      }
      break;
    }
  }
  return f;
}

Failure dockerFlags(DockerFlags& flags, std::string& failedPath) {
  flags = {};
  ServiceLines s;
  std::string text;
  // The unit (the empty name), then its drop-ins by name across the
  // folders; each from the first folder that has it, which hides the same
  // name in later ones.
  std::vector<std::string> names = {""};
  for (const char* folder : unitFolders)
    for (std::string& n : confNames((std::string(folder) + "/docker.service.d").c_str())) {
      auto at = std::lower_bound(names.begin(), names.end(), n);
      if (!n.starts_with('.') && (at == names.end() || *at != n)) names.insert(at, std::move(n));
    }
  for (const std::string& n : names) {
    bool found = false;
    for (const char* folder : unitFolders) {
      failedPath = folder + (n.empty() ? std::string("/docker.service") : "/docker.service.d/" + n);
      Failure f = readFile(failedPath.c_str(), text);
      if (missing(f)) continue;
      if (f) return f;
      readUnit(text, failedPath, s);
      found = true;
      break;
    }
    if (n.empty() && !found) return {};  // no docker.service: no flags
  }
  std::optional<std::string> dockerOpts;
  if (s.readsDefaults && s.execStart.find("DOCKER_OPTS") != std::string::npos) {
    failedPath = defaults;
    Failure f = readFile(defaults, text);
    if (f && !missing(f)) return f;
    if (!f) dockerOpts = envValue(text, "DOCKER_OPTS");
  }
  flags = flagsOf(s.execStart, s.execStartFrom, dockerOpts);
  return {};
}

std::string flagDriver(const DockerFlags& f) {
  for (const std::string& o : f.execOpts) {
    std::string_view value;
    if (driverOption(o, value)) return std::string(value);
  }
  return {};
}

bool driverOption(std::string_view entry, std::string_view& value) {
  size_t eq = entry.find('=');
  if (eq == std::string_view::npos) return false;
  std::string_view key = trimSpace(entry.substr(0, eq));
  constexpr std::string_view driverKey = "native.cgroupdriver";
  bool same = key.size() == driverKey.size() && std::equal(key.begin(), key.end(), driverKey.begin(), [](char x, char y) {
                return (x >= 'A' && x <= 'Z' ? x - 'A' + 'a' : x) == y;
              });
  if (same) value = trimSpace(entry.substr(eq + 1));
  return same;
}
