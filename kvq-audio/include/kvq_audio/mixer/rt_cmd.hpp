#pragma once

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <optional>
#include <utility>
#include <variant>

#include "kvq_audio/mixer/patch.hpp"
#include "kvq_audio/mixer/reverb.hpp"
#include "kvq_audio/mixer/stream.hpp"
#include "kvq_audio/mixer/voice.hpp"

// The rings between game threads and the mixer: a bounded lock-free queue of
// one producer and one consumer, the commands that game threads send and the
// items the mixer hands back to be freed on a game thread.
namespace kvq_audio::mixer::rt_cmd {

// The shared block of one ring. Records between read and write are live;
// dropping the block (when both ends are gone) drops them.
template <class T>
class RingBlock {
 public:
  explicit RingBlock(std::size_t capacity)
      : capacity_(capacity),
        mask_(capacity - 1),
        slots_(std::allocator<T>().allocate(capacity)) {}
  ~RingBlock() {
    const std::uint64_t w = write_.load(std::memory_order_acquire);
    for (std::uint64_t r = read_.load(std::memory_order_acquire); r != w; ++r) {
      std::destroy_at(slots_ + (r & mask_));
    }
    std::allocator<T>().deallocate(slots_, capacity_);
  }
  RingBlock(const RingBlock&) = delete;
  RingBlock& operator=(const RingBlock&) = delete;

  std::size_t capacity() const noexcept { return capacity_; }
  std::uint64_t mask() const noexcept { return mask_; }
  std::uint64_t read_counter() const noexcept { return read_.load(std::memory_order_acquire); }
  std::uint64_t write_counter() const noexcept { return write_.load(std::memory_order_acquire); }

  // Producer side: false (the record untouched) when full.
  bool push(T&& record) noexcept {
    const std::uint64_t w = write_.load(std::memory_order_relaxed);
    const std::uint64_t r = read_.load(std::memory_order_acquire);
    if (w - r > mask_) return false;
    std::construct_at(slots_ + (w & mask_), std::move(record));
    write_.store(w + 1, std::memory_order_release);
    return true;
  }
  // Consumer side.
  std::optional<T> pop() noexcept {
    const std::uint64_t r = read_.load(std::memory_order_relaxed);
    const std::uint64_t w = write_.load(std::memory_order_acquire);
    if (r == w) return std::nullopt;
    T* slot = slots_ + (r & mask_);
    std::optional<T> out(std::move(*slot));
    std::destroy_at(slot);
    read_.store(r + 1, std::memory_order_release);
    return out;
  }

 private:
  std::size_t capacity_;
  std::uint64_t mask_;
  T* slots_;
  alignas(64) std::atomic<std::uint64_t> read_{0};
  alignas(64) std::atomic<std::uint64_t> write_{0};
};

template <class T>
class Producer {
 public:
  Producer() = default;
  explicit Producer(std::shared_ptr<RingBlock<T>> block) : block_(std::move(block)) {}
  explicit operator bool() const noexcept { return block_ != nullptr; }
  // Pushed (the record moved in), or full (the record left with the caller).
  bool push(T&& record) noexcept { return block_->push(std::move(record)); }
  const RingBlock<T>& block() const noexcept { return *block_; }

 private:
  std::shared_ptr<RingBlock<T>> block_;
};

template <class T>
class Consumer {
 public:
  Consumer() = default;
  explicit Consumer(std::shared_ptr<RingBlock<T>> block) : block_(std::move(block)) {}
  explicit operator bool() const noexcept { return block_ != nullptr; }
  std::optional<T> pop() noexcept { return block_->pop(); }
  const RingBlock<T>& block() const noexcept { return *block_; }

 private:
  std::shared_ptr<RingBlock<T>> block_;
};

// The smallest power of two >= n, at least 2.
inline std::size_t ring_capacity(std::size_t n) noexcept { return std::bit_ceil(std::max<std::size_t>(n, 2)); }

template <class T>
std::pair<Producer<T>, Consumer<T>> make_ring(std::size_t n) {
  auto block = std::make_shared<RingBlock<T>>(ring_capacity(n));
  return {Producer<T>(block), Consumer<T>(block)};
}

// The commands, one record per kind (the kind is the variant's index).
using SoundTicket = std::uint32_t;

struct SetQuality {  // 0
  std::uint8_t interpolation = 0;  // 1 cubic, 0 linear
  bool reopen = false;             // stop every voice and stream
  std::uint32_t mix_rate = 22050;
  std::uint32_t block_ms = 10;
  std::uint64_t voice_budget = 24;
  std::unique_ptr<reverb::Reverb> reverb;  // built for mix_rate, or none
};
struct SetReverbSend {  // 1
  SoundTicket ticket = 0;
  std::uint8_t value = 0;  // the send becomes 127 - value
};
struct SilenceVoices {};  // 2
struct SetPan {           // 3
  SoundTicket ticket = 0;
  std::uint16_t angle = 0;  // binary angle
};
struct PatchStart {
  patch::SharedPatch patch;
  float volume = 1.0f;         // 0..1
  std::uint16_t pitch = 4096;  // 4096 = unity
  std::uint16_t angle = 0;     // pan
  bool looping = false;
  bool pausable = true;        // silenced by SilenceVoices
  std::uint8_t bend = 64;
  std::uint8_t key = 127;      // selects the zones
  std::optional<std::uint32_t> low_pass;  // cutoff in Hz
};
struct StartPatch {  // 4
  SoundTicket ticket = 0;
  PatchStart start;
};
struct SetVolumePitch {  // 5
  SoundTicket ticket = 0;
  float volume = 1.0f;
  std::uint16_t pitch = 4096;
  std::uint8_t bend = 64;
};
struct FadeVoice {  // 6
  SoundTicket ticket = 0;
  std::int32_t steps = 1;   // mixer ticks
  std::int32_t target = 0;  // 0..127; negative fades out and stops
};
struct SetLowPass {  // 7
  SoundTicket ticket = 0;
  std::int32_t cutoff_hz = 0;
};
struct Stop {  // 8
  SoundTicket ticket = 0;
};
struct SetReverbLevel {  // 9
  std::int8_t level = 0;
  std::int8_t send = 0;  // carried with the level; the mixer's reverb takes the level alone
};
struct FadeStream {  // 10
  SoundTicket ticket = 0;
  std::int32_t time_ms = 0;
  std::int32_t target = 0;
};
struct SetStreamVolume {  // 11
  SoundTicket ticket = 0;
  std::int32_t level = 0;
};
struct StartStream {  // 12
  SoundTicket ticket = 0;
  std::shared_ptr<stream::StreamQueue> queue;
  float volume = 0.0f;
  float gain_left = 1.0f;
  float gain_right = 1.0f;
};

using MixerCommand =
    std::variant<SetQuality, SetReverbSend, SilenceVoices, SetPan, StartPatch, SetVolumePitch,
                 FadeVoice, SetLowPass, Stop, SetReverbLevel, FadeStream, SetStreamVolume,
                 StartStream>;

// What the mixer hands back: a removed voice, a replaced reverb or a removed
// stream. Dropping one releases its patch, reverb or queue.
using RetiredItem = std::variant<voice::Voice, std::unique_ptr<reverb::Reverb>, stream::Stream>;

using CommandProducer = Producer<MixerCommand>;
using CommandConsumer = Consumer<MixerCommand>;
using ReturnProducer = Producer<RetiredItem>;
using ReturnConsumer = Consumer<RetiredItem>;

inline std::pair<CommandProducer, CommandConsumer> new_command_ring(std::size_t n) {
  return make_ring<MixerCommand>(n);
}
inline std::pair<ReturnProducer, ReturnConsumer> new_return_ring(std::size_t n) {
  return make_ring<RetiredItem>(n);
}

}  // namespace kvq_audio::mixer::rt_cmd
