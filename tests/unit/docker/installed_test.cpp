// The Docker installed, as dpkg's status file, apk's database and the
// snap's meta/snap.yaml record it.
#include <gtest/gtest.h>

#include "docker/installed.h"

// Comparing and printing vectors of DockerInstall happens inside the library's templates, which
// find these two functions only by the type's own namespace. Inside the unnamed namespace below
// they would not be found.
bool operator==(const DockerInstall& a, const DockerInstall& b) { return a.name == b.name && a.version == b.version; }
void PrintTo(const DockerInstall& d, std::ostream* os) { *os << d.name << " " << d.version; }

namespace {

// The vectors are compared element by element, so found lists the packages in the order of their
// records in text.
struct Case {
  const char* why;
  std::string text;
  std::vector<DockerInstall> found;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.why; }

// One dpkg record, ending in a single newline. A case that puts another record after it adds "\n"
// itself for the empty line between them.
std::string stanza(const std::string& package, const std::string& status, const std::string& version) {
  return "Package: " + package + "\nStatus: " + status + "\nPriority: optional\nSection: admin\nArchitecture: arm64\n" +
         "Version: " + version + "\nDescription: Linux container runtime\n Docker complements kernel namespacing.\n";
}
// The third word decides: "half-configured" counts as installed too, while "config-files" and
// "not-installed" do not, although those records still carry a version.
const std::string ok = "install ok installed";

// Versions are expected as written, with the epoch: "5:24.0.7-1~debian.12~bookworm" keeps its
// "5:".
const Case dpkgCases[] = {
    {"none", stanza("bash", ok, "5.2.15-2+b7"), {}},
    {"docker.io among others",
     stanza("bash", ok, "5.2.15-2+b7") + "\n" + stanza("docker.io", ok, "20.10.24+dfsg1-1+b3") + "\n" +
         stanza("zlib1g", ok, "1:1.2.13.dfsg-1"),
     {{"docker.io", "20.10.24+dfsg1-1+b3"}}},
    // The client package holds no dockerd.
    {"docker-ce, not its client", stanza("docker-ce-cli", ok, "5:24.0.7-1~debian.12~bookworm") + "\n" +
                                      stanza("docker-ce", ok, "5:24.0.7-1~debian.12~bookworm"),
     {{"docker-ce", "5:24.0.7-1~debian.12~bookworm"}}},
    {"removed, its conffiles kept", stanza("docker.io", "deinstall ok config-files", "18.09.1+dfsg1-7.1+deb10u3"), {}},
    {"never installed", stanza("docker-ce", "purge ok not-installed", "5:24.0.7-1~debian.12~bookworm"), {}},
    // Unpacked, not yet configured: its files are there.
    {"half-configured", stanza("moby-engine", "install ok half-configured", "20.10.25+azure-ubuntu22.04u1"),
     {{"moby-engine", "20.10.25+azure-ubuntu22.04u1"}}},
    {"the last record, without an empty line after it", stanza("docker-engine", ok, "17.05.0~ce-0~debian-stretch"),
     {{"docker-engine", "17.05.0~ce-0~debian-stretch"}}},
    {"several empty lines, CRLF", "\n\n" + std::string("Package: docker.io\r\nStatus: install ok installed\r\nVersion: 26.1.5+dfsg1-9\r\n") + "\n\n",
     {{"docker.io", "26.1.5+dfsg1-9"}}},
    // A field whose value only starts like a package name is another one.
    {"a longer name", stanza("docker.io-doc", ok, "1"), {}},
    {"a continuation line is no field", "Package: bash\nStatus: install ok installed\nDescription: x\n Package: docker.io\n", {}},
};

// Each format has its own fixture, since a TEST_P runs with all the cases instantiated for its
// fixture, and the apk texts must not reach dpkgDockers.
class Dpkg : public testing::TestWithParam<Case> {};

TEST_P(Dpkg, Found) {
  std::vector<DockerInstall> found;
  dpkgDockers(GetParam().text, found);
  EXPECT_EQ(found, GetParam().found);
}

INSTANTIATE_TEST_SUITE_P(Cases, Dpkg, testing::ValuesIn(dpkgCases));

// These records have no status line: being listed is enough. The name is taken from "P:" and the
// version from "V:", and the last record counts with or without an empty line after it.
const Case apkCases[] = {
    {"Alpine 3.20's docker-engine", "C:Q1abc=\nP:busybox\nV:1.36.1-r29\n\nC:Q1def=\nP:docker-engine\nV:26.1.5-r0\nA:aarch64\n",
     {{"docker-engine", "26.1.5-r0"}}},
    {"an older Alpine's docker", "P:docker\nV:18.09.8-r0\nA:armv7\n\n", {{"docker", "18.09.8-r0"}}},
    {"the client alone", "P:docker-cli\nV:26.1.5-r0\n", {}},
};

class Apk : public testing::TestWithParam<Case> {};

TEST_P(Apk, Found) {
  std::vector<DockerInstall> found;
  apkDockers(GetParam().text, found);
  EXPECT_EQ(found, GetParam().found);
}

INSTANTIATE_TEST_SUITE_P(Cases, Apk, testing::ValuesIn(apkCases));

// Quotes of either kind around the version are dropped.
TEST(SnapVersion, AsTheSnapWritesIt) {
  EXPECT_EQ(snapVersion("name: docker\nversion: 24.0.5\nsummary: Docker container runtime\n"), "24.0.5");
  EXPECT_EQ(snapVersion("name: docker\nversion: '20.10.24'\n"), "20.10.24");
  EXPECT_EQ(snapVersion("name: docker\nversion: \"27.2.0\"\n"), "27.2.0");
  // An indented "version:" belongs to some other key, so the result is empty.
  EXPECT_EQ(snapVersion("name: docker\nsummary: no version\n  version: 1\n"), "");
}

}  // namespace
