#pragma once

#include <atomic>
#include <exception>
#include <mutex>
#include <optional>

#include "kvq_base/panic.hpp"

// A lock that remembers a holder whose thread unwound while holding it: the
// data it guards may be half-changed, so a later lock stops the program and
// a later try only fails.
namespace kvq_audio::mixer {

class PoisonLock {
 public:
  class Guard {
   public:
    explicit Guard(PoisonLock& owner, std::unique_lock<std::mutex> held) noexcept
        : owner_(&owner), held_(std::move(held)), unwinding_(std::uncaught_exceptions()) {}
    Guard(Guard&& other) noexcept = default;
    Guard& operator=(Guard&&) = delete;
    ~Guard() {
      if (held_.owns_lock() && std::uncaught_exceptions() > unwinding_) {
        owner_->poisoned_.store(true, std::memory_order_release);
      }
    }

   private:
    PoisonLock* owner_;
    std::unique_lock<std::mutex> held_;
    int unwinding_;
  };

  // Waits; a poisoned lock is a broken invariant.
  Guard lock() {
    std::unique_lock held(mutex_);
    if (poisoned()) {
      held.unlock();
      kvq_base::panic("audio lock poisoned");
    }
    return Guard(*this, std::move(held));
  }
  // Never waits: none when held elsewhere or poisoned.
  std::optional<Guard> try_lock() noexcept {
    std::unique_lock held(mutex_, std::try_to_lock);
    if (!held.owns_lock() || poisoned()) return std::nullopt;
    return std::optional<Guard>(std::in_place, *this, std::move(held));
  }
  bool poisoned() const noexcept { return poisoned_.load(std::memory_order_acquire); }

 private:
  std::mutex mutex_;
  std::atomic<bool> poisoned_{false};
};

}  // namespace kvq_audio::mixer
