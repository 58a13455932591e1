#include "docker/docker.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#include "common/editfile.h"
#include "common/file.h"
#include "common/log.h"
#include "common/plan.h"
#include "common/replace.h"
#include "common/words.h"

namespace {

constexpr std::string_view member = "exec-opts";
constexpr std::string_view wanted = "native.cgroupdriver=cgroupfs";

// Takes out of the array a every element for which gone says so; true
// when any went. The others keep their order.
template <typename Gone>
bool drop(Value& a, Gone gone) {
  std::span<Value> e = elements(a);
  auto kept = std::remove_if(e.begin(), e.end(), gone);
  truncate(a, static_cast<size_t>(kept - e.begin()));
  return kept != e.end();
}

// A text dockerd reads as the cgroupfs driver, in any spelling.
bool cgroupfsOption(Value x) {
  std::string_view v;
  return kind(x) == Kind::text && driverOption(text(x), v) && v == "cgroupfs";
}

}  // namespace

bool hasExecOpts(Document& d) { return find(d.root, member) != nullptr; }

bool editExecOpts(Document& d) {
  Value* v = find(d.root, member);
  if (!v) {
    Value a = makeArray(d);
    append(d, a, makeText(d, wanted));
    insert(d, d.root, member, a);
    return true;
  }
  if (kind(*v) != Kind::array) return false;
  // dockerd takes the first driver option before 28.0 and the last one
  // from then on: only the exact cgroupfs text may stay.
  drop(*v, [](Value x) {
    std::string_view value;
    return kind(x) == Kind::text && !isText(x, wanted) && driverOption(text(x), value);
  });
  std::span<Value> e = elements(*v);
  if (std::none_of(e.begin(), e.end(), [](Value x) { return isText(x, wanted); })) append(d, *v, makeText(d, wanted));
  return true;
}

bool removeCgroupfs(Document& d, bool& removed) {
  removed = false;
  Value* v = find(d.root, member);
  if (!v) return true;
  if (kind(*v) != Kind::array) return false;
  removed = drop(*v, cgroupfsOption);
  return true;
}

std::string selectedDriver(Document& d) {
  Value* v = find(d.root, member);
  if (!v || kind(*v) != Kind::array) return "default";
  for (Value e : elements(*v)) {
    std::string_view value;
    if (kind(e) == Kind::text && driverOption(text(e), value)) return std::string(value);
  }
  return "default";
}

std::string serviceDaemonJson(const DockerFlags& f) {
  if (f.configFile.empty()) return "/etc/docker/daemon.json";
  // dockerd runs in / under systemd.
  return f.configFile.starts_with('/') ? f.configFile : "/" + f.configFile;
}

bool folderThere(const std::string& path) {
  size_t slash = path.rfind('/');
  std::string dir = slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
  struct stat st;
  return stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string conflictText(const DockerFlags& f, const std::string& path) {
  return f.execOptFrom + " passes --exec-opt to dockerd: with \"exec-opts\" in " + path +
         " as well, dockerd does not start; change native.cgroupdriver there";
}

namespace {

Outcome fatal(Failure f, const std::string& path) {
  logLine(failureText(f, path.c_str()));
  return Outcome::failed;
}

// Reads old, the bytes of the daemon.json at path, edits the document
// (editExecOpts, or removeCgroupfs when undoing), prints its dump form, and
// writes its JSON text unless nothing was taken out in an undo or the file
// already holds those bytes.
Outcome rewrite(const std::string& path, std::string& old, bool undoing) {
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
      logLine(path + ": " + err);
      return Outcome::failed;
    }
    bool changed = true;
    if (!(undoing ? removeCgroupfs(m, changed) : editExecOpts(m))) {
      printErr(path + ": exec-opts is not an array\n");
      return Outcome::malformed;
    }
    writeForms(m.root, text, printNewText, old.capacity());
    printNewText("\n");
    if (!changed) return Outcome::done;
  }
  if (holds(path.c_str(), text)) return Outcome::done;  // spare the SD card a write
  planFile(path.c_str(), std::move(text));
  return Outcome::done;
}

// What the flags of docker.service leave of the daemon.json at path: done
// with leave set when the file stays as it is, done without it when the
// file is edited as usual, failed (already logged) when it cannot be.
// Without --exec-opt in the flags the file is always edited. With one,
// "exec-opts" in the file keeps dockerd from starting: the file is left
// alone when it has none and the flags select cgroupfs (or, undoing, any
// driver); else the conflict is logged.
Outcome besideFlags(const DockerFlags& flags, const std::string& path, bool undoing, bool& leave) {
  leave = false;
  if (flags.execOpts.empty()) return Outcome::done;
  std::string text;
  Failure f = readFile(path.c_str(), text);
  if (f && !missing(f)) return fatal(f, path);
  bool held = false;
  if (!f) {
    Document d;  // the one member alone
    std::string err;
    if (readJson(text, d, err, {}, member) == ReadResult::failure) {
      logLine(path + ": " + err);
      return Outcome::failed;
    }
    held = hasExecOpts(d);
  }
  leave = !held && (undoing || flagDriver(flags) == "cgroupfs");
  if (leave) return Outcome::done;
  logLine(conflictText(flags, path));
  return Outcome::failed;
}

// Edits one daemon.json. Forward, a missing file that the service reads
// is made "{}" first; undoing, it is logged and left missing. The snap's
// is never made.
Outcome editFile(const std::string& path, bool service, bool undoing) {
  std::string old;
  Failure f = readFile(path.c_str(), old);
  if (missing(f) && service && undoing) {
    logLine(path + " 不存在");
    return Outcome::done;
  }
  if (missing(f) && service) {
    if (!folderThere(path)) return fatal(Failure{"open", ENOENT}, path);
    planFile(path.c_str(), "{}");
    f = readFile(path.c_str(), old);
  }
  if (f) return fatal(f, path);
  return rewrite(path, old, undoing);
}

// A daemon.json that is a link to a file not there (on a disk not
// mounted, most often) is neither made there nor taken as missing:
// dockerd reads what that disk holds once it is back.
bool linkToNothing(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode) || plannedGone(path.c_str())) return false;
  if (stat(path.c_str(), &st) == 0 || errno != ENOENT) return false;
  logLine(path + " is a link to " + linkTarget(path.c_str()) + ", which is not there: nothing written");
  return true;
}

// The daemon.json of docker.service, unless the flags leave it alone or
// the snap is there and that file's folder is not (no dockerd reads it
// then); then the snap's, when it is there.
Outcome dockerStep(bool undoing) {
  DockerFlags flags;
  std::string failedPath;
  if (Failure f = dockerFlags(flags, failedPath)) return fatal(f, failedPath);
  std::string path = serviceDaemonJson(flags);
  bool snap = fileThere(snapDaemonJson);
  if (!snap || folderThere(path)) {
    if (linkToNothing(path)) return Outcome::failed;
    bool leave = false;
    Outcome o = besideFlags(flags, path, undoing, leave);
    if (o == Outcome::done && !leave) o = editFile(path, true, undoing);
    if (o != Outcome::done) return o;
  }
  return snap ? editFile(snapDaemonJson, false, undoing) : Outcome::done;
}

}  // namespace

Outcome docker() { return dockerStep(false); }

Outcome undoDocker() { return dockerStep(true); }
