// Copies of a few bytes at a time, as the JSON reader and writers make
// them for every name, text and number: a call to memcpy costs more than
// such a copy itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

// Copies the n bytes at s to d, which do not overlap. Up to 16 bytes are
// two moves of 8 or 4 bytes that overlap in the middle, or three single
// bytes; more go to memcpy. No byte outside either range is read or
// written.
inline void copyBytes(char* d, const char* s, size_t n) {
  if (n > 16) {
    memcpy(d, s, n);
  } else if (n >= 8) {
    uint64_t a, b;
    memcpy(&a, s, 8);
    memcpy(&b, s + n - 8, 8);
    memcpy(d, &a, 8);
    memcpy(d + n - 8, &b, 8);
  } else if (n >= 4) {
    uint32_t a, b;
    memcpy(&a, s, 4);
    memcpy(&b, s + n - 4, 4);
    memcpy(d, &a, 4);
    memcpy(d + n - 4, &b, 4);
  } else if (n > 0) {
    d[0] = s[0];
    d[n / 2] = s[n / 2];
    d[n - 1] = s[n - 1];
  }
}
