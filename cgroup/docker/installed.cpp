/*
 * Finds installed Dockers by parsing package databases as text. eachRecord cuts a database into
 * records and hands each named one to a callback, which filters by package name and appends to the
 * caller's list. installedDockers feeds it the files it can read, adds the snap, and tries the
 * fixed dockerd paths only when that list is still empty.
 */
#include "docker/installed.h"

#include "common/file.h"
#include "common/lines.h"

namespace {

constexpr std::string_view dpkgPackages[] = {"docker.io", "docker-ce", "docker-engine", "moby-engine"};
constexpr std::string_view apkPackages[] = {"docker-engine", "docker"};
constexpr const char* staticDockerds[] = {"/usr/bin/dockerd", "/usr/local/bin/dockerd", "/usr/sbin/dockerd"};

template <size_t N>
bool listed(const std::string_view (&names)[N], std::string_view name) {
  for (std::string_view n : names)
    if (n == name) return true;
  return false;
}

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) s.remove_suffix(1);
  return s;
}

// One record of a database of "Key<separator>value" lines, records
// separated by an empty line.
struct Record {
  // Views into the database text, so they last only as long as it does; the callbacks copy them
  // into strings before installedDockers reuses its buffer.
  std::string_view name, version, status;
};

// Calls f for each record; key names the fields of name, version and
// status ("" where the database has none).
template <typename F>
void eachRecord(std::string_view text, std::string_view nameKey, std::string_view versionKey,
                std::string_view statusKey, F f) {
  Record r;
  auto value = [](std::string_view line, std::string_view key, std::string_view& v) {
    // Every line starts with an empty key, so without this test apk's missing status field would
    // take in each line.
    if (key.empty() || !line.starts_with(key)) return;
    v = trimmed(line.substr(key.size()));
  };
  eachLine(text, [&](std::string_view line, size_t) {
    if (trimmed(line).empty()) {
      // A record without a name is dropped, so several blank lines in a row report nothing.
      if (!r.name.empty()) f(r);
      r = {};
      return;
    }
    value(line, nameKey, r.name);
    value(line, versionKey, r.version);
    value(line, statusKey, r.status);
  });
  // The last record may end with the text instead of an empty line.
  if (!r.name.empty()) f(r);
}

// dpkg's "Status: want flag state": the package's files are there unless
// its state is not-installed or config-files (removed, its conffiles kept).
bool filesThere(std::string_view status) {
  // "deinstall ok config-files" gives "config-files", so the package is left out; "install ok
  // installed" is kept, and so is a record without a status.
  size_t last = status.rfind(' ');
  std::string_view state = last == std::string_view::npos ? status : status.substr(last + 1);
  return state != "not-installed" && state != "config-files";
}

}  // namespace

void dpkgDockers(std::string_view status, std::vector<DockerInstall>& out) {
  eachRecord(status, "Package:", "Version:", "Status:", [&](const Record& r) {
    if (listed(dpkgPackages, r.name) && filesThere(r.status)) out.push_back({std::string(r.name), std::string(r.version)});
  });
}

void apkDockers(std::string_view installed, std::vector<DockerInstall>& out) {
  eachRecord(installed, "P:", "V:", "", [&](const Record& r) {
    if (listed(apkPackages, r.name)) out.push_back({std::string(r.name), std::string(r.version)});
  });
}

std::string snapVersion(std::string_view snapYaml) {
  std::string version;
  eachLine(snapYaml, [&](std::string_view line, size_t) {
    // Only an unindented key counts, and the first version that is not empty wins.
    if (!version.empty() || !line.starts_with("version:")) return;
    std::string_view v = trimmed(line.substr(8));
    // The size test keeps a lone quote from counting as both the opening and the closing one.
    if (v.size() >= 2 && (v.front() == '\'' || v.front() == '"') && v.back() == v.front()) v = v.substr(1, v.size() - 2);
    version = std::string(v);
  });
  return version;
}

std::vector<DockerInstall> installedDockers() {
  std::vector<DockerInstall> found;
  std::string text;
  // A Failure is true on error, so a database that cannot be read is skipped like an absent one.
  if (!readFile("/var/lib/dpkg/status", text)) dpkgDockers(text, found);
  if (!readFile("/lib/apk/db/installed", text)) apkDockers(text, found);
  if (!readFile("/snap/docker/current/meta/snap.yaml", text)) found.push_back({"docker snap", snapVersion(text)});
  if (!found.empty()) return found;
  // Stops at the first path found, so one dockerd reachable by two of them is listed once.
  for (const char* path : staticDockerds)
    if (fileThere(path)) return {{path, ""}};
  return found;
}
