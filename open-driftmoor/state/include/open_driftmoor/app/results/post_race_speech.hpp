#pragma once

// The race's audible reactions that the race state decides: the announcer's
// placing speech and the jingle at race over, the cone-hit event of a mission
// and the cue of the in-race menu and network notices. Every draw of the
// game generator is made whether or not anything can be heard, so a silent
// run ends with the same generator as one with sound.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>

#include "kvq_race/race/random.hpp"
#include "kvq_physics/vehicle.hpp"
#include "open_driftmoor/app/race_audio/binding.hpp"

namespace open_driftmoor::app::results {

// At most two ids: the placing and, for the last car, a consolation.
struct PlacingSpeech {
  std::array<std::uint32_t, 2> ids{};
  std::size_t count = 0;
};

// The ids of a place (never 0) for a race kind (1 quick knockout, 2 knockout,
// 10 or more says nothing, every other kind the plain table) among
// `opponents` + 1 cars; each id that varies takes its own draw.
PlacingSpeech placing_speech_ids(std::uint32_t race_kind, std::uint32_t place, std::uint64_t opponents,
                                 kvq_game::race::GameRandom& random);

struct PostRaceInput {
  std::optional<std::uint32_t> place;   // the slot-0 result record's; none: no result stored
  bool cheat_place = false;             // bit 7 of the cheat bits
  bool player_out = false;              // knocked out, wrecked or own link lost
  bool mission_active = false;
  bool has_records_entry = false;       // the records page is already made
  std::optional<std::uint8_t> game_type;  // the replay's while one plays back, else the settings'
  bool quick_knockout = false;
  bool knockout = false;
  bool era_final = false;               // the career's tournament flag; false without one
  bool pending_event_cleared = true;    // the front end's pending event slot holds its cleared marker
  std::uint64_t opponents = 0;
};

// Once at race over. `file_records` makes the records-page entry (filing the
// player's times into a copy of the track's record table and clearing the
// records-speech flag); it is called only while none exists and no mission
// is active. `sound`: none when the race has no sound.
void post_race_speech(const PostRaceInput& input, kvq_game::race::GameRandom& random,
                      race_audio::RaceAudioBinding* sound, const std::function<void()>& file_records);

struct ConeHitState {
  std::uint64_t last_count = 0;
  std::uint64_t events = 0;  // also read by the mission goal test
  std::int32_t flash = 0;    // HUD flash ticks
};

struct ConeHitInput {
  bool hud_loaded = false;
  bool player_car = false;
  bool mission_active = false;
  std::uint32_t cone_rule = 0;  // 2: cones are not counted
  bool playback = false;
  std::span<const kvq_physics::vehicle::Vehicle> cones;
  std::uint8_t effects_level = 127;      // 0..127
  std::uint32_t effects_volume = 65536;  // 16.16
};

// Every frame of a mission: one event per change of the knocked-over count.
void count_cone_hits(ConeHitState& state, const ConeHitInput& input, race_audio::RaceAudioBinding* sound);

// The cone hit's volume, 0..1: ((level x volume x 10795) >> 21) / 127.
float cone_hit_volume(std::uint8_t level, std::uint32_t volume) noexcept;

struct StatusCueInput {
  bool menu_open = false;
  std::uint8_t menu_item = 0;
  bool notice_shown = false;
  std::uint32_t notice_text = 0;
};

// Every redraw of a race; `play_cue` plays the front end's sound 4 (the
// front-end service's `play_fe_sound(kStatusCueSound)`). The cue value is
// remembered in `cue`.
inline constexpr std::uint32_t kStatusCueSound = 4;
void race_status_cue(std::uint32_t& cue, const StatusCueInput& input, const std::function<void()>& play_cue);

}  // namespace open_driftmoor::app::results
