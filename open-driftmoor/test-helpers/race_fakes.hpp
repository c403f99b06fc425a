#pragma once

// Recording fakes of the race tick's services: each keeps what it was asked
// and answers what the test set.

#include <algorithm>
#include <functional>
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <optional>
#include <span>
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
  bool linear = false;
  bool window = false;
  int frame_resets = 0;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> size_requests;
  bool track_is_linear() const override { return linear; }
  void reset_frame_description() override { ++frame_resets; }
  bool has_window() const override { return window; }
  void request_window_size(std::uint32_t w, std::uint32_t h) override { size_requests.emplace_back(w, h); }

  // Each build: the race tick it saw, its pose and flags; it writes the
  // eye (x = that tick) and the look point (the position), then prunes.
  struct Build {
    std::uint64_t tick = 0;
    kvq_physics::Vec3 position;
    bool look_back = false;
    bool from_tick = false;
    float alpha = 0.0f;
    std::size_t feed_size = 0;
  };
  std::vector<Build> builds;
  void build_camera(app::race_start::race_state::RaceState& race, kvq_physics::Vec3 position,
                    const kvq_physics::vehicle::world_hits::Quat& q, bool look_back, bool from_tick,
                    float alpha) override {
    builds.push_back({race.race_tick, position, look_back, from_tick, alpha, race.camera_context.feed.size()});
    race.camera_context.eye.eye = {static_cast<float>(race.race_tick), 0.0f, 0.0f};
    race.camera_context.eye.look = position;
    sv::RaceScene::build_camera(race, position, q, look_back, from_tick, alpha);
  }

  // ---- the blocking race loop's frames ----
  std::vector<std::string> frame_calls;  // "frame", "frame live", "models N", "prepare WxH", "bench", ...
  std::vector<std::optional<float>> alphas;
  int frames = 0;
  int panel_steps = 0;
  bool bench_target = false;
  Still still_answer = Still::written;  // failed: still_error, else a failed write
  std::optional<kvq_base::Error> still_error;
  std::optional<Still> pixel_answer;  // the live frames' own answer; none: still_answer
  std::vector<std::string> stills;
  std::vector<std::string> pixel_files;
  void render_frame(bool live) override {
    ++frames;
    frame_calls.emplace_back(live ? "frame live" : "frame");
  }
  void set_frame_alpha(std::optional<float> alpha) override { alphas.push_back(alpha); }
  void update_car_models(std::uint64_t ms) override { frame_calls.push_back("models " + std::to_string(ms)); }
  void prepare_scene_frame(std::uint32_t w, std::uint32_t h) override {
    frame_calls.push_back("prepare " + std::to_string(w) + "x" + std::to_string(h));
  }
  bool has_bench_target() const override { return bench_target; }
  void render_bench_target() override { frame_calls.emplace_back("bench"); }
  void poll_readbacks() override { frame_calls.emplace_back("readbacks"); }
  std::expected<Still, kvq_base::Error> capture_scripted_still(const std::filesystem::path& path) override {
    stills.push_back(path.string());
    if (still_answer == Still::failed)
      return std::unexpected(still_error.value_or(kvq_base::Error(path.string() + ": cannot be created").context("write png")));
    return still_answer;
  }
  Still write_frame_pixels(const std::filesystem::path& path, std::uint32_t, std::uint32_t) override {
    pixel_files.push_back(path.string());
    return pixel_answer.value_or(still_answer);
  }
  void race_panel_script_step() override { ++panel_steps; }
  void apply_enhancement_change() override { frame_calls.emplace_back("apply"); }
  // ---- end of the blocking race loop's block ----
};

// Track effects: the emitters given to start with, each tick counted.
class RecordingEffects final : public sv::RaceEffects {
 public:
  std::vector<std::uint32_t> start_lives;  // one emitter per entry
  int starts = 0;
  std::uint32_t started_level = 0;
  std::size_t started_definitions = 0;
  std::uint32_t weather_level = 99;
  int updates = 0;
  int respawns = 0;
  int splash_clears = 0;
  std::vector<std::string> calls;
  sv::TrackEffects start_track_effects(std::span<const kvq_formats::particle_dat::ParticleRecord> particles,
                                       std::span<const kvq_formats::particle_dat::ParticleRecord>,
                                       std::span<const kvq_game::track_particles::ParticleElement>,
                                       std::uint32_t seed, std::uint32_t level) override {
    ++starts;
    started_level = level;
    started_definitions = particles.size();
    calls.push_back("start");
    sv::TrackEffects fx;
    fx.particles.random_state = seed;
    fx.level = level;
    if (level != 0) fx.particles.emitters.resize(start_lives.size());
    return fx;
  }
  void tick_track_particles(sv::TrackEffects&, float) override {
    ++updates;
    calls.push_back("update");
  }
  sv::WeatherState weather_tick(std::uint32_t level, float snow, float rain, std::uint32_t& effects_state,
                                kvq_game::race::GameRandom& random) override {
    weather_level = level;
    calls.push_back("weather");
    return sv::RaceEffects::weather_tick(level, snow, rain, effects_state, random);
  }
  void weather_respawn_drops(kvq_game::weather::PrecipitationLayer& layer, std::uint32_t& effects_state,
                             kvq_game::race::GameRandom& random) override {
    ++respawns;
    calls.push_back("respawn");
    sv::RaceEffects::weather_respawn_drops(layer, effects_state, random);
  }
  void weather_clear_splashes(kvq_game::weather::WindscreenDrops& drops, float rain, float snow,
                              kvq_game::race::GameRandom& random) override {
    ++splash_clears;
    calls.push_back("splashes");
    sv::RaceEffects::weather_clear_splashes(drops, rain, snow, random);
  }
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
  std::optional<std::uint8_t> game_type;
  bool network_game = false;
  int fresh_streams = 0;
  std::optional<std::uint8_t> recorded_game_type() const override { return game_type; }
  bool recorded_network_game() const override { return network_game; }
  void install_fresh_stream() override {
    ++fresh_streams;
    finished = false;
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

  std::optional<sv::NetworkReplayRecord> net;  // the loaded network replay
  std::map<std::uint32_t, std::uint32_t> sample_answers;  // read_sample's answer by key
  std::vector<std::uint32_t> sample_reads;
  const sv::NetworkReplayRecord* network_replay_record() const override { return net ? &*net : nullptr; }
  std::uint32_t read_sample(std::uint32_t key) override {
    sample_reads.push_back(key);
    const auto it = sample_answers.find(key);
    return it == sample_answers.end() ? 0 : it->second;
  }

  // ---- the blocking race loop's calls ----
  bool recording = false;
  int auto_replays = 0;
  std::function<void()> on_auto_replay;  // the replay's own run, when a test gives one
  int control_calls = 0;
  std::optional<int> leave_at_control;  // run_replay_controls answers true on this call (1-based)
  bool has_recording() const override { return recording; }
  void play_automatic_replay(app::race_start::launch_services::LoopContext&, bool) override {
    ++auto_replays;
    if (on_auto_replay) on_auto_replay();
  }
  bool run_replay_controls() override { return leave_at_control && ++control_calls == *leave_at_control; }
  // ---- end of the blocking race loop's block ----
};

class RecordingFrontEnd final : public sv::FrontEnd {
 public:
  std::uint8_t flag = 0;
  std::uint8_t state = 0;
  std::uint8_t positional = 0;
  std::map<std::string, std::uint32_t, std::less<>> options;  // choice index by option
  std::map<std::string, std::uint32_t, std::less<>> levels;
  mutable std::vector<std::string> asked;  // every option and setting asked, in order
  bool record_asks = true;                 // off for benchmarks: the record allocates
  std::uint8_t network_flag() const override { return flag; }
  std::uint8_t network_state() const override { return state; }
  std::uint8_t comms_positional() const override { return positional; }
  std::optional<std::uint32_t> option_choice(std::string_view option) const override {
    if (record_asks) asked.emplace_back(option);
    const auto it = options.find(option);
    return it == options.end() ? std::nullopt : std::optional(it->second);
  }
  std::optional<std::uint32_t> level_setting_value(std::string_view setting) const override {
    asked.emplace_back(setting);
    const auto it = levels.find(setting);
    return it == levels.end() ? std::nullopt : std::optional(it->second);
  }
  // The race end's calls, in order.
  bool parked = false;
  bool event_cleared = true;
  std::uint8_t fe_game_type = 0;
  std::uint32_t opponents = 0;
  std::uint8_t reenter_answer = 0;
  std::string knockout_text;
  std::vector<std::string> calls;
  bool has_parked_state() const override { return parked; }
  void restore_parked_state() override { calls.emplace_back("restore"); }
  void reload_profile_at_fe_entry() override { calls.emplace_back("reload_profile"); }
  void snapshot_profile() override { calls.emplace_back("snapshot"); }
  std::uint8_t reenter_fe_after_race(std::uint8_t hint) override {
    calls.push_back("reenter " + std::to_string(hint));
    return reenter_answer;
  }
  bool pending_event_cleared() const override { return event_cleared; }
  std::uint8_t game_type() const override { return fe_game_type; }
  std::uint32_t opponent_count() const override { return opponents; }
  void set_knockout_text(std::string_view text) override { knockout_text = text; }

  // ---- the blocking race loop's calls ----
  std::vector<std::uint32_t> session_keys;
  std::vector<std::string> screen_steps;
  std::set<std::string, std::less<>> enhancement_rows;  // the rows the table holds
  std::vector<std::pair<std::string, std::int32_t>> row_changes;
  int toggles = 0;
  std::vector<std::uint32_t> sounds;
  void session_fe_keys(std::uint32_t session) override {
    calls.push_back("session keys " + std::to_string(session));
    session_keys.push_back(session);
  }
  void fe_screen_step(std::string_view key) override { screen_steps.emplace_back(key); }
  bool change_enhancement_row(std::string_view row, std::int32_t value) override {
    if (!enhancement_rows.contains(row)) return false;
    row_changes.emplace_back(std::string(row), value);
    return true;
  }
  void toggle_all_enhancements() override { ++toggles; }
  void play_fe_sound(std::uint32_t id) override { sounds.push_back(id); }
  // ---- end of the blocking race loop's block ----
  // ---- the race menu keys ----
  std::optional<std::uint8_t> return_screen;
  std::optional<std::uint8_t> parked_return_screen() const override { return return_screen; }
  // ---- end of the race menu keys block ----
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
  void race_audio_tick(std::uint64_t tick) override { calls.push_back({"audio", tick, app_.audio_levels.sfx_level}); }
  // The hand-off's racers and the eye the race camera held during it.
  std::vector<std::vector<kvq_game::race::seat_order::SeatedCar>> racers;
  std::vector<kvq_physics::Vec3> eyes;
  void hand_race_audio(std::uint64_t tick, std::uint16_t,
                       std::span<const kvq_game::race::seat_order::SeatedCar> list) override {
    racers.emplace_back(list.begin(), list.end());
    eyes.push_back(app_.race.camera_context.eye.eye);
    race_audio_tick(tick);
  }
  bool has_audio_dump() const override { return dump_; }
  void dump_audio_tick() override { calls.push_back({"dump", app_.race.race_tick, app_.audio_levels.sfx_level}); }
  // The race end's calls.
  bool output = false;
  bool speech = false;
  bool music = false;
  bool busy = false;
  std::vector<std::uint32_t> said;
  std::vector<std::string> playlists;
  int stops = 0;
  bool has_audio_output() const override { return output; }
  bool has_speech_player() const override { return speech; }
  bool has_music_player() const override { return music; }
  bool speech_busy() const override { return busy; }
  void say_speech_id(std::uint32_t id) override { said.push_back(id); }
  void music_set_playlist(std::string_view p) override { playlists.emplace_back(p); }
  void stop_race_audio() override { ++stops; }
  // The race frame's pause calls: (paused, quit to results).
  std::vector<std::pair<bool, bool>> pauses;
  void pause_race_audio(bool paused, bool quit) override { pauses.emplace_back(paused, quit); }

  // Speech: whether the race can speak, and each item queued with its tick.
  bool speech_on = true;
  std::vector<std::pair<std::string, std::uint64_t>> speech_items;
  bool speech_ready() const override { return speech_on; }
  void queue_speech(std::string_view bank, bool priority) override {
    speech_items.emplace_back(std::string(bank) + (priority ? "" : " (no priority)"), app_.race.race_tick);
  }

 private:
  const app::state::AppState& app_;
  bool dump_;
};

// The exchange ring two fake sessions share when joined back to back. Frame
// 0 is present from the start (all zero); the word each sends for an even
// tick t lands in frame t / 2 + 1 at its seat, so a tick reads the inputs
// sent two ticks before it, and the complete count (frames after frame 0
// that every seat has filled) lets tick t run once frame t / 2 is there.
struct FakeExchangeLink {
  std::array<std::array<std::uint32_t, 8>, 128> ring{};
  std::array<std::uint32_t, 8> written{};  // frames present per seat
  std::set<std::uint32_t> seats;
  std::int32_t complete() const {
    std::uint32_t n = UINT32_MAX;
    for (auto s : seats) n = std::min(n, written[s]);
    return seats.empty() ? 0 : static_cast<std::int32_t>(n) - 1;
  }
};

// What a session did that outlives it (the notices drop the session).
struct FakeSessionLog {
  int left = 0;
  std::vector<std::uint32_t> packets;
  std::vector<std::vector<std::uint8_t>> room_requests;
  int finish_marks = 0;
  std::vector<std::uint64_t> car_state_ticks;
  std::vector<std::uint64_t> applied;
  std::vector<std::uint64_t> pump_ticks;
  // ---- race rules: the derby's own finishes (race time, tick) ----
  std::vector<std::pair<std::uint64_t, std::uint64_t>> own_finishes;
  // ---- end of the race rules block ----
};

class FakeNetSession final : public sv::NetRaceSession {
 public:
  std::optional<std::uint32_t> own_seat;
  std::vector<std::optional<std::uint32_t>> remote_seats;  // by racer index
  std::map<std::uint64_t, sv::RemoteCarState> states;
  // Scripted answers.
  std::vector<std::string> lines;                 // every pump's lines
  std::vector<std::uint64_t> keys;
  std::array<std::array<std::uint32_t, 8>, 128> ring{};  // used when not joined
  std::array<std::uint8_t, 8> gone{};
  sv::ExchangeCounters counters;
  sv::NetRaceClock clock;
  std::uint32_t seats_in_race = 2;
  bool running = true;
  std::set<std::uint32_t> lost;                       // seats whose link is lost
  std::vector<std::uint64_t> new_states;              // taken on the next tick
  bool accept_states = true;
  std::uint32_t due_per_call = 0;                     // room_ticks_due advances the clock by it
  bool vanish_on_due = false;
  std::shared_ptr<FakeSessionLog> log = std::make_shared<FakeSessionLog>();
  std::shared_ptr<FakeExchangeLink> link;
  std::array<std::uint32_t, 8> current{};
  std::uint64_t sent = 0;  // packets sent: the tick of the next one
  bool gone_now = false;

  static void join(FakeNetSession& a, FakeNetSession& b) {
    auto l = std::make_shared<FakeExchangeLink>();
    l->seats = {*a.own_seat, *b.own_seat};
    for (auto seat : l->seats) l->written[seat] = 1;
    a.link = l;
    b.link = l;
  }

  std::optional<std::uint32_t> own_race_seat() const override { return own_seat; }
  std::optional<std::uint32_t> nth_remote_seat(std::uint64_t n) const override {
    return n < remote_seats.size() ? remote_seats[n] : std::nullopt;
  }
  sv::RemoteCarState remote_car_state(std::uint64_t key) const override {
    const auto it = states.find(key);
    return it == states.end() ? sv::RemoteCarState{} : it->second;
  }

  void pump_session(std::uint64_t tick, std::vector<std::string>& out) override {
    log->pump_ticks.push_back(tick);
    out.assign(lines.begin(), lines.end());
  }
  void remote_car_keys(std::vector<std::uint64_t>& out) const override { out.assign(keys.begin(), keys.end()); }
  std::uint32_t race_seat_count(std::uint64_t frame) override {
    const auto& r = link ? link->ring : ring;
    current = r[frame % 128];
    return seats_in_race;
  }
  std::uint32_t current_input_word(std::uint32_t seat) const override { return seat < 8 ? current[seat] : 0; }
  std::uint8_t link_gone(std::uint32_t seat) const override { return seat < 8 ? gone[seat] : 0; }
  sv::ExchangeCounters exchange_counters() const override { return counters; }
  sv::NetRaceClock race_clock() const override {
    sv::NetRaceClock c = clock;
    if (link) c.complete_frames = link->complete();
    return c;
  }
  bool in_running_race() const override { return running; }
  bool seat_link_lost(std::uint32_t seat, std::uint64_t) const override { return lost.count(seat) != 0; }
  void take_new_remote_states(std::vector<std::uint64_t>& out) override {
    out.assign(new_states.begin(), new_states.end());
    new_states.clear();
  }
  bool apply_remote_car_state(std::uint64_t index, kvq_physics::vehicle::Vehicle& body,
                              const sv::RemoteApplyContext&) override {
    if (!accept_states) return false;
    log->applied.push_back(index);
    body.position.y += 100.0f;
    return true;
  }
  void mark_own_finish_sent() override { ++log->finish_marks; }
  // ---- race rules ----
  void send_own_finish(std::uint64_t race_time, std::uint64_t tick) override {
    log->own_finishes.emplace_back(race_time, tick);
  }
  // ---- end of the race rules block ----
  void send_room_request(std::span<const std::uint8_t> m) override { log->room_requests.emplace_back(m.begin(), m.end()); }
  void send_car_state(std::uint64_t tick, const kvq_physics::vehicle::Vehicle&, std::uint8_t) override {
    log->car_state_ticks.push_back(tick);
  }
  std::uint32_t room_ticks_due(bool) override {
    clock.room_clock += due_per_call;
    if (vanish_on_due) gone_now = true;
    return due_per_call;
  }
  bool vanished() const override { return gone_now; }
  void send_input_packet(std::uint32_t word) override {
    log->packets.push_back(word);
    if (link && own_seat && sent % 2 == 0) {
      link->ring[(sent / 2 + 1) % 128][*own_seat] = word;
      link->written[*own_seat] = static_cast<std::uint32_t>(sent / 2 + 2);
    }
    ++sent;
  }
  void leave_network_session() override { ++log->left; }
  // The race-state check: a scripted mismatch, taken once.
  std::optional<sv::StateMismatch> mismatch;
  std::optional<sv::StateMismatch> take_state_mismatch() override { return std::exchange(mismatch, std::nullopt); }

  // ---- remote cars of the movement phase ----
  bool exchange_race = false;
  bool positional = false;
  std::map<std::uint32_t, sv::SeatLag> lag_classes;  // unscripted seats: default_lag
  sv::SeatLag default_lag = sv::SeatLag::no_seat;
  std::map<std::uint64_t, kvq_physics::placement::RemoteCarState> car_states;  // by car index
  std::vector<std::uint64_t> applied;  // every car a state was asked for, in order
  bool input_exchange_race() const override { return exchange_race; }
  bool positional_mode() const override { return positional; }
  sv::SeatLag seat_lag_class(std::uint32_t seat, std::uint64_t) const override {
    const auto it = lag_classes.find(seat);
    return it == lag_classes.end() ? default_lag : it->second;
  }
  std::optional<kvq_physics::placement::RemoteApply> apply_remote_car_state(
      std::uint64_t car, kvq_physics::vehicle::Vehicle& body, const sv::RemoteApplyInput& input) override {
    applied.push_back(car);
    const auto it = car_states.find(car);
    if (it == car_states.end()) return std::nullopt;
    // The tick as the physics counts it; a race never runs 2^31 ticks.
    return kvq_physics::placement::extrapolate_remote_car(body, it->second, static_cast<std::int32_t>(input.tick),
                                                         input.grid, input.specs, input.slice_position);
  }
  // ---- end of the remote cars block ----
  std::map<std::uint32_t, std::int32_t> final_times;  // by seat; absent: -1
  bool link_flag = false;
  std::optional<std::uint8_t> reason;
  bool down = false;
  int in_race_clears = 0;
  std::int32_t seat_final_time(std::uint32_t seat) const override {
    const auto it = final_times.find(seat);
    return it == final_times.end() ? -1 : it->second;
  }
  bool link_state_flag() const override { return link_flag; }
  std::optional<std::uint8_t> link_reason_code() const override { return reason; }
  bool torn_down() const override { return down; }
  void clear_in_race_bytes() override { ++in_race_clears; }
};

// A career that answers what the test set and keeps every filing.
class RecordingCareer final : public sv::RaceCareer {
 public:
  std::optional<sv::CareerView> view;
  std::uint8_t era = 255;
  std::optional<sv::TournamentEntry> entry;
  std::vector<std::uint64_t> standings;  // the car slots of the rows
  sv::TournamentFlags flags;
  std::map<std::uint16_t, std::string> career_cars;
  std::map<std::uint16_t, std::string> catalogue_cars;
  std::optional<sv::MissionInfo> mission;
  std::optional<std::optional<std::uint64_t>> run;
  bool goals = false;
  bool goals_stored = false;
  bool event_to_close = true;
  // What the knockout filing does to the series.
  bool knockout_advances = true;
  bool knockout_keeps_running = true;

  std::vector<std::string> calls;
  std::optional<app::results::ConditionBlock> parked_block;
  std::optional<app::results::ResultSummary> filed_summary;
  sv::TournamentFiling filing;  // what the filing answers
  std::optional<sv::MissionFiling> mission_filing;
  std::optional<std::array<std::uint32_t, 9>> knockout_positions;

  std::optional<sv::CareerView> career() const override { return view; }
  std::uint8_t career_era_completed() const override { return era; }
  std::optional<sv::TournamentEntry> tournament_entry(std::uint16_t id) const override {
    return entry && entry->id == id ? entry : std::nullopt;
  }
  std::vector<std::uint64_t> tournament_standings_with_race(const sv::TournamentEntry&, std::uint64_t,
                                                            std::span<const std::uint64_t>,
                                                            const std::array<std::int32_t, 8>&,
                                                            const std::array<bool, 8>&) const override {
    return standings;
  }
  sv::TournamentFlags tournament_standings(const sv::TournamentEntry&) const override { return flags; }
  std::optional<sv::TournamentHudPage> hud_page;  // the standings page it answers
  std::optional<sv::TournamentHudPage> tournament_hud_page(const sv::TournamentEntry&, std::uint64_t,
                                                           std::span<const std::uint64_t>,
                                                           const std::array<std::int32_t, 8>&,
                                                           const std::array<bool, 8>&, std::size_t) const override {
    return hud_page;
  }
  std::optional<std::string> career_car_name(std::uint16_t id) const override { return find(career_cars, id); }
  std::optional<std::string> catalogue_car_name(std::uint16_t id) const override { return find(catalogue_cars, id); }
  void park_race_car(const app::results::ConditionBlock& block) override {
    calls.emplace_back("park");
    parked_block = block;
  }
  sv::TournamentFiling file_tournament_result(const app::results::ResultSummary& summary,
                                              const std::array<bool, 8>&) override {
    calls.emplace_back("tournament");
    filed_summary = summary;
    return filing;
  }
  bool close_career_event(const std::optional<app::results::ConditionBlock>&, kvq_game::race::GameRandom&) override {
    calls.emplace_back("close");
    return event_to_close;
  }
  void clear_tournament_state() override { calls.emplace_back("clear_tournament"); }
  std::optional<sv::MissionInfo> mission_info() const override { return mission; }
  std::optional<std::optional<std::uint64_t>> mission_run() const override { return run; }
  bool mission_goals_met(std::uint32_t, std::uint64_t, const app::results::ConditionBlock&) const override {
    return goals;
  }
  bool mission_goals_met_stored(std::uint32_t, std::int64_t, std::uint64_t,
                                const app::results::ConditionBlock&) const override {
    return goals_stored;
  }
  void file_career_mission(const sv::MissionFiling& f) override {
    calls.emplace_back("mission");
    mission_filing = f;
  }
  void drop_mission_run() override { calls.emplace_back("drop_run"); }
  void file_knockout_round(kvq_game::career::standings::KnockoutSeries& series,
                           const std::array<std::uint32_t, 9>& positions, std::uint32_t) override {
    calls.emplace_back("knockout");
    knockout_positions = positions;
    if (knockout_advances) series.round_index += 1;
    series.active = knockout_keeps_running && series.round_index < series.opponents ? 1 : 0;
  }

  // ---- the blocking race loop's calls ----
  std::optional<std::string> flush_error;
  int flushes = 0;
  std::expected<void, std::string> flush_track_records_save() override {
    ++flushes;
    if (flush_error) return std::unexpected(*flush_error);
    return {};
  }
  // ---- end of the blocking race loop's block ----

 private:
  static std::optional<std::string> find(const std::map<std::uint16_t, std::string>& m, std::uint16_t id) {
    const auto it = m.find(id);
    return it == m.end() ? std::nullopt : std::optional(it->second);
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
