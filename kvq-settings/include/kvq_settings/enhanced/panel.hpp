#pragma once

// The enhancements page of the front end: the rows grouped into pages, each
// row's binding to its accessor and texts, the page sections generated as
// layout-script text for the current levels, the layout names that ask for
// them, and the folder of the system's own layouts.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kvq_assets/game_data.hpp"
#include "kvq_settings/enhanced/settings.hpp"
#include "kvq_platform/env.hpp"

namespace kvq_game::enhanced::panel {

inline constexpr std::uint8_t kHeadingRow = 0;
inline constexpr std::uint8_t kTableRow = 1;
inline constexpr std::uint8_t kExtraRow = 2;

inline constexpr std::size_t kRowsPerPage = 16;

struct PageRow {
  std::uint8_t kind = kHeadingRow;
  std::uint8_t key = 0;      // the extra row's key for kind 2, else 0
  std::uint64_t value = 0;   // tab index (kind 0) or table position (kind 1)
  friend bool operator==(const PageRow&, const PageRow&) = default;
};
using Page = std::vector<PageRow>;

struct RowBinding {
  std::optional<std::string> accessor;  // none for a heading
  std::uint32_t label_id = 0;
  std::uint32_t help_id = 0;
  std::uint8_t inactive = 0;  // non-zero: greyed out and disabled
  friend bool operator==(const RowBinding&, const RowBinding&) = default;
};

// The view row and the five tabs, at most 16 rows a page; a tab moves to a
// new page whole when it would not fit beside the rows already there.
std::vector<Page> enhancement_pages(const settings::EnhancementLevels& levels);

RowBinding enhancement_widget_binding(const PageRow& row, const settings::EnhancementLevels& levels);

// True when the pages built for `a` and for `b` differ in layout or in any
// row's binding, so the shown page must be rebuilt.
bool enhancement_pages_differ(const settings::EnhancementLevels& a,
                              const settings::EnhancementLevels& b);

// The layout sections of one page; an index past the pages gives the single
// "no enhancements yet" label.
std::string build_enhancement_page_layout(const settings::EnhancementLevels& levels,
                                          std::size_t page_index);

// `generated` placed before the base layout's first "[section.1]", or
// appended when the base has none.
std::string insert_layout_sections(std::string_view base, std::string_view generated);

// Layout names: one trailing ".lay" and then one ".LAY" are removed, the rest
// is compared without regard to ASCII case.
// "enhancements" is page 0, "enhancementsN" (N >= 2) page N - 1; none when
// the page does not exist for the levels.
std::optional<std::size_t> enhancement_page_index(std::string_view name,
                                                  const settings::EnhancementLevels& levels);
// The same against the current levels.
std::optional<std::size_t> is_enhancement_page_layout(std::string_view name);
bool is_graphics_layout(std::string_view name);
bool is_graphicstabs_layout(std::string_view name);

// The page the layout loader built last (0 when its name named no valid
// page), limited to the current page count.
std::size_t current_enhancement_page();
void set_shown_enhancement_page(std::size_t index);

// The places that may hold the system's own "layouts" folder, in the order
// they are tried: `remaster_env` (KVQ5_REMASTER_DIR) joined with "layouts",
// then for "enhanced" and then "remaster" the data folder, the executable's
// folder, its "../Resources" and its "../.." joined with the name and
// "layouts". Without an executable folder its candidates are left out.
std::vector<std::filesystem::path> remaster_dir_candidates(
    const std::optional<std::filesystem::path>& remaster_env, const std::filesystem::path& data_root,
    const std::optional<std::filesystem::path>& exe_dir);
// The first candidate that is a folder.
std::optional<std::filesystem::path> first_existing_dir(
    const std::vector<std::filesystem::path>& candidates);

// The system's own layouts folder for this data root, with KVQ5_REMASTER_DIR
// from `env` and the running executable's folder.
std::optional<std::filesystem::path> find_remaster_dir(
    const kvq_assets::GameDataRoot& root,
    const kvq_platform::env::Environment& env = kvq_platform::env::Environment::process(),
    const std::optional<std::filesystem::path>& exe_dir = kvq_platform::env::executable_folder());

}  // namespace kvq_game::enhanced::panel
