// UTF-8 sequences as the command's texts need them.
#pragma once

#include <string>

// Length of the valid UTF-8 sequence of two to four bytes at p (p[0] is at
// least 0x80), or 0 when the byte at p does not begin one. Overlong forms,
// surrogates and code points past U+10FFFF are not valid.
int utf8Length(const unsigned char* p, const unsigned char* end);

// The code point of the valid sequence of n bytes at p (n from utf8Length).
unsigned utf8Decode(const unsigned char* p, int n);

// Appends the UTF-8 form of code point cp.
void appendUtf8(std::string& out, unsigned cp);
