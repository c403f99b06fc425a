/*
 * Chooses the single light that casts shadows, trying the sun, then the track sun, then the moon,
 * and returns a default ShadowSource if none qualifies. from_slot copies the common fields and
 * each branch adds what its mode needs.
 */
#include "kvq_renderer/gpu/csm/mode.hpp"

#include <algorithm>

namespace kvq_renderer::gpu::csm::mode {

namespace {

ShadowSource from_slot(const scene::LightSlot& slot, ShadowMode mode) {
  ShadowSource s;
  s.kind = slot.tag;
  s.dir = slot.dir;
  s.reaches = slot.reaches;
  s.mode = mode;
  return s;
}

}  // namespace

ShadowSource pick_shadow_source(const scene::SunSources& src, const front::LevelBytes& levels) {
  const std::uint32_t bake_tag = src.bake ? 1 : 0;
  const std::uint8_t e51 = levels[kE51Index];
  if (src.sun.tag != scene::kLightAbsent) {
    const bool focus = src.sun.tag == scene::kLightFocus;
    ShadowSource s = from_slot(src.sun, focus ? ShadowMode::Focus : ShadowMode::Sun);
    // For the sun the level is just 1 with a bake and 0 without.
    s.level = static_cast<std::uint8_t>(bake_tag & 0xFF);
    if (focus) {
      const auto& f = src.sun.focus_data;
      s.focus = {{f[0], f[1], f[2]}, f[3], f[4], f[5], f[6], f[7], f[8]};
    }
    return s;
  }
  if (src.track_sun.tag != scene::kLightAbsent) {
    const std::uint32_t k = src.track_sun_kind;
    if (k == 2 && e51 > 0) {
      ShadowSource s = from_slot(src.track_sun, ShadowMode::CarsOnly);
      s.sun_kind = 2;
      return s;
    }
    if (k % 2 == 1 && e51 > 0) {
      ShadowSource s = from_slot(src.track_sun, ShadowMode::CarsOnly);
      s.sun_kind = k;
      s.limits = src.track_sun_limits;
      return s;
    }
    if (k == 0) {
      ShadowSource s = from_slot(src.track_sun, ShadowMode::Sun);
      // An odd level needs a bake to read, so level 3 without one becomes 0; even levels become 0
      // as well.
      s.level = src.track_sun_level % 2 == 1 && bake_tag != 0 ? src.track_sun_level : 0;
      return s;
    }
    // Any other kind, or a cars-only sun with E51 off, gives way to the moon.
  }
  // With no cap set the limit is 2, and a cap of 0 rules the moon out.
  const std::uint8_t cap = src.moon_cap_set != 0 ? src.moon_cap : 2;
  const std::uint8_t level = std::min(levels[kE50Index], cap);
  if (src.moon.tag != scene::kLightAbsent && level > 0) {
    ShadowSource s = from_slot(src.moon, ShadowMode::Moon);
    // Holds the level to 2 even under a larger cap, because fill_csm_uniform panics above that.
    s.level = std::min<std::uint8_t>(level, 2);
    return s;
  }
  return ShadowSource{};
}

}  // namespace kvq_renderer::gpu::csm::mode
