// Reads any bytes as daemon.json. What reads must read the same with the
// input as spare room, write as JSON, read back and write again to the
// same bytes, and must dump, in one walk as in two; the Docker edit keeps
// that true. Nothing may crash, leak or read out of bounds.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "docker.h"
#include "value.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Document m;
  std::string err;
  std::string in(reinterpret_cast<const char*>(data), size);
  if (readJson(in, m, err) != ReadResult::object) return 0;
  {
    // The input's own bytes as the reader's spare room: the same document.
    Document s;
    if (readJson(in, s, err, in) != ReadResult::object || jsonText(s.root) != jsonText(m.root)) abort();
  }
  {
    // Both forms in one walk, whole or with the dump form in pieces, are
    // the forms written one at a time.
    std::string json, dump, pieces;
    writeForms(m.root, json, dump);
    if (json != jsonText(m.root) || dump != dumpText(m.root)) abort();
    static std::string* collected;
    collected = &pieces;
    writeForms(m.root, json, [](std::string_view p) { *collected += p; });
    if (json != jsonText(m.root) || pieces != dump) abort();
  }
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
