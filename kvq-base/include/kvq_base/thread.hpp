#pragma once

// Threads of the program: named, and a panic ends only its own thread.
//
//   std::jthread worker = kvq_base::spawn("music", [&](std::stop_token stop) {
//     while (!stop.stop_requested()) decode_next_block();
//   });
//
// The function may take a std::stop_token or nothing. A kvq_base::Panic that
// leaves it ends the thread quietly (the panic hook has already reported it);
// any other exception that leaves it goes to std::terminate.

#include <functional>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <type_traits>
#include <utility>

#include "kvq_base/panic.hpp"

namespace kvq_base {

// Names the calling thread: the name panic reports use, and the OS thread name
// (cut to 15 bytes, as the OS keeps no more).
void set_current_thread_name(std::string_view name);

// The calling thread's name; "main" for the unnamed main thread, "?" for any
// other unnamed thread.
std::string_view current_thread_name() noexcept;

template <class F>
  requires std::is_invocable_v<std::decay_t<F>&, std::stop_token> ||
           std::is_invocable_v<std::decay_t<F>&>
std::jthread spawn(std::string name, F&& fn) {
  return std::jthread(
      [name = std::move(name), fn = std::forward<F>(fn)](std::stop_token stop) mutable {
        set_current_thread_name(name);
        try {
          if constexpr (std::is_invocable_v<std::decay_t<F>&, std::stop_token>) {
            std::invoke(fn, std::move(stop));
          } else {
            std::invoke(fn);
          }
        } catch (const Panic&) {
          // Reported by the hook before the unwind; the thread just ends.
        }
      });
}

}  // namespace kvq_base
