#include "docker.h"

#include <algorithm>

#include "file.h"
#include "log.h"

namespace {

constexpr const char* path = "/etc/docker/daemon.json";
constexpr std::string_view member = "exec-opts";
constexpr std::string_view wanted = "native.cgroupdriver=cgroupfs";
constexpr std::string_view removed = "native.cgroupdriver=systemd";

// Takes every text s out of the array a; true when any went.
bool drop(Value& a, std::string_view s) {
  std::span<Value> e = elements(a);
  auto kept = std::remove_if(e.begin(), e.end(), [s](Value x) { return isText(x, s); });
  truncate(a, static_cast<size_t>(kept - e.begin()));
  return kept != e.end();
}

Outcome fatal(Failure f) {
  logLine(failureText(f, path));
  return Outcome::failed;
}

}  // namespace

bool editExecOpts(Document& d) {
  Value* v = find(d.root, member);
  if (!v) {
    Value a = makeArray(d);
    append(d, a, makeText(d, wanted));
    insert(d, d.root, member, a);
    return true;
  }
  if (kind(*v) != Kind::array) return false;
  drop(*v, removed);
  std::span<Value> e = elements(*v);
  if (std::none_of(e.begin(), e.end(), [](Value x) { return isText(x, wanted); })) append(d, *v, makeText(d, wanted));
  return true;
}

bool removeCgroupfs(Document& d, bool& removed) {
  removed = false;
  Value* v = find(d.root, member);
  if (!v) return true;
  if (kind(*v) != Kind::array) return false;
  removed = drop(*v, wanted);
  return true;
}

std::string selectedDriver(Document& d) {
  Value* v = find(d.root, member);
  if (!v || kind(*v) != Kind::array) return "default";
  auto trimmed = [](std::string_view s) {
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    return s;
  };
  for (Value e : elements(*v)) {
    if (kind(e) != Kind::text) continue;
    std::string_view t = text(e);
    size_t eq = t.find('=');
    if (eq == std::string_view::npos) continue;
    std::string_view key = trimmed(t.substr(0, eq));
    constexpr std::string_view driverKey = "native.cgroupdriver";
    bool same = key.size() == driverKey.size() &&
                std::equal(key.begin(), key.end(), driverKey.begin(), [](char x, char y) {
                  return (x >= 'A' && x <= 'Z' ? x - 'A' + 'a' : x) == y;
                });
    if (same) return std::string(trimmed(t.substr(eq + 1)));
  }
  return "default";
}

namespace {

// Reads old, the bytes of daemon.json, edits the document with edit,
// prints its dump form, and writes its JSON text unless edit says nothing
// changed or the file already holds those bytes.
template <typename Edit>
Outcome rewrite(std::string& old, Edit edit) {
  // The document holds copies of its names and texts, so the old text's
  // memory, already paid for, is where the reader sorts the top-level
  // members and then takes the new JSON text; the dump form goes out in
  // pieces as it is made.
  std::string& text = old;
  {
    Document m(old.size());
    std::string err;
    // Only white space, or a top-level null, reads as an empty object.
    if (readJson(old, m, err, old) == ReadResult::failure) {
      logLine(err);
      return Outcome::failed;
    }
    bool changed = true;
    if (!edit(m, changed)) {
      printErr("exec-opts is not an array\n");
      return Outcome::malformed;
    }
    writeForms(m.root, text, printOut, old.capacity());
    printOut("\n");
    if (!changed) return Outcome::done;
  }
  if (holds(path, text)) return Outcome::done;  // spare the SD card a write
  if (Failure w = replaceFile(path, text)) return fatal(w);
  return Outcome::done;
}

}  // namespace

Outcome docker() {
  std::string old;
  Failure f = readFile(path, old);
  if (missing(f)) {
    if (Failure w = replaceFile(path, "{}")) return fatal(w);
    f = readFile(path, old);
  }
  if (f) return fatal(f);
  return rewrite(old, [](Document& m, bool&) { return editExecOpts(m); });
}

Outcome undoDocker() {
  std::string old;
  Failure f = readFile(path, old);
  if (missing(f)) {
    logLine(std::string(path) + " 不存在");
    return Outcome::done;
  }
  if (f) return fatal(f);
  return rewrite(old, removeCgroupfs);
}
