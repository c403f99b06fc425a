#pragma once

#include <source_location>
#include <stdexcept>
#include <string>
#include <string_view>

namespace kvq_base {

// Thrown by panic() to unwind the thread whose invariant broke. Only the thread
// starter and the program entry catch it.
class Panic : public std::runtime_error {
 public:
  Panic(std::string message, std::source_location location)
      : std::runtime_error(std::move(message)), location_(location) {}
  const std::source_location& location() const noexcept { return location_; }

 private:
  std::source_location location_;
};

// A broken invariant of the program itself: report it, then unwind this thread.
[[noreturn]] void panic(std::string_view message,
                        std::source_location location = std::source_location::current());

}  // namespace kvq_base
