#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "kvq_audio/mixer/frame.hpp"

// The mixer's one mono reverb: four damped all-pass stages in series over the
// voices' send buffer, added equally to both channels of a chunk.
namespace kvq_audio::mixer::reverb {

inline constexpr std::size_t kSendFrames = 256;   // one chunk at most
inline constexpr std::uint32_t kIdleAfter = 1999; // chunks a tail rings after the last send

struct AllpassStage {
  std::vector<float> line;     // N samples, N prime
  std::uint64_t position = 0;  // countdown N .. 1; the slot is position - 1
  float g = 0.0f;              // feedback
  float neg_g = 0.0f;
  float d = 0.0f;              // damping of the value written back
  float one_minus_d = 1.0f;
  float state = 0.0f;          // last value written into the line
};

struct Reverb {
  std::array<AllpassStage, 4> stages;
  std::array<float, kSendFrames> send{};
  std::uint32_t idle = kIdleAfter + 1;  // chunks since the last send; built idle
};

struct StageRow {
  std::uint32_t delay_ms;
  std::uint32_t feedback;  // g = feedback / 127
  std::uint32_t damping;   // d = damping / 127
};
inline constexpr std::array<StageRow, 4> kStages{{{100, 64, 0}, {70, 64, 95}, {49, 76, 0}, {34, 76, 95}}};

// The smallest prime >= max(n, 2), by trial division.
std::uint64_t next_prime(std::uint64_t n) noexcept;

AllpassStage new_allpass_stage(std::uint32_t rate, const StageRow& row);
std::unique_ptr<Reverb> new_reverb(std::uint32_t rate);

// Runs the stages over the first out.size() (<= 256) send samples, adds the
// result to both channels and clears those samples; idle reverbs only count.
void reverb_process(Reverb& reverb, std::span<StereoFrame> out) noexcept;

}  // namespace kvq_audio::mixer::reverb
