#pragma once

// The race end's records as the race state keeps them: the stored race
// result, the result pages and their timer, the HUD switches and the network
// notice. Plain data; the functions live in results/ and race_end/.

#include <array>
#include <chrono>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "kvq_base/log.hpp"
#include "kvq_game/career/standings.hpp"
#include "kvq_race/race/grid.hpp"

namespace open_driftmoor::app::results {

// The ten damage values of a car's body, as the career folds them back.
using ConditionBlock = std::array<float, 10>;

inline constexpr std::uint8_t kStatusRunning = 0;
inline constexpr std::uint8_t kStatusFinished = 2;
inline constexpr std::uint8_t kStatusOut = 3;

// One car's result, indexed by car slot.
struct RaceEndRecord {
  std::vector<std::uint32_t> lap_times;  // one per lap of the race, 0 for laps not driven
  ConditionBlock condition{};
  std::uint32_t place = 0;        // 1-based; 0: not in the finishing order
  std::uint32_t finish_time = 0;  // ticks from the start signal; estimated for a running car, 0 when put out
  std::uint32_t best_lap = 0;     // smallest non-zero lap; 99999 for an opponent without laps
  std::uint8_t status = 0;        // kStatus*
  friend bool operator==(const RaceEndRecord&, const RaceEndRecord&) = default;
};

struct RaceOverRecords {
  std::vector<std::uint64_t> order;     // car slots, winner first
  std::vector<RaceEndRecord> records;   // by car slot
  friend bool operator==(const RaceOverRecords&, const RaceOverRecords&) = default;
};

// The race-over records' working lists and the result line's fields, given
// their room on the race's first ticks (prepare_race_over), so the finish
// allocates nothing; `made` is handed on at the race over.
struct RaceOverScratch {
  std::vector<kvq_game::race::ResultInput> inputs;
  std::vector<std::uint64_t> slots;
  std::vector<ConditionBlock> blocks;
  std::vector<kvq_game::race::RacerStanding> pairs;
  std::vector<std::uint64_t> ranked;
  std::vector<kvq_game::race::RaceEndRecord> end;
  RaceOverRecords made;
  std::array<kvq_base::log::Field, 4> log_fields{};  // tick, order, places, times
  std::size_t cars = 0;  // the cars and laps the room was given for
  std::uint32_t laps = 0;
  bool ready = false;
};

inline constexpr std::uint64_t kNoMissionTime = 99999;
inline constexpr std::uint8_t kPassedFailed = 0;
inline constexpr std::uint8_t kPassedPassed = 1;
inline constexpr std::uint8_t kPassedNone = 2;

struct MissionOutcome {
  std::uint64_t time = kNoMissionTime;  // ticks
  std::uint8_t passed = kPassedNone;    // kPassed*
  std::uint64_t cones = 0;
  friend bool operator==(const MissionOutcome&, const MissionOutcome&) = default;
};

// The race result, stored once a race.
struct StoredResult {
  std::vector<RaceEndRecord> records;  // by car slot
  std::vector<std::uint64_t> order;
  std::array<bool, 8> within_limit{true, true, true, true, true, true, true, true};
  std::optional<MissionOutcome> mission;
  std::uint64_t tick = 0;  // the network path stores the tick it was made on; the local path 0
  bool ready = false;
};

struct ResultSummary {
  std::vector<std::uint64_t> order;
  std::array<std::int32_t, 8> finish_times{};  // slots 0..7; 0 where no car
  friend bool operator==(const ResultSummary&, const ResultSummary&) = default;
};

// ---- Result pages ----
struct Closed {
  friend bool operator==(const Closed&, const Closed&) = default;
};
struct Summary {
  friend bool operator==(const Summary&, const Summary&) = default;
};
struct TournamentPlace {
  std::uint64_t place = 0;  // from 1
  friend bool operator==(const TournamentPlace&, const TournamentPlace&) = default;
};
struct Standings {
  friend bool operator==(const Standings&, const Standings&) = default;
};
struct Notice {
  std::uint32_t text_id = 0;  // a front-end text id
  friend bool operator==(const Notice&, const Notice&) = default;
};
struct Records {
  friend bool operator==(const Records&, const Records&) = default;
};
struct MissionSummary {
  friend bool operator==(const MissionSummary&, const MissionSummary&) = default;
};
// The variant index is the page's tag (0 to 6).
using ResultPage = std::variant<Closed, Summary, TournamentPlace, Standings, Notice, Records, MissionSummary>;

struct PageState {
  std::uint8_t index = 0;       // at or past the list's end: all pages passed
  std::uint8_t shown = 0;       // 1 once the current page was opened
  std::uint64_t start_tick = 0;
};

// Armed by the race HUD when it draws a page.
struct PageTimer {
  std::uint32_t armed = 0;  // 1 armed
  std::uint64_t armed_tick = 0;
  std::uint8_t set = 0;     // 1 set
  std::uint8_t index = 0;   // the page index it was armed for
};

// The last live ranking and its key, so that drawing ranks once between ticks.
struct RowsCache {
  std::vector<std::uint64_t> key;   // the pairs' raw words, then the player flag
  std::vector<std::uint64_t> rows;
  std::vector<std::uint64_t> scratch_key;
  std::vector<kvq_game::race::RacerStanding> scratch_pairs;
};

// ---- HUD keys and the network notice ----
struct HudKeys {
  std::optional<std::uint64_t> map_kept;
  std::uint64_t map = 0;       // 0 off, 1, 2 or 3
  std::uint64_t mapscale = 0;  // 0 not chosen, else 1..4
  bool live = true;
  bool rearview = false;
  bool map_at_hide = false;
  bool mirror_at_hide = false;
  bool boxes = false;
  friend bool operator==(const HudKeys&, const HudKeys&) = default;
};

inline constexpr std::uint8_t kSlideIn = 1;
inline constexpr std::uint8_t kSlideOut = 2;
struct Slide {
  std::uint8_t direction = 0;  // kSlideIn, kSlideOut
  std::uint64_t start = 0;     // HUD ticks
  friend bool operator==(const Slide&, const Slide&) = default;
};
enum class SlidePart : std::uint8_t { panel_a = 0, panel_b = 1, map = 2, mirror = 3 };

struct NetworkNotice {
  bool shown = false;
  std::uint32_t text_id = 0;
  std::uint8_t state_a = 0;
  std::uint8_t state_b = 0;
};

struct InRaceMenu {
  bool open = false;
  std::uint8_t selected = 0;
};

// The mission's pass or fail cue.
inline constexpr std::int32_t kCueNotRun = 2;
struct MissionCue {
  std::int32_t done = kCueNotRun;  // 2 not run; 1 a text picked; 0 none
  std::uint8_t passed = 0;
  std::uint32_t text_id = 0;
};

// The knockout series the application holds (its filing is the career's),
// with its status text and the rounds' tracks beside it.
struct KnockoutState {
  kvq_game::career::standings::KnockoutSeries series;
  kvq_game::career::standings::KnockoutTracks tracks{};
  std::string status_text;
};

// A track's record table with the player's times filed in, for the Records page.
struct RecordsPageEntry {
  std::vector<std::string> names;
  std::vector<std::int32_t> times;
  std::uint8_t kind = 0;  // 0 race times, 1 best laps
  std::vector<std::string> cars;  // each holder's car, as the table files it
};

inline constexpr std::int32_t kNoDamageLimit = std::numeric_limits<std::int32_t>::max();

// Everything of the race end that lives for one race.
struct RaceEnd {
  std::optional<StoredResult> result;
  bool result_made = false;      // the local race made its result (the automatic replay's cue)
  bool playback_ends = false;    // the playback's race loop is to end
  // Built at the race-over moment while speech still runs; stored when it ends.
  std::optional<RaceOverRecords> held;
  std::uint64_t held_tick = 0;
  RaceOverScratch over_scratch;
  PageState pages;
  PageTimer page_timer;
  std::array<std::int32_t, 8> damage_limits{kNoDamageLimit, kNoDamageLimit, kNoDamageLimit, kNoDamageLimit,
                                            kNoDamageLimit, kNoDamageLimit, kNoDamageLimit, kNoDamageLimit};
  mutable RowsCache rows_cache;  // drawing updates it through a read-only state
  std::vector<ResultPage> page_list;  // storage kept for the race's page steps
  std::optional<RecordsPageEntry> records_page;
  bool records_speech = false;
  bool track_records_filed = false;
  // The network race.
  bool launched_as_network = false;
  std::vector<std::int32_t> net_final_times;  // the front end's players list; negative: none yet
  // HUD.
  HudKeys hud_keys;
  std::array<Slide, 4> slides{};
  double frame_fraction = 0.0;   // ticks
  double paused_ticks = 0.0;
  bool replay_bar_open = false;
  bool replay_bar_end_variant = false;  // opened at the replay's end
  std::chrono::steady_clock::time_point replay_bar_opened{};
  NetworkNotice notice;
  InRaceMenu menu;
  std::int32_t race_status_cue = 0;
  std::int32_t notice_cue = 0;
  std::uint64_t cone_hit_events = 0;
  std::uint64_t race_word = 0;  // cleared on reset, as the launch expects
  std::uint8_t audio_pause_state = 0;
};

}  // namespace open_driftmoor::app::results
