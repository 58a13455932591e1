// The words of a command line: how systemd reads them, and the edits every
// kind of boot file shares.
#include <gtest/gtest.h>

#include "run/status.h"
#include "common/words.h"

namespace {

const std::string C0(c0), C1(c1), F(forceWord);

// systemd's reading of a command line, one row per rule.
struct ReadCase {
  const char* why;
  std::string cmdline;
  unsigned long systemd;
  Hierarchy wanted;
};

void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.why; }

const ReadCase readCases[] = {
    {"without the key, unified", "root=/dev/sda1 quiet", 252, Hierarchy::unified},
    {"the argument as a word", "root=/dev/sda1 " + C0, 252, Hierarchy::legacy},
    {"no systemd found counts as an old one", C0, 0, Hierarchy::legacy},
    {"a quoted group alone loses its quotes", "\"" + C0 + "\"", 252, Hierarchy::legacy},
    {"a quoted group with more is one word", "\"cma=256M " + C0 + "\"", 252, Hierarchy::unified},
    {"single quotes group too", "'cma=256M " + C0 + "'", 252, Hierarchy::unified},
    {"the last occurrence wins: legacy", C1 + " quiet " + C0, 252, Hierarchy::legacy},
    {"the last occurrence wins: unified", C0 + " quiet " + C1, 252, Hierarchy::unified},
    {"dashes and underscores alike", "systemd.unified-cgroup_hierarchy=0", 252, Hierarchy::legacy},
    {"boolean words in any case", "systemd.unified_cgroup_hierarchy=OFF", 252, Hierarchy::legacy},
    {"the key alone means true", C0 + " systemd.unified_cgroup_hierarchy", 252, Hierarchy::unified},
    {"a value that is no boolean is no setting", "systemd.unified_cgroup_hierarchy=00", 252, Hierarchy::unified},
    {"tabs, CR and LF separate words", "a\t" + C0 + "\r\n", 252, Hierarchy::legacy},
    {"256: the argument alone is not enough", C0, 256, Hierarchy::unified},
    {"257: with the force word, legacy", C0 + " " + F, 257, Hierarchy::legacy},
    {"257: the force word read as a boolean", C0 + " SYSTEMD_CGROUP_ENABLE_LEGACY_FORCE", 257, Hierarchy::legacy},
    {"257: a false force word", C0 + " SYSTEMD_CGROUP_ENABLE_LEGACY_FORCE=0", 257, Hierarchy::unified},
    {"257: the force word hidden in a group", "\"cma=1 " + F + "\" " + C0, 257, Hierarchy::unified},
    {"258 and later: always unified", C0 + " " + F, 258, Hierarchy::unified},
};

class CmdlineRead : public testing::TestWithParam<ReadCase> {};

TEST_P(CmdlineRead, Reads) {
  const ReadCase& c = GetParam();
  EXPECT_EQ(hierarchyRead(c.cmdline, c.systemd), c.wanted);
}

INSTANTIATE_TEST_SUITE_P(Rules, CmdlineRead, testing::ValuesIn(readCases));

TEST(CmdlineRead, SplitsAsSystemd) {
  using W = std::vector<std::string>;
  EXPECT_EQ(systemdWords("  a \"b c\"d 'e\"f' g\\ h \"open"), (W{"a", "b cd", "e\"f", "g h", "open"}));
  EXPECT_EQ(systemdWords(""), W{});
  // A backslash at the very end escapes nothing: the words end there.
  EXPECT_EQ(systemdWords("X\\"), W{"X"});
  EXPECT_EQ(systemdWords("a \\"), (W{"a", ""}));
  EXPECT_EQ(systemdWords("\\"), W{""});
}

// The unquoted rules every kind of value shares.
// Words read in place: a word whose bytes stand in the line as one run
// is a view of it, so that a word of megabytes is not copied; any other
// is made apart from the line.
TEST(CmdlineRead, WordsInPlace) {
  struct Case {
    const char* line;
    std::vector<std::string> words;
    std::vector<bool> inPlace;
  } cases[] = {
      {"root=/dev/sda1 quiet", {"root=/dev/sda1", "quiet"}, {true, true}},
      {"\"a b\" 'c'", {"a b", "c"}, {true, true}},  // a quoted group alone
      {"\"\"", {""}, {true}},  // empty: nothing to copy
      {"x\"y z\" a\\ b", {"xy z", "a b"}, {false, false}},
      {"long\\", {"long"}, {true}},  // the backslash at the end escapes nothing
  };
  for (const Case& c : cases) {
    std::string_view line = c.line;
    WordReader r{line};
    std::vector<std::string> words;
    std::vector<bool> inPlace;
    for (std::string_view w; nextWord(r, w);) {
      words.emplace_back(w);
      inPlace.push_back(w.empty() || (w.data() >= line.data() && w.data() + w.size() <= line.data() + line.size()));
    }
    EXPECT_EQ(words, c.words) << c.line;
    EXPECT_EQ(inPlace, c.inPlace) << c.line;
  }
}

struct AddCase {
  std::string in, out;
  std::vector<std::string> messages;
};

const std::string absent = "不包含 " + C0, adding = "增加 " + C0, replacing = "包含 " + C1 + ", 替换为 " + C0;

TEST(Words, AddArgument) {
  const AddCase cases[] = {
      {"root=/dev/sda1 rw", "root=/dev/sda1 rw " + C0, {absent, adding}},
      {"", C0, {absent, adding}},
      {"rw ", "rw  " + C0, {absent, adding}},  // a blank of its own, which the undo takes with it
      {"rw " + C1 + " quiet", "rw " + C0 + " quiet", {absent, replacing}},
      {"rw " + C0, "rw " + C0, {}},
      // Only words of their own count.
      {"x" + C0, "x" + C0 + " " + C0, {absent, adding}},
      {C1 + "1", C1 + "1 " + C0, {absent, adding}},
      {"\"a " + C0 + "\"", "\"a " + C0 + "\"", {}},
  };
  for (const AddCase& c : cases) {
    Pieces out;
    std::vector<std::string> messages;
    addArgument(c.in, out, messages);
    EXPECT_EQ(joined(out), c.out) << c.in;
    EXPECT_EQ(messages, c.messages) << c.in;
  }
}

TEST(Words, LegacyWords) {
  for (const char* w : {"systemd.unified_cgroup_hierarchy=0", "systemd.unified-cgroup-hierarchy=no",
                        "systemd.unified_cgroup_hierarchy=N", "systemd.unified_cgroup_hierarchy=False",
                        "systemd.unified_cgroup_hierarchy=f", "systemd.unified_cgroup_hierarchy=oFF",
                        "SYSTEMD_CGROUP_ENABLE_LEGACY_FORCE=1", "SYSTEMD_CGROUP_ENABLE_LEGACY_FORCE=0",
                        "SYSTEMD_CGROUP_ENABLE_LEGACY_FORCE"})
    EXPECT_TRUE(legacyWord(w)) << w;
  for (const char* w : {"systemd.unified_cgroup_hierarchy=1", "systemd.unified_cgroup_hierarchy",
                        "systemd.unified_cgroup_hierarchy=", "systemd.unified_cgroup_hierarchy=0x",
                        "Systemd.unified_cgroup_hierarchy=0", "systemd.unified_cgroup_hierarchy_x=0", "cma=0"})
    EXPECT_FALSE(legacyWord(w)) << w;
}

TEST(Words, TakesOutWithOneBlank) {
  std::vector<std::string> removed;
  EXPECT_EQ(withoutLegacyWords("\"a " + C0 + "\"\t" + F + " b", removed), "\"a\" b");
  EXPECT_EQ(removed, (std::vector<std::string>{C0, F}));
}

// Words left from forcing the unified hierarchy: they would undo the
// argument (systemd takes the last hierarchy word) or keep Docker's v1
// controllers from it (the kernel applies every cgroup_no_v1=).
TEST(Words, UndoingWordsTakenOut) {
  const AddCase cases[] = {
      {"quiet " + C0 + " " + C1, "quiet " + C0, {"删除 " + C1}},
      {"a systemd.unified_cgroup_hierarchy b", "a b", {"删除 systemd.unified_cgroup_hierarchy"}},
      {"systemd.unified-cgroup-hierarchy=YES " + C0, C0, {"删除 systemd.unified-cgroup-hierarchy=YES"}},
      {"systemd.unified_cgroup_hierarchy=true\t" + C0, C0, {"删除 systemd.unified_cgroup_hierarchy=true"}},
      {"cma=64M cgroup_no_v1=all " + C0, "cma=64M " + C0, {"删除 cgroup_no_v1=all"}},
      // Of a list, only Docker's controllers go.
      {"cgroup_no_v1=memory,rdma " + C0, "cgroup_no_v1=rdma " + C0,
       {"包含 cgroup_no_v1=memory,rdma, 替换为 cgroup_no_v1=rdma"}},
      {"cgroup_no_v1=memory,net_prio " + C0, C0, {"删除 cgroup_no_v1=memory,net_prio"}},
      {"cgroup_no_v1=rdma " + C0, "cgroup_no_v1=rdma " + C0, {}},
      // The kernel matches its parameters with '-' and '_' alike; a list
      // keeps its key as written.
      {"cgroup-no-v1=all " + C0, C0, {"删除 cgroup-no-v1=all"}},
      {"cgroup-no_v1=memory,rdma " + C0, "cgroup-no_v1=rdma " + C0,
       {"包含 cgroup-no_v1=memory,rdma, 替换为 cgroup-no_v1=rdma"}},
      // Inside a quoted group too.
      {"\"cma=1 " + C1 + " " + C1 + "\"", "\"cma=1\"", {"删除 " + C1, "删除 " + C1}},
      // Not a hierarchy word, and no boolean: systemd ignores it.
      {"systemd.unified_cgroup_hierarchy=maybe " + C0, "systemd.unified_cgroup_hierarchy=maybe " + C0, {}},
  };
  for (const AddCase& c : cases) {
    std::vector<std::string> messages;
    std::optional<std::string> out = withoutUndoingWords(c.in, messages);
    // Nothing back means the value stays as it is.
    EXPECT_EQ(out.value_or(c.in), c.out) << c.in;
    EXPECT_EQ(out.has_value(), c.out != c.in) << c.in;
    EXPECT_EQ(messages, c.messages) << c.in;
  }
  // For the edit, the first old argument with no new one beside it stays:
  // the edit turns it into the new one.
  std::vector<std::string> messages;
  EXPECT_EQ(withoutUndoingWords("\"cma=1 " + C1 + " " + C1 + "\"", messages, true), "\"cma=1 " + C1 + "\"");
  EXPECT_EQ(messages, std::vector<std::string>{"删除 " + C1});
}

TEST(Words, AddArgumentTakesOutWhatWouldUndoIt) {
  Pieces out;
  std::vector<std::string> messages;
  addArgument("cma=64M cgroup_no_v1=all " + C1 + " quiet " + C1, out, messages);
  EXPECT_EQ(joined(out), "cma=64M " + C0 + " quiet");
  EXPECT_EQ(messages, (std::vector<std::string>{"删除 cgroup_no_v1=all", "删除 " + C1, absent, replacing}));
}

// A CR before the old argument: it is no word of its own for the edit,
// which adds the new one; it goes as one that would undo it, and a second
// edit finds nothing more to do.
TEST(Words, OldArgumentAfterCarriageReturn) {
  Pieces out;
  std::vector<std::string> messages;
  addArgument("rw \r" + C1, out, messages);
  EXPECT_EQ(joined(out), "rw \r " + C0);
  EXPECT_EQ(messages, (std::vector<std::string>{"删除 " + C1, absent, adding}));
  std::string once = joined(out);
  Pieces again;
  messages.clear();
  addArgument(once, again, messages);
  EXPECT_EQ(joined(again), once);
  EXPECT_TRUE(messages.empty());
}

TEST(Words, DockerControllersRefused) {
  std::string w;
  EXPECT_TRUE(refusesDockerControllers("ro cgroup_no_v1=all " + C0, w));
  EXPECT_EQ(w, "cgroup_no_v1=all");
  EXPECT_TRUE(refusesDockerControllers("\"cgroup_no_v1=rdma,devices\"", w));
  EXPECT_FALSE(refusesDockerControllers("cgroup_no_v1=rdma", w));
  EXPECT_TRUE(refusesDockerControllers("cgroup-no-v1=all", w));
  EXPECT_EQ(w, "cgroup-no-v1=all");
  EXPECT_FALSE(refusesDockerControllers("\"cma=1 cgroup_no_v1=all\"", w));  // one word whose key is cma
}

// The state line of the status report, from what was found.
TEST(StatusState, FromWhatWasFound) {
  struct Row {
    const char* why;
    std::string running;
    std::vector<std::string> nextBoots;
    std::vector<std::string> drivers;  // one for each daemon.json a dockerd reads
    const char* state;
    Outcome outcome;
  };
  const Row rows[] = {
      {"hybrid, every next boot legacy, cgroupfs", "hybrid", {"legacy", "legacy"}, {"cgroupfs"}, "switched", Outcome::done},
      {"legacy, no boot file to look at", "legacy", {}, {"cgroupfs"}, "switched", Outcome::done},
      {"switched but docker left on systemd", "legacy", {"legacy"}, {"systemd"}, "not switched", Outcome::notSwitched},
      {"the argument written, not booted yet", "unified", {"legacy"}, {"cgroupfs"}, "reboot needed",
       Outcome::rebootNeeded},
      {"undone, not booted yet", "hybrid", {"unified"}, {"default"}, "reboot needed", Outcome::rebootNeeded},
      {"boot files that disagree", "unified", {"legacy", "unified"}, {"cgroupfs"}, "not switched",
       Outcome::notSwitched},
      {"unified now and next", "unified", {"unified"}, {"default"}, "not switched", Outcome::notSwitched},
      {"nothing mounted to look at", "unknown", {"legacy"}, {"cgroupfs"}, "not switched", Outcome::notSwitched},
      // Every daemon.json a dockerd reads must be on cgroupfs: the snap's
      // too, and one whose dockerd does not start is not.
      {"the snap's file on cgroupfs as well", "hybrid", {"legacy"}, {"cgroupfs", "cgroupfs"}, "switched", Outcome::done},
      {"the snap's file left on systemd", "hybrid", {"legacy"}, {"cgroupfs", "systemd"}, "not switched",
       Outcome::notSwitched},
      {"dockerd does not start", "hybrid", {"legacy"}, {"does not start"}, "not switched", Outcome::notSwitched},
      {"no docker line at all", "hybrid", {"legacy"}, {}, "not switched", Outcome::notSwitched},
      // After -o: Docker switched, no boot file on its way to legacy.
      {"docker alone", "unified", {"unified"}, {"cgroupfs"}, "docker alone switched", Outcome::notSwitched},
      {"docker alone, no boot file", "unified", {}, {"cgroupfs"}, "docker alone switched", Outcome::notSwitched},
  };
  for (const Row& row : rows) {
    Report r;
    r.running = row.running;
    for (const std::string& v : row.nextBoots) r.nextBoots.push_back({v, "/boot/x"});
    for (const std::string& d : row.drivers) r.dockers.push_back({d, "/etc/docker/daemon.json"});
    std::string_view text;
    EXPECT_EQ(state(r, text), row.outcome) << row.why;
    EXPECT_EQ(text, row.state) << row.why;
  }
}

// The boot after the next kernel upgrade counts as much as the next one.
TEST(StatusState, NextUpgradeCounts) {
  Report r;
  r.running = "hybrid";
  r.nextBoots = {{"legacy", "/boot/grub/grub.cfg"}};
  r.upgrades = {{"unified", "/boot/grub/grub.cfg from /etc/default/grub"}};
  r.dockers = {{"cgroupfs", "/etc/docker/daemon.json"}};
  std::string_view text;
  EXPECT_EQ(state(r, text), Outcome::notSwitched);
  EXPECT_EQ(text, "not switched");
  r.upgrades[0].value = "legacy";
  EXPECT_EQ(state(r, text), Outcome::done);
  // cgroup_no_v1=all on the command line: dockerd gets no v1 controller.
  r.refusedNow = true;
  EXPECT_EQ(state(r, text), Outcome::notSwitched);
  // Still on that command line, with the next boot free of it: a reboot.
  r.running = "unified";
  EXPECT_EQ(state(r, text), Outcome::rebootNeeded);
  r.refusedNext = true;
  EXPECT_EQ(state(r, text), Outcome::notSwitched);
  r.noLegacy = true;
  EXPECT_EQ(state(r, text), Outcome::cannotSwitch);
  EXPECT_EQ(text, "cannot be switched");
}

}  // namespace
