/*
 * Provides a shared career service that reports a failed career load and returns no factory
 * records, yet still loads the track catalogue and works out the offered tracks through the career
 * library. Beside it, a helper changes a career's play mode and drops the current event with it.
 */
#include "open_driftmoor/app/standin/career.hpp"

#include <algorithm>

#include "kvq_game/career/track_records.hpp"
#include "kvq_game/career/small_rules.hpp"

namespace open_driftmoor::app::standin::career {
namespace {

// No career subsystem yet: nothing loads, nothing is offered.
class StandinCareerService final : public CareerService {
 public:
  std::expected<std::unique_ptr<Career>, std::string> load_career_at_startup(
      const kvq_assets::GameDataRoot&) override {
    // Failure travels in the return value, so callers must check the result before using the
    // career.
    return std::unexpected(std::string("the career is not built yet"));
  }
  void collect_skill_test_objects(kvq_assets::track::ScnFile scene,
                                  kvq_assets::track::TrackAssets& track) override {
    // Takes over the scene by move and appends it, so earlier extra scenes keep their positions.
    track.extra_scenes.push_back(std::move(scene));
  }
  TrackRecords load_track_records(const kvq_assets::GameDataRoot&, const std::filesystem::path& path) override {
    // Keeps the path but reads no file, so the record list starts out empty.
    return TrackRecords{path, {}};
  }
  TrackCatalogue load_track_catalogue(const kvq_assets::GameDataRoot& root) override {
    return kvq_game::career::catalogues::load_track_catalogue(root);
  }
  OfferedTracks available_track_list(const TrackCatalogue& catalogue, std::uint32_t year,
                                     std::uint32_t list_mode) override {
    namespace sr = kvq_game::career::small_rules;
    std::vector<sr::TrackEntry> tracks;
    for (const auto& t : catalogue.tracks) tracks.push_back(sr::track_entry(t));
    std::vector<sr::TournamentTracks> tournaments;
    for (const auto& t : catalogue.tournaments) tournaments.push_back(sr::tournament_tracks(t));
    // Clamping comes before narrowing: year 70000 becomes 65535, where the cast alone would wrap
    // to 4464.
    return sr::available_track_list(tracks, tournaments, static_cast<std::uint16_t>(std::min<std::uint32_t>(year, 0xFFFF)),
                                    static_cast<std::uint8_t>(std::min<std::uint32_t>(list_mode, 0xFF)));
  }
  std::optional<FactoryRecord> read_fac_records(const kvq_assets::GameDataRoot&, std::int32_t, std::uint16_t,
                                                std::uint16_t) override {
    return std::nullopt;
  }
};

}  // namespace

// The event is cleared only on a real change; repeating the current mode leaves it in place.
void follow_play_mode(Career& career, bool first, bool second) {
  const auto [was_first, was_second] = career.play_mode();
  if (was_first == first && was_second == second) return;
  career.set_play_mode(first, second);
  career.clear_current_event();
}

std::filesystem::path track_records_path() { return kvq_game::career::track_records::track_records_path(); }

CareerService& career_service() {
  static StandinCareerService service;
  return service;
}

}  // namespace open_driftmoor::app::standin::career
