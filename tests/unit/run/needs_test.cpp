// Whether Docker on a board needs the legacy hierarchy: the running
// kernel's release and config, the Docker installed, as the board's files
// record them.
#include <gtest/gtest.h>

#include <optional>

#include "run/needs.h"

namespace {

// No line here names a v1 option, which tests that silence is read by the kernel's release: under
// 6.6 nothing is lost, under 6.11 the absent CONFIG_MEMCG_V1 counts as not set and memory is
// reported missing. Adding a v1 line would change what both rows prove.
const std::string bpf = "CONFIG_BPF_SYSCALL=y\nCONFIG_CGROUP_BPF=y\nCONFIG_MEMCG=y\nCONFIG_CPUSETS=y\n";
// Debian 12's 6.1 kernel: cgroup BPF, v1 memory and cpuset with their
// controllers, no v1 options yet.
const std::string bookworm = "CONFIG_CGROUPS=y\n" + bpf;
// Debian 13's 6.12: the v1 interfaces not built.
const std::string trixie = bookworm + "# CONFIG_MEMCG_V1 is not set\n# CONFIG_CPUSETS_V1 is not set\n";
// A vendor 4.4 kernel (Rockchip's, Amlogic's): no cgroup BPF at all.
const std::string vendor44 = "CONFIG_CGROUPS=y\nCONFIG_MEMCG=y\nCONFIG_CGROUP_DEVICE=y\n# CONFIG_BPF_SYSCALL is not set\n";
// Every row passes this same text whatever its release, so the paths in it are only repeated in
// the answer, not derived from the release. It appears only in the row where the missing config
// leaves the question open.
const std::string looked = "/proc/config.gz and /boot/config-6.1.0-28-arm64";
// Follows the Docker version when one is known to be new enough; a clause about lost controllers
// may come after it, set off by a semicolon. The rows without Docker spell out their own ending,
// because there the sentence speaks of Docker 20.10 and later.
const std::string servedBy = ": the unified hierarchy serves it; software that needs v1 is the reason left";
// Shared by both kernel reasons, the missing CONFIG_CGROUP_BPF and a release before 4.15.
const std::string runc = ": runc cannot control devices on the unified hierarchy";

struct Case {
  const char* why;
  // Versions compare number by number, not as text: 4.9.337 is older than 4.15, and 6.6 older than
  // 6.11. A reason that blames the kernel shows the release up to its suffix (4.4.194), while one
  // that finds it good enough shows only two numbers (6.1.0-28-arm64 gives 6.1).
  std::string release;
  // Absent is not the same as a config that lacks an option: with Docker 26, 6.1 without a config
  // is unknown, but 5.10.160 with a config that leaves CONFIG_CGROUP_BPF unset needs legacy.
  std::optional<std::string> config;
  std::vector<DockerInstall> dockers;
  // A view owns nothing, so it must refer to text that outlives the table, as the needs constants
  // do.
  std::string_view word;
  std::string text;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of Case.
// Without it a failing row would be printed as raw bytes instead of its description.
void PrintTo(const Case& c, std::ostream* os) { *os << c.why; }

// The epoch "5:" has to be skipped before the version is read, or this would count as Docker 5 and
// need legacy. From 26.1.4 the reason keeps just "Docker 26", whereas 20.10 keeps both numbers.
const DockerInstall bookwormCe = {"docker-ce", "5:26.1.4-1~debian.12~bookworm"};

// The rows fix an order of precedence: a kernel that cannot do it, then an old Docker, then
// whatever could not be read, and needsNothing only when none of these applies. So 4.9 is legacy
// even without a config. Where a config holds both a "is not set" line and a later "=y" for one
// option, as in the row with CONFIG_MEMCG_V1 alone, the option counts as set. The strings above
// must stay defined before this table, since they are initialized in order of definition and
// copied into it.
const Case cases[] = {
    {"Debian 12 with docker-ce 26", "6.1.0-28-arm64", bookworm, {bookwormCe}, needsNothing,
     "kernel 6.1 with cgroup BPF, Docker 26" + servedBy},
    {"Debian 12's docker.io", "6.1.0-28-arm64", bookworm, {{"docker.io", "20.10.24+dfsg1-1+b3"}}, needsNothing,
     "kernel 6.1 with cgroup BPF, Docker 20.10" + servedBy},
    // The v1 interfaces of memory and cpuset not built: the switch would
    // cost them.
    {"Debian 13, neither v1 option", "6.12.43+deb13-arm64", trixie, {{"docker.io", "26.1.5+dfsg1-9+b9"}}, needsNothing,
     "kernel 6.12 with cgroup BPF, Docker 26" + servedBy +
         "; the legacy hierarchy would have no memory and cpuset controllers (CONFIG_MEMCG_V1 and CONFIG_CPUSETS_V1 "
         "are not set)"},
    {"6.12 with CONFIG_MEMCG_V1 alone", "6.12.1", trixie + "CONFIG_MEMCG_V1=y\n", {bookwormCe}, needsNothing,
     "kernel 6.12 with cgroup BPF, Docker 26" + servedBy +
         "; the legacy hierarchy would have no cpuset controller (CONFIG_CPUSETS_V1 is not set)"},
    // 6.11 split memory alone; cpuset's option came with 6.12.
    {"6.11: no cpuset option yet", "6.11.0", bpf, {bookwormCe}, needsNothing,
     "kernel 6.11 with cgroup BPF, Docker 26" + servedBy +
         "; the legacy hierarchy would have no memory controller (CONFIG_MEMCG_V1 is not set)"},
    {"before 6.11 nothing is lost", "6.6.51+rpt-rpi-v8", bpf, {bookwormCe}, needsNothing,
     "kernel 6.6 with cgroup BPF, Docker 26" + servedBy},
    {"no Docker installed", "6.1.0-28-arm64", bookworm, {}, needsNothing,
     "kernel 6.1 with cgroup BPF, no Docker installed: the unified hierarchy serves Docker 20.10 and later; software "
     "that needs v1 is the reason left"},

    {"a vendor 4.4 kernel", "4.4.194", vendor44, {bookwormCe}, needsLegacy,
     "kernel 4.4.194 has no CONFIG_CGROUP_BPF" + runc},
    {"the release's suffix is not shown", "4.4.179-rockchip64", vendor44, {}, needsLegacy,
     "kernel 4.4.179 has no CONFIG_CGROUP_BPF" + runc},
    // A new kernel built without it, as some vendors' and minimal ones are.
    {"5.10 without CONFIG_CGROUP_BPF", "5.10.160", "CONFIG_BPF_SYSCALL=y\n# CONFIG_CGROUP_BPF is not set\n",
     {bookwormCe}, needsLegacy, "kernel 5.10.160 has no CONFIG_CGROUP_BPF" + runc},
    {"only a comment mentions it", "5.10.160", "# CONFIG_CGROUP_BPF=y is what it needs\n", {}, needsLegacy,
     "kernel 5.10.160 has no CONFIG_CGROUP_BPF" + runc},
    {"the config's last line, no newline", "5.15.0", "CONFIG_CGROUP_BPF=y", {}, needsNothing,
     "kernel 5.15 with cgroup BPF, no Docker installed: the unified hierarchy serves Docker 20.10 and later; software "
     "that needs v1 is the reason left"},
    // 4.10 to 4.14 have CONFIG_CGROUP_BPF but no device programs.
    {"4.14 with CONFIG_CGROUP_BPF", "4.14.98", bpf, {bookwormCe}, needsLegacy,
     "kernel 4.14.98 predates cgroup BPF device control, 4.15" + runc},
    {"4.9 without a config", "4.9.337-tegra", {}, {bookwormCe}, needsLegacy,
     "kernel 4.9.337 predates cgroup BPF device control, 4.15" + runc},
    {"4.15 is the first", "4.15.0", bpf, {bookwormCe}, needsNothing, "kernel 4.15 with cgroup BPF, Docker 26" + servedBy},

    {"docker.io 18.09", "6.1.0-28-arm64", bookworm, {{"docker.io", "18.09.1+dfsg1-7.1+deb10u3"}}, needsLegacy,
     "docker.io 18.09 predates cgroup v2 support, 20.10"},
    {"docker-ce's epoch", "6.1.0-28-arm64", bookworm, {{"docker-ce", "5:19.03.15~3-0~debian-buster"}}, needsLegacy,
     "docker-ce 19.03 predates cgroup v2 support, 20.10"},
    {"docker-ce before its epoch", "6.1.0-28-arm64", bookworm, {{"docker-ce", "18.06.3~ce~3-0~debian"}}, needsLegacy,
     "docker-ce 18.06 predates cgroup v2 support, 20.10"},
    {"Ubuntu's 1.x docker.io", "6.1.0", bookworm, {{"docker.io", "1.13.1-0ubuntu1~16.04.2"}}, needsLegacy,
     "docker.io 1.13 predates cgroup v2 support, 20.10"},
    {"20.10.0 is the first", "6.1.0", bookworm, {{"docker-ce", "5:20.10.0~3-0~debian-buster"}}, needsNothing,
     "kernel 6.1 with cgroup BPF, Docker 20.10" + servedBy},
    {"the snap's", "6.1.0", bookworm, {{"docker snap", "18.06.1-ce"}}, needsLegacy,
     "docker snap 18.06 predates cgroup v2 support, 20.10"},
    {"the oldest of two decides", "6.1.0", bookworm, {bookwormCe, {"docker snap", "19.03.13"}}, needsLegacy,
     "docker snap 19.03 predates cgroup v2 support, 20.10"},
    {"the oldest of two names the Docker", "6.1.0", bookworm, {bookwormCe, {"docker snap", "24.0.5"}}, needsNothing,
     "kernel 6.1 with cgroup BPF, Docker 24" + servedBy},
    // The kernel's reason comes first: it is the one no Docker upgrade mends.
    {"old kernel and old Docker", "4.4.194", vendor44, {{"docker.io", "18.09.1+dfsg1-7.1+deb10u3"}}, needsLegacy,
     "kernel 4.4.194 has no CONFIG_CGROUP_BPF" + runc},
    // An old Docker needs the legacy hierarchy whatever the kernel is.
    {"old Docker, no config", "6.1.0-28-arm64", {}, {{"docker.io", "18.09.1+dfsg1-7.1+deb10u3"}}, needsLegacy,
     "docker.io 18.09 predates cgroup v2 support, 20.10"},

    {"no config", "6.1.0-28-arm64", {}, {bookwormCe}, needsUnknown, "no kernel config: " + looked + " missing"},
    {"a static dockerd", "6.1.0", bookworm, {{"/usr/local/bin/dockerd", ""}}, needsUnknown,
     "/usr/local/bin/dockerd: no package records its version"},
    {"a version that names no number", "6.1.0", bookworm, {{"docker.io", "git-a1b2c3"}}, needsUnknown,
     "docker.io records version \"git-a1b2c3\""},
    // An unread Docker leaves open only what the others do not decide.
    {"unread beside an old one", "6.1.0", bookworm, {{"/usr/bin/dockerd", ""}, {"docker.io", "17.12.1"}}, needsLegacy,
     "docker.io 17.12 predates cgroup v2 support, 20.10"},
    {"no release", "", bookworm, {}, needsUnknown, "no kernel release: /proc/sys/kernel/osrelease missing"},
    {"a release without a version", "vendor", bookworm, {}, needsUnknown, "kernel release \"vendor\" names no version"},
};

class Decision : public testing::TestWithParam<Case> {};

TEST_P(Decision, WordAndWhy) {
  const Case& c = GetParam();
  BoardFacts b;
  b.release = c.release;
  // The pointer refers to the string inside the test parameter, which lives until the test ends,
  // so it stays valid through needsOf. An absent config leaves the member at its default, and
  // needsOf has to take that as no config.
  if (c.config) b.config = &*c.config;
  b.configLooked = looked;
  b.dockers = c.dockers;
  Needs n = needsOf(b);
  EXPECT_EQ(n.word, c.word);
  // The whole sentence is compared, so any change of wording in needsOf has to be made in the
  // table too.
  EXPECT_EQ(n.why, c.text);
}

// The rows run only through this line. Tests are numbered by position in the table, so a row
// inserted in the middle renumbers those after it.
INSTANTIATE_TEST_SUITE_P(Cases, Decision, testing::ValuesIn(cases));

// Builds the result by hand, so that the format of the line is checked apart from the decision:
// the reason goes between the parentheses unchanged, its own comma included.
TEST(NeedsLine, WordThenWhy) {
  EXPECT_EQ(needsLine({needsLegacy, "docker.io 18.09 predates cgroup v2 support, 20.10"}),
            "needs: legacy (docker.io 18.09 predates cgroup v2 support, 20.10)");
}

}  // namespace
