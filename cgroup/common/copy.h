// Copies of a few bytes at a time, as the JSON reader and writers make
// them for every name, text and number: a call to memcpy costs more than
// such a copy itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

// Two moves of a Word each, the first at the start and the second at the
// end of the n bytes (n from sizeof(Word) to twice that), overlapping in
// the middle where n is less than twice.
template <class Word>
void twoMoves(char* d, const char* s, size_t n) {
  Word a, b;
  memcpy(&a, s, sizeof a);
  memcpy(&b, s + n - sizeof b, sizeof b);
  memcpy(d, &a, sizeof a);
  memcpy(d + n - sizeof b, &b, sizeof b);
}

// Copies the n bytes at s to d, which do not overlap. Up to 16 bytes are
// two moves of 8 or 4 bytes, or three single bytes; more go to memcpy. No
// byte outside either range is read or written.
inline void copyBytes(char* d, const char* s, size_t n) {
  if (n > 16) {
    memcpy(d, s, n);
  } else if (n >= 8) {
    twoMoves<uint64_t>(d, s, n);
  } else if (n >= 4) {
    twoMoves<uint32_t>(d, s, n);
  } else if (n > 0) {
    d[0] = s[0];
    d[n / 2] = s[n / 2];
    d[n - 1] = s[n - 1];
  }
}
