/*
 * Applies the last settings of a launch once the cars, track and cameras are in the race state.
 * finish_launch resets per-track state, completes the player's model from the car catalogue, sets
 * up the driver's camera and spreads the damage setting over every body. The helpers beside it
 * record starting damage, look up the player's catalogue entry and hand the night picture to the
 * renderer.
 */
#include "open_driftmoor/app/race_start/end.hpp"

#include "kvq_assets/car.hpp"
#include "kvq_assets/track.hpp"
#include "kvq_base/log.hpp"
#include "kvq_formats/text.hpp"
#include "open_driftmoor/app/catalogue.hpp"
#include "open_driftmoor/app/opponents/catalogues.hpp"
#include "open_driftmoor/app/race_start/damage.hpp"
#include "open_driftmoor/app/state.hpp"

namespace open_driftmoor::app::race_start::end {
namespace {
KVQ_LOG_TARGET("open_driftmoor::app::race_start");
}

// Sums the damage the cars have at the moment of the call, so carried damage must already be on
// them.
void capture_start_damage(state::AppState& app) { damage::set_start_damage_totals(app.race); }

// Returns a pointer into db, or null when nothing matches, so the catalogue must outlive the use
// of the result.
const kvq_formats::career::CarDbEntry* player_catalogue_entry(std::span<const kvq_formats::career::CarDbEntry> db,
                                                              const std::optional<std::uint16_t>& car_id,
                                                              std::string_view car) {
  // An id that is found wins outright, even if its entry has no sim name; an unknown id falls
  // through to the name search.
  if (car_id) {
    if (const auto* e = catalogue::find_by_id(db, *car_id)) return e;
  }
  for (const auto& e : db) {
    // Case is ignored, and entries with an empty sim name are passed over, so a later entry of the
    // same model name can match.
    if (kvq_formats::text::equals_ascii_nocase(catalogue::model_name(e), car) && !catalogue::sim_name(e).empty())
      return &e;
  }
  return nullptr;
}

void hand_night_map(state::AppState& app, kvq_renderer::front::RendererFront& front) {
  if (!app.race.night_track) return;
  // A missing or unreadable picture leaves the renderer's night map alone.
  if (const auto bytes = kvq_assets::track::load_night_psh(kvq_assets::GameDataRoot{app.game_data_root}))
    kvq_renderer::front::set_night_map(front, *bytes);
}

void finish_launch(state::AppState& app) {
  auto& race = app.race;
  if (race.trackside_cameras) {
    KVQ_INFO("trackside cameras", field("cameras", race.trackside_cameras->descriptions.size()),
             field("triggers", race.trackside_cameras->triggers.size()));
  }
  // The skid marks start empty on every track, filed by the track's own tree.
  race.contacts.skidmarks = kvq_game::skidmarks::reset_skidmarks_for_track(
      race.track_world ? race.track_world->fitted_tree : nullptr);
  // Tests the bit of value 2 alone: cheat bits 6 shrink the model to 0.4, cheat bits 4 leave its
  // scale untouched.
  if (race.player_model && (race.settings.cheat_bits & 2u) != 0) race.player_model->model_scale = 0.4f;
  if (race.player_model) {
    const auto db = opponents::catalogues::read_car_catalogue(kvq_assets::GameDataRoot{app.game_data_root});
    if (const auto* e = player_catalogue_entry(db, race.settings.car_id, race.settings.car))
      race.player_model->catalogue_bytes = catalogue::model_field(*e);
  }

  // Cleared first, so a car without a camera of its own does not inherit the previous race's.
  race.driver_camera.reset();
  if (app.prepared.car) {
    const auto& files = app.prepared.car->files;
    if (const auto cam = kvq_assets::car::read_driver_camera(files.tpg, 0)) {
      std::array<std::array<float, 3>, 2> c{cam->position, cam->rotation};
      // On a mirrored track the first component of both position and rotation changes sign: a
      // position of (0.3, 1, 0) becomes (-0.3, 1, 0).
      if (race.settings.race.mirror) {
        c[0][0] = -c[0][0];
        c[1][0] = -c[1][0];
      }
      race.driver_camera = c;
    }
  }
  // The view key steps over the driver's eye of a car without one.
  race.view1_flags = race.driver_camera ? 1u : 0u;

  // Written to each body whether on or off, so an earlier value cannot remain. Police and traffic
  // are optional and skipped when absent.
  const bool damage = race.settings.race.damage;
  if (race.player_car) race.player_car->vehicle.damage_enabled = damage;
  for (auto& c : race.opponent_cars) c.vehicle.damage_enabled = damage;
  if (race.police)
    for (auto& cop : race.police->cops) cop.vehicle.damage_enabled = damage;
  if (race.traffic)
    for (auto& body : race.traffic->bodies) body.damage_enabled = damage;
  for (auto& prop : race.smackables.bodies) prop.body.damage_enabled = damage;
}

}  // namespace open_driftmoor::app::race_start::end
