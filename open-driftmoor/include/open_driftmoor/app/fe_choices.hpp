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

#include "open_driftmoor/app/services/forwarding_front_end.hpp"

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
class OptionFrontEnd final : public services::ForwardingFrontEnd {
 public:
  OptionFrontEnd(state::AppState& app, std::unique_ptr<services::FrontEnd> inner);
  std::optional<std::uint32_t> option_choice(std::string_view option) const override;
  // The level settings' values, clamped to their ranges.
  std::optional<std::uint32_t> level_setting_value(std::string_view setting) const override;

 private:
  state::AppState& app_;
};

// Wraps the state's race front end so that its options and levels answer
// from here, and installs the value choices' front-end callbacks.
void bind_option_front_end(state::AppState& app);

}  // namespace open_driftmoor::app::fe_choices
