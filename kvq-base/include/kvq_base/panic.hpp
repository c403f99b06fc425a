#pragma once

// Broken invariants of the program itself.
//
//   if (stride < 8) kvq_base::panic("record stride smaller than its fields");
//
// panic() runs the installed report hook on the calling thread, then throws
// Panic to unwind that thread. Only the thread starters (kvq_base::spawn,
// spawn_joinable) and the program entry catch Panic. The default hook writes
// the report to the standard error stream; the log set-up replaces it with
// one that also appends to the log file and shows the error box.

#include <functional>
#include <optional>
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

// What the report hook is told. The views live as long as the hook call.
struct PanicInfo {
  std::string_view message;                     // may be empty
  std::optional<std::source_location> location;  // absent for an uncaught exception
  std::string_view thread_name;

  // "panicked at <file>:<line>:<column>" and, when there is a message,
  // ":\n<message>".
  std::string description() const;
};

using PanicHook = std::function<void(const PanicInfo&)>;

// A broken invariant of the program itself: report it, then unwind this thread.
[[noreturn]] void panic(std::string_view message,
                        std::source_location location = std::source_location::current());

// Installs the process-wide report hook and returns the previous one; an empty
// hook restores the default. Safe to call from any thread.
PanicHook set_panic_hook(PanicHook hook);

// The default hook: writes panic_report(info, capture_backtrace()) and one
// more line feed to the standard error stream.
void default_panic_hook(const PanicInfo& info);

// "PANIC in thread <name>: <description>\nbacktrace:\n<backtrace>\n"
std::string panic_report(const PanicInfo& info, std::string_view backtrace);

// The calling thread's stack, one frame per line, innermost first.
std::string capture_backtrace();

// Routes std::terminate (an uncaught exception, a throw from a noexcept
// function) to the report hook, then aborts. An uncaught Panic has already
// been reported and only aborts.
void install_terminate_handler();

}  // namespace kvq_base
