#include "kvq_world/skidmarks.hpp"

namespace kvq_game::skidmarks {

std::array<SkidSample, 4> update_skidmarks(SkidmarkStore& store, std::uint64_t first,
                                           const kvq_physics::vehicle::Vehicle& body, float width) {
  if (store.slots.size() < first + 4) store.slots.resize(first + 4);
  std::array<SkidSample, 4> out{};
  for (std::uint64_t w = 0; w < 4; ++w) {
    store.slots[first + w].width = width * 0.0005f * 1.5f;
    const auto& wheel = body.wheels[w];
    auto k = static_cast<std::uint32_t>(wheel.surface);
    SkidSample s;
    if (k == 6 || k == 9) {
      s.intensity = 0.7f;
      s.fade = {0.0f, 1.0f};
    } else if (k == 1 && wheel.wet) {
      k = 6;
      s.intensity = 0.7f;
      s.fade = {0.0f, 1.0f};
    } else {
      s.intensity = wheel.slip;
      s.fade = w < 2 ? std::array<float, 2>{0.1f, 1.1104f} : std::array<float, 2>{0.5f, 2.0f};
    }
    s.surface = k;
    s.point = wheel.world_pos;
    s.point.y -= body.ride_height;
    s.direction = body.travel_dir;
    out[w] = s;
  }
  return out;
}

}  // namespace kvq_game::skidmarks
