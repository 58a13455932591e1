// The exec-opts edits on the document, around the six elements an array
// value counts itself and the seven that take a count before them.
#include <gtest/gtest.h>

#include "docker/docker.h"

namespace {

struct EditCase {
  const char* in;     // daemon.json
  bool undo;          // removeCgroupfs instead of editExecOpts
  const char* json;   // the JSON text afterwards, or null when the edit refuses
  bool removed;       // for undo: whether an element went
};

void PrintTo(const EditCase& c, std::ostream* os) { *os << c.in << (c.undo ? " (undo)" : ""); }

#define S "\"native.cgroupdriver=systemd\""
#define C "\"native.cgroupdriver=cgroupfs\""

const EditCase editCases[] = {
    {"{}", false, "{\"exec-opts\":[" C "]}\n"},
    {"{\"a\":1,\"z\":2}", false, "{\"a\":1,\"exec-opts\":[" C "],\"z\":2}\n"},
    {"{\"exec-opts\":[]}", false, "{\"exec-opts\":[" C "]}\n"},
    {"{\"exec-opts\":[" S "]}", false, "{\"exec-opts\":[" C "]}\n"},
    {"{\"exec-opts\":[" C "]}", false, "{\"exec-opts\":[" C "]}\n"},
    // Six elements grow to seven; seven shrink to six and grow again.
    {"{\"exec-opts\":[1,2,3,4,5,6]}", false, "{\"exec-opts\":[1,2,3,4,5,6," C "]}\n"},
    {"{\"exec-opts\":[1,2,3,4,5,6," S "]}", false, "{\"exec-opts\":[1,2,3,4,5,6," C "]}\n"},
    {"{\"exec-opts\":[" S ",1,2," S ",3,4,5,6]}", false, "{\"exec-opts\":[1,2,3,4,5,6," C "]}\n"},
    {"{\"exec-opts\":[1,2,3,4,5,6,7," C "]}", false, "{\"exec-opts\":[1,2,3,4,5,6,7," C "]}\n"},
    // Every text dockerd reads as the driver option goes, however it is
    // spelled (the key in any case, white space around key and value, Go's
    // Unicode spaces too); the exact cgroupfs text stays where it stands.
    // Texts that only look like one stay: no '=', or more than blanks in
    // the key.
    {"{\"exec-opts\":[\"Native.CgroupDriver = systemd\"," C "]}", false, "{\"exec-opts\":[" C "]}\n"},
    {"{\"exec-opts\":[\"a\",\"NATIVE.CGROUPDRIVER=cgroupfs\",\"b\",\" native.cgroupdriver=systemd \"]}", false,
     "{\"exec-opts\":[\"a\",\"b\"," C "]}\n"},
    {"{\"exec-opts\":[" C ",\"native.cgroupdriver = cgroupfs\",\"\\t\\u00a0native.cgroupdriver\\u3000=x\"]}", false,
     "{\"exec-opts\":[" C "]}\n"},
    {"{\"exec-opts\":[\"native.cgroupdriver\",\"native.cgroup driver=systemd\",\"xnative.cgroupdriver=systemd\","
     "\"native.cgroupdriver.x=systemd\"]}",
     false,
     "{\"exec-opts\":[\"native.cgroupdriver\",\"native.cgroup driver=systemd\",\"xnative.cgroupdriver=systemd\","
     "\"native.cgroupdriver.x=systemd\"," C "]}\n"},
    // Seven elements with driver options among them shrink below seven.
    {"{\"exec-opts\":[1,\"native.cgroupdriver=\",2,3,4,5,\"Native.cgroupdriver=systemd\"]}", false,
     "{\"exec-opts\":[1,2,3,4,5," C "]}\n"},
    {"{\"exec-opts\":{}}", false, nullptr},
    {"{\"exec-opts\":" S "}", false, nullptr},
    // The way back.
    {"{}", true, "{}\n", false},
    {"{\"exec-opts\":[" C "]}", true, "{\"exec-opts\":[]}\n", true},
    {"{\"exec-opts\":[" S "]}", true, "{\"exec-opts\":[" S "]}\n", false},
    {"{\"exec-opts\":[1," C ",2,3,4,5," C ",6]}", true, "{\"exec-opts\":[1,2,3,4,5,6]}\n", true},
    {"{\"exec-opts\":[1,2," C "]}", true, "{\"exec-opts\":[1,2]}\n", true},
    // The cgroupfs driver in any spelling dockerd reads as it goes; the
    // value must be cgroupfs exactly, as dockerd wants it.
    {"{\"exec-opts\":[\" Native.CgroupDriver =cgroupfs\",\"a\",\"native.cgroupdriver=\\u2003cgroupfs\"]}", true,
     "{\"exec-opts\":[\"a\"]}\n", true},
    {"{\"exec-opts\":[\"native.cgroupdriver=CgroupFS\",\"native.cgroupdriver\",\"native.cgroupdriver=cgroupfs x\"]}", true,
     "{\"exec-opts\":[\"native.cgroupdriver=CgroupFS\",\"native.cgroupdriver\",\"native.cgroupdriver=cgroupfs x\"]}\n",
     false},
    {"{\"exec-opts\":null}", true, nullptr},
};

class Edit : public testing::TestWithParam<EditCase> {};

TEST_P(Edit, JsonTextAfter) {
  const EditCase& c = GetParam();
  Document d;
  std::string err;
  ASSERT_NE(readJson(c.in, d, err), ReadResult::failure) << err;
  std::string before = jsonText(d.root);
  bool removed = false;
  bool ok = c.undo ? removeCgroupfs(d, removed) : editExecOpts(d);
  ASSERT_EQ(ok, c.json != nullptr);
  // A refused edit leaves the document as it was.
  EXPECT_EQ(jsonText(d.root), c.json ? c.json : before);
  EXPECT_EQ(removed, c.removed);
}

INSTANTIATE_TEST_SUITE_P(Cases, Edit, testing::ValuesIn(editCases));

}  // namespace

namespace {

// The driver dockerd 20.10 to 27 takes from a document: the first driver
// option, whatever follows it.
struct DriverCase {
  const char* in;
  const char* driver;
};

const DriverCase driverCases[] = {
    {"{}", "default"},
    {"{\"exec-opts\":[]}", "default"},
    {"{\"exec-opts\":\"native.cgroupdriver=systemd\"}", "default"},
    {"{\"exec-opts\":[" C "]}", "cgroupfs"},
    {"{\"exec-opts\":[\"Native.CgroupDriver = systemd\"," C "]}", "systemd"},
    {"{\"exec-opts\":[1,\"native.cgroupdriver\",\"\\u00a0NATIVE.cgroupdriver=\\tcgroupfs \"," S "]}", "cgroupfs"},
    // Not a driver dockerd knows; it does not start with it.
    {"{\"exec-opts\":[\"native.cgroupdriver=CgroupFS\"]}", "CgroupFS"},
};

TEST(SelectedDriver, FirstDriverOption) {
  for (const DriverCase& c : driverCases) {
    Document d;
    std::string err;
    ASSERT_NE(readJson(c.in, d, err), ReadResult::failure) << err;
    EXPECT_EQ(selectedDriver(d), c.driver) << c.in;
  }
}

}  // namespace
