// The values the race audio tick hands the other cars' engines and horns.
#include <algorithm>
#include <cmath>
#include <limits>

#include "kvq_audio/ai_engine.hpp"
#include "kvq_base/numeric.hpp"

namespace kvq_audio::ai_engine {

// The ratio becomes 16.16 fixed point, so 1.0 gives 65536 and 0.5 gives 32768; a negative ratio
// ends at 0 and a high one at kMaxPitchRatio.
std::uint32_t pitch_ratio(double ratio) noexcept {
  const auto v = kvq_base::saturating_cast<std::int64_t>(ratio * 65536.0);
  return static_cast<std::uint32_t>(std::clamp<std::int64_t>(v, 0, kMaxPitchRatio));
}

std::uint32_t pitch_ratio_of_rpm(float rpm, float redline) noexcept {
  return pitch_ratio(static_cast<double>(rpm) / static_cast<double>(redline));
}

std::uint32_t speed16_of(float forward_speed) noexcept {
  const auto v = kvq_base::saturating_cast<std::int32_t>(std::fabs(forward_speed) * 65536.0f);
  return static_cast<std::uint32_t>(std::max<std::int32_t>(v, 0));
}

SimulatedEngine simulated_engine(const Gearbox& box, float vx, float vz, float forward_speed) noexcept {
  const float speed = octagonal_speed(vx, vz);
  std::uint64_t g = 0;
  if (forward_speed < 0.0f || speed < 2.0f) {
    g = speed < 2.0f ? 1 : 0;
  } else {
    g = 2;
    if (box.gear_slots >= 3) {
      // There is no break: the last gear whose speed at redline lies below the car's wins. With
      // 20, 30 and 42 for k = 2, 3 and 4, a speed of 35 ends at g = 4. g can reach 8, and that
      // takes final_drive below.
      for (std::uint64_t k = 2; k <= 7 && k < box.gear_slots; ++k) {
        if (box.mps_per_rpm[k] * box.redline < speed) g = k + 1;
      }
    }
  }
  const float ratio = g < 8 ? box.ratio_rpm_per_mps[g] : box.final_drive;
  const float rpm = speed * ratio;
  return SimulatedEngine{g, rpm, pitch_ratio_of_rpm(rpm, box.redline)};
}

const HonkPattern& honk_pattern_for_tick(std::uint64_t tick) noexcept {
  return kHonkPatterns[((tick - 1) >> 3) & 3];
}

void load_honk_pattern(HonkTimer& t, const HonkPattern& p) noexcept {
  t.count = p.count;
  t.period = p.count;
  t.gap = p.gap;
  t.repeats = p.repeats;
}

void arm_honk_timer(HonkTimer& t, const HonkArming& a) noexcept {
  // A period of 0 with a count of 1 marks a held horn, which step_honk_timer doesn't run down;
  // end_beat turns it into a one-tick beat, so that the next step reports Stopped.
  const bool held_horn_sounding = t.sounding != 0 && t.count != 0 && t.period == 0;
  const auto end_beat = [&t] {
    t.count = 1;
    t.period = 1;
    t.repeats = 1;
  };
  if (!a.cops_race) {
    if (a.car_state != kQuietCarState && (a.flags & kHornHeldBit) != 0) {
      t.count = 1;
      t.period = 0;
    } else if (held_horn_sounding) {
      end_beat();
    }
    if (a.car_state != kQuietCarState && (a.flags & kHornPatternBit) != 0 && t.count == 0) {
      load_honk_pattern(t, honk_pattern_for_tick(a.tick));
    }
  } else if (held_horn_sounding) {
    end_beat();
  }
  if (a.struck && a.struck_tick == a.tick - 1 && t.count == 0) load_honk_pattern(t, kCollisionHonk);
}

// A positive count is the ticks left to sound, a negative one the rest before the next beat, 0 is
// idle. With count 3, gap -2 and repeats 2, the calls give On, On, Stopped, Silent, Silent, On,
// On, Stopped, and then the timer stays idle.
HonkStep step_honk_timer(HonkTimer& t) noexcept {
  if (t.count > 0) {
    if (t.period <= 0) {
      t.sounding = 1;
      return HonkStep::On;
    }
    --t.count;
    if (t.count > 0) {
      t.sounding = 1;
      return HonkStep::On;
    }
    t.sounding = 0;
    if (t.repeats != std::numeric_limits<std::int32_t>::min()) --t.repeats;
    if (t.repeats != 0) t.count = t.gap;
    return HonkStep::Stopped;
  }
  if (t.count < 0) {
    ++t.count;
    if (t.count == 0) t.count = t.period;
  }
  return HonkStep::Silent;
}

HonkTimer& honk_timer(AiEngineSound& sound, std::uint32_t slot) {
  if (sound.honk_timers.size() <= slot) sound.honk_timers.resize(std::size_t{slot} + 1);
  return sound.honk_timers[slot];
}

}  // namespace kvq_audio::ai_engine
