#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string_view>
#include <utility>

#include "kvq_audio/mixer/rt_cmd.hpp"
#include "kvq_base/log.hpp"

// Log lines raised while mixing. The callback may not take the log's lock, so
// it records them in a preallocated ring (static texts and integer fields)
// and a game thread writes them out later, in order, with the same texts.
namespace kvq_audio::mixer {

struct AudioEvent {
  kvq_base::log::Level level = kvq_base::log::Level::Info;
  std::string_view target;   // static
  std::string_view message;  // static
  std::uint8_t field_count = 0;
  std::array<std::string_view, 4> names{};
  std::array<std::int64_t, 4> values{};
  // One further field with a static text value, written after the others.
  std::string_view text_name;
  std::string_view text_value;
};

inline constexpr std::size_t kAudioEventCapacity = 1024;

// One producer (the thread that renders), one consumer (a game thread).
class AudioEventLog {
 public:
  AudioEventLog();

  // Rendering side: records the event, or counts it lost when the ring is
  // full. Levels that no target can pass are skipped.
  void raise(kvq_base::log::Level level, std::string_view target, std::string_view message,
             std::initializer_list<std::pair<std::string_view, std::int64_t>> fields) noexcept;

  // The same with one static text field.
  void raise_text(kvq_base::log::Level level, std::string_view target, std::string_view message,
                  std::string_view name, std::string_view value) noexcept;

  // Game side: writes every recorded event through the log, then one warning
  // "audio log events lost" with `lost` when events were lost since the last
  // call. Returns the number of events taken from the ring.
  std::size_t emit_pending();

  std::uint64_t lost() const noexcept { return lost_.load(std::memory_order_relaxed); }

 private:
  rt_cmd::Producer<AudioEvent> producer_;
  rt_cmd::Consumer<AudioEvent> consumer_;
  std::atomic<std::uint64_t> lost_{0};
  std::uint64_t reported_ = 0;  // game side
};

}  // namespace kvq_audio::mixer
