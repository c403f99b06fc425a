#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "kvq_assets/game_data.hpp"
#include "kvq_base/error.hpp"
#include "kvq_formats/fe_strings.hpp"
#include "kvq_ui/layout/loader.hpp"
#include "kvq_ui/layout/screen.hpp"
#include "kvq_renderer/images.hpp"

// Opening a front-end screen: its layout, the background chained behind it
// and the panels it embeds; and the one integer (the global element index)
// that addresses any element of the result: own elements first, then each
// panel's, panels in ascending key order, each with its own panels.
namespace kvq_game::layout::panels {

using kvq_renderer::images::ImageUpload;
using loader::LayoutEnv;
using screen::Screen;

// One opened screen holds at most this many panel screens in its whole
// tree; a self-embedding layout would otherwise load k^4 screens.
inline constexpr std::size_t kMaxPanelScreens = 256;
// Set-up descends no deeper than this below the screen it starts on.
inline constexpr std::uint32_t kMaxSetupDepth = 3;

std::expected<Screen, kvq_base::Error> load_fe_screen(ImageUpload& upload, const kvq_assets::GameDataRoot& root,
                                                      std::string_view name, const LayoutEnv& env);

void setup_screen_panels(ImageUpload& upload, const kvq_assets::GameDataRoot& root, Screen& screen,
                         std::uint32_t depth, const LayoutEnv& env);
bool load_named_panel(ImageUpload& upload, const kvq_assets::GameDataRoot& root, Screen& screen,
                      std::string_view panel_name, std::string_view layout_name, const LayoutEnv& env);
bool load_panel_layout(ImageUpload& upload, const kvq_assets::GameDataRoot& root, Screen& screen,
                       std::string_view panel_name, bool show, const LayoutEnv& env);

// The panel screens below the screen, at every depth.
std::size_t panel_screen_count(const Screen& screen) noexcept;

// ---- the global element index ----

struct Own {
  std::uint64_t index = 0;
  friend bool operator==(const Own&, const Own&) = default;
};
struct Panel {
  std::uint64_t key = 0;
  std::uint64_t local = 0;
  friend bool operator==(const Panel&, const Panel&) = default;
};
using IndexTarget = std::variant<Own, Panel>;

std::uint64_t screen_element_count(const Screen& screen) noexcept;
IndexTarget resolve_element_index(const Screen& screen, std::uint64_t global) noexcept;
std::vector<std::pair<std::uint64_t, const Screen*>> panels_in_key_order(const Screen& screen);

// The screen that owns the element and its own index there; none when a
// panel on the way is missing.
std::optional<std::pair<Screen*, std::uint64_t>> owning_screen(Screen& screen, std::uint64_t global) noexcept;
std::optional<std::pair<const Screen*, std::uint64_t>> owning_screen(const Screen& screen,
                                                                     std::uint64_t global) noexcept;

struct Found {
  std::uint64_t index = 0;
  friend bool operator==(const Found&, const Found&) = default;
};
struct NotFound {
  std::uint64_t skip_left = 0;
  friend bool operator==(const NotFound&, const NotFound&) = default;
};
// Names compare without regard to ASCII case; `skip` matches are passed over.
std::variant<Found, NotFound> element_index_by_name(const Screen& screen, std::string_view name, std::uint64_t skip);

// A `.loc` file found in the folder without regard to case, with the
// language whose table its lookups use; none when missing or bad.
std::optional<std::pair<kvq_formats::fe_strings::LocFile, std::uint16_t>> load_loc_file(
    std::uint16_t language, std::filesystem::path folder, std::string_view file_name);

}  // namespace kvq_game::layout::panels
