#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <span>

#include "kvq_audio/mixer/frame.hpp"

// Streamed sources: a queue of 16-bit samples that another thread fills
// (music, movie sound, voice chat) and the stream record that the mixer plays
// it through.
namespace kvq_audio::mixer::stream {

inline constexpr std::uint64_t kQueueCapacity = 1u << 20;  // samples

// One producer, one consumer. The producer stores samples, then publishes
// `write` (release); the mixer reads `write` (acquire) before the samples and
// publishes `read` (release) after it has read them.
struct StreamQueue {
  std::unique_ptr<std::int16_t[]> samples;  // interleaved by channel
  std::uint64_t capacity = kQueueCapacity;
  std::uint64_t mask = kQueueCapacity - 1;
  std::atomic<std::uint64_t> read{0};   // free-running sample counts
  std::atomic<std::uint64_t> write{0};
  std::uint32_t rate = 22050;
  std::uint16_t channels = 1;           // 0 counts as 1
  std::atomic<bool> finished{false};    // set by the producer at its end
  std::atomic<bool> stop{false};        // set by the game side for the producer

  std::uint16_t channel_count() const noexcept { return channels == 0 ? 1 : channels; }
};

// A zeroed queue of 1,048,576 samples.
std::shared_ptr<StreamQueue> new_stream_queue(std::uint32_t rate, std::uint16_t channels);

// Copies as many samples as fit and warns with the number dropped.
void push_stream_block(StreamQueue& queue, std::span<const std::int16_t> samples);

// One playing stream.
struct Stream {
  std::uint32_t ticket = 0;
  bool fading = false;
  std::int32_t fade_step = 0;    // 16.16 on the 0..127 scale, per tick
  std::int32_t fade_target = 0;
  std::int32_t fade_level = 0;
  std::shared_ptr<StreamQueue> queue;
  float gain_left = 1.0f;
  float gain_right = 1.0f;
  std::array<float, 4> history_left{};   // samples at p-1, p, p+1, p+2
  std::array<float, 4> history_right{};
  float volume = 0.0f;                    // 0..1
  std::uint16_t fraction = 0;             // between p and p+1, in 1/65536
  bool started = false;
};

// The per-frame step in 1/65536 of a source sample, capped at 4 samples.
std::uint32_t stream_step(std::uint32_t source_rate, std::uint32_t mix_rate) noexcept;

// The tick's fade; true when the stream's level went below 0.
bool stream_fade_tick(Stream& s) noexcept;
// A finished queue holding less than a frame.
bool stream_drained(const Stream& s) noexcept;

// Adds the stream into a chunk of the mix.
void mix_stream_chunk(Stream& s, std::span<StereoFrame> out, std::uint32_t mix_rate,
                      std::uint8_t interpolation) noexcept;
// A silent mixer's chunk of `frames`: the stream takes from its queue what
// mix_stream_chunk would take, and adds nothing.
void skip_stream_chunk(Stream& s, std::size_t frames, std::uint32_t mix_rate) noexcept;

}  // namespace kvq_audio::mixer::stream
