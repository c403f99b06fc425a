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

  // ---- the race cues ----
  // Plays the front end's sound `id` (the race status cue plays 4); nothing
  // without a front-end sound.
  virtual void play_fe_sound(std::uint32_t /*id*/) {}
  // ---- end of the race cues block ----
};

// No front end: no network game, no option values, no levels.
class NullFrontEnd final : public FrontEnd {
 public:
  std::uint8_t network_flag() const override { return 0; }
  std::uint8_t network_state() const override { return 0; }
  std::uint8_t comms_positional() const override { return 0; }
  std::optional<std::uint32_t> option_choice(std::string_view) const override { return std::nullopt; }
  std::optional<std::uint32_t> level_setting_value(std::string_view) const override { return std::nullopt; }
};

}  // namespace open_driftmoor::app::services
