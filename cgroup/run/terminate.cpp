// Last-resort stops, replacing library defaults that each link in far
// more than this command needs. The C++ library's terminate handler prints
// the escaping exception's demangled type (the whole demangler); the C
// library's assertion message goes through the message catalogue and wide
// character printing. This command catches what it throws (std::bad_alloc,
// in one place) and asserts nothing itself, so both only ever report an
// internal fault of a library: a plain line on standard error and an
// abnormal end say as much. The C++ library's throw helpers for its
// containers' faults come in one object with the message catalogue and
// the system_error machinery; the command's containers never reach them
// but for std::bad_alloc, which stays an exception.
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <new>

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

namespace std {
void __throw_bad_alloc() { throw bad_alloc(); }
void __throw_bad_array_new_length() { throw bad_array_new_length(); }
void __throw_length_error(const char* what) { stop(what); }
void __throw_logic_error(const char* what) { stop(what); }
void __throw_out_of_range_fmt(const char* what, ...) { stop(what); }
void __throw_system_error(int) { stop("system error"); }
}  // namespace std
