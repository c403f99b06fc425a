/*
 * Last touches on a race being launched. finish_launch works on cars and props already in the
 * race, setting the driver camera and copying the damage setting to them.
 */
#include "open_driftmoor/app/race_start/end.hpp"

#include "kvq_assets/car.hpp"
#include "kvq_base/log.hpp"
#include "open_driftmoor/app/race_start/damage.hpp"
#include "open_driftmoor/app/state.hpp"

namespace open_driftmoor::app::race_start::end {
namespace {
KVQ_LOG_TARGET("open_driftmoor::app::race_start");
}

void capture_start_damage(state::AppState& app) { damage::set_start_damage_totals(app.race); }

void finish_launch(state::AppState& app) {
  auto& race = app.race;
  if (race.trackside_cameras) {
    KVQ_INFO("trackside cameras", field("cameras", race.trackside_cameras->descriptions.size()),
             field("triggers", race.trackside_cameras->triggers.size()));
  }
  // Shrinks the model's scale to 0.4; the physics values aren't touched here.
  if (race.player_model && (race.settings.cheat_bits & 2u) != 0) race.player_model->model_scale = 0.4f;

  // Dropped first, so a race without a prepared car or a readable camera has none.
  race.driver_camera.reset();
  if (app.prepared.car) {
    const auto& files = app.prepared.car->files;
    if (const auto cam = kvq_assets::car::read_driver_camera(files.tpg, 0)) {
      std::array<std::array<float, 3>, 2> c{cam->position, cam->rotation};
      // Mirroring flips the sign of the first component of both position and rotation.
      if (race.settings.race.mirror) {
        c[0][0] = -c[0][0];
        c[1][0] = -c[1][0];
      }
      race.driver_camera = c;
    }
  }

  // Each vehicle and prop has its own flag, so those added after this point don't get the setting.
  const bool damage = race.settings.race.damage;
  if (race.player_car) race.player_car->vehicle.damage_enabled = damage;
  for (auto& c : race.opponent_cars) c.vehicle.damage_enabled = damage;
  if (race.police)
    for (auto& cop : race.police->cops) cop.vehicle.damage_enabled = damage;
  for (auto& prop : race.smackables) prop.body.damage_enabled = damage;
}

}  // namespace open_driftmoor::app::race_start::end
