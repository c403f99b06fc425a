/*
 * Works out which choice each front-end option shows and which text ids make up its list. Names
 * starting with "Enh." are answered from the enhancement levels; the others are looked up in
 * OPTION_TABLE and then in a chain of value sources, where the first that has a value wins. An
 * index is capped to its list, so a stale setting still shows a real entry. OptionFrontEnd offers
 * the same answers through the front-end service interface, and bind_option_front_end puts it in
 * place.
 */
#include "open_driftmoor/app/fe_choices.hpp"

#include <algorithm>
#include <charconv>

#include "kvq_formats/fe_strings.hpp"
#include "kvq_formats/fetxt.hpp"
#include "kvq_settings/enhanced/settings.hpp"
#include "open_driftmoor/app/fe_choices/levels.hpp"
#include "open_driftmoor/app/fe_choices/program_bindings.hpp"
#include "open_driftmoor/app/fe_lists/builders.hpp"
#include "open_driftmoor/app/hud_config.hpp"
#include "open_driftmoor/app/state.hpp"
#include "open_driftmoor/career_ui/program.hpp"
#include "open_driftmoor/hud_cfg.hpp"

namespace open_driftmoor::app::fe_choices {
namespace {

namespace es = kvq_game::enhanced::settings;
using kvq_game::enhanced::Switch;

// In these lists the position of an entry is the option's value and the entry is the id of its
// text, so reordering a list changes what stored values mean.
constexpr std::uint32_t kOffOn[] = {1500, 1501};
constexpr std::uint32_t kAudioQuality[] = {1504, 1503, 1502, 1500};
constexpr std::uint32_t kRoof[] = {1509, 1510};
constexpr std::uint32_t kTransmission[] = {560, 561};
constexpr std::uint32_t kPackages[] = {620, 621, 622, 623, 624, 625, 626, 627};
constexpr std::uint32_t kEventTypes[] = {470, 471, 472, 473};
constexpr std::uint32_t kPlaylist[] = {1856, 1855};
constexpr std::uint32_t kPlayerView[] = {1851, 1850};
constexpr std::uint32_t kDamage[] = {1500, 1805, 1806, 1807};
constexpr std::uint32_t kDispCols[] = {1821, 1822, 1823};
constexpr std::uint32_t kMap[] = {1500, 1808, 1809, 1830};
constexpr std::uint32_t kMapScale[] = {1810, 1811, 1812, 1813, 1814};
constexpr std::uint32_t kOppList[] = {1500, 1832, 1833};
constexpr std::uint32_t kLayout[] = {1824, 1825, 1826, 1827};
constexpr std::uint32_t kSpeedUnits[] = {1803, 1804};
constexpr std::uint32_t kMeter[] = {1500, 1801, 1802};
constexpr std::uint32_t kSplits[] = {1500, 1816, 1817, 1819};
// The reverse of kOffOn: value 0 shows text 1501 and value 1 shows 1500.
constexpr std::uint32_t kOnOff[] = {1501, 1500};
constexpr std::uint32_t kThree[] = {1502, 1503, 1504};
constexpr std::uint32_t kDetail[] = {1506, 1502, 401, 1504, 1507};
constexpr std::uint32_t kHeadlights[] = {1508, 1505};
constexpr std::uint32_t kSky[] = {1500, 1511, 1504};
constexpr std::uint32_t kFour[] = {1502, 1503, 1504, 1507};

// The four view lists of the enhancements page: 903100 + 10 k + i.
constexpr std::uint32_t kMfxMode[] = {903100, 903101};
constexpr std::uint32_t kMfxScale[] = {903110, 903111, 903112, 903113};
constexpr std::uint32_t kFsrScale[] = {903120, 903121, 903122, 903123};
constexpr std::uint32_t kView[] = {903130, 903131};
// These are options 0 and 2 of row 34 by the formula in build_enhancement_ids: 900300 + 8 * 34 =
// 900572, and 2 more is 900574. Option 1 gets no entry.
constexpr std::uint32_t kUpscaler[] = {900572, 900574};

// Indexes into both the enhancement table and the level array; they must follow if rows of that
// table move.
constexpr std::size_t kHdrRow = 32;
constexpr std::size_t kMfxRow = 31;
constexpr std::size_t kFsrRow = 33;
constexpr std::size_t kUpscalerRow = 34;
constexpr std::size_t kHdTexturesRow = 37;

// The spans in `rows` point into `ids`, so `ids` must not grow once they are set. A copy of the
// struct would still point at the original's buffer, while a move takes the buffer along.
struct EnhancementIds {
  std::vector<std::uint32_t> ids;  // every row's, back to back
  std::array<std::span<const std::uint32_t>, es::kEnhancementCount> rows{};
  // The row of each id number ("E" and the number), -1 for none.
  std::array<std::int16_t, 128> by_number{};
};

EnhancementIds build_enhancement_ids() {
  EnhancementIds table;
  std::size_t total = 0;
  for (const auto& e : es::ENHANCEMENT_TABLE) total += e.options.size();
  table.ids.reserve(total);
  // Option o of row j gets the id 900300 + 8 * j + o, so option 1 of row 2 is 900317. Each row has
  // room for eight ids; a ninth option would share its id with the next row's first.
  for (std::size_t j = 0; j < es::kEnhancementCount; ++j)
    for (std::size_t o = 0; o < es::ENHANCEMENT_TABLE[j].options.size(); ++o)
      table.ids.push_back(static_cast<std::uint32_t>(900300 + 8 * j + o));
  std::size_t at = 0;
  table.by_number.fill(-1);
  // Runs only after all ids are stored, because the spans need the final buffer. Each row takes
  // the next n ids, with `at` as the running start.
  for (std::size_t j = 0; j < es::kEnhancementCount; ++j) {
    const std::size_t n = es::ENHANCEMENT_TABLE[j].options.size();
    table.rows[j] = std::span<const std::uint32_t>(table.ids).subspan(at, n);
    at += n;
    const auto id = es::ENHANCEMENT_TABLE[j].id;
    // The number after the first letter of the id becomes the lookup key. Ids without a number, or
    // with one of 128 and up, are left out, and of two rows with the same number the first keeps
    // the entry.
    unsigned number = 0;
    if (id.size() > 1 && std::from_chars(id.data() + 1, id.data() + id.size(), number).ec == std::errc() &&
        number < table.by_number.size() && table.by_number[number] < 0)
      table.by_number[number] = static_cast<std::int16_t>(j);
  }
  return table;
}

// Built on first use behind the static's once-guard.
const EnhancementIds& enhancement_ids() {
  static const EnhancementIds table = build_enhancement_ids();
  return table;
}

// The first row whose id is exactly `id`.
std::optional<std::size_t> enhancement_row(std::string_view id) {
  // Goes from the number straight to its row instead of comparing the id with each row in turn.
  unsigned number = 0;
  if (id.size() < 2 || id[0] != 'E') return std::nullopt;
  const auto [end, ec] = std::from_chars(id.data() + 1, id.data() + id.size(), number);
  if (ec != std::errc() || end != id.data() + id.size()) return std::nullopt;
  const auto& t = enhancement_ids();
  if (number >= t.by_number.size() || t.by_number[number] < 0) return std::nullopt;
  const auto row = static_cast<std::size_t>(t.by_number[number]);
  // "E01" names no row: the id must be spelled as the table spells it.
  if (es::ENHANCEMENT_TABLE[row].id != id) return std::nullopt;
  return row;
}

// An optional "+" and decimal digits that fit.
template <typename T>
std::optional<T> parse_unsigned(std::string_view s) {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  T value = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  // Both tests are needed: "12x" parses as 12 without an error but stops before the end. A minus
  // sign fails as well, since T is unsigned.
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return value;
}

std::string_view trim_space(std::string_view s) {
  constexpr std::string_view kSpace = " \t\r\n\v\f";
  const auto a = s.find_first_not_of(kSpace);
  if (a == std::string_view::npos) return {};
  return s.substr(a, s.find_last_not_of(kSpace) - a + 1);
}

// While an opt-in is pending its own set is shown, so the page can differ from the levels in
// app.enhancements.
const es::EnhancementLevels& shown_levels(const state::AppState& app) {
  return app.fe.enh_optin_pending ? app.fe.enh_optin_set : app.enhancements;
}

// The first four names are views of levels that share the page with the plain rows; any other name
// must be the exact id of a row. The result's index always refers to the list returned with it,
// which may be only part of the row's ids.
std::optional<OptionChoice> enhancement_choice(const state::AppState& app, std::string_view name) {
  const auto& L = shown_levels(app).level;
  const std::string_view id = name.substr(4);
  if (id == "VIEW") {
    // One level other than zero is enough to show entry 0; entry 1 means that all of them are
    // zero.
    const bool any = std::any_of(L.begin(), L.end(), [](std::uint8_t b) { return b != 0; });
    return OptionChoice{any ? 0u : 1u, kView};
  }
  if (id == "MFXMODE") return OptionChoice{L[kMfxRow] > 4 ? 1u : 0u, kMfxMode};
  // One level holds both mode and scale: 1 to 4 are the scales of the first mode, 5 and up those
  // of the second, which lacks the first scale. Level 3 gives index 2 of the full list, text
  // 903112; level 6 gives index 1 of the shortened list, also 903112. Level 0 shows index 1.
  if (id == "MFXSCALE") {
    const std::uint32_t a = L[kMfxRow];
    if (a == 0) return OptionChoice{1, kMfxScale};
    if (a <= 4) return OptionChoice{a - 1, kMfxScale};
    const std::span<const std::uint32_t> rest = std::span<const std::uint32_t>(kMfxScale).subspan(1);
    return OptionChoice{std::min<std::uint32_t>(a - 5, static_cast<std::uint32_t>(rest.size() - 1)), rest};
  }
  if (id == "FSRSCALE") {
    const std::uint32_t c = L[kFsrRow];
    // Levels count from 1, so level 3 gives index 2. Level 0 shows index 1, and anything above 4
    // stays on the last entry.
    return OptionChoice{std::min<std::uint32_t>(c != 0 ? c - 1 : 1, 3), kFsrScale};
  }
  const auto row = enhancement_row(id);
  if (!row) return std::nullopt;
  const auto j = *row;
  const auto ids = enhancement_ids().rows[j];
  // With HDR output the row offers its first two options. Without it the list shrinks to the third
  // option alone, so the index has to be 0 whatever the level says.
  if (j == kHdrRow) {
    if (app.hdr_output_available && ids.size() >= 2) return OptionChoice{L[j] != 0 ? 1u : 0u, ids.first(2)};
    if (ids.size() >= 3) return OptionChoice{0, ids.subspan(2, 1)};
    return OptionChoice{0, ids};
  }
  // Level 2 maps to index 1 because the two-entry list skips option 1; levels 0 and 1 both show
  // the first entry.
  if (j == kUpscalerRow) return OptionChoice{L[j] == 2 ? 1u : 0u, kUpscaler};
  std::uint32_t index = L[j];
  // Without the HD pack the row shows its first option, but the stored level is left as it is.
  if (j == kHdTexturesRow && !es::hd_pack_present()) index = 0;
  // Must come before the cap below, where size() - 1 would wrap round on an empty list.
  if (ids.empty()) return OptionChoice{0, ids};
  return OptionChoice{std::min<std::uint32_t>(index, static_cast<std::uint32_t>(ids.size() - 1)), ids};
}

// Null when there is no career or when it is not a SessionCareer, so callers must test the result.
const career_ui::CareerSession* session_of(const state::AppState& app) {
  const auto* c = dynamic_cast<const career_ui::SessionCareer*>(app.career.get());
  return c ? c->session().get() : nullptr;
}

// The live values that end the search.
std::optional<std::uint64_t> live_value(const state::AppState& app, std::string_view name) {
  if (name == "Audio.Quality") return app.audio_levels.audio_quality;
  if (name == "OwnedCar.PackageNum") {
    const auto* s = session_of(app);
    if (s == nullptr || s->career.garage.empty()) return std::nullopt;
    const auto& garage = s->career.garage;
    // The index is capped at the last car, so an outdated selection still reads a real one. The
    // empty test above keeps size() - 1 from wrapping.
    const auto& car = garage[std::min(app.career->selected_garage_index(), garage.size() - 1)];
    // A car that the catalogues do not know gives no live value, and option_choice goes on to its
    // next source.
    if (kvq_game::career::catalogues::find_car(s->catalogues, car.car_id) == nullptr) return std::nullopt;
    return car.trim.package;
  }
  return std::nullopt;
}

// Looks for a pending edit first and then for the value in the config's section for the current
// layout and size. `slot` must be one that hud_key_slot returned, as it indexes both arrays
// unchecked.
std::optional<std::uint64_t> hud_value(state::AppState& app, std::size_t slot) {
  hud_cfg::ensure_hud_config(app);
  const auto layout = hud_cfg::screen_layout(app);
  const hud_cfg::ReadBorrow borrow(app);
  if (!app.hud_config) return std::nullopt;
  const auto& config = *app.hud_config;
  if (const auto& p = config.pending[slot]) return static_cast<std::uint64_t>(static_cast<std::uint32_t>(*p));
  const std::size_t sections = hud_config::section_count(config);
  if (sections == 0) return std::nullopt;
  const auto [w, h] = hud_cfg::section_size(app);
  auto [found, section] = hud_config::find_hud_config_section(config, layout, w, h);
  // With no section for this layout and size, the layout number itself is the section index,
  // capped at the last: layout 3 with two sections reads section 1.
  if (!found) section = std::min<std::size_t>(layout, sections - 1);
  const auto values = hud_config::hud_option_values(config.file2, section);
  if (!values) return std::nullopt;
  return static_cast<std::uint64_t>(static_cast<std::uint32_t>((*values)[slot]));
}

// The last resort, when no other source has a value. The numbers are indexes into the row's list,
// so 2 for Graphics.SkyRendering shows text 1504. With bare_option_defaults set, each option
// starts at 0.
std::uint32_t built_in_default(const state::AppState& app, const OptionDef& row) {
  if (app.bare_option_defaults) return 0;
  if (row.accessor == "Comms.Collision" || row.accessor == "Graphics.LensFlare") return 1;
  if (row.accessor == "Graphics.SkyRendering" || row.accessor == "Graphics.CarChrome" ||
      row.accessor == "Graphics.CarDetail")
    return 2;
  if (row.profile_key == "gear") return 1;
  return 0;
}

}  // namespace

// Each row holds the accessor, the key its value is stored under and its choices. With an empty
// key, fe_settings is searched by accessor instead. Keys must match the stored spelling exactly,
// so changing one here loses the saved value.
const std::array<OptionDef, kOptionCount> OPTION_TABLE{{
    {"Audio.Mode", "audio3d", kOffOn},
    {"Audio.Quality", "audioquality", kAudioQuality},
    {"Car.ABS", "car[0].abs", kOffOn},
    {"Car.Roof", "", kRoof},
    {"Car.Traction", "car[0].traction", kOffOn},
    {"Car.Transmission", "car[0].transmission", kTransmission},
    {"Comms.Collision", "", kOffOn},
    {"OwnedCar.PackageNum", "", kPackages},
    {"Tournament.EventType", "", kEventTypes},
    {"CDPlayer.Options", "randomplaylist", kPlaylist},
    {"CDPlayer.View", "", kPlayerView},
    {"Display.Damage", "damagedisplay", kDamage},
    {"Display.DispCols", "displaycolors", kDispCols},
    {"Display.Gear", "gear", kOffOn},
    {"Display.Map", "map", kMap},
    {"Display.MapScale", "mapscale", kMapScale},
    {"Display.OppList", "opponentlist", kOppList},
    {"Display.RearView", "rearviewmirrror", kOffOn},
    {"Display.RecordTime", "recordtime", kOffOn},
    {"Display.ScreenLayout", "screenlayout", kLayout},
    {"Display.SpeedUnits", "speedunits", kSpeedUnits},
    {"Display.Speedometer", "speedometer", kMeter},
    {"Display.SplitTimes", "splittimes", kSplits},
    {"Display.Tach", "hudtachometer", kMeter},
    {"Display.Translucency", "translucency", kOnOff},
    {"Graphics.CarChrome", "carchrome", kThree},
    {"Graphics.CarDetail", "cardetail", kDetail},
    {"Graphics.DetailedShadows", "detailedshadows", kOffOn},
    {"Graphics.Headlights", "headlights", kHeadlights},
    {"Graphics.LensFlare", "lensflare", kOffOn},
    {"Graphics.Reflections", "reflections", kThree},
    {"Graphics.ShadowMapping", "shadowmapping", kOffOn},
    {"Graphics.SkyRendering", "skyrendering", kSky},
    {"Graphics.SpecialFX", "specialfx", kFour},
    {"Graphics.TextureDetail", "texturedetail", kDetail},
    {"Graphics.TexturedDamage", "textureddamage", kOffOn},
    {"Graphics.TripleBuffer", "triplebuffer", kOffOn},
    {"Graphics.ViewDistance", "adjustableviewdistance", kFour},
    {"Graphics.WideScreen", "widescreen", kOffOn},
}};

const OptionDef* find_option(std::string_view name) {
  for (const auto& row : OPTION_TABLE)
    if (row.accessor.size() == name.size() && row.accessor == name) return &row;
  return nullptr;
}

// Gives the row's full id list, without the narrowing that enhancement_choice does for some rows.
// A row past the table gives an empty list.
std::span<const std::uint32_t> enhancement_choice_ids(std::size_t row) {
  if (row >= es::kEnhancementCount) return {};
  return enhancement_ids().rows[row];
}

// Reads a list such as "Display.Map= 9 ,Audio.Mode=1". Asked for Display.Map with four choices, it
// trims and parses 9 and caps it to 3. Names must match without extra spaces. The first item with
// the name decides: if its number is bad the result is empty, even if a later item repeats the
// name.
std::optional<std::uint32_t> override_choice(std::string_view value, std::string_view name, std::size_t count) {
  while (true) {
    const auto comma = value.find(',');
    const std::string_view item = value.substr(0, comma);
    if (const auto eq = item.find('='); eq != std::string_view::npos && item.substr(0, eq) == name) {
      const auto parsed = parse_unsigned<std::uint64_t>(trim_space(item.substr(eq + 1)));
      if (!parsed) return std::nullopt;
      return static_cast<std::uint32_t>(std::min<std::uint64_t>(*parsed, count == 0 ? 0 : count - 1));
    }
    if (comma == std::string_view::npos) return std::nullopt;
    value.remove_prefix(comma + 1);
  }
}

// The sources are tried in this order: the override switch, live state, the HUD config,
// fe_settings, the front-end text and the built-in default. A source without a usable value passes
// on to the next, so a known option always gets an answer. It takes a mutable app because
// hud_value first ensures the HUD config.
std::optional<OptionChoice> option_choice(state::AppState& app, std::string_view name) {
  if (name.size() >= 4 && name.starts_with("Enh.")) return enhancement_choice(app, name);
  const OptionDef* row = find_option(name);
  if (row == nullptr) return std::nullopt;
  std::span<const std::uint32_t> choices = row->choices;
  if (row->accessor == "Tournament.EventType" && app.career) {
    // With all types open the first entry is dropped, so index 0 then means text 471. Otherwise
    // the list runs up to the highest open type: highest = 1 offers 470 and 471.
    const auto [all, highest] = app.career->event_types_open();
    if (all) {
      choices = std::span<const std::uint32_t>(kEventTypes).subspan(1);
    } else {
      // At least the first type: a career that reports none open (-1)
      // would leave a list of nothing to clamp into.
      const std::int64_t n = std::clamp<std::int64_t>(std::int64_t{highest} + 1, 1, 4);
      choices = std::span<const std::uint32_t>(kEventTypes).first(static_cast<std::size_t>(n));
    }
  }
  const std::size_t n = choices.size();
  // Every source below goes through this cap, so 9 in a four-entry list becomes 3. An empty list
  // gives 0, which is then no valid position.
  const auto clamp = [&](std::uint64_t v) {
    return OptionChoice{static_cast<std::uint32_t>(std::min<std::uint64_t>(v, n == 0 ? 0 : n - 1)), choices};
  };
  if (const auto text = app.fe.layout_env.switches.text(Switch::kvq_choice)) {
    // The override has already been capped with the same n, so it is used as it is.
    if (const auto index = override_choice(*text, name, n)) return OptionChoice{*index, choices};
  }
  if (const auto v = live_value(app, row->accessor)) return clamp(*v);
  // This fallback serves only the fe_settings lookup; the HUD and text lookups use the profile key
  // itself.
  const std::string_view key = row->profile_key.empty() ? row->accessor : row->profile_key;
  if (const auto slot = hud_cfg::hud_key_slot(row->profile_key)) {
    if (const auto v = hud_value(app, *slot)) return clamp(*v);
  }
  if (!app.fe_settings.empty()) {
    if (const auto it = app.fe_settings.find(key); it != app.fe_settings.end()) return clamp(it->second);
  }
  const auto text = kvq_formats::fetxt::fetxt_get(app.fe_text, row->profile_key);
  if (text) {
    // Text that is not a plain number is ignored, and the default applies.
    if (const auto v = parse_unsigned<std::uint32_t>(*text)) return clamp(*v);
  }
  return clamp(built_in_default(app, *row));
}

// Anything from "(" on is cut off before the lookup, so "Display.Map(x)" is read as Display.Map.
std::optional<OptionList> option_list(state::AppState& app, std::string_view name) {
  const auto choice = option_choice(app, name.substr(0, name.find('(')));
  if (!choice) return std::nullopt;
  OptionList list;
  list.selection = choice->index;
  // The texts come from the screen that is up if it has its own, otherwise from the prepared
  // config.
  const auto* strings = app.fe.fe_screen && app.fe.fe_screen->strings ? app.fe.fe_screen->strings.get()
                                                                      : &app.prepared.config.texts;
  for (const auto id : choice->choices) {
    const auto t = kvq_formats::fe_strings::fe_text_by_id(*strings, id);
    // A missing text still adds an empty item; skipping it would shift the later ones and make
    // `selection` point at the wrong line.
    list.items.emplace_back(t ? *t : std::string_view());
  }
  return list;
}

// Keeps a reference to the app, which must therefore outlive this object.
OptionFrontEnd::OptionFrontEnd(state::AppState& app, std::unique_ptr<services::FrontEnd> inner)
    : ForwardingFrontEnd(std::move(inner)), app_(app) {}

std::optional<std::uint32_t> OptionFrontEnd::level_setting_value(std::string_view setting) const {
  const auto v = fe_choices::level_setting_value(app_, setting);
  if (!v) return std::nullopt;
  return static_cast<std::uint32_t>(v->value);
}

// The qualified call is needed, since the member hides the free function of that name. An empty
// list gives no value, because index 0 would name no entry.
std::optional<std::uint32_t> OptionFrontEnd::option_choice(std::string_view option) const {
  const auto choice = fe_choices::option_choice(app_, option);
  if (!choice || choice->choices.empty()) return std::nullopt;
  return choice->index;
}

// The front end in place becomes the inner one of the new wrapper. Callbacks are replaced only
// when they are absent or not ChoiceCallbacks, so an object that already is one keeps its state.
void bind_option_front_end(state::AppState& app) {
  auto inner = std::move(app.services.front_end);
  if (!inner) inner = std::make_unique<services::NullFrontEnd>();
  app.services.front_end = std::make_unique<OptionFrontEnd>(app, std::move(inner));
  // The program's callbacks already hold these choices (and its test drives).
  if (!dynamic_cast<ChoiceCallbacks*>(app.fe.callbacks.get())) app.fe.callbacks = std::make_unique<ChoiceCallbacks>();
  fe_lists::set_list_builders(fe_lists::builders::program_list_builders());
}

}  // namespace open_driftmoor::app::fe_choices
