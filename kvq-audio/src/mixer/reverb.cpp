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
  for (AllpassStage& st : reverb.stages) {
    const auto len = static_cast<std::uint64_t>(st.line.size());
    float* line = st.line.data();
    const double g = st.g;
    const double neg_g = st.neg_g;
    const double d = st.d;
    const double one_minus_d = st.one_minus_d;
    auto run = [&](auto undamped) {
      float state = st.state;
      std::uint64_t position = st.position;
      for (std::size_t j = 0; j < n; ++j) {
        if (position == 0) position = len;
        float& slot = line[position - 1];
        const double x = reverb.send[j];
        const double y = static_cast<double>(slot) + neg_g * x;
        reverb.send[j] = static_cast<float>(y);
        const double a = (y * g + x) * one_minus_d;
        // Without damping the state term is a zero: it changes the sum only
        // when the sum is itself zero (the sign of a zero), so the chain
        // through the state is cut everywhere else with the same bits.
        const double sum = undamped && a != 0.0 ? a : a + static_cast<double>(state) * d;
        const float v = static_cast<float>(sum);
        slot = v;
        state = v;
        --position;
      }
      st.state = state;
      st.position = position;
    };
    if (st.d == 0.0f) {
      run(std::true_type{});
    } else {
      run(std::false_type{});
    }
  }
  for (std::size_t j = 0; j < n; ++j) {
    out[j].left += reverb.send[j];
    out[j].right += reverb.send[j];
    reverb.send[j] = 0.0f;
  }
}

}  // namespace kvq_audio::mixer::reverb
