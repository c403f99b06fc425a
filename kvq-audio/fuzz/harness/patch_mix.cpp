// A BNKl bank's slots turned into patches and played: what a bank's tables,
// regions and envelope points (all from the file) do to the voice start, the
// tick step and the block mix.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "kvq_audio/mixer.hpp"
#include "kvq_formats/bnk.hpp"
#include "kvq_fuzz.hpp"

namespace {

namespace km = kvq_audio::mixer;

void run(std::span<const std::uint8_t> in) {
  auto bank = kvq_formats::bnk::parse_bnk(in);
  if (!bank) return;
  km::patch::PatchCache cache;
  cache.remember_failures = true;
  // No reserves (they would dwarf a small input); the lists grow as needed.
  km::MixerRt m;
  m.mix_rate = 32000;
  m.reverb_level = 127;
  m.reverb = km::reverb::new_reverb(32000);
  std::vector<km::StereoFrame> out;
  const std::size_t n = std::min<std::size_t>(bank->slots.size(), 4);
  for (std::uint8_t mode : {0, 1}) {
    m.interpolation = mode;
    for (std::size_t s = 0; s < n; ++s) {
      auto p = km::patch::get_or_load_patch(cache, s, *bank, in);
      if (!p) continue;
      for (std::uint8_t note : {60, 127}) {
        km::voice::StartRecord r;
        r.patch = p;
        r.note = note;
        r.loop = static_cast<std::uint8_t>(s % 2);
        r.pitch = static_cast<std::uint16_t>(2048 + 3000 * s);
        km::voice::start_patch_voice(m, static_cast<std::uint32_t>(s), r);
      }
    }
    for (int b = 0; b < 3; ++b) {
      km::mix_block(m, out, 320, 32000);
      for (const auto& f : out) {
        if (!(f.left >= -1.0f && f.left < 1.0f && f.right >= -1.0f && f.right < 1.0f)) __builtin_trap();
      }
    }
    km::retire_all_voices(m);
    m.staging.clear();
  }
  kvq_fuzz::keep(out);
}

}  // namespace

// The bank readers' sharing limit (32 x length) in samples and records, and
// the patches' copies of them.
const kvq_fuzz::Harness kvq_fuzz_harness{512, run};
