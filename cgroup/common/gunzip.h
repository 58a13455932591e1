// The bytes inside a gzip stream (the kernel's /proc/config.gz), through
// zlib: a few hundred lines of inflate are better had from the library
// every distribution ships than written again.
#pragma once

#include <string>
#include <string_view>

// Appends what the stream holds to out; false for a stream that is not
// gzip, is cut short, or would grow past limit bytes.
bool gunzip(std::string_view in, std::string& out, size_t limit);
