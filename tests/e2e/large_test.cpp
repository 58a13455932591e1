// Large files: a 50 MB daemon.json and a 100 MB boot file whose key line
// alone is 50 MB come through whole.
#include <gtest/gtest.h>
#include <unistd.h>

#include "root.h"

namespace {

// Each test builds the input and the expected text from the same large string, so they differ just
// at the edited spot. It then runs the command in a temporary root and checks status, log, output
// and the file read back.
const std::string c0 = "systemd.unified_cgroup_hierarchy=0";

// About `bytes` of daemon.json members in the command's own written form,
// sorted, wide and deep, with many numbers and escaped texts.
std::string bigMembers(size_t bytes) {
  std::string s;
  for (int i = 0; s.size() < bytes; ++i) {
    char name[16];
    // Zero padding makes byte order match counting order, so the members stay sorted: k0000009
    // comes before k0000010.
    snprintf(name, sizeof name, "k%07d", i);
    // The leading comma means the result fits only after a first member, here "exec-opts".
    s += ",\"";
    s += name;
    s += "\":{\"deep\":[[[{\"n\":[1,-2.5,1e+21,3e-7,0.001,123456789,-0]}]]],";
    s += "\"no\":null,\"ok\":true,";
    s += "\"text\":\"tab\\t quote\\\" \\u003ctag\\u003e \\u0026 \\u2028 caf\xc3\xa9 \\\\ \\u0001\"}";
  }
  return s;
}

TEST(Large, FiftyMegabyteDaemonJson) {
  // Everything sorted and canonical already, so only "exec-opts" changes.
  std::string members = bigMembers(50'000'000);
  std::string before = "{\"exec-opts\":[\"native.cgroupdriver=systemd\"]" + members + "}";
  // Two bytes longer than the input: "cgroupfs" has one letter more than "systemd", and the
  // written file ends in a newline.
  std::string after = "{\"exec-opts\":[\"native.cgroupdriver=cgroupfs\"]" + members + "}\n";
  Root root({{"etc", dir()}, {"etc/docker", dir()}, {"etc/docker/daemon.json", file(before)}});
  ASSERT_TRUE(root.ok()) << root.error();
  Outcome r = root.run({"-o"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "T restart Docker for the cgroupfs driver to take effect\n");
  EXPECT_TRUE(r.out.starts_with("map[exec-opts:[native.cgroupdriver=cgroupfs] k0000000:map[deep:[[[map[n:[1 -2.5 "
                                "1e+21 3e-07 0.001 1.23456789e+08 -0]]]]] no:<nil> ok:true text:tab\t quote\" "
                                "<tag> & \xe2\x80\xa8 caf\xc3\xa9 \\ \x01] k0000001:map["));
  EXPECT_TRUE(r.out.ends_with("]]\n"));
  std::string got = readFile(root.path() + "/etc/docker/daemon.json");
  EXPECT_EQ(got.size(), after.size());
  // EXPECT_EQ would print both huge strings on a mismatch; the size check above gives a short hint
  // instead.
  EXPECT_TRUE(got == after);
}

TEST(Large, HundredMegabyteBootFileWithFiftyMegabyteKeyLine) {
  std::string lines;
  for (int i = 0; lines.size() < 50'000'000; ++i) lines += "setting" + std::to_string(i) + "=value\n";
  std::string value(50'000'000, 'x');
  std::string before = lines + "extraboardargs=\"" + value + "\"\n" + lines;
  // The argument lands after the closing quote, set off by a space, and the lines on both sides
  // stay unchanged.
  std::string after = lines + "extraboardargs=\"" + value + "\" " + c0 + "\n" + lines;
  // daemon.json already names cgroupfs, so the boot file alone changes and no Docker restart is
  // logged.
  Root root({{"etc", dir()}, {"etc/docker", dir()}, {"boot", dir()},
             {"etc/docker/daemon.json", file("{\"exec-opts\":[\"native.cgroupdriver=cgroupfs\"]}\n")},
             {"boot/armbianEnv.txt", file(before)}});
  ASSERT_TRUE(root.ok()) << root.error();
  Outcome r = root.run({});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "T /boot/uEnv.txt 不存在\nT 不包含 " + c0 + "\nT 增加 " + c0 +
                       "\nT reboot the board for the legacy cgroup hierarchy to take effect\n");
  // The extra 1 is the newline printed after the boot file's own text.
  EXPECT_EQ(r.out.size(), std::string("map[exec-opts:[native.cgroupdriver=cgroupfs]]\n").size() + after.size() + 1);
  std::string got = readFile(root.path() + "/boot/armbianEnv.txt");
  EXPECT_EQ(got.size(), after.size());
  EXPECT_TRUE(got == after);
}

}  // namespace
