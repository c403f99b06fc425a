#pragma once

// The per-frame posing of the car models and the helpers the car draws
// share: body pose, contact frame, fades, the view cone, the request of a
// traffic car or cop, detail steps, mirrored wheel values and the visible
// skid-mark groups.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "kvq_physics/maths.hpp"
#include "kvq_world/world/car_model.hpp"
#include "kvq_world/skidmarks.hpp"
#include "open_driftmoor/app/car_draw/records.hpp"
#include "open_driftmoor/app/services/effects.hpp"

namespace open_driftmoor::app::state {
struct AppState;
}

namespace open_driftmoor::app::car_draw {

// Once per race frame, before it is drawn.
void car_detail_level(state::AppState& app, std::uint32_t elapsed_ms);
// The cars' visual state advanced by `ticks` race ticks without a frame;
// nothing outside a race.
void pose_race_cars(state::AppState& app, std::uint32_t ticks);

// No blend without a previous pose or after a jump of 5 units or more.
BodyPose interpolated_body_pose(const std::optional<BodyPose>& previous, const Vec3& position,
                                const kvq_physics::Mat3& rotation, float alpha);

// The four wheels' contact points, surfaces, slips and contact flags.
WheelContactSnapshot wheel_contact_snapshot(const kvq_physics::vehicle::Vehicle& body);

ContactFrame contact_frame_for(const Vec3& position, const Quat& rotation, const Vec3& half_extents,
                               const kvq_physics::vehicle::Vehicle* body);

// Levels rise in 350 ms and fall in 700 ms; a gap outside 0..1000 ms jumps.
float fade(FadeTable& table, std::uint32_t id, bool on, double now_ms);
// Holds an id on for 250 ms after its last on.
float fade_with_hold(HoldFadeTables& tables, std::uint32_t id, bool on, double now_ms);

// Invalid without a renderer front or with a degenerate camera.
ViewCone view_cone_for_camera(const state::AppState& app, const kvq_renderer::camera::Camera& camera);
ViewCone view_cone_from(const kvq_renderer::camera::Camera& camera, std::uint32_t width, std::uint32_t height);
// Keeps, in order, the lit lamps whose radius-70 sphere touches the cone
// widened by 10 %.
void retain_in_view_cone(std::vector<LampEntry>& lamps, const ViewCone& cone);

// Fills a traffic car's or cop's request (pose, kind and index already set).
void car_request_from_body(CarDrawRequest& request, const state::AppState& app, const CarDrawContext& context,
                           CarDrawLists& lists);

// Classes 0-2 from the live-twin level, 3 the model's own steps, 4 none.
std::optional<DetailSteps> car_detail_steps_for(const CarDrawContext& context,
                                                const kvq_game::world::car_model::CarModel& model,
                                                CarDetailState& state, std::uint8_t detail_class,
                                                const BodyPose& pose, const Vec3& half_extents,
                                                const std::array<float, 4>& wheel_values);

// The steps of a live-twin level count k for detail index c and class.
DetailSteps live_twin_steps(std::uint8_t detail_index, std::uint8_t level_count, std::uint8_t detail_class);

void copy_mirrored_wheel_values(const kvq_game::world::car_model::CarModel& model, CarDetailState& state,
                                const std::array<float, 4>& wheel_values, bool mirrored);

// The store's pools in ascending key whose cell the view sees and which
// hold a ring in use of more than two points: those rings, each with the
// cell's distance key as its sort value. A pool without a cell is left out.
// `out` is cleared.
void visible_skidmark_groups(const kvq_game::skidmarks::SkidmarkStore& store,
                             const kvq_game::world::cull::PatchView& view, SkidGroupScratch& scratch,
                             std::vector<services::SkidRingRef>& out);

}  // namespace open_driftmoor::app::car_draw
