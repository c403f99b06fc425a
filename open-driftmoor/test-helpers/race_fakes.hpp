#pragma once

// Recording fakes of the race tick's services: each keeps what it was asked
// and answers what the test set.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "open_driftmoor/app/services.hpp"
#include "open_driftmoor/app/state.hpp"

namespace open_driftmoor::testing {

namespace sv = app::services;

class RecordingScene final : public sv::RaceScene {
 public:
  std::uint16_t view = 0;
  int camera_resets = 0;
  std::uint16_t current_camera_view() const override { return view; }
  void reset_camera_for_pause() override { ++camera_resets; }
};

class RecordingReplay final : public sv::RaceReplay {
 public:
  std::uint8_t mode = 0;
  std::uint8_t camera_mode = 0;
  std::uint8_t horn = 0;
  bool network_replay = false;
  bool finished = false;
  int bar_resets = 0;
  int finish_calls = 0;
  std::uint8_t stream_mode() const override { return mode; }
  std::uint8_t playback_camera_mode() const override { return camera_mode; }
  std::uint8_t recorded_horn() const override { return horn; }
  bool network_replay_loaded() const override { return network_replay; }
  void reset_bar_for_pause() override { ++bar_resets; }
  bool recording_finished() const override { return finished; }
  void finish_replay_recording() override {
    ++finish_calls;
    finished = true;
  }
  // The player's stream: each pad word handed in, and the samples.
  struct PadCall {
    std::uint64_t word = 0;
    std::uint8_t horn = 0;
    std::uint32_t option_bytes = 0;
    std::uint64_t tick = 0;
  };
  bool stream = false;
  std::optional<std::uint64_t> playback_word;  // returned in place of the word when set
  std::vector<PadCall> pad_calls;
  std::vector<std::pair<sv::ReplaySample, std::uint64_t>> samples;
  bool player_stream() const override { return stream; }
  std::uint64_t pad_word(std::uint64_t word, std::uint8_t horn, std::uint32_t option_bytes,
                         std::uint64_t tick) override {
    pad_calls.push_back({word, horn, option_bytes, tick});
    return playback_word.value_or(word);
  }
  void record_sample(const sv::ReplaySample& sample, std::uint64_t tick) override { samples.emplace_back(sample, tick); }
};

class RecordingFrontEnd final : public sv::FrontEnd {
 public:
  std::uint8_t flag = 0;
  std::uint8_t state = 0;
  std::uint8_t positional = 0;
  std::map<std::string, std::uint32_t, std::less<>> options;  // choice index by option
  std::map<std::string, std::uint32_t, std::less<>> levels;
  mutable std::vector<std::string> asked;  // every option and setting asked, in order
  std::uint8_t network_flag() const override { return flag; }
  std::uint8_t network_state() const override { return state; }
  std::uint8_t comms_positional() const override { return positional; }
  std::optional<std::uint32_t> option_choice(std::string_view option) const override {
    asked.emplace_back(option);
    const auto it = options.find(option);
    return it == options.end() ? std::nullopt : std::optional(it->second);
  }
  std::optional<std::uint32_t> level_setting_value(std::string_view setting) const override {
    asked.emplace_back(setting);
    const auto it = levels.find(setting);
    return it == levels.end() ? std::nullopt : std::optional(it->second);
  }
};

// Each call with the tick and the sound-effects level it met.
class RecordingSound final : public sv::RaceSound {
 public:
  struct Call {
    std::string what;
    std::uint64_t tick = 0;
    std::uint8_t sfx_level = 0;
  };
  explicit RecordingSound(const app::state::AppState& app, bool dump = false) : app_(app), dump_(dump) {}
  std::vector<Call> calls;
  void race_audio_tick(std::uint64_t tick) override { calls.push_back({"audio", tick, app_.sfx_level}); }
  bool has_audio_dump() const override { return dump_; }
  void dump_audio_tick() override { calls.push_back({"dump", app_.race.race_tick, app_.sfx_level}); }
  // Speech: whether the race can speak, and each item queued with its tick.
  bool speech = true;
  std::vector<std::pair<std::string, std::uint64_t>> speech_items;
  bool speech_ready() const override { return speech; }
  void queue_speech(std::string_view bank, bool priority) override {
    speech_items.emplace_back(std::string(bank) + (priority ? "" : " (no priority)"), app_.race.race_tick);
  }

 private:
  const app::state::AppState& app_;
  bool dump_;
};

class FakeNetSession final : public sv::NetRaceSession {
 public:
  std::optional<std::uint32_t> own_seat;
  std::vector<std::optional<std::uint32_t>> remote_seats;  // by racer index
  std::map<std::uint64_t, sv::RemoteCarState> states;
  std::optional<std::uint32_t> own_race_seat() const override { return own_seat; }
  std::optional<std::uint32_t> nth_remote_seat(std::uint64_t n) const override {
    return n < remote_seats.size() ? remote_seats[n] : std::nullopt;
  }
  sv::RemoteCarState remote_car_state(std::uint64_t key) const override {
    const auto it = states.find(key);
    return it == states.end() ? sv::RemoteCarState{} : it->second;
  }
};

// The phases seen, with the tick they ran in.
class RecordingObserver final : public sv::PhaseObserver {
 public:
  struct Seen {
    app::simulate::Phase phase;
    sv::PhaseEdge edge;
    std::uint64_t tick;
  };
  explicit RecordingObserver(const app::state::AppState& app) : app_(app) {}
  std::vector<Seen> seen;
  void phase(app::simulate::Phase phase, sv::PhaseEdge edge) override {
    seen.push_back({phase, edge, app_.race.race_tick});
  }
  // The phase numbers started during `tick`, in order.
  std::vector<int> started(std::uint64_t tick) const {
    std::vector<int> out;
    for (const Seen& s : seen) {
      if (s.tick == tick && s.edge == sv::PhaseEdge::start) out.push_back(static_cast<int>(s.phase));
    }
    return out;
  }

 private:
  const app::state::AppState& app_;
};

// Installs a fake and hands back a pointer to it.
template <class T, class Slot, class... Args>
T* install(Slot& slot, Args&&... args) {
  auto fake = std::make_unique<T>(std::forward<Args>(args)...);
  T* raw = fake.get();
  slot = std::move(fake);
  return raw;
}

}  // namespace open_driftmoor::testing
