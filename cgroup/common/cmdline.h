// A kernel command line as a loader or a generator would pass it.
#pragma once

#include <memory>
#include <string>
#include <string_view>

// Bytes of its own, or a view of a boot file's text, which it then keeps
// alive: a value may be tens of megabytes, and the text is already held.
struct Cmdline {
  Cmdline() = default;
  Cmdline(std::string s)  // NOLINT: implicit, so that a made line is passed as it is
      : bytes(std::make_shared<const std::string>(std::move(s))), view(*bytes) {}
  Cmdline(const char* s) : Cmdline(std::string(s)) {}  // NOLINT
  Cmdline(std::shared_ptr<const std::string> text, std::string_view v) : bytes(std::move(text)), view(v) {}
  operator std::string_view() const { return view; }  // NOLINT
  std::shared_ptr<const std::string> bytes;
  std::string_view view;
};
