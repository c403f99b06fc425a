/*
 * Writes a finished recording to disk twice, once in the program's own format and once in the
 * title's. The race header becomes a replay record, the recorder adds stream and end tick, and
 * both encoders work from that same record. The title file also needs a car count and names from
 * the car catalogue. The two writes are independent: a failure of one does not stop the other, but
 * the reported result depends on the program's own file alone.
 */
#include "open_driftmoor/app/replay/save.hpp"

#include <algorithm>
#include <string>

#include "kvq_base/log.hpp"
#include "kvq_formats/files.hpp"
#include "kvq_replay/replay/prpl.hpp"
#include "kvq_replay/replay/stream.hpp"
#include "kvq_replay/replay/title_rpl_writer.hpp"
#include "open_driftmoor/app/catalogue.hpp"
#include "open_driftmoor/app/replay.hpp"
#include "open_driftmoor/app/state.hpp"

namespace open_driftmoor::app::replay::save {
namespace {

KVQ_LOG_TARGET("open_driftmoor::app::replay");

namespace fs = std::filesystem;
using kvq_game::replay::ReplayRecord;

// Gearbox bytes: 0 and 1 recorded, 2 absent.
std::optional<bool> gearbox(std::uint8_t value) {
  if (value == 2) return std::nullopt;
  return value == 1;
}

// Packs the three flags into one word, the first in the lowest byte: 1, 0, 1 gives 0x010001.
std::uint32_t ramp_word(const kvq_game::replay::ReplayStream& s) {
  return std::uint32_t{s.ramp_flags[0]} | std::uint32_t{s.ramp_flags[1]} << 8 | std::uint32_t{s.ramp_flags[2]} << 16;
}

}  // namespace

// Copies the header's setup into a new record. The stream and end tick are not part of it;
// save_replay adds them.
ReplayRecord setup_record(const race_start::header::RaceHeader& h) {
  ReplayRecord r;
  r.track_name = h.track;
  r.car_file_name = h.model;
  r.car_spec_name = h.sim_name;
  r.driver_name = h.driver_name;
  // An empty cycle leaves the list unset instead of storing an empty one.
  if (!h.camera_cycle.empty()) r.camera_list.emplace(h.camera_cycle.begin(), h.camera_cycle.end());
  if (h.player_car) {
    const auto& p = *h.player_car;
    kvq_game::replay::ReplayCarRecord car;
    car.driver_name = p.driver_name;
    auto& ids = car.part_ids.emplace();
    for (const std::uint16_t id : p.part_ids) ids.push_back(static_cast<std::int16_t>(id));
    // One zero per part id, so the damage list has the same length as the id list.
    car.part_damage.assign(ids.size(), 0);
    car.damage_zones = p.carried_damage;
    car.car_type = static_cast<std::int16_t>(p.car_id);
    car.colour = p.paint;
    r.local_car = std::move(car);
  }
  // The mission block is twelve words: six assembled from 24 bytes, lowest byte first, then the
  // six limits. Bytes 1, 2, 0, 0 make 0x0201, or 513.
  if (h.mission_present != 0) {
    auto& words = r.mission.emplace();
    for (std::size_t i = 0; i < 6; ++i) {
      std::uint32_t w = 0;
      for (std::size_t b = 0; b < 4; ++b) w |= std::uint32_t{h.mission_values[i * 4 + b]} << (8 * b);
      words[i] = static_cast<std::int32_t>(w);
    }
    for (std::size_t i = 0; i < 6; ++i) words[6 + i] = h.mission_limits[i];
  }
  // ---- the race stages: the opponents a playback launches ----
  r.opponent_cars = h.opponent_records;
  // ---- end of the race stages block ----
  r.laps = h.laps;
  r.opponent_count = h.opponents;
  r.setup_word_48 = h.traffic_class;
  r.rand_seed = h.seed;
  r.race_type = h.race_type;
  r.fegame_type = h.game_type;
  r.local_car_type = static_cast<std::int16_t>(h.car_id);
  r.setup_flag_44 = h.cops;
  r.damage = h.damage;
  r.reverse = h.backwards;
  r.mirror = h.mirror;
  r.setup_choice_24 = h.open_ended != 0;
  r.setup_choice_36 = h.car_car_pass_skipped;
  r.local_transmission = gearbox(h.gearbox_first);
  r.opponent_transmission = gearbox(h.gearbox_second);
  r.car_colour = h.paint;
  r.skill = h.skill;
  return r;
}

// Counts the cars for the title file. A record with launch data counts its seats, its extra cars
// and one more; otherwise the total comes from the race settings.
std::uint32_t title_car_count(const ReplayRecord& record, const race_start::settings::RaceSettings& race) {
  std::uint64_t n = 0;
  if (record.launch) {
    n = std::uint64_t{record.launch->seats.size()} + record.launch->extra_cars.size() + 1;
  } else {
    n = 1;
    if (race.cops) n += race.cop_count;
    n += race.opponents;
    // Traffic only fills up to nine cars. One player, two cops and three opponents make 6, so of
    // five traffic cars 3 are counted. The test keeps the unsigned subtraction from wrapping when
    // nine or more are already there.
    const std::uint64_t room = n < 9 ? 9 - n : 0;
    n += std::min<std::uint64_t>(race.traffic, room);
  }
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(n, UINT32_MAX));
}

fs::path replay_folder(const app::state::AppState& app) { return app.own_replay_path.parent_path(); }

// Does nothing without a recorder. It takes the stop tick as it finds it, so a running recording
// has to be finished first, as save_replay_as does.
void save_replay(app::state::AppState& app, const fs::path& path) {
  const auto& rec = app.race.recorder;
  if (!rec) return;
  // Without a file name the title twin would be a bare ".rpl" in the
  // working folder.
  if (!path.has_stem() || path.filename() == "." || path.filename() == "..") {
    KVQ_WARN("replay save failed", field("error", "no replay file name"));
    return;
  }
  // Without a race header the stream is still saved, on a record with default setup fields.
  ReplayRecord record = app.race.header ? setup_record(*app.race.header) : ReplayRecord{};
  const auto stream = kvq_game::replay::recorded_bytes(*rec);
  record.stream.assign(stream.begin(), stream.end());
  record.end_tick = rec->stop_tick;
  const std::vector<std::uint8_t> own = kvq_game::replay::write_prpl_replay(record);

  // A bare file name has no folder to make.
  std::error_code own_error;
  if (path.has_parent_path()) fs::create_directories(path.parent_path(), own_error);
  // A folder that could not be made skips this write and keeps its error for the message at the
  // end.
  if (!own_error) {
    if (auto written = kvq_formats::files::write_file_replacing(path, own); !written) own_error = written.error();
  }

  const std::uint32_t cars = title_car_count(record, app.race.settings.race);
  // A missing catalogue turns into an empty one, so each name lookup finds nothing and the title
  // file is still encoded.
  const auto catalogue =
      install_car_catalogue(kvq_assets::GameDataRoot{app.game_data_root}).value_or(std::vector<kvq_formats::career::CarDbEntry>{});
  const kvq_game::replay::CarNamesLookup names = [&catalogue](std::int16_t car_type) -> std::optional<kvq_game::replay::CarNames> {
    const auto* e = catalogue::find_by_id(catalogue, static_cast<std::uint16_t>(car_type));
    if (e == nullptr) return std::nullopt;
    return kvq_game::replay::CarNames{std::string(catalogue::model_name(*e)), std::string(catalogue::sim_name(*e))};
  };
  const std::vector<std::uint8_t> title =
      kvq_game::replay::encode_title_rpl(record, record.end_tick, stream, ramp_word(*rec), cars, names);
  fs::path title_path = path;
  // Only the last extension is replaced, so lap.2.prpl becomes lap.2.rpl and the dot in the name
  // survives.
  title_path.replace_extension("rpl");
  if (auto written = kvq_formats::files::write_file_replacing(title_path, title); !written) {
    // Logged at debug level only, since the outcome reported below is that of the program's own
    // file.
    KVQ_DEBUG("writing the original-format .rpl failed", field("error", written.error().message()));
  }

  if (own_error) {
    KVQ_WARN("replay save failed", field("error", own_error.message()));
  } else {
    KVQ_INFO("replay saved", field("path", display(path.string())), field("ticks", record.end_tick),
             field("bytes", rec->write_pos));
  }
}

// Ends a recording that is still running at the current race tick, which settles the stop tick
// before the save reads it. One already stopped keeps its own tick.
void save_replay_as(app::state::AppState& app, std::string_view name) {
  if (auto& rec = app.race.recorder; rec && rec->state == kvq_game::replay::StreamState::Recording)
    kvq_game::replay::finish_recording(*rec, app.race.race_tick);
  const fs::path folder = replay_folder(app);
  // The extension is appended, not replaced, so a name with a dot in it stays whole.
  const std::string file = std::string(name) + ".prpl";
  save_replay(app, folder.empty() ? fs::path(file) : folder / file);
}

}  // namespace open_driftmoor::app::replay::save
