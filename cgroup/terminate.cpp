// Last-resort stops, replacing two library defaults that each link in far
// more than this command needs. The C++ library's terminate handler prints
// the escaping exception's demangled type (the whole demangler); the C
// library's assertion message goes through the message catalogue and wide
// character printing. This command catches what it throws (std::bad_alloc,
// in one place) and asserts nothing itself, so both only ever report an
// internal fault of a library: a plain line on standard error and an
// abnormal end say as much.
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace {
void stop(const char* what) {
  (void)write(2, "cgroup: ", 8);
  (void)write(2, what, strlen(what));
  (void)write(2, "\n", 1);
  abort();
}
}  // namespace

namespace __gnu_cxx {
void __verbose_terminate_handler() { stop("terminate called"); }
}  // namespace __gnu_cxx

extern "C" void __assert_fail(const char* assertion, const char*, unsigned int, const char*) noexcept {
  stop(assertion);
}
