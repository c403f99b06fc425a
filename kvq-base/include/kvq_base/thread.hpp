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
//
// Where the starter must learn how the thread ended, spawn_joinable gives a
// handle whose join() returns the function's result, or ThreadPanicked:
//
//   auto chunk = kvq_base::spawn_joinable("", [&] { return decode(0, 8); });
//   std::expected<Textures, kvq_base::ThreadPanicked> done = chunk.join();
//
// An empty name leaves the thread unnamed.

#include <expected>
#include <functional>
#include <memory>
#include <optional>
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

namespace detail {

template <class F>
decltype(auto) invoke_thread_fn(F& fn, std::stop_token stop) {
  if constexpr (std::is_invocable_v<F&, std::stop_token>) {
    return std::invoke(fn, std::move(stop));
  } else {
    return std::invoke(fn);
  }
}

template <class F>
using thread_result_t = decltype(invoke_thread_fn(std::declval<F&>(), std::stop_token{}));

// How a thread of spawn_joinable ended; written by the thread, read after the join.
template <class T>
struct ThreadOutcome {
  bool finished = false;
  std::conditional_t<std::is_void_v<T>, bool, std::optional<T>> value{};
};

}  // namespace detail

template <class F>
  requires std::is_invocable_v<std::decay_t<F>&, std::stop_token> ||
           std::is_invocable_v<std::decay_t<F>&>
std::jthread spawn(std::string name, F&& fn) {
  return std::jthread(
      [name = std::move(name), fn = std::forward<F>(fn)](std::stop_token stop) mutable {
        if (!name.empty()) set_current_thread_name(name);
        try {
          detail::invoke_thread_fn(fn, std::move(stop));
        } catch (const Panic&) {
          // Reported by the hook before the unwind; the thread just ends.
        }
      });
}

// What join() tells of a thread that ended by a panic.
struct ThreadPanicked {
  friend bool operator==(const ThreadPanicked&, const ThreadPanicked&) = default;
};

// A thread of spawn_joinable. Destroying or moving-assigning over an
// unjoined handle waits for the thread (its result is dropped).
template <class T>
class JoinHandle {
 public:
  JoinHandle() = default;
  // Made by spawn_joinable.
  JoinHandle(std::unique_ptr<detail::ThreadOutcome<T>> outcome, std::jthread thread)
      : outcome_(std::move(outcome)), thread_(std::move(thread)) {}
  JoinHandle(JoinHandle&&) noexcept = default;
  JoinHandle& operator=(JoinHandle&& other) noexcept {
    if (this != &other) {
      wait();
      thread_ = std::move(other.thread_);
      outcome_ = std::move(other.outcome_);
    }
    return *this;
  }
  ~JoinHandle() { wait(); }

  bool joinable() const noexcept { return thread_.joinable(); }
  void request_stop() noexcept { thread_.request_stop(); }

  // Waits for the thread. Only one join per handle; joining a handle that has
  // no thread is a fault of the caller (panic).
  std::expected<T, ThreadPanicked> join() {
    if (!thread_.joinable() || !outcome_) panic("join of a thread that was already joined");
    thread_.join();
    auto outcome = std::move(outcome_);
    if (!outcome->finished) return std::unexpected(ThreadPanicked{});
    if constexpr (std::is_void_v<T>) {
      return {};
    } else {
      return std::move(*outcome->value);
    }
  }

 private:
  void wait() noexcept {
    if (thread_.joinable()) thread_.join();
  }

  // The outcome lives on the heap so that moving the handle leaves the
  // running thread's pointer valid; it is declared first so that it outlives
  // the thread member during destruction.
  std::unique_ptr<detail::ThreadOutcome<T>> outcome_;
  std::jthread thread_;
};

// As spawn, but the handle's join() tells whether the thread ended by a panic
// and carries the function's result when it did not.
template <class F>
  requires std::is_invocable_v<std::decay_t<F>&, std::stop_token> ||
           std::is_invocable_v<std::decay_t<F>&>
JoinHandle<detail::thread_result_t<std::decay_t<F>>> spawn_joinable(std::string name, F&& fn) {
  using T = detail::thread_result_t<std::decay_t<F>>;
  auto owned = std::make_unique<detail::ThreadOutcome<T>>();
  auto* outcome = owned.get();
  std::jthread thread([name = std::move(name), fn = std::forward<F>(fn),
                                 outcome](std::stop_token stop) mutable {
    if (!name.empty()) set_current_thread_name(name);
    try {
      if constexpr (std::is_void_v<T>) {
        detail::invoke_thread_fn(fn, std::move(stop));
      } else {
        outcome->value.emplace(detail::invoke_thread_fn(fn, std::move(stop)));
      }
      outcome->finished = true;
    } catch (const Panic&) {
      // Reported by the hook before the unwind; join() tells the starter.
    }
  });
  return JoinHandle<T>(std::move(owned), std::move(thread));
}

}  // namespace kvq_base
