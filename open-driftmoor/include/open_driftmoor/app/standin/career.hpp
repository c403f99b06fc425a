#pragma once

// What the start needs of the career until the career exists: one small
// interface named after the career's operations. The process-wide default
// cannot load a career ("career unavailable"), knows no track records and no
// factory missions; its track catalogue and offered tracks are the career's.
// Tests hand in their own.

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "kvq_assets/car.hpp"
#include "kvq_assets/game_data.hpp"
#include "kvq_assets/track.hpp"
#include "kvq_game/career/catalogues.hpp"
#include "kvq_game/career/parts.hpp"
#include "kvq_game/career/small_rules.hpp"
#include "kvq_physics/car_specs.hpp"

namespace open_driftmoor::app::standin::career {

using Rgb = std::array<std::uint8_t, 3>;

struct MissionRecord {
  std::uint32_t kind = 0;  // 29: a race without the transmission choice
  friend bool operator==(const MissionRecord&, const MissionRecord&) = default;
};

// An event's or a factory mission's HUD: copied whole into the start.
struct MissionHud {
  std::vector<std::string> texts;
  std::vector<std::int32_t> counters;
  std::vector<std::vector<std::int32_t>> value_lists;
  std::optional<std::string> name;
  friend bool operator==(const MissionHud&, const MissionHud&) = default;
};

// The car an event asks for.
struct EventCar {
  std::string name;          // its folder in CarModel
  std::string physics_name;  // its .sim record
  std::int16_t model_option = 0;  // negative counts as 0
  std::uint8_t model_byte = 0;
  std::vector<std::uint16_t> installed_part_ids;
  std::optional<Rgb> colour;
  friend bool operator==(const EventCar&, const EventCar&) = default;
};

// The event a mission or tournament start gives.
struct StartedEvent {
  std::string track_name;
  EventCar car;
  std::optional<std::string> skill_test_scene;  // the name after the track's in its folder
  std::optional<MissionRecord> mission;
  std::optional<MissionHud> hud;
  std::uint32_t opponents = 0;
  std::uint32_t laps = 0;
  bool backwards = false;
  // The one list the application state keeps of the event.
  std::optional<std::vector<std::uint16_t>> kept_list;
  friend bool operator==(const StartedEvent&, const StartedEvent&) = default;
};

// An owned car of the garage.
struct OwnedCar {
  std::vector<kvq_game::career::parts::PartState> conditions;
  kvq_physics::specs::CarSetup setup;
  // paint, interior, stripe 1, stripe 2, package
  std::array<std::uint32_t, 5> colour_indices{};
  kvq_assets::car::ColourOverrides colour_overrides;
  std::uint8_t colour_byte = 0;  // the byte after the colour indices
  // ---- the race stages: the carried damage ----
  std::array<float, 10> damage{};  // the body damage of its earlier races, zones 0-9
  // ---- end of the race stages block ----
};

class Career {
 public:
  virtual ~Career() = default;
  // The two play-mode flags (the second: missions).
  virtual std::pair<bool, bool> play_mode() const = 0;
  virtual void set_play_mode(bool first, bool second) = 0;
  virtual void clear_current_event() = 0;
  virtual std::expected<StartedEvent, std::string> start_career_mission() = 0;
  // The tournaments of the current era in the career screen's order, by id.
  virtual std::vector<std::uint16_t> tournament_list() const = 0;
  // Makes `index` current and its progress 0, then finishes the selection.
  virtual void select_current_tournament(std::size_t index) = 0;
  virtual std::expected<StartedEvent, std::string> check_car_for_action() = 0;
  // The owned car of the garage slot the career names; none without one.
  virtual const OwnedCar* garage_car() const = 0;
  // ---- the race stages: the career's copy of the opponents' driver ids,
  // replaced by each draw ----
  virtual void set_drawn_driver_ids(std::span<const std::uint16_t> /*ids*/) {}
  // ---- end of the race stages block ----
  // ---- the front end's profile, tournament and garage operations (none
  // until the career is built) ----
  virtual void reset_to_new_career() {}
  // The career's pending dialog number.
  virtual std::optional<std::uint32_t> pending_dialog() const { return std::nullopt; }
  // The factory screen's entry pop-up ("factwelcome", "factfirst", "missionbrief").
  virtual std::optional<std::string> factory_entry_popup() { return std::nullopt; }
  virtual void enter_selected_tournament() {}
  virtual std::optional<std::uint16_t> selected_tournament_id() const { return std::nullopt; }
  virtual void reset_tournament_progress(std::uint16_t /*id*/) {}
  virtual std::size_t garage_size() const { return 0; }
  virtual std::size_t selected_garage_index() const { return 0; }
  virtual void set_selected_garage_index(std::size_t /*index*/) {}
  virtual bool usable_garage_cars_empty() const { return true; }
  // The sale price; false when the car has no offer or no such car.
  virtual bool sell_car_to_offer(std::size_t /*index*/) { return false; }
  virtual void clear_offer(std::size_t /*index*/) {}
  virtual bool put_car_on_sale(std::size_t /*index*/, std::uint32_t /*price*/) { return false; }
  virtual void refresh_market_prices() {}
  virtual void set_car_decal(std::size_t /*index*/, std::uint8_t /*decal*/) {}
  // The names of the car's parts fitted without their catalogue part.
  virtual std::vector<std::string> unmatched_part_names(std::size_t /*index*/) const { return {}; }
  // The tournament event types open to the career: all of them, else the
  // highest open type (-1: none).
  virtual std::pair<bool, std::int32_t> event_types_open() const { return {false, -1}; }
  // The loaded profile's name and slot.
  virtual std::optional<std::pair<std::string, std::uint8_t>> loaded_profile() const { return std::nullopt; }
  // ---- end of the front end's career block ----
};

// Sets the play-mode flags; the current event's fields are cleared when
// either changes.
void follow_play_mode(Career& career, bool first, bool second);

struct TrackRecordEntry {
  std::string name;
  bool flagged = false;
  friend bool operator==(const TrackRecordEntry&, const TrackRecordEntry&) = default;
};
struct TrackRecords {
  std::filesystem::path path;
  std::vector<TrackRecordEntry> entries;
};

using TrackCatalogue = kvq_game::career::catalogues::TrackCatalogue;
using OfferedTracks = kvq_game::career::small_rules::OfferedTracks;

struct FactoryRecord {
  MissionHud hud;
};

class CareerService {
 public:
  virtual ~CareerService() = default;
  virtual std::expected<std::unique_ptr<Career>, std::string> load_career_at_startup(
      const kvq_assets::GameDataRoot& root) = 0;
  // Turns a scene into the track's skill-test objects.
  virtual void collect_skill_test_objects(kvq_assets::track::ScnFile scene,
                                          kvq_assets::track::TrackAssets& track) = 0;
  virtual TrackRecords load_track_records(const kvq_assets::GameDataRoot& root,
                                          const std::filesystem::path& path) = 0;
  virtual TrackCatalogue load_track_catalogue(const kvq_assets::GameDataRoot& root) = 0;
  virtual OfferedTracks available_track_list(const TrackCatalogue& catalogue, std::uint32_t year,
                                             std::uint32_t list_mode) = 0;
  virtual std::optional<FactoryRecord> read_fac_records(const kvq_assets::GameDataRoot& root,
                                                        std::int32_t mission, std::uint16_t first,
                                                        std::uint16_t second) = 0;
};

// The save folder's kvq5.trk.
std::filesystem::path track_records_path();

// The stand-in every start uses until the career is built.
CareerService& career_service();

}  // namespace open_driftmoor::app::standin::career
