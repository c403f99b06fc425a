#pragma once

// The chronicle screens' data from the FSH files of the front end's Chron
// folder: the year slider's range, the icon slots of a model line's icon
// set, the five pages shown, the names of a page's pictures, the logo text
// of a chronicle car file and the slider's drag. Each call reads its files
// anew; nothing is cached. Main thread only.

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace open_driftmoor::app::state {
struct AppState;
}

namespace open_driftmoor::app::chronicle {

// A model line's button name and its icon set file (without ".fsh").
struct ModelLine {
  std::string button;
  std::string icon_set;
};
// Rows 1 to 4 of the model lines. Their names are not known to this build,
// so the table is empty; row 0 is the race line ("ID_RACEMODEL", "iconsrace").
const std::array<ModelLine, 4>& model_lines();
inline constexpr std::string_view kRaceButton = "ID_RACEMODEL";
inline constexpr std::string_view kRaceIconSet = "iconsrace";
inline constexpr std::array<char, 5> kLineLetters{'C', 'B', 'A', 'D', 'E'};

// The icon set's name for a model line (clamped to 4), from `lines`.
std::string icon_set_name(std::uint32_t model_line, const std::array<ModelLine, 4>& lines = model_lines());

enum class PictureKind : std::uint8_t { Picture = 0, Media = 1, Movie = 2 };
// By the screen name without case: "chroniclemovie", "chroniclemedia", else pictures.
PictureKind picture_kind(std::optional<std::string_view> screen_name);
char kind_letter(PictureKind kind);

struct IconSlot {
  std::uint8_t kind = 0;        // 0 picture, 1 media, 2 movie
  std::uint32_t occurrence = 0;  // earlier slots of the same number and kind
  std::uint32_t number = 0;      // two-digit year, 00 read as 100
  std::uint64_t first = 0;
  std::optional<std::uint64_t> second;
  friend bool operator==(const IconSlot&, const IconSlot&) = default;
};

struct Page {
  std::uint32_t number = 0;
  std::uint32_t sub = 0;
  friend bool operator==(const Page&, const Page&) = default;
};

// (position, count) of the slider over the icon set's entry names.
std::pair<std::uint32_t, std::uint32_t> slider_range(std::span<const std::string> names,
                                                     std::optional<std::uint32_t> stored);
std::vector<IconSlot> icon_slots(std::span<const std::string> names);
std::array<Page, 5> pages(std::uint32_t position, std::span<const IconSlot> slots);
// The four candidate picture names of a page, as in pC481a.fsh.
std::array<std::string, 4> picture_names(PictureKind kind, char line_letter, const Page& page);
// A chronicle car file's second entry's text as a logo: "+5", "-5" or two
// digits, then the name (bytes of the title's code page, cut by byte).
std::optional<std::pair<std::string, std::uint16_t>> logo_from_text(std::string_view text);
// The same from the whole file's bytes; none with fewer than two entries.
std::optional<std::pair<std::string, std::uint16_t>> logo_from_file(std::span<const std::uint8_t> bytes);

// The entry names of an icon set file's bytes; empty when they do not parse.
std::vector<std::string> icon_set_entries(std::span<const std::uint8_t> bytes);

// ---- over the application state and the Chron folder ----
struct ChronicleView {
  std::uint32_t model_line = 0;
  std::optional<std::uint32_t> page_pick;
  const std::array<ModelLine, 4>* lines = &model_lines();
};
std::filesystem::path chron_folder(const state::AppState& app);
std::vector<std::string> read_icon_set(const state::AppState& app, const ChronicleView& view);
std::pair<std::uint32_t, std::uint32_t> chronicle_slider_range(const state::AppState& app, const ChronicleView& view);
std::vector<IconSlot> chronicle_icon_slots(const state::AppState& app, const ChronicleView& view);
std::array<Page, 5> chronicle_pages(const state::AppState& app, const ChronicleView& view);
// The page's picture names up to the first missing in Chron.
std::vector<std::string> chronicle_car_picture(const state::AppState& app, const ChronicleView& view,
                                               PictureKind kind);
std::vector<std::string> chronicle_rows(const state::AppState& app, const ChronicleView& view);

// One drag step: the new position, or none when it stays. The pointer's x
// and the drag's start, the slider's travel (width less the knob picture's).
std::optional<std::uint32_t> drag_position(std::uint32_t start_position, std::int64_t pointer_x,
                                           std::int64_t start_x, float travel, std::uint32_t count,
                                           std::uint32_t current);

// While a drag runs and the pointer is over the slider: the slider's new
// position is stored; true when it moved (the model buttons then refresh).
bool drag_chronicle_slider(state::AppState& app, const ChronicleView& view);
// The same for the state's own model line and page, the model buttons
// refreshed after a move.
bool drag_chronicle_slider(state::AppState& app);

// The view of the state: its model line and picked page.
ChronicleView state_view(const state::AppState& app, const std::array<ModelLine, 4>& lines = model_lines());

// The chronicle's own rows of the screen shown; pictures load only with a
// renderer front. Without a screen they return at once.
void refresh_chronicle_pictures(state::AppState& app, const ChronicleView& view);
void refresh_chronicle_icons(state::AppState& app, const ChronicleView& view);
void refresh_model_buttons(state::AppState& app, const ChronicleView& view);

}  // namespace open_driftmoor::app::chronicle
