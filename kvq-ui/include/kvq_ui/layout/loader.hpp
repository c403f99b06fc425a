#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>

#include "kvq_assets/game_data.hpp"
#include "kvq_base/error.hpp"
#include "kvq_settings/enhanced.hpp"
#include "kvq_ui/layout/screen.hpp"
#include "kvq_renderer/images.hpp"

// Turning a layout name into a ready Screen: the script found and read, the
// system's own additions spliced in, parsed, art and fonts loaded, start
// clock and pointer taken from the switches, animations started.
namespace kvq_game::layout::loader {

using screen::Screen;

// The process-wide inputs of a load, gathered once by the caller so tests
// build them without touching the environment.
struct LayoutEnv {
  // The start-up's title-look flag; none (not set yet) counts as true.
  std::optional<bool> title_look;
  enhanced::EnvSwitches switches;
  // The system's own layouts folder (find_remaster_dir), when there is one.
  std::optional<std::filesystem::path> remaster_dir;

  // Enhancement pages and graphics entries are served only in the system's
  // own look.
  bool own_look() const { return title_look.has_value() && !*title_look; }
};

// A folder of the title's data: `name` found in `parent` without regard to
// case, else their plain join (in which nothing will be found).
std::filesystem::path title_folder(const std::filesystem::path& parent, std::string_view name);

// The file a layout name loads: the name as passed when its lower-cased
// form contains ".lay", else the name with ".lay" appended.
std::string layout_file_name(std::string_view name);

// `clock_ms` and `clock_ticks` from a KVQ_FE_CLOCK value; (0, 0) when it is
// not an optional "+" and digits that fit.
std::pair<std::uint32_t, std::uint64_t> fe_clock_start(std::string_view value);
// The pointer from a KVQ_FE_CURSOR value "x,y"; none without a comma or
// with a bad number.
std::optional<std::pair<float, float>> fe_cursor_start(std::string_view value);

// The only constructor of a loaded Screen. A failure has uploaded nothing
// and released the references to `templates` and `strings`.
std::expected<Screen, kvq_base::Error> load_screen_layout(
    kvq_renderer::images::ImageUpload& upload, const kvq_assets::GameDataRoot& root, std::string_view name,
    std::shared_ptr<const screen::ControlTemplates> templates, std::shared_ptr<const screen::FeStringTables> strings,
    const LayoutEnv& env);

}  // namespace kvq_game::layout::loader
