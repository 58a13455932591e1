// Reads any bytes as daemon.json. Read for one member alone it must read
// or fail as it does whole. What reads must read the same with the
// input as spare room, write as JSON, read back and write again to the
// same bytes, and must dump, in one walk as in two; the Docker edit keeps
// that true. A number kept as its digits writes as its double would.
// Nothing may crash, leak or read out of bounds.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "docker/docker.h"
#include "json/number.h"
#include "json/value.h"

namespace {

// A number kept as its digits writes as the double it reads as would.
void checkExactDigits(const std::string& in) {
  Document n;
  std::string err;
  if (readJson("{\"v\":" + in + "}", n, err) != ReadResult::object) return;
  if (kind(n.root[0].value) != Kind::number) return;
  Value v = n.root[0].value;
  std::string kept, fromDouble;
  jsonDigits(digits(v), kept);
  dumpDigits(digits(v), kept);
  jsonDigits(decimal(number(v)), fromDouble);
  dumpDigits(decimal(number(v)), fromDouble);
  if (kept != fromDouble) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Document m;
  std::string err;
  std::string in(reinterpret_cast<const char*>(data), size);
  checkExactDigits(in);
  ReadResult whole = readJson(in, m, err);
  {
    // Read for exec-opts alone, the other members only checked: the same
    // outcome and words.
    Document o;
    std::string onlyErr;
    if (readJson(in, o, onlyErr, {}, "exec-opts") != whole || onlyErr != err) abort();
  }
  if (whole != ReadResult::object) return 0;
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
