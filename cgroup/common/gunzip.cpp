/*
 * Inflates a gzip stream through a fixed buffer, appending to out as it goes, so a false return
 * can leave partial output there.
 */
#include "common/gunzip.h"

#include <zlib.h>

bool gunzip(std::string_view in, std::string& out, size_t limit) {
  z_stream z{};
  // 16 + the largest window: a gzip header and trailer, not zlib's own.
  if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK) return false;
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  z.avail_in = static_cast<uInt>(in.size());
  int r = Z_OK;
  char buf[16384];
  while (r == Z_OK) {
    z.next_out = reinterpret_cast<Bytef*>(buf);
    z.avail_out = sizeof buf;
    r = inflate(&z, Z_NO_FLUSH);
    if (r != Z_OK && r != Z_STREAM_END) break;
    out.append(buf, sizeof buf - z.avail_out);
    // Checked after the append and against all of out, including what it held before the call.
    if (out.size() > limit) r = Z_MEM_ERROR;
    if (r == Z_OK && z.avail_in == 0 && z.avail_out != 0) r = Z_BUF_ERROR;  // cut short
  }
  inflateEnd(&z);
  return r == Z_STREAM_END;
}
