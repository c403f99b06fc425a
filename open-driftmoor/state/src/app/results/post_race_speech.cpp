/*
 * Handles the speech, music and records that follow a finished race, and the cues for cone hits
 * and status changes. post_race_speech settles the place, files the records and has
 * placing_speech_ids choose the lines before it starts the music. count_cone_hits and
 * race_status_cue compare with the value of an earlier call and react only to a change, so their
 * state must be kept between calls.
 */
#include "open_driftmoor/app/results/post_race_speech.hpp"

#include <algorithm>

#include "kvq_audio/mixer/patch.hpp"
#include "kvq_base/log.hpp"

namespace open_driftmoor::app::results {

namespace {

KVQ_LOG_TARGET("open_driftmoor::app::results");

using kvq_base::log::field;
using kvq_game::race::game_random;
namespace rc = kvq_audio::mixer::rt_cmd;

constexpr std::uint32_t kCheatPlaceBit = 1u << 7;

void add(PlacingSpeech& s, std::uint32_t id) {
  if (s.count < s.ids.size()) s.ids[s.count++] = id;
}

}  // namespace

// Place 0 or a kind of 10 and up gives no ids. Kinds other than 1 and 2 take an id by place and a
// second one for the last place: third with two opponents gives 10 and then 17 or 18.
PlacingSpeech placing_speech_ids(std::uint32_t kind, std::uint32_t place, std::uint64_t opponents,
                                 kvq_game::race::GameRandom& random) {
  PlacingSpeech s;
  const std::uint64_t t = opponents + 1;
  if (place == 0 || kind >= 10) return s;
  if (kind == 1) {
    add(s, place == 1 ? 98 + (game_random(random) & 1) : 100 + game_random(random) % 7);
  } else if (kind == 2) {
    if (place == 1 && t == 2) {
      add(s, 98 + (game_random(random) & 1));
    } else if (place < t) {
      add(s, 97);
    } else {
      add(s, 100 + game_random(random) % 7);
    }
  } else {
    if (place == 1) {
      add(s, 7 + (game_random(random) & 1));
    } else if (place == 8) {
      add(s, 15 + (game_random(random) & 1));
    } else {
      add(s, place + 7);
    }
    // The test for t >= 2 keeps a lone driver, who is first and last at once, from getting the
    // second id.
    if (t >= 2 && place == t) add(s, 17 + (game_random(random) & 1));
  }
  return s;
}

void post_race_speech(const PostRaceInput& in, kvq_game::race::GameRandom& random,
                      race_audio::RaceAudioBinding* sound, const std::function<void()>& file_records) {
  if (!in.place) return;
  std::uint32_t place = *in.place;
  if (in.cheat_place) {
    place = in.player_out ? 8 : 1;
  } else if (place == 0 && !in.mission_active) {
    return;
  }
  // Done before the return below, so records are also filed for game types from 5 up and in an era
  // final.
  if (!in.has_records_entry && !in.mission_active && file_records) file_records();
  if ((in.game_type && *in.game_type >= 5) || in.mission_active || in.era_final) return;

  const std::uint32_t kind = in.game_type ? *in.game_type : in.quick_knockout ? 1 : in.knockout ? 2 : 0;
  const bool output = sound != nullptr && sound->components().output.has_value();
  if (in.pending_event_cleared && place != 0) {
    // Drawn whether or not it can be said.
    const PlacingSpeech speech = placing_speech_ids(kind, place, in.opponents, random);
    if (output && sound->components().speech) {
      for (std::size_t i = 0; i < speech.count; ++i) sound->say_speech_id(speech.ids[i]);
    }
  }
  KVQ_INFO("HCongrats' placing speech (0x41D16B)", field("place", place));
  if (in.pending_event_cleared && in.opponents >= 1 && output && sound->components().music) {
    KVQ_INFO("HCongrats' jingle (0x41D1EF)", field("place", place));
    sound->set_playlist(place == 1 ? "win*" : "lose*", 1);
  }
}

// The shift drops the fraction before the division: level 127 with volume 127 gives 83, returned
// as about 0.65. Larger volumes can give more than 1, which count_cone_hits caps.
float cone_hit_volume(std::uint8_t level, std::uint32_t volume) noexcept {
  // In 64 bits: a 16.16 volume overflows the 32-bit product.
  const std::uint64_t v = (std::uint64_t{level} * volume * 10795u) >> 21;
  return static_cast<float>(static_cast<double>(v) / 127.0);
}

void count_cone_hits(ConeHitState& st, const ConeHitInput& in, race_audio::RaceAudioBinding* sound) {
  if (!in.hud_loaded || !in.player_car || !in.mission_active || in.cone_rule == 2 || in.playback) return;
  std::uint64_t count = 0;
  for (const auto& cone : in.cones) count += cone.knocked_over ? 1 : 0;
  // Any change of the count is one event, whether several cones fell since the last call or the
  // count went down.
  if (count == st.last_count) return;
  st.last_count = count;
  st.events += 1;
  KVQ_INFO("cone hit", field("count", st.last_count), field("moves", st.events));
  st.flash = 16;
  // The count and the flash are already updated, so they work without sound too.
  if (sound == nullptr || !sound->components().sfx || !sound->components().output) return;
  auto& sfx = *sound->components().sfx;
  auto patch = kvq_audio::mixer::patch::get_or_load_patch(sfx.coll.patches, 0, sfx.coll.bank, sfx.coll.data);
  if (!patch) return;
  rc::PatchStart start;
  start.patch = std::move(patch);
  start.volume = std::min(cone_hit_volume(in.effects_level, in.effects_volume), 1.0f);
  start.pitch = 4096;
  start.bend = 64;
  start.key = 127;
  sound->start_patch(std::move(start));
}

void race_status_cue(std::uint32_t& cue, const StatusCueInput& in, const std::function<void()>& play_cue) {
  // The offsets keep what is shown apart from 0, which stands for nothing: item 0 gives 1 and
  // notice text 0 gives 10. An open menu takes precedence over a notice, and going back to 0 also
  // plays the cue.
  const std::uint32_t value = in.menu_open      ? std::uint32_t{in.menu_item} + 1
                              : in.notice_shown ? in.notice_text + 10
                                                : 0;
  if (value == cue) return;
  cue = value;
  if (play_cue) play_cue();
}

}  // namespace open_driftmoor::app::results
