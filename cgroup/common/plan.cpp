#include "common/plan.h"

#include <sys/stat.h>
#include <sys/statvfs.h>

#include <climits>
#include <cstdlib>

#include <algorithm>

#include "common/replace.h"

namespace {

struct PlannedFile {
  std::string path, target;
  std::unique_ptr<std::string> old;  // what the pieces may point into
  Pieces pieces;
  bool gone = false;  // to be removed
};

std::vector<PlannedFile>& files() {
  static std::vector<PlannedFile> all;
  return all;
}

PlannedFile* find(const std::string& target) {
  for (PlannedFile& f : files())
    if (f.target == target) return &f;
  return nullptr;
}

// Copies into the pieces' own made lines each piece that points neither
// into old nor into a made line: a literal, or a string of the step that
// made them, which is gone once the step returns.
void own(Pieces& p, const std::string* old) {
  std::vector<std::pair<const char*, const char*>> held;
  if (old) held.emplace_back(old->data(), old->data() + old->size());
  for (const std::string& m : p.made) held.emplace_back(m.data(), m.data() + m.size());
  std::sort(held.begin(), held.end());
  for (std::string_view& part : p.parts) {
    auto after = std::upper_bound(held.begin(), held.end(), std::make_pair(part.data(), static_cast<const char*>(nullptr)),
                                  [](const auto& a, const auto& b) { return a.first < b.first; });
    if (after != held.begin() && part.data() + part.size() <= std::prev(after)->second) continue;
    p.made.emplace_back(part);
    part = p.made.back();
  }
}

}  // namespace

void planFile(const char* path, std::unique_ptr<std::string> old, Pieces pieces) {
  own(pieces, old.get());
  std::string target = linkTarget(path);
  if (PlannedFile* f = find(target)) {
    // The new pieces point into this step's old text, read from the content
    // planned before, or into their own made lines.
    f->pieces = std::move(pieces);
    f->old = std::move(old);
    f->gone = false;
    return;
  }
  files().push_back({path, std::move(target), std::move(old), std::move(pieces)});
}

void planFile(const char* path, std::string bytes) {
  Pieces p;
  addMade(p, std::move(bytes));
  planFile(path, nullptr, std::move(p));
}

void planRemoval(const char* path) {
  planFile(path, nullptr, Pieces{});
  find(linkTarget(path))->gone = true;
}

bool plannedGone(const char* path) {
  if (files().empty()) return false;
  PlannedFile* f = find(linkTarget(path));
  return f && f->gone;
}

const Pieces* planned(const char* path) {
  if (files().empty()) return nullptr;
  PlannedFile* f = find(linkTarget(path));
  return f && !f->gone ? &f->pieces : nullptr;
}

std::vector<std::string> plannedNames(const char* dir) {
  std::vector<std::string> names;
  std::string prefix = linkTarget(dir);
  if (!prefix.ends_with('/')) prefix += '/';
  for (const PlannedFile& f : files()) {
    std::string_view t = f.target;
    if (!t.starts_with(prefix) || t.substr(prefix.size()).find('/') != std::string_view::npos) continue;
    struct stat st;
    if (!f.gone && stat(f.target.c_str(), &st) != 0) names.emplace_back(t.substr(prefix.size()));
  }
  return names;
}

std::vector<std::string> plannedPaths() {
  std::vector<std::string> paths;
  for (const PlannedFile& f : files()) paths.push_back(f.path);
  return paths;
}

Failure writePlan(std::vector<std::string>& written, std::string& failedPath) {
  std::vector<NewFile> made(files().size());
  Failure f;
  size_t i = 0;
  for (; i < files().size() && !f; ++i) {
    if (files()[i].gone) continue;
    f = makeNewFile(files()[i].path.c_str(), files()[i].pieces.parts, made[i]);
    if (f) failedPath = files()[i].path;
  }
  for (i = 0; i < files().size() && !f; ++i) {
    f = files()[i].gone ? removeFile(files()[i].target) : putInPlace(made[i]);
    if (f) {
      failedPath = files()[i].path;
      // The rename failed: the file keeps its old content. A failed sync
      // of its folder after the rename (or the removal) leaves it written.
      if (std::string_view(f.op) != "rename" && std::string_view(f.op) != "remove") written.push_back(files()[i].path);
    } else {
      written.push_back(files()[i].path);
    }
  }
  for (NewFile& n : made) discard(n);
  return f;
}

namespace {

// The folder that holds target, or the nearest one above it that is there
// (a write makes the missing ones), with its links followed.
std::string realFolder(const std::string& target) {
  std::string dir = target;
  for (;;) {
    size_t slash = dir.rfind('/');
    dir = slash == std::string::npos ? "." : slash == 0 ? "/" : dir.substr(0, slash);
    char real[PATH_MAX];
    if (realpath(dir.c_str(), real)) return real;
    if (dir == "/" || dir == ".") return dir;
  }
}

bool inStore(std::string_view folder) { return folder == "/nix/store" || folder.starts_with("/nix/store/"); }

}  // namespace

Unwritable unwritable() {
  for (const PlannedFile& f : files()) {
    std::string folder = realFolder(f.target);
    struct statvfs st;
    if (inStore(folder)) return {Unwritable::store, f.path, f.target};
    if (statvfs(folder.c_str(), &st) == 0 && (st.f_flag & ST_RDONLY)) return {Unwritable::readOnly, f.path, f.target};
  }
  return {};
}

void dropPlan() { files().clear(); }
