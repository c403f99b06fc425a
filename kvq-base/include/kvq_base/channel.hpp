#pragma once

// An unbounded channel between threads: one sending end, one receiving end,
// each closing the channel for the other when it is dropped.
//
//   auto [jobs_out, jobs_in] = kvq_base::Channel<Job>::open();
//   jobs_out.send(std::move(job));                  // false once the receiver is gone
//   std::optional<Job> job = jobs_in.recv();        // none once the sender is gone and nothing is left
//
// Messages are moved whole. Storage is kept after the messages leave, so a
// channel that carries one message at a time allocates nothing once warm.

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace kvq_base {

template <class T>
class Channel {
  struct State {
    std::mutex mutex;
    std::condition_variable ready;
    std::vector<T> items;
    std::size_t head = 0;  // items before it have been received
    bool sender_open = true;
    bool receiver_open = true;
  };

 public:
  class Sender {
   public:
    Sender() = default;
    Sender(Sender&&) noexcept = default;
    Sender& operator=(Sender&& other) noexcept {
      if (this != &other) {
        close();
        state_ = std::move(other.state_);
      }
      return *this;
    }
    ~Sender() { close(); }

    // False, and the message dropped, when the receiving end is gone.
    bool send(T message) {
      if (!state_) return false;
      {
        std::lock_guard lock(state_->mutex);
        if (!state_->receiver_open) return false;
        state_->items.push_back(std::move(message));
      }
      state_->ready.notify_one();
      return true;
    }
    explicit operator bool() const noexcept { return static_cast<bool>(state_); }

   private:
    friend class Channel;
    explicit Sender(std::shared_ptr<State> state) : state_(std::move(state)) {}
    void close() noexcept {
      if (!state_) return;
      {
        std::lock_guard lock(state_->mutex);
        state_->sender_open = false;
      }
      state_->ready.notify_all();
      state_.reset();
    }
    std::shared_ptr<State> state_;
  };

  class Receiver {
   public:
    Receiver() = default;
    Receiver(Receiver&&) noexcept = default;
    Receiver& operator=(Receiver&& other) noexcept {
      if (this != &other) {
        close();
        state_ = std::move(other.state_);
      }
      return *this;
    }
    ~Receiver() { close(); }

    // Blocks for the next message; none once the sender is gone and the
    // channel is empty.
    std::optional<T> recv() {
      if (!state_) return std::nullopt;
      std::unique_lock lock(state_->mutex);
      state_->ready.wait(lock, [&] { return state_->head < state_->items.size() || !state_->sender_open; });
      return take(lock);
    }
    // The next message when one is waiting.
    std::optional<T> try_recv() {
      if (!state_) return std::nullopt;
      std::unique_lock lock(state_->mutex);
      return take(lock);
    }
    explicit operator bool() const noexcept { return static_cast<bool>(state_); }

   private:
    friend class Channel;
    explicit Receiver(std::shared_ptr<State> state) : state_(std::move(state)) {}
    std::optional<T> take(std::unique_lock<std::mutex>&) {
      auto& s = *state_;
      if (s.head >= s.items.size()) return std::nullopt;
      std::optional<T> message(std::move(s.items[s.head]));
      if (++s.head == s.items.size()) {
        s.items.clear();  // keeps the capacity
        s.head = 0;
      }
      return message;
    }
    void close() noexcept {
      if (!state_) return;
      std::vector<T> dropped;
      {
        std::lock_guard lock(state_->mutex);
        state_->receiver_open = false;
        dropped.swap(state_->items);  // left-over messages die outside the lock
        state_->head = 0;
      }
      state_.reset();
    }
    std::shared_ptr<State> state_;
  };

  // A new channel's two ends.
  static std::pair<Sender, Receiver> open() {
    auto state = std::make_shared<State>();
    return {Sender(state), Receiver(state)};
  }
};

}  // namespace kvq_base
