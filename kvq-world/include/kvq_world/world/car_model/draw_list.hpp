#pragma once

// A car turned into draw items each frame: the parts each pass takes, posed
// (steering wheel, doors, road wheels, angle-slot parts, stretched parts),
// ordered by their keys, and lit by the car's light set; plus the light
// sprite matrices of moving parts, the passes of a detail setting and the
// visibility of skid-mark patches.

#include <array>
#include <cstdint>
#include <span>
#include <utility>
#include <variant>
#include <vector>

#include "kvq_world/world/car_lighting.hpp"
#include "kvq_world/world/car_model.hpp"
#include "kvq_world/world/cull.hpp"
#include "kvq_renderer/scene.hpp"

namespace kvq_game::world::car_model {

using kvq_renderer::scene::DrawItem;

struct CarDrawPass {
  std::uint8_t use_opaque_gate = 0;
  std::uint8_t level = 0;
  std::uint8_t mask = 0;  // high nibble: part classes
  friend bool operator==(const CarDrawPass&, const CarDrawPass&) = default;
};

// Angles are fractions of a turn. Wheels 0 and 1 are the steered ones.
struct CarDrawPose {
  parts::Matrix world{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};  // rows, row-vector form
  std::array<float, 4> wheel_tilt{};
  std::array<float, 4> wheel_spin{};
  std::array<float, 4> wheel_drop{};
  std::array<float, 2> steer{};
};

// What an item is built from: its final transform and its draw.
struct CarDrawPart {
  parts::Matrix transform{};
  std::uint32_t mesh = 0;
  std::uint32_t material = 0;
};

// One thread's reusable lists; borrowed by one build at a time. The items
// are kept compact and become DrawItems in their final place, in order.
struct CarDrawScratch {
  std::vector<std::pair<std::uint32_t, CarDrawPart>> items;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> order;  // key, emission index
  bool borrowed = false;
};

std::vector<DrawItem> car_model_draw_list(const CarModel& model, const CarDrawPose& pose,
                                          std::span<const CarDrawPass> passes, const CarLighting& lighting);
// The same items appended to `out` (whose storage a frame keeps).
void append_car_model_draw_list(const CarModel& model, const CarDrawPose& pose, std::span<const CarDrawPass> passes,
                                const CarLighting& lighting, std::vector<DrawItem>& out);
std::vector<DrawItem> car_model_draw_list_unlit(const CarModel& model, const CarDrawPose& pose,
                                                std::span<const CarDrawPass> passes);
// Lights items built for the model in place, as car_model_draw_list does.
void light_car_draw_items(const CarModel& model, std::span<DrawItem> items, const CarLighting& lighting);
void build_car_draw_items(const CarModel& model, std::vector<DrawItem>& out, CarDrawScratch& scratch,
                          const CarDrawPose& pose, std::span<const CarDrawPass> passes);

// The two matrices of a light sprite anchored on a part posed by angle slot
// `slot`: with all three angles, and without the first.
std::pair<parts::Matrix, parts::Matrix> posed_part_matrix(const CarModel& model, const parts::Matrix& anchor_matrix,
                                                          std::uint8_t slot);

std::vector<CarDrawPass> car_detail_steps(std::uint8_t lod_step, std::uint8_t detail, bool no_third);
// The same into a fixed list, for callers that must not allocate.
void car_detail_steps_into(std::uint8_t lod_step, std::uint8_t detail, bool no_third,
                           std::array<CarDrawPass, 3>& out, std::uint8_t& count);

// A member sphere of a skid-mark patch; the first float is not read.
struct PatchSphere {
  float tag = 0;
  float x = 0;
  float z = 0;
  float radius = 0;
};

enum class CullReason : std::uint8_t { OutsideWedge = 0, OutsideFrustum = 1, Occluded = 2, TooFar = 3 };
struct Visible {
  std::uint32_t key = 0;
  friend bool operator==(const Visible&, const Visible&) = default;
};
struct Culled {
  CullReason reason = CullReason::OutsideWedge;
  friend bool operator==(const Culled&, const Culled&) = default;
};
using PatchVisibility = std::variant<Visible, Culled>;

PatchVisibility classify_skid_patch(const cull::PatchView& view, const std::array<float, 3>& centre, float radius,
                                    std::span<const PatchSphere> members);

}  // namespace kvq_game::world::car_model
