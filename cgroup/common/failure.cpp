/*
 * Tells a failed open with ENOENT from other failures, and words failures for logging.
 */
#include "common/failure.h"

#include <cerrno>
#include <string_view>

#include "common/log.h"

bool missing(Failure f) { return f && f.err == ENOENT && std::string_view(f.op) == "open"; }

std::string failureText(Failure f, const char* path) {
  return std::string(f.op) + " " + path + ": " + errorText(f.err);
}
