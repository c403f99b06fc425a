#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "kvq_audio/mixer.hpp"
#include "kvq_platform/audio.hpp"

// The real-time half at work: the commands applied, the device buffer filled
// through the resampler from blocks of mix, and what was removed handed back.
// Nothing here waits or allocates in the steady state.
namespace kvq_audio::rt {

using mixer::MixerRt;
using AudioClock = mixer::OutputTiming;

// Applies every queued command.
void mixer_render(MixerRt& mixer) noexcept;
// The staging list into the return ring (freed in place only when it is
// full), then the snapshot when its lock is free.
void retire_items(MixerRt& mixer) noexcept;
// Mixes one block of the block clock into the resampler's queue.
void render_ahead(MixerRt& mixer) noexcept;
// Fills whole frames of `channels` (0 counts as 1) at `device_rate`.
void render_device_block(MixerRt& mixer, std::span<float> out, std::size_t channels,
                         double device_rate) noexcept;

struct CallbackContext {
  std::unique_ptr<MixerRt> mixer;
  std::uint64_t channels = 2;
  double device_rate = 48000.0;
  std::uint64_t last_playback = 0;  // ns, never decreasing
};

void device_data_callback(CallbackContext& context, std::span<float> buffer,
                          const kvq_platform::audio::CallbackInfo& info) noexcept;

}  // namespace kvq_audio::rt
