/*
 * Works out the look of the car room: its studio light, the mirrored car, the shadow under the car
 * and a decoded picture. room_car_shadow_size measures the model, and its result is the size that
 * room_car_draw_items expects in a GroundShadow; all zeros there means no shadow. The draw items
 * come out with the shadow first and the car's own list after it.
 */
#include "open_driftmoor/app/fe_room.hpp"

#include <algorithm>
#include <cmath>

#include "open_driftmoor/app/car_lights.hpp"

namespace open_driftmoor::app::fe_room {
namespace {

// Eases from 0 to 1 with flat ends. It holds only for t from 0 to 1, hence the clamp by unit at
// its callers.
float smooth(float t) { return t * t * (3.0f - 2.0f * t); }
float unit(float v) { return std::clamp(v, 0.0f, 1.0f); }

// One of the two strip lights, s = +1 or -1.
float strip(float x, float y, float z, float s) {
  // Distance from an upright plane through the origin. The strip is full up to 0.08 from it and
  // gone at 0.2; at 0.14 it is half.
  const float across = std::fabs(-0.20492621f * x + s * 0.97339946f * z);
  const float a = smooth(unit((across - 0.2f) / -0.12f));
  // Fades in between heights -0.35 and -0.05, and out between 0.55 and 0.85.
  const float v = smooth(unit((y - 0.85f) / -0.3f)) * smooth(unit((y + 0.35f) / 0.3f));
  // The plane runs through both sides of the room, so this hard cut keeps the strip on one of
  // them.
  const float facing = -0.20492621f * z + 0.102463104f * y - s * 0.97339946f * x > 0.0f ? 1.0f : 0.0f;
  return a * v * facing * 0.4f;
}

}  // namespace

Rgb studio_light(float x, float y, float z) {
  // For a unit direction this runs from 0.7 straight down to 1.3 straight up.
  const float b = (0.5f * y + 0.5f) * 0.6f + 0.7f;
  Rgb ambient{0.035f * b, 0.045f * b, 0.05f * b};
  if (y < -0.1f) {
    for (float& c : ambient) c *= 0.55f;  // the floor half
  }
  // A round highlight about one fixed direction: it starts at a cosine of 0.9 and peaks at 0.55
  // from 0.975 on.
  const float k = smooth(unit((0.86193424f * y - 0.5070201f * z - 0.9f) / 0.07500005f)) * 0.55f;
  const float strips = strip(x, y, z, 1.0f) + strip(x, y, z, -1.0f);
  return {ambient[0] + k + 0.85f * strips, ambient[1] + 0.97f * k + 0.92f * strips, ambient[2] + 0.92f * k + strips};
}

Transform mirror_in_floor(const Transform& m) {
  Transform out = m;
  // Negates the y of the three axis rows and leaves the origin alone, so the mirror plane is the
  // level one through the origin. This also reverses the handedness, and with it the winding of
  // triangles.
  for (std::size_t row = 0; row < 3; ++row) out[4 * row + 1] = -out[4 * row + 1];
  return out;
}

std::int32_t room_shadow_depth_bias(double d2) {
  // The floor of 1e-6 avoids a division by zero. Narrowing to float comes before the rounding and
  // can change its result.
  const float bias = static_cast<float>(kRoomShadowBias / std::max(d2, 1e-6));
  return car_lights::rint_saturated(static_cast<double>(bias));
}

std::array<float, 3> room_car_shadow_size(const kvq_game::world::car_model::CarModel& model) {
  const auto& lo = model.body_min;
  const auto& hi = model.body_max;
  // An empty or NaN box gives all zeros, which room_car_draw_items reads as no shadow.
  if (!(hi[0] > lo[0]) || !(hi[2] > lo[2])) return {};
  float ground = lo[1];
  // The ground is the lowest of the body and the wheels' undersides: a centre at 0.1 with radius
  // 0.35 gives -0.25.
  for (const auto& w : model.wheels) ground = std::min(ground, w.centre[1] - model.wheel_radius);
  return {(hi[0] - lo[0]) * 0.5f, ground, (hi[2] - lo[2]) * 0.5f};
}

std::vector<DrawItem> room_car_draw_items(const kvq_game::world::car_model::CarModel& model,
                                          const Transform& transform,
                                          const kvq_game::world::car_model::CarDrawPose& pose,
                                          std::span<const kvq_game::world::car_model::CarDrawPass> passes,
                                          const kvq_game::world::CarLighting& lighting,
                                          const std::optional<GroundShadow>& shadow, bool mirrored) {
  std::vector<DrawItem> out;
  if (shadow && !(shadow->size[0] == 0.0f && shadow->size[1] == 0.0f && shadow->size[2] == 0.0f)) {
    const auto& [width, height, length] = shadow->size;
    DrawItem d;
    d.model = transform;
    for (std::size_t c = 0; c < 3; ++c) {
      // Only the x and z rows are stretched, because the shadow is flat. The up row keeps its
      // length for the height offset below.
      d.model[c] *= width;       // the x axis row
      d.model[8 + c] *= length;  // the z axis row
    }
    d.mesh = shadow->mesh;
    d.material = shadow->material;
    d.light = {1.0f, 1.0f, 1.0f, 1.0f};
    d.layer_light = kvq_renderer::scene::LayerLight{{1.0f, 1.0f, 1.0f}, {}, {}};
    // The quad lies on the ground, the height offset along the car's up row
    // from its origin: the point its depth bias is measured from (at the
    // origin itself it lies inside the body, hidden).
    double d2 = 0.0;
    for (std::size_t c = 0; c < 3; ++c) {
      d.model[12 + c] = transform[12 + c] + height * transform[4 + c];
      const double p = static_cast<double>(d.model[12 + c]);
      // Measured from the coordinate origin, so the bias fits only if the transform is relative to
      // the eye.
      d2 += p * p;
    }
    d.depth_bias = room_shadow_depth_bias(d2);
    out.push_back(d);
  }
  kvq_game::world::car_model::CarDrawPose placed = pose;
  // Mirroring affects the car alone; the shadow above keeps the plain transform.
  placed.world = mirrored ? mirror_in_floor(transform) : transform;
  const auto car = kvq_game::world::car_model::car_model_draw_list(model, placed, passes, lighting);
  out.insert(out.end(), car.begin(), car.end());
  return out;
}

std::optional<RoomPicture> decode_room_picture(const kvq_formats::fsh::ShpiFile& file,
                                               std::span<const std::uint8_t> data, std::uint64_t index,
                                               kvq_formats::fsh::ShpiFileBudget* budget) {
  // Checked at 64 bits, before the cast to size_t could shorten the index.
  if (index >= file.entries.size()) return std::nullopt;
  const auto& blocks = file.entries[static_cast<std::size_t>(index)].blocks;
  if (blocks.empty()) return std::nullopt;
  auto image = kvq_formats::fsh::decode_shpi_entry_plain(file, data, index, budget);
  if (!image) return std::nullopt;
  // Safe from an empty list by the test above; the four misc values of the first block travel with
  // the image.
  const auto& w = blocks.front().misc;
  return RoomPicture{std::move(*image), w[0], w[1], w[2], w[3]};
}

}  // namespace open_driftmoor::app::fe_room
