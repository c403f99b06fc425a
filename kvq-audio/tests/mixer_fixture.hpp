#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "kvq_audio/mixer.hpp"

// Mixers and patches built in code for the mixer tests.
namespace mixer_fixture {

namespace km = kvq_audio::mixer;

inline std::unique_ptr<km::MixerRt> new_test_mixer(std::optional<std::uint32_t> rate = std::nullopt,
                                                   std::uint8_t interpolation = 0) {
  auto m = std::make_unique<km::MixerRt>();
  m->mix_rate = rate;
  m->interpolation = interpolation;
  km::reserve_mixer_buffers(*m);
  return m;
}

// A simple patch of `samples` at `rate`.
inline km::patch::SharedPatch simple_patch(std::vector<std::int16_t> samples, std::uint32_t rate = 22050,
                                           std::uint16_t channels = 1, std::uint8_t priority = 0) {
  km::patch::Patch p;
  p.samples = std::move(samples);
  p.sample_rate = rate;
  p.channels = channels;
  p.priority = priority;
  return std::make_shared<const km::patch::Patch>(std::move(p));
}

inline km::patch::SharedPatch constant_patch(std::int16_t value, std::size_t frames,
                                             std::uint32_t rate = 22050, std::uint16_t channels = 1,
                                             std::uint8_t priority = 0) {
  return simple_patch(std::vector<std::int16_t>(frames * channels, value), rate, channels, priority);
}

inline km::voice::StartRecord start_of(km::patch::SharedPatch p, bool loop = false, float volume = 1.0f) {
  km::voice::StartRecord s;
  s.patch = std::move(p);
  s.volume = volume;
  s.loop = loop ? 1 : 0;
  return s;
}

// Mixes `frames` and returns the raw (16-bit scale) chunk sum of the voices
// by undoing nothing: the output form, as mix_block gives it.
inline std::vector<km::StereoFrame> mix(km::MixerRt& m, std::uint32_t frames) {
  std::vector<km::StereoFrame> out;
  out.reserve(km::kReservedFrames);
  km::mix_block(m, out, frames, m.rate_or_default());
  return out;
}

}  // namespace mixer_fixture
