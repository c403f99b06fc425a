/*
 * Keeps the models, cars and shared textures of the current front-end room loaded and matched to
 * what its screens ask for. sync_fe_room_loads gathers the frame's car requests, then syncs room
 * models, common textures and cars in that order, reloading a group only when its inputs have
 * changed. RoomLoads, created on first use, remembers what was last asked for and may carry
 * replacement loaders that take over from the game's own. Failed loads are logged and skipped, so
 * the remaining models still appear.
 */
#include "open_driftmoor/app/fe_room/loads.hpp"

#include <algorithm>

#include "kvq_assets/car.hpp"
#include "kvq_assets/game_data.hpp"
#include "kvq_base/log.hpp"
#include "kvq_world/world/car_model/instance.hpp"
#include "open_driftmoor/app/fe_choices.hpp"
#include "open_driftmoor/app/fe_room/draw.hpp"
#include "open_driftmoor/app/state.hpp"

KVQ_LOG_TARGET("open_driftmoor::app::fe_room");

namespace open_driftmoor::app::fe_room {
namespace {

namespace cm = kvq_game::world::car_model;
using kvq_base::log::field;

// The deleter stored with the pointer that room_loads creates.
void delete_loads(RoomLoads* p) { delete p; }

cm::CarLoadFlags load_flags(const kvq_renderer::front::RendererFront& front) {
  return {front.headless, front.hd_level, front.round_level};
}

// Loads a room model from the Models folder of the front-end data. It dereferences app.front,
// which sync_room_models checks beforehand, and turns either stage's failure into its message.
std::expected<CarModel, std::string> game_room_model(state::AppState& app, std::string_view name) {
  const kvq_assets::GameDataRoot root{app.game_data_root};
  auto files = kvq_assets::car::load_car_files(kvq_assets::fe_data_dir(root) / "Models", name);
  if (!files) return std::unexpected(files.error().message());
  auto model = cm::load_room_car_model(*app.front, *files, root, 2, 0xC0C0C0, load_flags(*app.front));
  if (!model) return std::unexpected(model.error().message());
  return std::move(*model);
}

// Loads a car with the race-car loader but in a room context. The four requested colours are, in
// order, body, two stripes and interior. app.front must be set, as sync_cars ensures.
std::expected<CarModel, std::string> game_car(state::AppState& app, const CarViewRequest& r, bool chrome,
                                              const CommonTextures& common) {
  const kvq_assets::GameDataRoot root{app.game_data_root};
  auto files = kvq_assets::car::load_car_files(kvq_assets::car_model_dir(root), r.folder);
  if (!files) return std::unexpected(files.error().message());
  cm::CarPaint paint;
  paint.package = r.package;
  paint.body = r.colours[0];
  paint.stripe1 = r.colours[1];
  paint.stripe2 = r.colours[2];
  paint.interior = r.colours[3];
  cm::CarContext context = cm::room_context();
  context.common_textures = common;
  context.env_enabled = chrome;
  auto model = cm::load_race_car_model(*app.front, *files, root, 2, paint, context, load_flags(*app.front));
  if (!model) return std::unexpected(model.error().message());
  return std::move(*model);
}

bool same_names(std::span<const std::string> tried, std::span<const std::string_view> names) {
  // Comparing with both ends given makes lists of different length unequal, and two empty lists
  // equal.
  return std::equal(tried.begin(), tried.end(), names.begin(), names.end());
}

// Step 4; false when there is no renderer front to load with. A model that
// is missing stays missing until the room's list changes: trying it again
// every frame would only repeat its warning.
bool sync_room_models(state::AppState& app, const RoomDef& room) {
  auto& r = app.room;
  auto& loads = room_loads(app);
  // A room that lists no models matches the empty tried list, so it passes here even without a
  // renderer front.
  if (same_names(loads.tried_models, room.models)) return true;
  r.room_models.clear();
  // Emptied before the front is checked, so a call without one leaves no names behind and a later
  // call tries the load again.
  loads.tried_models.clear();
  if (!app.front) return false;
  loads.tried_models.assign(room.models.begin(), room.models.end());
  for (const auto name : room.models) {
    // A loader set in RoomLoads takes the place of the game's own.
    auto model = loads.loaders.room_model ? loads.loaders.room_model(app, name) : game_room_model(app, name);
    if (!model) {
      KVQ_WARN("front-end room model unavailable", field("room", room.screen_id), field("model", name),
               field("error", model.error()));
      // The room goes on without this model, so room_models can hold fewer entries than the room
      // lists.
      continue;
    }
    RoomModel m;
    m.name = std::string(name);
    m.model = std::move(*model);
    r.room_models.push_back(std::move(m));
  }
  KVQ_INFO("front-end room loaded", field("room", room.screen_id), field("models", r.room_models.size()));
  return true;
}

void sync_common_textures(state::AppState& app, bool chrome) {
  auto& loads = room_loads(app);
  // The textures belong to one chrome setting, so a change of the option loads them again.
  if (loads.common && loads.common_chrome == chrome) return;
  if (!app.front) return;
  loads.common = loads.loaders.common_textures
                     ? loads.loaders.common_textures(app)
                     : cm::common_textures::load_car_common_textures(
                           *app.front, kvq_assets::GameDataRoot{app.game_data_root}, true);
  loads.common_chrome = chrome;
}

// Step 6.
void sync_cars(state::AppState& app, const RoomDef& room, bool chrome, bool textures_were_current) {
  auto& r = app.room;
  auto& loads = room_loads(app);
  // All three must hold to keep the cars: the same textures, because loaded cars were built with
  // the earlier ones, the same requests, and as many views as requests.
  if (textures_were_current && loads.frame_requests == loads.requests && r.car_views.size() == loads.requests.size())
    return;
  // In the dealer's room the car without a slot is moved aside as the outgoing car before the
  // views are cleared; in other rooms any outgoing car is dropped.
  if (room.screen_id == "ID_DEALER") {
    const auto slotless = std::find_if(r.car_views.begin(), r.car_views.end(),
                                       [](const CarView& v) { return v.element < 0; });
    if (slotless != r.car_views.end()) {
      loads.outgoing = std::move(*slotless);
      r.car_views.erase(slotless);
    }
  } else {
    loads.outgoing.reset();
  }
  r.car_views.clear();
  // The set-up's car may have been among the cleared views. Forgetting its name makes
  // sync_room_car load it again when the stage is next empty.
  r.room_car_name.clear();
  // Makes this frame's requests the current ones by exchanging the two lists. If the front is
  // missing below, the view count still differs from a non-empty list, so the next call tries
  // again.
  std::swap(loads.requests, loads.frame_requests);
  if (!app.front) return;
  static const CommonTextures kNone{};
  const CommonTextures& common = loads.common ? *loads.common : kNone;
  for (const auto& q : loads.requests) {
    auto model = loads.loaders.car ? loads.loaders.car(app, q, chrome, common) : game_car(app, q, chrome, common);
    if (!model) {
      KVQ_WARN("front-end car model unavailable", field("model", q.folder), field("error", model.error()));
      continue;
    }
    CarView v;
    // A request without a slot gets -1, the mark that the dealer's search above and sync_room_car
    // look for.
    v.element = q.slot ? static_cast<std::int64_t>(*q.slot) : -1;
    v.folder = q.folder;
    v.number = q.number;
    v.model = std::move(*model);
    // Half the body's size on each axis: a minimum of -1 and a maximum of 3 give 2.
    for (std::size_t a = 0; a < 3; ++a) v.half_extents[a] = (v.model.body_max[a] - v.model.body_min[a]) * 0.5f;
    // The slotless car's size is also kept in the load state, where it outlives the view.
    if (!q.slot) loads.placement = v.half_extents;
    v.morph_keys = v.model.morph_level_count[1];
    r.car_views.push_back(std::move(v));
  }
}

}  // namespace

// Creates the load state on first use, so callers always get a valid reference.
RoomLoads& room_loads(state::AppState& app) {
  auto& slot = app.room.loads.loads;
  if (!slot) slot = {new RoomLoads(), delete_loads};
  return *slot;
}

// Chrome counts as off when the option has no current choice.
bool car_chrome_on(state::AppState& app) {
  const auto choice = fe_choices::option_choice(app, "Graphics.CarChrome");
  return choice && choice->index != 0;
}

void sync_fe_room_loads(state::AppState& app) {
  const RoomDef* room = app.room.fe_room;
  // Leaving the room drops its models along with the tried names, so entering the same room again
  // loads them afresh.
  if (room == nullptr) {
    app.room.room_models.clear();
    room_loads(app).tried_models.clear();
    return;
  }
  auto& loads = room_loads(app);
  gather_car_views(app.fe, loads.frame_views);
  build_car_view_requests(app, loads.frame_views, loads.frame_requests);
  // Stops here when the model list changed but there is no front to load with; textures and cars
  // then wait for a later call.
  if (!sync_room_models(app, *room)) return;
  const bool chrome = car_chrome_on(app);
  // Has to be read before sync_common_textures, which records the new chrome setting and would
  // make the textures look current to sync_cars.
  const bool textures_were_current = loads.common && loads.common_chrome == chrome;
  sync_common_textures(app, chrome);
  // The empty stage keeps showing the set-up's car as its room car.
  if (loads.frame_requests.empty() && room->models.empty()) {
    // Requests left from before mean the views still hold requested cars. They are cleared once,
    // and the name with them, so that sync_room_car puts the set-up's car on the empty stage.
    if (!loads.requests.empty()) {
      app.room.car_views.clear();
      app.room.room_car_name.clear();
      loads.requests.clear();
    }
    loads.outgoing.reset();
    sync_room_car(app);
    return;
  }
  sync_cars(app, *room, chrome, textures_were_current);
}

}  // namespace open_driftmoor::app::fe_room
