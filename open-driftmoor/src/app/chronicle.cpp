#include "open_driftmoor/app/chronicle.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <tuple>

#include "kvq_assets/game_data.hpp"
#include "kvq_formats/files.hpp"
#include "kvq_formats/fsh.hpp"
#include "kvq_ui/layout/buttons.hpp"
#include "open_driftmoor/app/carsetup/sliders.hpp"
#include "open_driftmoor/app/state.hpp"

namespace open_driftmoor::app::chronicle {
namespace {

namespace fsh = kvq_formats::fsh;

constexpr std::uint32_t kFirstYear = 1948;

// The stored name up to its first NUL.
std::string entry_name(const fsh::ShpiEntry& e) { return e.name.substr(0, e.name.find('\0')); }

std::uint8_t slot_kind(char c) {
  if (c == 'M' || c == 'm') return 1;
  if (c == 'v') return 2;
  return 0;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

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
  if (v >= 9.0e18f) return INT64_MAX;
  if (v <= -9.0e18f) return INT64_MIN;
  return static_cast<std::int64_t>(v);
}

bool chron_has(const state::AppState& app, std::string_view name) {
  return kvq_formats::files::find_file_nocase(chron_folder(app), name).has_value();
}

}  // namespace

const std::array<ModelLine, 4>& model_lines() {
  static const std::array<ModelLine, 4> lines{};
  return lines;
}

std::string icon_set_name(std::uint32_t model_line, const std::array<ModelLine, 4>& lines) {
  const auto row = std::min<std::uint32_t>(model_line, 4);
  const std::string base = row == 0 ? std::string(kRaceIconSet) : lines[row - 1].icon_set;
  return base + ".fsh";
}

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
    if (number == 0) number = 100;
    const auto kind = slot_kind(name[2]);
    const std::int64_t year = 1900 + number;
    first = first ? std::min(*first, year) : year;
    auto& count = counts[{number, kind}];
    if (count <= 9) {
      if (year >= end && count >= 2 && count % 2 == 0 && kind == 0) ++end;
      ++count;
    }
  }
  const std::int64_t m = first ? *first - kFirstYear : 0;
  const std::int64_t last = std::max<std::int64_t>(end - kFirstYear, 0);
  std::int64_t position = stored ? std::int64_t{*stored} : std::max<std::int64_t>(m, 0);
  position = std::clamp<std::int64_t>(position, 0, last);
  return {static_cast<std::uint32_t>(position), static_cast<std::uint32_t>(end - (kFirstYear - 1))};
}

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
    const auto occurrence = static_cast<std::uint32_t>(std::count_if(
        slots.begin(), slots.end(), [&](const IconSlot& s) { return s.number == number && s.kind == kind; }));
    slots.push_back(IconSlot{kind, occurrence, number, i, std::nullopt});
  }
  std::sort(slots.begin(), slots.end(), [](const IconSlot& a, const IconSlot& b) {
    return std::tuple(a.number, a.kind, a.occurrence, a.first, a.second) <
           std::tuple(b.number, b.kind, b.occurrence, b.first, b.second);
  });
  return slots;
}

std::array<Page, 5> pages(std::uint32_t position, std::span<const IconSlot> slots) {
  std::array<Page, 5> out{};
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
      ++p;
      out[i] = {p, 0};
    }
  }
  return out;
}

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

std::optional<std::pair<std::string, std::uint16_t>> logo_from_file(std::span<const std::uint8_t> bytes) {
  const auto file = fsh::parse_shpi_directory(bytes);
  if (!file || file->entries.size() <= 1) return std::nullopt;
  fsh::ShpiFileBudget budget(bytes.size());
  const auto text = fsh::shpi_entry_text(*file, bytes, 1, &budget);
  if (!text) return std::nullopt;
  return logo_from_text(*text);
}

std::vector<std::string> icon_set_entries(std::span<const std::uint8_t> bytes) {
  std::vector<std::string> out;
  const auto file = fsh::parse_shpi_directory(bytes);
  if (!file) return out;
  out.reserve(file->entries.size());
  for (const auto& e : file->entries) out.push_back(entry_name(e));
  return out;
}

std::filesystem::path chron_folder(const state::AppState& app) {
  const auto fe = kvq_assets::fe_data_dir(kvq_assets::GameDataRoot{app.game_data_root});
  if (auto found = kvq_formats::files::find_file_nocase(fe, "Chron")) return *found;
  return fe / "Chron";
}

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
  return pages(slider_range(names, app.fe.chronicle_position).first, icon_slots(names));
}

std::vector<std::string> chronicle_car_picture(const state::AppState& app, const ChronicleView& view,
                                               PictureKind kind) {
  const auto all = chronicle_pages(app, view);
  const Page page = view.page_pick && *view.page_pick < all.size() ? all[*view.page_pick] : all[0];
  std::vector<std::string> out;
  for (auto& name : picture_names(kind, kLineLetters[std::min<std::uint32_t>(view.model_line, 4)], page)) {
    if (!chron_has(app, name)) break;
    out.push_back(std::move(name));
  }
  return out;
}

std::vector<std::string> chronicle_rows(const state::AppState& app, const ChronicleView& view) {
  return chronicle_car_picture(app, view, picture_kind(app.fe.fe_screen_name));
}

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

bool drag_chronicle_slider(state::AppState& app, const ChronicleView& view) {
  auto& fe = app.fe;
  if (!fe.chronicle_drag || !fe.fe_pointer || !fe.fe_screen) return false;
  const auto rect = kvq_game::layout::buttons::chronicle_slider_rect(*fe.fe_screen);
  if (!rect) return false;
  const auto [px, py] = *fe.fe_pointer;
  const auto [x, y] = rect->pos;
  const auto [w, h] = rect->size;
  if (!(px >= x && px < x + w && py >= y && py < y + h)) return false;
  const auto [position, count] = chronicle_slider_range(app, view);
  const auto moved = drag_position(fe.chronicle_drag->position, whole(px),
                                   fe.chronicle_drag->pointer_x, w - rect->picture_size.first, count, position);
  if (!moved) return false;
  fe.chronicle_position = *moved;
  return true;
}

}  // namespace open_driftmoor::app::chronicle
