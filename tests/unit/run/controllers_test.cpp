// The v1 controllers the running kernel offers Docker, from /proc/cgroups
// and the kernel's config file.
#include <gtest/gtest.h>

#include <optional>

#include "run/controllers.h"
#include "common/gunzip.h"

namespace {

const std::string head = "#subsys_name\thierarchy\tnum_cgroups\tenabled\n";
// Debian 13's 6.12 kernel under the unified hierarchy: every controller
// listed (hierarchy 0), memory and cpuset too, though their v1 interface
// is not built.
const std::string all = head +
                        "cpuset\t0\t1\t1\ncpu\t0\t1\t1\ncpuacct\t0\t1\t1\nblkio\t0\t1\t1\nmemory\t0\t1\t1\n"
                        "devices\t0\t1\t1\nfreezer\t0\t1\t1\nnet_cls\t0\t1\t1\nperf_event\t0\t1\t1\n"
                        "net_prio\t0\t1\t1\nhugetlb\t0\t1\t1\npids\t0\t1\t1\nrdma\t0\t1\t1\nmisc\t0\t1\t1\n";
const std::string every = "cpu, cpuacct, memory, pids, blkio, devices, freezer, cpuset";
const std::string path = "/boot/config-6.12.121+deb13-armmp";
const std::string trixie = "CONFIG_MEMCG=y\n# CONFIG_MEMCG_V1 is not set\nCONFIG_CPUSETS=y\n# CONFIG_CPUSETS_V1 is not set\n";

struct Case {
  const char* why;
  std::optional<std::string> cgroups, config;
  std::string text;
  bool memory = true;
  bool v1Mounted = false;  // the legacy or hybrid hierarchy runs
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.why; }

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
    // Booted hybrid: what no v1 hierarchy holds is missing, whatever the
    // config says (cgroup_no_v1=memory), and a controller one holds is
    // there even where the config has no v1 option for it.
    {"hybrid: hierarchy 0 is missing", head + "cpu\t2\t9\t1\ncpuacct\t2\t9\t1\nmemory\t0\t1\t1\npids\t3\t9\t1\n"
                                              "blkio\t4\t9\t1\ndevices\t5\t9\t1\nfreezer\t6\t2\t1\ncpuset\t7\t1\t1\n",
     "CONFIG_MEMCG_V1=y\n# CONFIG_CPUSETS_V1 is not set\n", "no memory (memory has no v1 hierarchy in /proc/cgroups)", false,
     true},
    {"hybrid: every one held", head + "cpu\t2\t9\t1\ncpuacct\t2\t9\t1\nmemory\t8\t1\t1\npids\t3\t9\t1\n"
                                      "blkio\t4\t9\t1\ndevices\t5\t9\t1\nfreezer\t6\t2\t1\ncpuset\t7\t1\t1\n",
     trixie, every, true, true},
    {"hybrid, the config alone", {}, trixie,
     "no memory, no cpuset (CONFIG_MEMCG_V1 and CONFIG_CPUSETS_V1 are not set in " + path + ")", false, true},
};

class Controllers : public testing::TestWithParam<Case> {};

TEST_P(Controllers, Text) {
  const Case& c = GetParam();
  KernelFacts k;
  if (c.cgroups) k.cgroups = &*c.cgroups;
  if (c.config) k.config = &*c.config;
  k.configPath = path;
  k.v1Mounted = c.v1Mounted;
  ::Controllers got = v1Controllers(k);
  EXPECT_EQ(got.text, c.text);
  EXPECT_EQ(got.memory, c.memory);
  EXPECT_EQ(got.known, c.text != "unknown");
}

INSTANTIATE_TEST_SUITE_P(Cases, Controllers, testing::ValuesIn(cases));

TEST(ControllersWarning, OnlyWhenOneIsMissing) {
  std::string cgroups = all, config = trixie, none;
  KernelFacts k{&cgroups, &config, path};
  EXPECT_EQ(controllersWarning(v1Controllers(k)),
            "v1 controllers: no memory, no cpuset (CONFIG_MEMCG_V1 and CONFIG_CPUSETS_V1 are not set in " + path +
                "): Docker will have no memory limits under the legacy hierarchy");
  config = "# CONFIG_CPUSETS_V1 is not set\n";
  EXPECT_EQ(controllersWarning(v1Controllers(k)),
            "v1 controllers: no cpuset (CONFIG_CPUSETS_V1 is not set in " + path +
                "): Docker will go without them under the legacy hierarchy");
  k.config = nullptr;
  EXPECT_EQ(controllersWarning(v1Controllers(k)), "");
  k.cgroups = &none;
  EXPECT_EQ(controllersWarning(v1Controllers(k)), "");
}

}  // namespace

// The kernel's /proc/config.gz, as gzip makes it.
namespace {

// printf '# CONFIG_MEMCG_V1 is not set\n' | gzip -9n | xxd -i
const unsigned char packedConfig[] = {
    0x1f, 0x8b, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02, 0x03, 0x53, 0x56, 0x70, 0xf6, 0xf7, 0x73, 0xf3,
    0x74, 0x8f, 0xf7, 0x75, 0xf5, 0x75, 0x76, 0x8f, 0x0f, 0x33, 0x54, 0xc8, 0x2c, 0x56, 0xc8, 0xcb, 0x2f,
    0x51, 0x28, 0x4e, 0x2d, 0xe1, 0x02, 0x00, 0xb8, 0xbe, 0x24, 0xdc, 0x1d, 0x00, 0x00, 0x00};
const std::string_view packed(reinterpret_cast<const char*>(packedConfig), sizeof packedConfig);

TEST(Gunzip, ConfigGz) {
  std::string out;
  EXPECT_TRUE(gunzip(packed, out, 1 << 20));
  EXPECT_EQ(out, "# CONFIG_MEMCG_V1 is not set\n");
}

TEST(Gunzip, Refuses) {
  std::string out;
  EXPECT_FALSE(gunzip(packed.substr(0, packed.size() - 9), out, 1 << 20)) << "cut short";
  out.clear();
  EXPECT_FALSE(gunzip("# CONFIG_MEMCG_V1 is not set\n", out, 1 << 20)) << "not gzip";
  out.clear();
  EXPECT_FALSE(gunzip(packed, out, 10)) << "past the limit";
  out.clear();
  EXPECT_FALSE(gunzip("", out, 1 << 20)) << "empty";
}

}  // namespace
