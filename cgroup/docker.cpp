#include "docker.h"

#include <algorithm>

#include "file.h"
#include "log.h"

namespace {

constexpr const char* path = "/etc/docker/daemon.json";
constexpr std::string_view member = "exec-opts";
constexpr std::string_view wanted = "native.cgroupdriver=cgroupfs";
constexpr std::string_view removed = "native.cgroupdriver=systemd";

bool isText(const Value& v, std::string_view s) {
  const Text* t = asText(v);
  return t && *t == s;
}

Outcome fatal(Failure f) {
  logLine(failureText(f, path));
  return Outcome::failed;
}

}  // namespace

bool editExecOpts(Object& m) {
  Value* v = find(m, member);
  if (!v) {
    Array a;
    a.emplace_back(Text(wanted));
    insert(m, Text(member), Value(std::move(a)));
    return true;
  }
  Array* a = asArray(*v);
  if (!a) return false;
  std::erase_if(*a, [](const Value& e) { return isText(e, removed); });
  if (std::none_of(a->begin(), a->end(), [](const Value& e) { return isText(e, wanted); }))
    a->emplace_back(Text(wanted));
  return true;
}

Outcome docker() {
  std::string old;
  Failure f = readFile(path, old);
  if (missing(f)) {
    if (Failure w = replaceFile(path, "{}")) return fatal(w);
    f = readFile(path, old);
  }
  if (f) return fatal(f);

  // The text, the document and its written forms of a large file do not
  // all need to be in memory at once: each goes when it has served.
  std::string text;
  {
    Object m;
    std::string err;
    // Only white space, or a top-level null, reads as an empty object.
    if (readJson(old, m, err) == ReadResult::failure) {
      logLine(err);
      return Outcome::failed;
    }
    std::string().swap(old);
    if (!editExecOpts(m)) {
      printErr("exec-opts is not an array\n");
      return Outcome::malformed;
    }
    {
      std::string dump = dumpText(m);
      dump += '\n';
      printOut(dump);
    }
    text = jsonText(m);
  }
  if (holds(path, text)) return Outcome::done;  // spare the SD card a write
  if (Failure w = replaceFile(path, text)) return fatal(w);
  return Outcome::done;
}
