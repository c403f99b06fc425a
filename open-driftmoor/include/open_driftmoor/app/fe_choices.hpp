#pragma once

// The front end's options: for an option name, its choices as front-end text
// ids and the current one. Ordinary options try, in order, the KVQ_CHOICE
// override, a few live values, the HUD configuration, the values changed on
// the option screens, fe.txt and a built-in default; "Enh." options read
// the enhancement levels. Nothing here changes a value.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "open_driftmoor/app/services/front_end.hpp"

namespace open_driftmoor::app::state {
struct AppState;
}

namespace open_driftmoor::app::fe_choices {

inline constexpr std::size_t kOptionCount = 39;

struct OptionDef {
  std::string_view accessor;
  std::string_view profile_key;  // empty: the accessor name is the key
  std::span<const std::uint32_t> choices;
};
extern const std::array<OptionDef, kOptionCount> OPTION_TABLE;

// The row of that exact name; none outside the table.
const OptionDef* find_option(std::string_view name);

struct OptionChoice {
  std::uint32_t index = 0;
  std::span<const std::uint32_t> choices;  // static: never freed
};

// The application state is only read, but for the HUD configuration's load
// on the way. Main thread only.
std::optional<OptionChoice> option_choice(state::AppState& app, std::string_view name);

// The option as a list: one text per choice (empty where the id has none)
// and the current index; the name is cut before its first "(".
struct OptionList {
  std::vector<std::string> items;
  std::uint32_t selection = 0;
  friend bool operator==(const OptionList&, const OptionList&) = default;
};
std::optional<OptionList> option_list(state::AppState& app, std::string_view name);

// The KVQ_CHOICE override of `name` over `count` choices; none when no item
// decides (the first item of the name with a bad value decides nothing).
std::optional<std::uint32_t> override_choice(std::string_view switch_value, std::string_view name,
                                             std::size_t count);

// The choice ids of enhancement row `row`, and of the four view lists.
std::span<const std::uint32_t> enhancement_choice_ids(std::size_t row);

// The race tick's front end with its options answered here: every other
// call goes to `inner`. The state must outlive it and stay where it is.
class OptionFrontEnd final : public services::FrontEnd {
 public:
  OptionFrontEnd(state::AppState& app, std::unique_ptr<services::FrontEnd> inner);
  std::uint8_t network_flag() const override { return inner_->network_flag(); }
  std::uint8_t network_state() const override { return inner_->network_state(); }
  std::uint8_t comms_positional() const override { return inner_->comms_positional(); }
  std::optional<std::uint32_t> option_choice(std::string_view option) const override;
  std::optional<std::uint32_t> level_setting_value(std::string_view s) const override {
    return inner_->level_setting_value(s);
  }
  bool has_parked_state() const override { return inner_->has_parked_state(); }
  void restore_parked_state() override { inner_->restore_parked_state(); }
  void reload_profile_at_fe_entry() override { inner_->reload_profile_at_fe_entry(); }
  void snapshot_profile() override { inner_->snapshot_profile(); }
  std::uint8_t reenter_fe_after_race(std::uint8_t hint) override { return inner_->reenter_fe_after_race(hint); }
  bool pending_event_cleared() const override { return inner_->pending_event_cleared(); }
  std::uint8_t game_type() const override { return inner_->game_type(); }
  std::uint32_t opponent_count() const override { return inner_->opponent_count(); }
  void set_knockout_text(std::string_view text) override { inner_->set_knockout_text(text); }
  void play_fe_sound(std::uint32_t id) override { inner_->play_fe_sound(id); }
  std::optional<std::uint8_t> parked_return_screen() const override { return inner_->parked_return_screen(); }
  void session_fe_keys(std::uint32_t session) override { inner_->session_fe_keys(session); }
  void fe_screen_step(std::string_view key) override { inner_->fe_screen_step(key); }
  bool change_enhancement_row(std::string_view row, std::int32_t value) override {
    return inner_->change_enhancement_row(row, value);
  }
  void toggle_all_enhancements() override { inner_->toggle_all_enhancements(); }

 private:
  state::AppState& app_;
  std::unique_ptr<services::FrontEnd> inner_;
};

// Wraps the state's race front end so that its options answer from here.
void bind_option_front_end(state::AppState& app);

}  // namespace open_driftmoor::app::fe_choices
