// Reads any bytes as daemon.json. What reads must write as JSON, read back
// and write again to the same bytes, and must dump; the Docker edit keeps
// that true. Nothing may crash, leak or read out of bounds.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "docker.h"
#include "value.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Document m;
  std::string err;
  if (readJson(std::string_view(reinterpret_cast<const char*>(data), size), m, err) != ReadResult::object) return 0;
  for (int pass = 0; pass < 2; ++pass) {
    std::string text = jsonText(m.root);
    (void)dumpText(m.root);
    Document again;
    if (readJson(text, again, err) != ReadResult::object) abort();
    if (jsonText(again.root) != text) abort();
    if (!editExecOpts(m)) return 0;  // then edited once more
  }
  return 0;
}
