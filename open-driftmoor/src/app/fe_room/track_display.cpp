/*
 * Shows the chosen track in the front end's room as a turning floor with four walls around it.
 * track_display_step drives the work: it picks the track from the race set-up, advances the
 * turntable, moves the models through a fly-in, repaints the wall's texture after a turntable
 * event and appends the draw items. Its state lives in app.room, where the list of track names and
 * one decoded picture are also kept between calls.
 */
#include "open_driftmoor/app/fe_room/track_display.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "kvq_assets/game_data.hpp"
#include "kvq_base/ascii.hpp"
#include "kvq_formats/career/track_db.hpp"
#include "kvq_formats/files.hpp"
#include "kvq_formats/fsh.hpp"
#include "kvq_world/world/car_model/draw_list.hpp"
#include "kvq_world/world/car_model/room.hpp"
#include "open_driftmoor/app/car_lights/room.hpp"
#include "open_driftmoor/app/fe_room.hpp"
#include "open_driftmoor/app/state.hpp"

namespace open_driftmoor::app::fe_room {
namespace {

namespace cm = kvq_game::world::car_model;
namespace files = kvq_formats::files;

// kvq5.trk's names, read once; an unreadable file gives an empty list that stays.
const std::vector<std::string>& track_records(state::AppState& app) {
  auto& r = app.room;
  if (r.track_records) return *r.track_records;
  // Filled before the file is sought, so each early return below leaves an empty list and later
  // calls don't search again. A record's place in this list is the id that chosen_track gives out.
  r.track_records.emplace();
  const auto data = kvq_assets::fe_data_dir(kvq_assets::GameDataRoot{app.game_data_root});
  const auto folder = files::find_file_nocase(data, "Data");
  const auto path = folder ? files::find_file_nocase(*folder, "kvq5.trk") : std::nullopt;
  if (!path) return *r.track_records;
  const auto bytes = files::read_file(*path);
  if (!bytes) return *r.track_records;
  if (auto db = kvq_formats::career::parse_trk_db(*bytes))
    for (auto& rec : *db) r.track_records->push_back(std::move(rec.name));
  return *r.track_records;
}

// The picture for the track, from TrackArt, kept while its name stays.
const TrackPicture* track_picture(state::AppState& app, std::string_view name) {
  auto& r = app.room;
  if (r.track_picture && kvq_base::ascii::iequals(r.track_picture->name, name)) return &*r.track_picture;
  // Starts with the name and no images; if the folder or file is missing, this empty picture is
  // stored too, and the search isn't repeated until another name is asked for.
  TrackPicture picture{std::string(name), {}};
  const auto data = kvq_assets::fe_data_dir(kvq_assets::GameDataRoot{app.game_data_root});
  if (const auto folder = files::find_file_nocase(data, "TrackArt")) {
    if (const auto path = files::find_file_nocase(*folder, std::string(name) + ".fsh")) {
      if (const auto bytes = files::read_file(*path)) picture = decode_track_picture(name, *bytes);
    }
  }
  r.track_picture = std::move(picture);
  return &*r.track_picture;
}

// Angles are in full turns, so 0.25 is a quarter turn.
cm::CarDrawPose posed(const TrackTurntable& t, float turns) {
  const float pitch = t.pitch * 6.2831855f;
  const float yaw = turns * 6.2831855f;
  const float cp = std::cos(pitch), sp = std::sin(pitch), cy = std::cos(yaw), sy = std::sin(yaw);
  // The turn about y, then the tilt about x.
  cm::CarDrawPose pose;
  // The last four values hold the position. With no tilt and 0.25 turns, cy is 0 and sy is 1, so
  // the model's x axis ends up along -z.
  pose.world = {cy, sy * sp, -sy * cp, 0, 0, cp, sp, 0, sy, -cy * sp, cy * cp, 0,
                t.pose[0], t.pose[1], t.pose[2], 1};
  return pose;
}

}  // namespace

std::vector<std::uint8_t> mirrored_pixels(std::span<const std::uint8_t> rgba, std::uint32_t width,
                                          std::uint32_t height, bool mirror) {
  std::vector<std::uint8_t> out(rgba.begin(), rgba.end());
  if (!mirror || width == 0 || height == 0) return out;
  const std::size_t row = std::size_t{width} * 4;
  for (std::size_t y = 0; y < height && (y + 1) * row <= out.size(); ++y) {
    // Stops at half the width because each swap settles two pixels: at width 5, columns 0 and 1
    // trade with 4 and 3, and column 2 stays.
    for (std::size_t x = 0; x < width / 2; ++x) {
      auto* a = &out[y * row + x * 4];
      auto* b = &out[y * row + (width - 1 - x) * 4];
      std::swap_ranges(a, a + 4, b);
    }
  }
  return out;
}

TrackPicture decode_track_picture(std::string_view name, std::span<const std::uint8_t> bytes) {
  TrackPicture out{std::string(name), {}};
  const auto file = kvq_formats::fsh::parse_shpi_directory(bytes);
  if (!file) return out;
  // Entries may share pixel data: the whole file's decode is bounded by its size.
  kvq_formats::fsh::ShpiFileBudget budget(bytes.size());
  for (std::uint64_t i = 0; i < file->entries.size(); ++i) {
    auto picture = decode_room_picture(*file, bytes, i, &budget);
    // A skipped entry leaves no gap, so positions in images count decoded pictures, not directory
    // entries.
    if (!picture) continue;
    out.images.push_back({std::move(picture->image.pixels), picture->image.width, picture->image.height,
                          static_cast<std::int16_t>(picture->x_centre), static_cast<std::int16_t>(picture->y_centre)});
  }
  return out;
}

void paint_track_walls(cm::CarModel& wall, kvq_renderer::front::RendererFront& front, const TrackPicture& picture,
                       std::span<const std::pair<std::size_t, std::size_t>> pairs, std::uint8_t direction,
                       bool mirror) {
  bool first = true;
  for (const auto& [page, index] : pairs) {
    // A missing picture leaves its page as it was and still uses up the first turn, so a later
    // pair never gets the overlay.
    if (index >= picture.images.size()) {
      first = false;
      continue;
    }
    const auto& image = picture.images[index];
    const auto pixels = mirrored_pixels(image.rgba, image.width, image.height, mirror);
    cm::upload_car_texture_page(wall, front, page, pixels, image.width, image.height, 0, 0);
    // Direction 0 takes picture 5 and direction 1 picture 6 as the overlay.
    const std::size_t further = std::size_t{direction} + 5;
    if (first && further < picture.images.size()) {
      const auto& extra = picture.images[further];
      const std::int64_t ax = std::abs(std::int64_t{extra.x_offset});
      const std::int64_t own = std::abs(std::int64_t{image.x_offset});
      // Mirroring measures the offset from the other edge. For a page picture 256 wide with offset
      // 0 and an overlay 64 wide with offset 20, x is 20 unmirrored and 256 + 0 - 20 - 64 = 172
      // mirrored, which leaves 20 free on the right.
      const std::int64_t x = mirror ? std::int64_t{image.width} + own - ax - std::int64_t{extra.width} : ax;
      // Written only where it lies inside the page.
      cm::upload_car_texture_page(wall, front, page, mirrored_pixels(extra.rgba, extra.width, extra.height, mirror),
                                  extra.width, extra.height, x, std::int64_t{extra.y_offset});
    }
    first = false;
  }
}

// Blends from y -4.8, z 6.2 and a tilt of -0.04 turns to y -3.2, z 1.9 and no tilt; halfway the
// values are -4.0, 4.05 and -0.02. Ticks before start count as 0. The end is tested on the clamped
// value, so kFlyInTicks has to be at least 300 for the fly-in to finish.
FlyInPose fly_in_pose(std::int64_t start, std::int64_t tick) {
  const std::int64_t e = std::clamp<std::int64_t>(tick - start, 0, kFlyInTicks);
  const float s = static_cast<float>(e) / static_cast<float>(kFlyInTicks);
  return {{0.0f, -3.2f * s - 4.8f * (1.0f - s), 1.9f * s + 6.2f * (1.0f - s)}, -0.04f * (1.0f - s), e > 299};
}

std::optional<TrackChoice> chosen_track(state::AppState& app) {
  if (!app.race_setup) return std::nullopt;
  const auto& setup = *app.race_setup;
  const std::uint8_t type = app.fe.fe_game_type;
  // The career's tournaments and the track list's own selection are not
  // readable here yet: the set-up's current track stands in for the list
  // types, and the career types show none.
  if (type > 3 && (type < 6 || type > 8)) return std::nullopt;
  if (setup.tracks.empty()) return std::nullopt;
  // An index past the end falls back to the first track.
  const auto i = setup.race_track < setup.tracks.size() ? setup.race_track : 0;
  const std::string& name = setup.tracks[static_cast<std::size_t>(i)];
  const auto& records = track_records(app);
  for (std::size_t k = 0; k < records.size(); ++k) {
    if (!kvq_base::ascii::iequals(records[k], name)) continue;
    TrackChoice c;
    c.name = records[k];
    c.picture = records[k];
    c.direction = setup.race_backwards ? 1 : 0;
    c.mirror = setup.race_mirror;
    c.id = static_cast<std::int64_t>(k);
    return c;
  }
  return std::nullopt;
}

void reset_track_turntable(TrackTurntable& t, std::int64_t tick) {
  t = TrackTurntable{};
  // track_display_step resets on tag 2, so a tag of 0 keeps the next call from doing it again.
  t.tag = 0;
  t.start = tick;
  t.turntable.stop_time = tick;
  t.turntable.last_time = tick;
}

void track_display_step(state::AppState& app, std::int64_t tick, std::vector<kvq_renderer::scene::DrawItem>& out) {
  auto& r = app.room;
  auto& t = r.track_turntable;
  // Model 0 is the floor and model 1 the wall; with any other count nothing is updated or drawn.
  if (r.room_models.size() != 2) return;
  if (t.tag == 2) reset_track_turntable(t, tick);
  r.track = chosen_track(app);
  std::vector<std::pair<std::size_t, std::size_t>> pairs;
  if (r.track) {
    const auto step = kvq_game::room::room_turntable_step(t.turntable, tick, r.track->id, r.track->direction != 0,
                                                          r.track->mirror, true);
    t.value = step.cycle;
    t.spin = t.turntable.angle;
    // A stop sent repaints the walls with the set's first picture.
    if (!step.events.empty()) pairs.emplace_back(0, 0);
  } else {
    // Without a track the spin keeps its last angle.
    t.value = 0.001f;
  }
  // The fly-in once the room is shown.
  if (r.fe_room_phase.phase == RoomPhase::shown && !t.started) {
    t.started = true;
    // The clock restarts here, so time spent before the room was shown doesn't count towards the
    // fly-in.
    t.start = tick;
  }
  if (t.started && !t.finished) {
    const auto pose = fly_in_pose(t.start, tick);
    t.pose = pose.position;
    t.pitch = pose.pitch;
    t.finished = pose.finished;
  }
  // The picture.
  if (r.track && !r.track->picture.empty()) {
    const TrackPicture* picture = track_picture(app, r.track->picture);
    // Without a turntable event pairs is empty and the wall keeps the texture already uploaded.
    if (picture != nullptr && app.front && !app.front->headless && !pairs.empty())
      paint_track_walls(r.room_models[1].model, *app.front, *picture, pairs, r.track->direction, r.track->mirror);
  }
  // The floor, then the wall four times around it.
  auto& floor = r.room_models[0];
  floor.turntable.fill(t.value);
  floor.turntable_pair.fill(0.0f);
  const auto light = kvq_game::world::car_model::fe_room_car_lighting(
      r.fe_room->ambient, r.fe_room->light, r.fe_room->light_direction, 1.0f, false);
  const auto add = [&](const cm::CarModel& model, float turns) {
    for (auto d : cm::car_model_draw_list(model, posed(t, turns), car_lights::kRoomPasses, light)) {
      d.flags |= car_lights::kRoomDraw;
      out.push_back(d);
    }
  };
  add(floor.model, t.spin);
  // With a spin of 0.1 the walls stand at 0.1, 0.35, 0.6 and 0.85 turns, so they turn together
  // with the floor.
  for (int i = 0; i < 4; ++i) add(r.room_models[1].model, static_cast<float>(i) * 0.25f + t.spin);
}

}  // namespace open_driftmoor::app::fe_room
