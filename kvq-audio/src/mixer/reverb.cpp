#include "kvq_audio/mixer/reverb.hpp"

#include <cmath>
#include <type_traits>

#include "kvq_base/numeric.hpp"

namespace kvq_audio::mixer::reverb {

std::uint64_t next_prime(std::uint64_t n) noexcept {
  for (std::uint64_t c = n < 2 ? 2 : n;; ++c) {
    bool prime = true;
    for (std::uint64_t k = 2; k * k <= c; ++k) {
      if (c % k == 0) {
        prime = false;
        break;
      }
    }
    if (prime) return c;
  }
}

AllpassStage new_allpass_stage(std::uint32_t rate, const StageRow& row) {
  // The single-precision 0.001, widened; the seconds rounded to single again.
  const float seconds = static_cast<float>(static_cast<double>(row.delay_ms) * 0.0010000000474974513);
  const double x = static_cast<double>(seconds) * static_cast<double>(rate);
  const auto n0 = kvq_base::saturating_cast<std::uint32_t>(x);
  AllpassStage s;
  s.line.assign(next_prime(n0), 0.0f);
  constexpr double k = 0.007874015718698502;  // 1/127 in single precision, widened
  s.g = static_cast<float>(static_cast<double>(row.feedback) * k);
  s.neg_g = -s.g;
  s.d = static_cast<float>(static_cast<double>(row.damping) * k);
  s.one_minus_d = static_cast<float>(1.0 - static_cast<double>(row.damping) * k);
  return s;
}

std::unique_ptr<Reverb> new_reverb(std::uint32_t rate) {
  auto r = std::make_unique<Reverb>();
  for (std::size_t i = 0; i < kStages.size(); ++i) r->stages[i] = new_allpass_stage(rate, kStages[i]);
  return r;
}

void reverb_process(Reverb& reverb, std::span<StereoFrame> out) noexcept {
  // Held at the limit so that a long silence never wraps the counter.
  if (reverb.idle <= kIdleAfter) ++reverb.idle;
  if (reverb.idle > kIdleAfter) return;
  const std::size_t n = std::min(out.size(), kSendFrames);
  // Sample by sample through the four stages in order: each stage sees the
  // same inputs in the same order as stage by stage over the chunk, and the
  // damped stages' state chains can overlap.
  struct Lane {
    float* line;
    std::uint64_t len;
    std::uint64_t position;
    double g, neg_g, d, one_minus_d;
    float state;
    bool undamped;
  };
  std::array<Lane, 4> lanes;
  for (std::size_t i = 0; i < 4; ++i) {
    AllpassStage& st = reverb.stages[i];
    lanes[i] = {st.line.data(), st.line.size(), st.position, st.g, st.neg_g, st.d, st.one_minus_d,
                st.state, st.d == 0.0f};
  }
  for (std::size_t j = 0; j < n; ++j) {
    double x = reverb.send[j];
    for (Lane& l : lanes) {
      if (l.position == 0) l.position = l.len;
      float& slot = l.line[l.position - 1];
      const double y = static_cast<double>(slot) + l.neg_g * x;
      const double a = (y * l.g + x) * l.one_minus_d;
      // Without damping the state term is a zero: it changes the sum only
      // when the sum is itself zero (the sign of a zero), so the chain
      // through the state is cut everywhere else with the same bits.
      const double sum = l.undamped && a != 0.0 ? a : a + static_cast<double>(l.state) * l.d;
      const float v = static_cast<float>(sum);
      slot = v;
      l.state = v;
      --l.position;
      x = static_cast<float>(y);  // the stage's output is the next one's input
    }
    reverb.send[j] = static_cast<float>(x);
  }
  for (std::size_t i = 0; i < 4; ++i) {
    reverb.stages[i].position = lanes[i].position;
    reverb.stages[i].state = lanes[i].state;
  }
  for (std::size_t j = 0; j < n; ++j) {
    out[j].left += reverb.send[j];
    out[j].right += reverb.send[j];
    reverb.send[j] = 0.0f;
  }
}

}  // namespace kvq_audio::mixer::reverb
