/*
 * Reports panics and uncaught exceptions through one replaceable hook, with a stderr report and
 * backtrace as the default. panic runs the hook first and then throws, so the report is made while
 * the failing stack is still in place. The terminate handler sends other fatal exceptions through
 * the same hook and then aborts. The hook is shared by all threads under a mutex, while the flag
 * against nested reports is kept per thread.
 */
#include "kvq_base/panic.hpp"

#include <cxxabi.h>
#include <execinfo.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <mutex>

#include <fmt/format.h>

#include "kvq_base/thread.hpp"

namespace kvq_base {
namespace {

struct HookCell {
  std::mutex mutex;
  PanicHook hook;
};

HookCell& hook_cell() {
  static HookCell cell;
  return cell;
}

// Set while this thread runs the hook: a panic inside the hook cannot be
// reported through it again.
thread_local bool reporting = false;

void write_stderr(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

void run_hook(const PanicInfo& info) {
  if (reporting) {
    write_stderr(fmt::format("PANIC in thread {}: panicked while reporting a panic: {}\n",
                             info.thread_name, info.description()));
    std::abort();
  }
  // The hook is copied under the lock and called after its release, so a hook may itself call
  // set_panic_hook without deadlocking.
  PanicHook hook;
  {
    std::lock_guard lock(hook_cell().mutex);
    hook = hook_cell().hook;
  }
  reporting = true;
  try {
    if (hook) {
      hook(info);
    } else {
      default_panic_hook(info);
    }
  } catch (...) {
    // A failing report must not replace the unwind that follows it.
  }
  reporting = false;
}

// "path(_ZN3foo3barEv+0x1a) [0x4011]" with the symbol demangled.
std::string demangle_frame(const char* frame) {
  std::string text(frame);
  auto open = text.find('(');
  auto plus = text.find('+', open == std::string::npos ? 0 : open);
  // A frame without a symbol name, such as "path(+0x1a) [0x4011]", is returned as it came.
  // Otherwise "_ZN3foo3barEv" is cut out and replaced by "foo::bar()".
  if (open == std::string::npos || plus == std::string::npos || plus == open + 1) return text;
  std::string mangled = text.substr(open + 1, plus - open - 1);
  int status = 0;
  // __cxa_demangle returns memory from malloc, so it has to be released with free.
  std::unique_ptr<char, decltype(&std::free)> plain(
      abi::__cxa_demangle(mangled.c_str(), nullptr, nullptr, &status), &std::free);
  if (status != 0 || !plain) return text;
  return text.substr(0, open + 1) + plain.get() + text.substr(plus);
}

[[noreturn]] void on_terminate() {
  std::string message;
  if (std::exception_ptr current = std::current_exception()) {
    try {
      // Rethrowing is how the exception's type is found. Panic must be caught before
      // std::exception and the catch-all, so that it is not reported twice.
      std::rethrow_exception(current);
    } catch (const Panic&) {
      std::abort();  // the hook reported it before the unwind began
    } catch (const std::exception& e) {
      message = fmt::format("uncaught exception: {}", e.what());
    } catch (...) {
      message = "uncaught exception of unknown type";
    }
  } else {
    message = "terminate called without an active exception";
  }
  run_hook(PanicInfo{message, std::nullopt, current_thread_name()});
  std::abort();
}

}  // namespace

std::string PanicInfo::description() const {
  std::string out = "panicked";
  if (location) {
    out += fmt::format(" at {}:{}:{}", location->file_name(), location->line(),
                       location->column());
  }
  if (!message.empty()) {
    out += ":\n";
    out += message;
  }
  return out;
}

void panic(std::string_view message, std::source_location location) {
  run_hook(PanicInfo{message, location, current_thread_name()});
  throw Panic(std::string(message), location);
}

// The swap leaves the previous hook in the parameter, which is returned so that a caller can
// restore it. An empty hook selects the default report.
PanicHook set_panic_hook(PanicHook hook) {
  std::lock_guard lock(hook_cell().mutex);
  std::swap(hook, hook_cell().hook);
  return hook;
}

void default_panic_hook(const PanicInfo& info) {
  write_stderr(panic_report(info, capture_backtrace()) + "\n");
}

std::string panic_report(const PanicInfo& info, std::string_view backtrace) {
  return fmt::format("PANIC in thread {}: {}\nbacktrace:\n{}\n", info.thread_name,
                     info.description(), backtrace);
}

std::string capture_backtrace() {
  void* frames[64];
  int count = ::backtrace(frames, 64);
  // backtrace_symbols returns one malloc block holding all the strings, so a single free releases
  // it. If it returns null, the raw addresses are printed instead.
  std::unique_ptr<char*, decltype(&std::free)> symbols(::backtrace_symbols(frames, count),
                                                       &std::free);
  std::string out;
  // Frame 0 is this function.
  for (int i = 1; i < count; ++i) {
    if (!out.empty()) out += '\n';
    std::string frame = symbols ? demangle_frame(symbols.get()[i]) : fmt::format("{}", frames[i]);
    // Numbering starts at 0 with the caller of this function.
    out += fmt::format("{:>4}: {}", i - 1, frame);
  }
  return out;
}

void install_terminate_handler() { std::set_terminate(on_terminate); }

}  // namespace kvq_base
