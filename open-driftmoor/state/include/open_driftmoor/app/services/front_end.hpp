#pragma once

// What the race tick asks of the front end: its network flags, its options
// and its level settings.

#include <cstdint>
#include <optional>
#include <string_view>

namespace open_driftmoor::app::services {

class FrontEnd {
 public:
  virtual ~FrontEnd() = default;
  // A live network game is flag 1 with state 3.
  virtual std::uint8_t network_flag() const = 0;
  virtual std::uint8_t network_state() const = 0;
  // The room's Comms.Positional option.
  virtual std::uint8_t comms_positional() const = 0;
  // The option's choice index; none when its choice list is empty.
  virtual std::optional<std::uint32_t> option_choice(std::string_view option) const = 0;
  // The level setting's value; none when the setting has none.
  virtual std::optional<std::uint32_t> level_setting_value(std::string_view setting) const = 0;

  // ---- The race end's calls ----
  // The front end's own state, parked by the race launch; both race exits
  // need it.
  virtual bool has_parked_state() const = 0;
  // Makes the parked state the live one again.
  virtual void restore_parked_state() = 0;
  // Reloads the profile (the parked state is in place while it runs).
  virtual void reload_profile_at_fe_entry() = 0;
  // Copies the live state into the profile and career records.
  virtual void snapshot_profile() = 0;
  // Re-enters at the screen that fits the outcome; sets the pending event
  // slot to its cleared marker. The hint and the answer pass through.
  virtual std::uint8_t reenter_fe_after_race(std::uint8_t hint) = 0;
  // Whether the pending event slot holds its cleared marker.
  virtual bool pending_event_cleared() const = 0;
  virtual std::uint8_t game_type() const = 0;
  virtual std::uint32_t opponent_count() const = 0;
  // The knockout text of the state being restored.
  virtual void set_knockout_text(std::string_view text) = 0;

  // ---- the race cues ----
  // Plays the front end's sound `id` (the race status cue plays 4); nothing
  // without a front-end sound.
  virtual void play_fe_sound(std::uint32_t /*id*/) {}
  // ---- end of the race cues block ----

  // ---- the race menu keys ----
  // The screen the parked front end returns to after the race; none
  // without a parked front end.
  virtual std::optional<std::uint8_t> parked_return_screen() const { return std::nullopt; }
  // ---- end of the race menu keys block ----

  // ---- the blocking race loop's calls (null: nothing) ----
  // Feeds the front end the keys of the automated run's session `session`
  // (they start the next race from there).
  virtual void session_fe_keys(std::uint32_t /*session*/) {}
  // One front-end step with the scripted key given.
  virtual void fe_screen_step(std::string_view /*key*/) {}
  // Sets the enhancement row `row` to `value`; false when the table has no such row.
  virtual bool change_enhancement_row(std::string_view /*row*/, std::int32_t /*value*/) { return false; }
  // Every enhancement off, or back on, together.
  virtual void toggle_all_enhancements() {}
  // ---- end of the blocking race loop's block ----
};

// No front end: no network game, no option values, no levels.
class NullFrontEnd final : public FrontEnd {
 public:
  std::uint8_t network_flag() const override { return 0; }
  std::uint8_t network_state() const override { return 0; }
  std::uint8_t comms_positional() const override { return 0; }
  std::optional<std::uint32_t> option_choice(std::string_view) const override { return std::nullopt; }
  std::optional<std::uint32_t> level_setting_value(std::string_view) const override { return std::nullopt; }
  // No parked state: both race exits answer false.
  bool has_parked_state() const override { return false; }
  void restore_parked_state() override {}
  void reload_profile_at_fe_entry() override {}
  void snapshot_profile() override {}
  std::uint8_t reenter_fe_after_race(std::uint8_t hint) override { return hint; }
  bool pending_event_cleared() const override { return true; }
  std::uint8_t game_type() const override { return 0; }
  std::uint32_t opponent_count() const override { return 0; }
  void set_knockout_text(std::string_view) override {}
};

}  // namespace open_driftmoor::app::services
