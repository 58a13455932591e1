// NVIDIA's Jetson (JetPack 6): its UEFI launcher reads
// /boot/extlinux/extlinux.conf by rules of its own. Each line is trimmed
// and a "#" cuts the rest of it; keywords count in capitals only; every
// LABEL's APPEND is a kernel command line, ${cbootargs} in it being the
// platform's. Under UEFI Secure Boot an extlinux.conf.sig beside the file
// must match it, or the launcher boots the kernel partition instead.
#include "boot/jetson.h"

#include "boot/bootfiles.h"
#include "common/editfile.h"
#include "common/lines.h"
#include "common/words.h"

namespace {

// A line split as the launcher reads it: what stands before the value,
// the value up to a "#" or the line's end (blanks before them not in it),
// and the rest. No keyword on a commented or empty line.
struct LauncherLine {
  std::string_view head, keyword, value, rest;
};

LauncherLine launcherLine(std::string_view line) {
  LauncherLine l;
  size_t cut = line.find('#');
  std::string_view used = line.substr(0, cut);
  size_t end = used.size();
  while (end > 0 && (blank(used[end - 1]) || used[end - 1] == '\n' || used[end - 1] == '\r')) --end;
  size_t k = 0;
  while (k < end && blank(used[k])) ++k;
  size_t v = k;
  while (v < end && !blank(used[v])) ++v;
  l.keyword = used.substr(k, v - k);
  while (v < end && blank(used[v])) ++v;
  l.head = line.substr(0, v);
  l.value = line.substr(v, end - v);
  l.rest = line.substr(end);
  return l;
}

// Each APPEND line of a label rewritten by edit(value, separated, out);
// the rest of the text copied as it is.
template <typename Edit>
void eachLabelAppend(std::string_view text, Pieces& out, Edit edit) {
  size_t copied = 0;
  bool inLabel = false;
  eachLine(text, [&](std::string_view line, size_t at) {
    LauncherLine l = launcherLine(line);
    if (l.keyword == "LABEL") inLabel = true;
    if (l.keyword != "APPEND" || !inLabel) return;
    add(out, text.substr(copied, at - copied));
    add(out, l.head);
    edit(l.value, !l.head.empty() && blank(l.head.back()), out);
    add(out, l.rest);
    copied = at + line.size();
  });
  add(out, text.substr(copied));
}

}  // namespace

void editLauncherConf(std::string_view text, bool force, std::vector<std::string>& messages, Pieces& out) {
  eachLabelAppend(text, out, [&](std::string_view value, bool separated, Pieces& out) {
    addArgument(value, out, messages, separated);
    if (force) addForce(value, out, messages);
  });
}

void undoLauncherConf(std::string_view text, std::vector<std::string>& messages, Pieces& out) {
  eachLabelAppend(text, out, [&](std::string_view value, bool, Pieces& out) { takeOutLegacyWords(value, out, messages); });
}

namespace {

std::string signatureOf(const BootFile& b) { return std::string(b.path) + ".sig"; }

// The launcher checks the signature against the file: an edit would make
// it boot without the argument.
std::string signedWhy(const BootFile& b) {
  return std::string(b.path) + " is signed by " + signatureOf(b) + ", which an edit would no longer match";
}

// A signed file is left as it is; the check that follows says why.
Outcome editJetson(const BootFile& b, bool force) {
  if (fileThere(signatureOf(b).c_str())) return Outcome::notChanged;
  return editWith(b.path, force, editLauncherConf);
}

Outcome undoJetson(const BootFile& b) {
  if (fileThere(signatureOf(b).c_str())) return Outcome::notChanged;
  return undoWith(b.path, undoLauncherConf);
}

// Every label's command line: the menu lets any of them boot. A label
// without APPEND counts as one without the argument.
Failure nextJetson(const BootFile& b, std::vector<NextBoot>& out, std::string& failedPath) {
  std::string text;
  bool there = false;
  if (Failure f = readBootFile(b.path, text, there, failedPath); f || !there) return f;
  std::vector<Cmdline> cmdlines;
  eachLine(text, [&](std::string_view line, size_t) {
    LauncherLine l = launcherLine(line);
    if (l.keyword == "LABEL") cmdlines.emplace_back();
    if (l.keyword == "APPEND" && !cmdlines.empty()) cmdlines.back() = std::string(l.value);
  });
  // Signed, the file boots as it stands; the command cannot change it.
  bool signature = fileThere(signatureOf(b).c_str());
  out.push_back({b.path, std::move(cmdlines), signature ? signedWhy(b) : std::string()});
  return {};
}

}  // namespace

bool isJetson(const BootFile&) { return fileThere("/etc/nv_tegra_release"); }

const Format jetsonExtlinux = {editJetson, undoJetson, nextJetson};
