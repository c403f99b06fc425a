#include "kvq_base/thread.hpp"

#include <pthread.h>
#include <unistd.h>

namespace kvq_base {
namespace {

thread_local std::string name_of_this_thread;

}  // namespace

void set_current_thread_name(std::string_view name) {
  name_of_this_thread = std::string(name);
  // The OS keeps 15 bytes and a NUL; cut at a character boundary.
  std::size_t cut = name.size() < 15 ? name.size() : 15;
  while (cut > 0 && cut < name.size() &&
         (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) {
    --cut;
  }
  std::string os_name(name.substr(0, cut));
  ::pthread_setname_np(::pthread_self(), os_name.c_str());
}

std::string_view current_thread_name() noexcept {
  if (!name_of_this_thread.empty()) return name_of_this_thread;
  // On Linux the main thread's id is the process id.
  return ::gettid() == ::getpid() ? "main" : "?";
}

}  // namespace kvq_base
