/*
 * Drives the chronicle screens from the entry names of an icon set file in the Chron folder. The
 * names yield a slider range and a sorted list of icon slots; these give five consecutive pages,
 * and a page gives the names of its picture files. The refresh functions push the results into the
 * current front-end screen, while a drag changes app.fe.chronicle_position, from which the next
 * refresh derives its pages. A ChronicleView carries the model line, page pick and line table, but
 * not the position. The icon set is read again for each query, so no parsed copy has to be kept in
 * step.
 */
#include "open_driftmoor/app/chronicle.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <tuple>

#include "kvq_assets/game_data.hpp"
#include "kvq_formats/files.hpp"
#include "kvq_formats/fsh.hpp"
#include "kvq_ui/layout/buttons.hpp"
#include "kvq_ui/layout/drag.hpp"
#include "kvq_ui/layout/pictures.hpp"
#include "kvq_ui/layout/queries.hpp"
#include "kvq_ui/layout/state.hpp"
#include "kvq_ui/layout/tile_art.hpp"
#include "open_driftmoor/accessors/car_sources.hpp"
#include "open_driftmoor/app/carsetup/sliders.hpp"
#include "open_driftmoor/app/fe_screens.hpp"
#include "open_driftmoor/app/state.hpp"

namespace open_driftmoor::app::chronicle {
namespace {

namespace fsh = kvq_formats::fsh;

// Slider position 0 stands for this year; pages() adds 48 to a position to get the same year's
// two-digit number.
constexpr std::uint32_t kFirstYear = 1948;

// The stored name up to its first NUL.
std::string entry_name(const fsh::ShpiEntry& e) { return e.name.substr(0, e.name.find('\0')); }

// Kind 0 is the default for any other letter. It alone supplies captions and can lengthen the
// slider range.
std::uint8_t slot_kind(char c) {
  if (c == 'M' || c == 'm') return 1;
  if (c == 'v') return 2;
  return 0;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// A file that is not found and one that cannot be read both come back as nullopt, so callers
// handle a single failure case.
std::optional<std::vector<std::uint8_t>> read_chron(const state::AppState& app, std::string_view name) {
  const auto path = kvq_formats::files::find_file_nocase(chron_folder(app), name);
  if (!path) return std::nullopt;
  auto bytes = kvq_formats::files::read_file(*path);
  if (!bytes) return std::nullopt;
  return std::move(*bytes);
}

// The integer part, saturating; NaN gives 0.
std::int64_t whole(float v) {
  if (std::isnan(v)) return 0;
  // The limits sit a little inside the 64-bit range, which ends near 9.22e18, so the cast below
  // cannot overflow.
  if (v >= 9.0e18f) return INT64_MAX;
  if (v <= -9.0e18f) return INT64_MIN;
  return static_cast<std::int64_t>(v);
}

bool chron_has(const state::AppState& app, std::string_view name) {
  return kvq_formats::files::find_file_nocase(chron_folder(app), name).has_value();
}

}  // namespace

const std::array<ModelLine, 4>& model_lines() {
  // Static storage keeps the array alive for the whole run, which matters because a ChronicleView
  // holds only a pointer to its lines.
  static const std::array<ModelLine, 4> lines{};
  return lines;
}

std::string icon_set_name(std::uint32_t model_line, const std::array<ModelLine, 4>& lines) {
  const auto row = std::min<std::uint32_t>(model_line, 4);
  const std::string base = row == 0 ? std::string(kRaceIconSet) : lines[row - 1].icon_set;
  return base + ".fsh";
}

// The comparison ignores ASCII case. No screen name, or one that is not listed, means Picture.
PictureKind picture_kind(std::optional<std::string_view> screen_name) {
  if (!screen_name) return PictureKind::Picture;
  std::string lower(*screen_name);
  for (auto& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  if (lower == "chroniclemovie") return PictureKind::Movie;
  if (lower == "chroniclemedia") return PictureKind::Media;
  return PictureKind::Picture;
}

char kind_letter(PictureKind kind) {
  switch (kind) {
    case PictureKind::Movie: return 'v';
    case PictureKind::Media: return 'm';
    case PictureKind::Picture: break;
  }
  return 'p';
}

// Returns the position and the number of positions. The end starts at 1996, which gives 1996 -
// 1947 = 49 positions, 0 to 48, even for an empty list. Without a stored position the slider
// starts at the earliest year found: if that is 1952, at 4. Either way the position is clamped
// into the range, so a stored value from a longer icon set cannot point past the end.
std::pair<std::uint32_t, std::uint32_t> slider_range(std::span<const std::string> names,
                                                     std::optional<std::uint32_t> stored) {
  std::int64_t end = 1996;
  std::optional<std::int64_t> first;
  std::map<std::pair<std::int64_t, std::uint8_t>, std::uint32_t> counts;
  for (const auto& name : names) {
    if (name.size() <= 2) continue;
    // Read as the title reads them: no check that these are digits.
    std::int64_t number = (static_cast<std::uint8_t>(name[0]) - std::int64_t{'0'}) * 10 +
                          (static_cast<std::uint8_t>(name[1]) - std::int64_t{'0'});
    // 00 means 2000, so it must sort after 99 rather than become 1900.
    if (number == 0) number = 100;
    const auto kind = slot_kind(name[2]);
    const std::int64_t year = 1900 + number;
    first = first ? std::min(*first, year) : year;
    auto& count = counts[{number, kind}];
    if (count <= 9) {
      // The count is taken before this name is added, so the third, fifth, seventh and ninth names
      // of a year can each add one position. Three kind 0 names starting with 96 move the end from
      // 1996 to 1997 and give 50 positions. As the end rises, a year that falls below it stops
      // counting, so the order of the names matters.
      if (year >= end && count >= 2 && count % 2 == 0 && kind == 0) ++end;
      // Counting stops at 10, so from the eleventh name on a year can no longer extend the range.
      ++count;
    }
  }
  const std::int64_t m = first ? *first - kFirstYear : 0;
  const std::int64_t last = std::max<std::int64_t>(end - kFirstYear, 0);
  std::int64_t position = stored ? std::int64_t{*stored} : std::max<std::int64_t>(m, 0);
  position = std::clamp<std::int64_t>(position, 0, last);
  return {static_cast<std::uint32_t>(position), static_cast<std::uint32_t>(end - (kFirstYear - 1))};
}

// Pairs up names that share a number and kind: the first opens a slot, the next fills its second
// place, and a third opens a new slot with the next occurrence. Names 57a, 57b and 57c at indices
// 3, 4 and 5 give occurrence 0 with 3 and 4, and occurrence 1 with 5 alone. Unlike slider_range,
// names that do not start with two digits are skipped.
std::vector<IconSlot> icon_slots(std::span<const std::string> names) {
  std::vector<IconSlot> slots;
  for (std::size_t i = 0; i < names.size(); ++i) {
    const auto& name = names[i];
    if (name.size() < 3 || !is_digit(name[0]) || !is_digit(name[1])) continue;
    std::uint32_t number = static_cast<std::uint32_t>((name[0] - '0') * 10 + (name[1] - '0'));
    if (number == 0) number = 100;
    const auto kind = slot_kind(name[2]);
    const auto open = std::find_if(slots.begin(), slots.end(), [&](const IconSlot& s) {
      return s.number == number && s.kind == kind && !s.second;
    });
    if (open != slots.end()) {
      open->second = i;
      continue;
    }
    // No open slot was found, so the existing slots of this number and kind are all full and their
    // count is the next free occurrence.
    const auto occurrence = static_cast<std::uint32_t>(std::count_if(
        slots.begin(), slots.end(), [&](const IconSlot& s) { return s.number == number && s.kind == kind; }));
    // The slot keeps i, the index in the unfiltered list, because it is later used to address the
    // entry within the file.
    slots.push_back(IconSlot{kind, occurrence, number, i, std::nullopt});
  }
  std::sort(slots.begin(), slots.end(), [](const IconSlot& a, const IconSlot& b) {
    return std::tuple(a.number, a.kind, a.occurrence, a.first, a.second) <
           std::tuple(b.number, b.kind, b.occurrence, b.first, b.second);
  });
  return slots;
}

// Position 48 starts at page 96. If a slot 96 with occurrence 1 exists and no other sub-pages do,
// the result is 96/0, 96/1, 97/0, 98/0, 99/0. A sub-page counts whatever its kind.
std::array<Page, 5> pages(std::uint32_t position, std::span<const IconSlot> slots) {
  std::array<Page, 5> out{};
  // The sum is formed in 64 bits so that a huge position cannot wrap before the remainder is
  // taken.
  std::uint32_t p = static_cast<std::uint32_t>((std::uint64_t{position} + 48) % 100);
  out[0] = {p, 0};
  for (std::size_t i = 1; i < out.size(); ++i) {
    const auto sub = out[i - 1].sub + 1;
    // A page 00 finds no sub-pages: the slots read 00 as 100.
    const bool more = std::any_of(slots.begin(), slots.end(),
                                  [&](const IconSlot& s) { return s.number == p && s.occurrence == sub; });
    if (more) {
      out[i] = {p, sub};
    } else {
      // The number is not reduced again here, so a run that starts at 99 goes on to 100, which
      // does match the slots made from 00 names.
      ++p;
      out[i] = {p, 0};
    }
  }
  return out;
}

// Builds the four candidate names of a page without checking that they exist. For kind letter p,
// line letter x and page 57/1 they run from px571b.fsh to px574b.fsh. Page 100 is written as 00,
// and sub-pages past 4 share the letter e.
std::array<std::string, 4> picture_names(PictureKind kind, char line_letter, const Page& page) {
  std::array<std::string, 4> out;
  const auto two = page.number % 100;
  const char variant = static_cast<char>('a' + std::min<std::uint32_t>(page.sub, 4));
  for (std::size_t n = 1; n <= 4; ++n) {
    std::string name;
    name += kind_letter(kind);
    name += line_letter;
    name += static_cast<char>('0' + two / 10);
    name += static_cast<char>('0' + two % 10);
    name += static_cast<char>('0' + n);
    name += variant;
    name += ".fsh";
    out[n - 1] = std::move(name);
  }
  return out;
}

// The first two characters are the number and the rest is the name, so "12abc" gives abc and 12. A
// sign may take the place of the first digit; "-1abc" wraps to 65535, the number show_logo also
// passes when there is no logo. Text of two characters or fewer has no name and is rejected.
std::optional<std::pair<std::string, std::uint16_t>> logo_from_text(std::string_view text) {
  if (text.size() <= 2) return std::nullopt;
  const char a = text[0], b = text[1];
  std::int32_t number = 0;
  if (a == '+' && is_digit(b)) number = b - '0';
  else if (a == '-' && is_digit(b)) number = -(b - '0');
  else if (is_digit(a) && is_digit(b)) number = (a - '0') * 10 + (b - '0');
  else return std::nullopt;
  return std::pair{std::string(text.substr(2)), static_cast<std::uint16_t>(number)};
}

// The logo text belongs to entry 1, so a file with fewer than two entries has none.
std::optional<std::pair<std::string, std::uint16_t>> logo_from_file(std::span<const std::uint8_t> bytes) {
  const auto file = fsh::parse_shpi_directory(bytes);
  if (!file || file->entries.size() <= 1) return std::nullopt;
  fsh::ShpiFileBudget budget(bytes.size());
  const auto text = fsh::shpi_entry_text(*file, bytes, 1, &budget);
  if (!text) return std::nullopt;
  return logo_from_text(*text);
}

// Keeps every entry in directory order, odd names included, because IconSlot indices refer back to
// the file's entries. Bytes that cannot be parsed give an empty list.
std::vector<std::string> icon_set_entries(std::span<const std::uint8_t> bytes) {
  std::vector<std::string> out;
  const auto file = fsh::parse_shpi_directory(bytes);
  if (!file) return out;
  out.reserve(file->entries.size());
  for (const auto& e : file->entries) out.push_back(entry_name(e));
  return out;
}

// When no folder matches, the plain joined path is returned, so callers get a path in both cases
// and the failure shows up in their own file lookup.
std::filesystem::path chron_folder(const state::AppState& app) {
  const auto fe = kvq_assets::fe_data_dir(kvq_assets::GameDataRoot{app.game_data_root});
  if (auto found = kvq_formats::files::find_file_nocase(fe, "Chron")) return *found;
  return fe / "Chron";
}

// A missing icon set acts like an empty one: there are no slots, and the slider keeps its basic 49
// positions.
std::vector<std::string> read_icon_set(const state::AppState& app, const ChronicleView& view) {
  const auto bytes = read_chron(app, icon_set_name(view.model_line, *view.lines));
  return bytes ? icon_set_entries(*bytes) : std::vector<std::string>{};
}

std::pair<std::uint32_t, std::uint32_t> chronicle_slider_range(const state::AppState& app, const ChronicleView& view) {
  return slider_range(read_icon_set(app, view), app.fe.chronicle_position);
}

std::vector<IconSlot> chronicle_icon_slots(const state::AppState& app, const ChronicleView& view) {
  return icon_slots(read_icon_set(app, view));
}

std::array<Page, 5> chronicle_pages(const state::AppState& app, const ChronicleView& view) {
  const auto names = read_icon_set(app, view);
  // The position goes through slider_range first, so the pages start from the clamped value and
  // not from the raw stored one.
  return pages(slider_range(names, app.fe.chronicle_position).first, icon_slots(names));
}

// Lists the picture files present for the picked page; without a pick, or with one past the five
// pages, the first page is used.
std::vector<std::string> chronicle_car_picture(const state::AppState& app, const ChronicleView& view,
                                               PictureKind kind) {
  const auto all = chronicle_pages(app, view);
  const Page page = view.page_pick && *view.page_pick < all.size() ? all[*view.page_pick] : all[0];
  std::vector<std::string> out;
  for (auto& name : picture_names(kind, kLineLetters[std::min<std::uint32_t>(view.model_line, 4)], page)) {
    // Stopping at the first gap keeps list indices equal to picture numbers minus one. If pictures
    // 1, 2 and 4 exist, only 1 and 2 are returned.
    if (!chron_has(app, name)) break;
    out.push_back(std::move(name));
  }
  return out;
}

std::vector<std::string> chronicle_rows(const state::AppState& app, const ChronicleView& view) {
  return chronicle_car_picture(app, view, picture_kind(app.fe.fe_screen_name));
}

// Returns the new position, or nullopt when it equals the current one. From start 10 with 49
// positions, moving 30 along a travel of 240 gives 10 + 48 * 30 / 240 = 16. The result is held to
// 0..count-1, and to 0 when count is 0 or 1.
std::optional<std::uint32_t> drag_position(std::uint32_t start_position, std::int64_t pointer_x,
                                           std::int64_t start_x, float travel, std::uint32_t count,
                                           std::uint32_t current) {
  const std::int64_t track = whole(travel);
  const auto n = static_cast<std::int32_t>(std::min<std::uint32_t>(count, INT32_MAX));
  const std::int32_t start = static_cast<std::int32_t>(std::min<std::uint32_t>(start_position, INT32_MAX));
  // Formed in 64 bits and held: a long drag cannot wrap the position.
  const std::int32_t moved = carsetup::dragged_position(start, n, pointer_x, start_x, track);
  const std::int32_t last = n < 2 ? 0 : n - 1;
  const auto v = static_cast<std::uint32_t>(std::clamp(moved, 0, last));
  if (v == current) return std::nullopt;
  return v;
}

bool drag_chronicle_slider(state::AppState& app) {
  const auto view = state_view(app);
  if (!drag_chronicle_slider(app, view)) return false;
  // The view taken before the drag is still right here: the new position is read from app.fe, not
  // from the view.
  refresh_model_buttons(app, view);
  return true;
}

bool drag_chronicle_slider(state::AppState& app, const ChronicleView& view) {
  auto& fe = app.fe;
  if (!fe.chronicle_drag || !fe.fe_pointer || !fe.fe_screen) return false;
  const auto rect = kvq_game::layout::buttons::chronicle_slider_rect(*fe.fe_screen);
  if (!rect) return false;
  const auto [px, py] = *fe.fe_pointer;
  const auto [x, y] = rect->pos;
  const auto [w, h] = rect->size;
  // Dragging acts only while the pointer is inside the slider rectangle. Outside it the position
  // stays as it was, and the drag state is left untouched.
  if (!(px >= x && px < x + w && py >= y && py < y + h)) return false;
  const auto [position, count] = chronicle_slider_range(app, view);
  // The move is measured from where the drag began rather than from the last position, so rounding
  // does not build up over many small pointer moves.
  const auto moved = drag_position(fe.chronicle_drag->position, whole(px),
                                   fe.chronicle_drag->pointer_x, w - rect->picture_size.first, count, position);
  if (!moved) return false;
  fe.chronicle_position = *moved;
  return true;
}

// The view stores the address of lines, so the array must outlive it; do not pass a temporary.
ChronicleView state_view(const state::AppState& app, const std::array<ModelLine, 4>& lines) {
  return ChronicleView{app.fe.model_line, app.fe.chronicle_page_pick, &lines};
}

namespace {

namespace ly = kvq_game::layout;
using Logo = std::pair<std::string, std::uint16_t>;
constexpr std::string_view kChron = "Chron";

// The logo of the catalogue car a source shows: the car record's logo
// file name and number.
std::optional<Logo> source_logo(const state::AppState& app, const ly::queries::CarLogoSource& e) {
  if (!e.accessor) return std::nullopt;
  const auto car = accessors::car_sources::resolve_car_source(
      app, *e.accessor, e.othersource ? std::optional<std::string_view>(*e.othersource) : std::nullopt);
  if (!car || car->car == nullptr) return std::nullopt;
  const auto& c = *car->car;
  return Logo{c.text_434.substr(0, c.text_434.find('\0')), c.word_448};
}

// Dereferences fe_screen unchecked, so callers must have tested it first. No logo is passed on as
// an empty name with number 0xFFFF.
void show_logo(state::AppState& app, std::uint64_t element, const std::optional<Logo>& logo) {
  fe_screens::FeUpload upload(app.front);
  const kvq_assets::GameDataRoot root{app.game_data_root};
  if (logo) ly::pictures::set_car_logo_picture(*app.fe.fe_screen, upload, root, element, logo->first, logo->second);
  else ly::pictures::set_car_logo_picture(*app.fe.fe_screen, upload, root, element, "", 0xFFFF);
}

bool is_chron_logo(const ly::queries::CarLogoSource& e) { return e.othersource && *e.othersource == kChron; }

void set_chronicle_years(ly::screen::Screen& s, const std::array<Page, 5>& all) {
  s.chronicle_entries.clear();
  // Pages 0 to 47 get 100 added, so page 3 becomes 103, the same value a run reaches by counting
  // up from 99. The entries therefore keep rising across the turn of the century.
  for (const auto& p : all) s.chronicle_entries.push_back({static_cast<std::int32_t>(p.number < 48 ? p.number + 100 : p.number)});
  // Panels are screens of their own and may hold further panels, so the list is set recursively;
  // null panels are skipped.
  for (auto& [key, panel] : s.panels)
    if (panel) set_chronicle_years(*panel, all);
}

}  // namespace

// Collects the elements and reads the files first, then updates the screen. Logos whose source is
// Chron do not come from a catalogue car: they are cleared with the ordinary logos and set at the
// end from the file of the selected row.
void refresh_chronicle_pictures(state::AppState& app, const ChronicleView& view) {
  if (!app.fe.fe_screen) return;
  const auto logos = ly::queries::collect_car_logo_sources(*app.fe.fe_screen);
  std::vector<std::pair<std::uint64_t, std::optional<Logo>>> shown;
  std::vector<std::uint64_t> chron_logos;
  for (const auto& e : logos) {
    if (is_chron_logo(e)) {
      chron_logos.push_back(e.element);
      shown.emplace_back(e.element, std::nullopt);
    } else {
      shown.emplace_back(e.element, source_logo(app, e));
    }
  }
  const auto pictures = ly::queries::collect_class_elements(*app.fe.fe_screen, "KVQ5.ChroniclePicture");
  std::optional<std::string> name;
  std::optional<Logo> chron_logo;
  // The folder is searched only if some element on the screen needs the result.
  if (!pictures.empty() || !chron_logos.empty()) {
    const auto rows = chronicle_rows(app, view);
    // A row past the end leaves the name unset, so the picture elements get an empty name and the
    // Chron logos none, instead of keeping the previous page's.
    if (app.fe.chronicle_row < rows.size()) name = rows[app.fe.chronicle_row];
    if (name && !chron_logos.empty())
      if (const auto bytes = read_chron(app, *name)) chron_logo = logo_from_file(*bytes);
  }
  if (!app.front) return;
  for (const auto& [element, logo] : shown) show_logo(app, element, logo);
  fe_screens::FeUpload upload(app.front);
  const kvq_assets::GameDataRoot root{app.game_data_root};
  for (const auto& p : pictures)
    ly::tile_art::set_chronicle_picture(*app.fe.fe_screen, upload, root, p.element, name.value_or(""));
  for (const auto element : chron_logos) show_logo(app, element, chron_logo);
}

void refresh_chronicle_icons(state::AppState& app, const ChronicleView& view) {
  if (!app.fe.fe_screen) return;
  const auto icons = ly::queries::collect_class_elements(*app.fe.fe_screen, "KVQ5.ChroniclePictureIcon");
  if (icons.empty()) return;
  const auto rows = chronicle_rows(app, view);
  if (!app.front) return;
  fe_screens::FeUpload upload(app.front);
  const kvq_assets::GameDataRoot root{app.game_data_root};
  for (const auto& icon : icons) {
    // The icon's number is its row. Negative numbers are treated as row 0, and rows without a
    // picture get an empty name.
    const auto row = static_cast<std::uint64_t>(std::max<std::int64_t>(icon.number, 0));
    const std::string name = row < rows.size() ? rows[row] : std::string();
    // Entry 1 first, then 0: the element ends showing entry 0.
    ly::pictures::set_element_picture(*app.fe.fe_screen, upload, root, kChron, icon.element, name, 1);
    ly::pictures::set_element_picture(*app.fe.fe_screen, upload, root, kChron, icon.element, name, 0);
  }
}

// Refreshes more than the buttons: icons, captions, years and the slider are updated here too, all
// from one read of the icon set so that they agree with each other.
void refresh_model_buttons(state::AppState& app, const ChronicleView& view) {
  if (!app.fe.fe_screen) return;
  std::array<std::string_view, 5> names{kRaceButton, {}, {}, {}, {}};
  for (std::size_t i = 0; i < 4; ++i) names[i + 1] = (*view.lines)[i].button;
  std::vector<std::string_view> wanted;
  std::vector<std::size_t> line_of;
  for (std::size_t i = 0; i < names.size(); ++i)
    if (!names[i].empty()) {
      // Lines without a button name are left out, so an index into wanted is no longer a model
      // line; line_of maps it back. If only lines[2] is named, wanted holds two names and line_of
      // is 0, 3.
      wanted.push_back(names[i]);
      line_of.push_back(i);
    }
  const auto buttons = ly::buttons::find_elements_by_name(*app.fe.fe_screen, wanted);
  // A screen with none of these buttons leaves here, so its slider and captions are not updated
  // either.
  if (buttons.empty()) return;

  const std::string icon_file = icon_set_name(view.model_line, *view.lines);
  const auto bytes = read_chron(app, icon_file);
  const auto entries = bytes ? icon_set_entries(*bytes) : std::vector<std::string>{};
  const auto slots = icon_slots(entries);
  const auto range = slider_range(entries, app.fe.chronicle_position);
  const auto all = pages(range.first, slots);
  // A page's sub is compared with the slot's occurrence. The returned pointer refers into slots,
  // which must not change while it is in use.
  const auto slot_of = [&](const Page& p, std::uint8_t kind) -> const IconSlot* {
    for (const auto& s : slots)
      if (s.number == p.number && s.kind == kind && s.occurrence == p.sub) return &s;
    return nullptr;
  };
  // A caption is the text of the first entry in the page's kind 0 slot; pages without such a slot
  // keep nullopt.
  std::array<std::optional<std::string>, 5> captions;
  if (bytes) {
    if (const auto file = fsh::parse_shpi_directory(*bytes)) {
      fsh::ShpiFileBudget budget(bytes->size());
      for (std::size_t k = 0; k < all.size(); ++k)
        if (const auto* s = slot_of(all[k], 0)) captions[k] = fsh::shpi_entry_text(*file, *bytes, s->first, &budget);
    }
  }
  // (page, kind) -> (first, second), in key order.
  std::map<std::pair<std::size_t, std::uint8_t>, std::pair<std::uint64_t, std::uint64_t>> icon_map;
  // Only kinds 0 and 1 have icons loaded. A slot with no second entry repeats its first, so first
  // 5 alone becomes 5, 5 and two loads always follow.
  for (std::size_t k = 0; k < all.size(); ++k)
    for (std::uint8_t kind = 0; kind < 2; ++kind)
      if (const auto* s = slot_of(all[k], kind)) icon_map.emplace(std::pair{k, kind}, std::pair{s->first, s->second.value_or(s->first)});

  auto& screen = *app.fe.fe_screen;
  // Only the picture loads depend on app.front; the slider, entry lists and button states below
  // are updated without it.
  if (app.front) {
    fe_screens::FeUpload upload(app.front);
    const kvq_assets::GameDataRoot root{app.game_data_root};
    for (const auto& [key, pair] : icon_map) {
      ly::pictures::load_picture_for_element(screen, upload, root, kChron, icon_file, pair.first);
      ly::pictures::load_picture_for_element(screen, upload, root, kChron, icon_file, pair.second);
    }
  }
  // The pair is the clamped position followed by the number of positions, as slider_range returns
  // them.
  if (const auto slider = ly::buttons::chronicle_slider_rect(screen))
    ly::state::set_element_pair(screen, slider->element,
                                std::pair{static_cast<std::int32_t>(range.first), static_cast<std::int32_t>(range.second)});
  std::vector<ly::screen::FrontEntry> shared;
  // All five pages are listed, with an empty text where there is no caption, so that entry k stays
  // page k.
  for (std::size_t k = 0; k < all.size(); ++k) shared.push_back({captions[k].value_or(""), all[k].number});
  ly::drag::set_shared_entry_list(screen, std::move(shared));
  set_chronicle_years(screen, all);
  // Every button found is set, not just the chosen one, which also clears the button selected
  // before.
  for (const auto& [element, which] : buttons)
    ly::state::set_element_selected(screen, element, view.model_line == line_of[which]);
}

}  // namespace open_driftmoor::app::chronicle

namespace open_driftmoor::app::fe {
// These members build a new view from the current state on each call, so a changed model line or
// page pick takes effect at the next refresh.
void FeServices::refresh_chronicle_pictures(state::AppState& app) {
  chronicle::refresh_chronicle_pictures(app, chronicle::state_view(app));
}
void FeServices::refresh_chronicle_icons(state::AppState& app) {
  chronicle::refresh_chronicle_icons(app, chronicle::state_view(app));
}
void FeServices::refresh_model_buttons(state::AppState& app) {
  chronicle::refresh_model_buttons(app, chronicle::state_view(app));
}
}  // namespace open_driftmoor::app::fe
