/*
 * Keeps one process-wide list of pending file changes, keyed by the link-followed target, and
 * carries it out in one go. Planning adds entries or overwrites them, and the lookups answer from
 * the same list, so later steps see earlier ones. writePlan leaves the list as it is; dropPlan
 * empties it.
 */
#include "common/plan.h"

#include <sys/stat.h>
#include <sys/statvfs.h>

#include <climits>
#include <cstdlib>


#include "common/replace.h"

namespace {

struct PlannedFile {
  std::string path, target;
  std::shared_ptr<const std::string> text;  // the new content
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

}  // namespace

void planFile(const char* path, std::unique_ptr<std::string> old, Pieces pieces) {
  if (!old) old = std::make_unique<std::string>();
  // The pieces may point into old, so they are flattened while it still lives; its string then
  // passes to shared ownership without a copy.
  flatten(pieces, *old);
  std::shared_ptr<const std::string> text(old.release());
  std::string target = linkTarget(path);
  // Two paths that lead to one target share an entry, which keeps its first path and its place in
  // the order; new content also cancels a planned removal.
  if (PlannedFile* f = find(target)) {
    f->text = std::move(text);
    f->gone = false;
    return;
  }
  files().push_back({path, std::move(target), std::move(text)});
}

void planFile(const char* path, std::string bytes) {
  Pieces p;
  // The string gets its heap home before the view is taken: a short one keeps its bytes inside the
  // object, so a later move would leave the view dangling.
  auto text = std::make_unique<std::string>(std::move(bytes));
  add(p, *text);
  planFile(path, std::move(text), std::move(p));
}

void planRemoval(const char* path) {
  // planFile makes or resets the entry and clears gone, so the flag has to be set after it.
  planFile(path, nullptr, Pieces{});
  find(linkTarget(path))->gone = true;
}

bool plannedGone(const char* path) {
  if (files().empty()) return false;
  PlannedFile* f = find(linkTarget(path));
  return f && f->gone;
}

std::shared_ptr<const std::string> planned(const char* path) {
  if (files().empty()) return nullptr;
  PlannedFile* f = find(linkTarget(path));
  return f && !f->gone ? f->text : nullptr;
}

std::vector<std::string> plannedNames(const char* dir) {
  std::vector<std::string> names;
  std::string prefix = linkTarget(dir);
  if (!prefix.ends_with('/')) prefix += '/';
  for (const PlannedFile& f : files()) {
    std::string_view t = f.target;
    // Direct children only: for /etc, /etc/a counts and /etc/a/b does not.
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
    std::string_view text[] = {*files()[i].text};
    f = makeNewFile(files()[i].path.c_str(), text, made[i]);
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
  // Files already in place have no descriptor, temporary name or folders left, so this clears only
  // the rest.
  for (NewFile& n : made) discard(n);
  return f;
}

namespace {

// The folder that holds target, or the nearest one above it that is there
// (a write makes the missing ones), with its links followed.
std::string realFolder(const std::string& target) {
  std::string dir = target;
  // With /etc/a missing, /etc/a/b tries /etc/a, then /etc; the climb ends at / or . at the latest.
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
    // Checked before the read-only flag, so a store mounted read-only is reported as the store.
    if (inStore(folder)) return {Unwritable::store, f.path, f.target};
    if (statvfs(folder.c_str(), &st) == 0 && (st.f_flag & ST_RDONLY)) return {Unwritable::readOnly, f.path, f.target};
  }
  return {};
}

void dropPlan() { files().clear(); }
