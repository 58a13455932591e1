// The exec-opts edits on the document, around the six elements an array
// value counts itself and the seven that take a count before them.
#include <gtest/gtest.h>

#include "docker.h"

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
    {"{\"exec-opts\":{}}", false, nullptr},
    {"{\"exec-opts\":" S "}", false, nullptr},
    // The way back.
    {"{}", true, "{}\n", false},
    {"{\"exec-opts\":[" C "]}", true, "{\"exec-opts\":[]}\n", true},
    {"{\"exec-opts\":[" S "]}", true, "{\"exec-opts\":[" S "]}\n", false},
    {"{\"exec-opts\":[1," C ",2,3,4,5," C ",6]}", true, "{\"exec-opts\":[1,2,3,4,5,6]}\n", true},
    {"{\"exec-opts\":[1,2," C "]}", true, "{\"exec-opts\":[1,2]}\n", true},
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
