#pragma once

// Key-shape blending of a car's morph kinds, and the per-frame drivers that
// pick each kind's keys: the room's roof (kind 1), the speed parts (2 and 7),
// the steering and state shapes (4, 5 and 6) and the pop-up angle of slot 17.
// Vertices are blended on the CPU and queued to the renderer only on a change.

#include <cstdint>

#include "kvq_world/world/car_model.hpp"
#include "kvq_renderer/front.hpp"

namespace kvq_game::world::car_model::morph {

struct SteeringPoseInput {
  float steer_turn = 0;            // fraction of a turn
  std::uint32_t sequence_time = 0;  // non-zero starts a kind-4 sequence (x 2000 / 32 ms)
  float blend_6 = 0;
  float pose_drive_6 = 0;
  std::uint8_t enabled = 0;  // 0: kinds 4, 5 and 6 rest
  std::uint8_t sequence_start = 0;
  std::uint8_t alt_pose_4 = 0;
  std::uint8_t alt_pose_6 = 0;
};

void apply_car_morph(CarModel& model, kvq_renderer::front::RendererFront& front, std::uint8_t kind,
                     std::uint64_t key_from, std::uint64_t key_to, float fraction);

// Poses the kind between the two keys around x, and keeps x as its position.
void set_morph_position(CarModel& model, kvq_renderer::front::RendererFront& front, std::uint8_t kind, float x);

// The room's roof, level 0 to 255.
void animate_car_morph(CarModel& model, kvq_renderer::front::RendererFront& front, std::int32_t level);

void pose_car_detail_morphs(CarModel& model, kvq_renderer::front::RendererFront& front, std::uint32_t elapsed_ms,
                            const SteeringPoseInput& input);

// `speed` in metres per second.
void pose_car_motion_morphs(CarModel& model, kvq_renderer::front::RendererFront& front, std::uint32_t elapsed_ms,
                            float speed, bool popup_up, bool speed_shape_on, bool speed_shape_rest);

}  // namespace kvq_game::world::car_model::morph
