/*
 * Splits a line into views of the caller's text, copying nothing: "  linux /a\r\n" gives head "
 * linux ", keyword "linux", value "/a" and end "\r\n".
 */
#include "common/lines.h"

#include "common/words.h"

KeywordLine keywordLine(std::string_view line) {
  KeywordLine l;
  size_t endAt = line.size();
  if (endAt > 0 && line[endAt - 1] == '\n') --endAt;
  if (endAt > 0 && line[endAt - 1] == '\r') --endAt;
  l.end = line.substr(endAt);
  line = line.substr(0, endAt);
  size_t k = 0;
  while (k < line.size() && blank(line[k])) ++k;
  size_t v = k;
  while (v < line.size() && !blank(line[v])) ++v;
  l.keyword = line.substr(k, v - k);
  while (v < line.size() && blank(line[v])) ++v;
  l.head = line.substr(0, v);
  l.value = line.substr(v);
  return l;
}
