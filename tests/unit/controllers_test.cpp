// The v1 controllers the running kernel offers Docker, from /proc/cgroups
// and the kernel's config file.
#include <gtest/gtest.h>

#include <optional>

#include "controllers.h"

namespace {

// The header row stands apart so that a case can leave it out. Without it the text counts for
// nothing: "memory 0 1 0" alone does not report memory as disabled.
const std::string head = "#subsys_name\thierarchy\tnum_cgroups\tenabled\n";
// Debian 13's 6.12 kernel under the unified hierarchy: every controller
// listed (hierarchy 0), memory and cpuset too, though their v1 interface
// is not built.
const std::string all = head +
                        "cpuset\t0\t1\t1\ncpu\t0\t1\t1\ncpuacct\t0\t1\t1\nblkio\t0\t1\t1\nmemory\t0\t1\t1\n"
                        "devices\t0\t1\t1\nfreezer\t0\t1\t1\nnet_cls\t0\t1\t1\nperf_event\t0\t1\t1\n"
                        "net_prio\t0\t1\t1\nhugetlb\t0\t1\t1\npids\t0\t1\t1\nrdma\t0\t1\t1\nmisc\t0\t1\t1\n";
// The result keeps this order, also when it names what is missing: "no memory, no pids, no
// freezer, no cpuset". Controllers such as net_cls or misc, though listed in /proc/cgroups, do not
// show up in it.
const std::string every = "cpu, cpuacct, memory, pids, blkio, devices, freezer, cpuset";
const std::string path = "/boot/config-6.12.121+deb13-armmp";
// CONFIG_MEMCG=y and CONFIG_CPUSETS=y stay set here, so only the _V1 lines can account for the
// missing controllers.
const std::string trixie = "CONFIG_MEMCG=y\n# CONFIG_MEMCG_V1 is not set\nCONFIG_CPUSETS=y\n# CONFIG_CPUSETS_V1 is not set\n";

// An input of nullopt stands for a file that could not be read. The text "unknown" also makes the
// test expect known to be false, and memory stays true in that case.
struct Case {
  const char* why;
  std::optional<std::string> cgroups, config;
  std::string text;
  bool memory = true;
};

// GoogleTest finds this through Case's namespace and names a failing case by its reason.
void PrintTo(const Case& c, std::ostream* os) { *os << c.why; }

// Reasons are grouped by source and joined with "; ". In "absent and unset together" memory and
// cpuset are listed, so the config explains them, while pids and freezer have no row at all.
const Case cases[] = {
    {"nothing readable", {}, {}, "unknown"},
    {"a kernel before the v1 options: all of them", all, "CONFIG_MEMCG=y\nCONFIG_CPUSETS=y\n", every},
    {"the v1 options set", all, "CONFIG_MEMCG_V1=y\nCONFIG_CPUSETS_V1=y\n", every},
    {"listed, but the config builds no v1 interface", all, trixie,
     "no memory, no cpuset (CONFIG_MEMCG_V1 and CONFIG_CPUSETS_V1 are not set in " + path + ")", false},
    {"the config alone", {}, "# CONFIG_CPUSETS_V1 is not set\n",
     "no cpuset (CONFIG_CPUSETS_V1 is not set in " + path + ")"},
    {"/proc/cgroups alone", all, {}, every},
    // cgroup_disable=memory on the command line, as older Raspberry Pi
    // images have it.
    {"disabled", head + "cpu\t0\t1\t1\ncpuacct\t0\t1\t1\nmemory\t0\t1\t0\npids\t0\t1\t1\nblkio\t0\t1\t1\n"
                        "devices\t0\t1\t1\nfreezer\t0\t1\t1\ncpuset\t0\t1\t1\n",
     {}, "no memory (memory is disabled in /proc/cgroups)", false},
    {"absent and unset together", head + "cpu\t0\t1\t1\ncpuacct\t0\t1\t1\nmemory\t0\t1\t1\nblkio\t0\t1\t1\n"
                                         "devices\t0\t1\t1\ncpuset\t0\t1\t1\n",
     trixie,
     "no memory, no pids, no freezer, no cpuset (CONFIG_MEMCG_V1 and CONFIG_CPUSETS_V1 are not set in " + path +
         "; pids and freezer are not in /proc/cgroups)",
     false},
    // Only a whole line turns an option off.
    {"a comment that only mentions the option", all, "# CONFIG_MEMCG_V1 is not set here\nx# CONFIG_CPUSETS_V1 is not set\n",
     every},
    {"the option's line at the very end, without a newline", all, "CONFIG_MEMCG=y\n# CONFIG_MEMCG_V1 is not set",
     "no memory (CONFIG_MEMCG_V1 is not set in " + path + ")", false},
    // No kernel writes /proc/cgroups without its header: the file is not it.
    {"no header", "", {}, "unknown"},
    {"no header, a config", "memory 0 1 0\n", "CONFIG_MEMCG_V1=y\n", every},
};

// Inside the tests this name hides the global Controllers, the result type, which therefore needs
// its leading "::".
class Controllers : public testing::TestWithParam<Case> {};

TEST_P(Controllers, Text) {
  const Case& c = GetParam();
  KernelFacts k;
  // The pointers reach into the parameter, which outlives k.
  if (c.cgroups) k.cgroups = &*c.cgroups;
  if (c.config) k.config = &*c.config;
  k.configPath = path;
  ::Controllers got = v1Controllers(k);
  EXPECT_EQ(got.text, c.text);
  EXPECT_EQ(got.memory, c.memory);
  EXPECT_EQ(got.known, c.text != "unknown");
}

INSTANTIATE_TEST_SUITE_P(Cases, Controllers, testing::ValuesIn(cases));

TEST(ControllersWarning, OnlyWhenOneIsMissing) {
  std::string cgroups = all, config = trixie, none;
  // k points at the two strings, so a later assignment to config changes what the next call reads.
  KernelFacts k{&cgroups, &config, path};
  EXPECT_EQ(controllersWarning(v1Controllers(k)),
            "v1 controllers: no memory, no cpuset (CONFIG_MEMCG_V1 and CONFIG_CPUSETS_V1 are not set in " + path +
                "): Docker will have no memory limits under the legacy hierarchy");
  // With memory back, the ending no longer speaks of memory limits.
  config = "# CONFIG_CPUSETS_V1 is not set\n";
  EXPECT_EQ(controllersWarning(v1Controllers(k)),
            "v1 controllers: no cpuset (CONFIG_CPUSETS_V1 is not set in " + path +
                "): Docker will go without them under the legacy hierarchy");
  // /proc/cgroups alone lists them all, so there is nothing to warn about.
  k.config = nullptr;
  EXPECT_EQ(controllersWarning(v1Controllers(k)), "");
  // Now nothing is known, and that gives no warning either.
  k.cgroups = &none;
  EXPECT_EQ(controllersWarning(v1Controllers(k)), "");
}

}  // namespace
