#include "kvq_platform/signals.hpp"

#include <signal.h>

#include <atomic>

namespace kvq_platform::signals {
namespace {

// Lock-free, so the handler may store into it.
std::atomic<int> g_stop_signal{0};
static_assert(std::atomic<int>::is_always_lock_free);

extern "C" void note_stop_signal(int signal) {
  int none = 0;
  g_stop_signal.compare_exchange_strong(none, signal);
}

void install(int signal) {
  struct sigaction action {};
  action.sa_handler = note_stop_signal;
  sigemptyset(&action.sa_mask);
  // Restarted calls: a signal never turns a file write into a failure.
  action.sa_flags = SA_RESTART | SA_RESETHAND;
  sigaction(signal, &action, nullptr);
}

}  // namespace

void install_stop_handlers() {
  install(SIGINT);
  install(SIGTERM);
}

int stop_signal() noexcept { return g_stop_signal.load(); }
bool stop_requested() noexcept { return stop_signal() != 0; }

std::string_view signal_name(int signal) noexcept {
  switch (signal) {
    case SIGINT: return "SIGINT";
    case SIGTERM: return "SIGTERM";
    default: return "signal";
  }
}

void reset_stop_request() {
  g_stop_signal.store(0);
  install_stop_handlers();
}

}  // namespace kvq_platform::signals
