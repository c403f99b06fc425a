/*
 * Loads the front end's layouts one after another, fills them with sample data and reports the
 * drop-downs, captions, bars and other elements that stay empty or undrawn. sweep_fe_layouts
 * stages a career first, then for each layout opens the screen, refreshes its rows and runs the
 * tallies, which all add to one SweepTallies. The tallies dereference app.fe.fe_screen, so they
 * must run only while it holds a screen. The live career comes back when the sweep returns, but
 * the current screen and its name stay as the sweep left them.
 */
#include "open_driftmoor/app/layout_sweep.hpp"

#include <algorithm>
#include <iostream>
#include <memory>
#include <optional>
#include <set>
#include <system_error>

#include <fmt/format.h>

#include "kvq_assets/game_data.hpp"
#include "kvq_base/log.hpp"
#include "kvq_formats/files.hpp"
#include "kvq_formats/lc.hpp"
#include "kvq_formats/text.hpp"
#include "kvq_game/career/used_market.hpp"
#include "kvq_net/comm.hpp"
#include "kvq_ui/layout/draw.hpp"
#include "kvq_ui/layout/lists.hpp"
#include "kvq_ui/layout/pointer.hpp"
#include "kvq_ui/layout/queries.hpp"
#include "open_driftmoor/accessors.hpp"
#include "open_driftmoor/accessors/car_sources.hpp"
#include "open_driftmoor/app/chronicle.hpp"
#include "open_driftmoor/app/fe_choices.hpp"
#include "open_driftmoor/app/fe_choices/levels.hpp"
#include "open_driftmoor/app/fe_lists.hpp"
#include "open_driftmoor/app/fe_lists/cars.hpp"
#include "open_driftmoor/app/fe_screens.hpp"
#include "open_driftmoor/app/layout_sweep/report.hpp"
#include "open_driftmoor/app/state.hpp"
#include "open_driftmoor/career_ui/program.hpp"

namespace open_driftmoor::app::layout_sweep {
namespace {

KVQ_LOG_TARGET("open_driftmoor::app::layout_sweep");

using kvq_base::log::field;
using kvq_game::enhanced::Switch;
namespace layout = kvq_game::layout;
namespace cat = kvq_game::career::catalogues;
namespace cs = accessors::car_sources;
using report::SweepTallies;

// A fixed host for the network screens' one row.
constexpr std::string_view kPlaceholderHost = "Sweep Host";
constexpr std::string_view kPlaceholderVersion = "3.5";
constexpr std::uint16_t kPlaceholderPort = 1106;
// Used when there is no race setup to give the number.
constexpr std::uint64_t kDefaultKnockoutOpponents = 4;

// Parts for the first garage car, worn to 40, damage 37, mileage and an
// asking price; a market when there is none.
void stage_sample(career_ui::CareerSession& s) {
  auto& career = s.career;
  if (!career.garage.empty()) {
    auto& car = career.garage.front();
    std::vector<std::int16_t> ids;
    // Parts belong to a car by name: each catalogue part with the same name as the car's entry is
    // taken. A car that is not in the catalogue ends up with no parts and no wear.
    if (const auto* entry = cat::find_car(s.catalogues, car.car_id)) {
      for (const auto& part : s.catalogues.parts)
        if (part.name == entry->name) ids.push_back(static_cast<std::int16_t>(part.part_id));
    }
    car.parts = ids;
    car.part_state.clear();
    for (const auto id : ids) {
      // Part ids can repeat in the list. The car's parts keep the repeats, but each id gets a
      // single wear entry.
      const bool seen = std::any_of(car.part_state.begin(), car.part_state.end(),
                                    [id](const auto& p) { return p.first == id; });
      if (!seen) car.part_state.emplace_back(id, 40.0f);
    }
    car.damage_pct = 37.0;
    car.damage.fill(37.0f);
    car.mileage = 12345;
    car.asking_price = 9500;
  }
  if (career.market.empty()) {
    // The seed starts from a constant, not from the clock, so that reports from separate runs can
    // be compared.
    std::uint32_t seed = kMarketSeed;
    kvq_game::career::used_market::refill_used_market_seeded(career, s.catalogues, seed);
  }
}

// The sample lives on a copy of the career session, in place of the live
// career for the sweep's length; nothing the sweep does can reach the
// player's own career or profile.
class StagedCareer {
 public:
  // With no live career session nothing is staged: live_ stays null, app.career is untouched and
  // the destructor has nothing to put back.
  explicit StagedCareer(state::AppState& app) : app_(app) {
    const auto* live = dynamic_cast<const career_ui::SessionCareer*>(app.career.get());
    if (live == nullptr || !live->session()) return;
    // Copies the session itself, not the pointer to it, so stage_sample writes to the copy.
    auto copy = std::make_shared<career_ui::CareerSession>(*live->session());
    stage_sample(*copy);
    auto staged = std::make_unique<career_ui::SessionCareer>(std::move(copy));
    // The play mode is carried over by a call of its own, because the staged career is built from
    // the session alone.
    const auto [first, second] = live->play_mode();
    staged->set_play_mode(first, second);
    // The live career must move out first; assigning the staged one straight to app.career would
    // destroy it.
    live_ = std::move(app.career);
    app.career = std::move(staged);
  }
  ~StagedCareer() {
    // The assignment also destroys the staged career, and with it that owner's hold on the sample
    // session.
    if (live_) app_.career = std::move(live_);
  }
  StagedCareer(const StagedCareer&) = delete;
  StagedCareer& operator=(const StagedCareer&) = delete;

 private:
  // Held by reference, so the app must outlive this object.
  state::AppState& app_;
  std::unique_ptr<career_ui::ProgramCareer> live_;
};

// The layout as the current screen, with the bottom bar; an empty current
// screen when it cannot load.
bool open_layout(state::AppState& app, const std::string& name) {
  auto& fe = app.fe;
  // The bar is loaded once and then kept. A failure is logged and does not stop the layout, and
  // the next layout tries again.
  if (!fe.bottom_bar) {
    std::string error;
    if (!fe_screens::load_bottom_bar(app, error)) KVQ_DEBUG("no bottom bar", field("error", error));
  }
  auto loaded = fe_screens::set_background_screen(app, name);
  // Cleared before the result is checked, so a failed load can't leave the previous layout's
  // screen to be tallied under the new name.
  fe.fe_screen.reset();
  if (!loaded) {
    KVQ_DEBUG("layout skipped", field("name", name), field("error", loaded.error().full_message()));
    return false;
  }
  fe.fe_screen = std::move(*loaded);
  // Set only on success. icon_allowance later takes the picture kind from this name.
  fe.fe_screen_name = name;
  fe_screens::screen_load_resets(fe);
  return true;
}

// Runs for each loaded layout but adds an entry only to an empty list, so the calls don't pile up
// sessions. Without a LAN browser it does nothing.
void add_placeholder_session(state::AppState& app) {
  if (!app.fe.lan_browser || !app.fe.lan_browser->found.empty()) return;
  netplay::lobby::FoundSession found{netplay::lobby::SocketAddress::v4({127, 0, 0, 1}, kPlaceholderPort), {}};
  found.describe.game_name = kvq_net::comm::game_name_or_default(kPlaceholderHost, kPlaceholderVersion);
  found.describe.max_players = 8;
  found.describe.live_mask = 1;
  app.fe.lan_browser->found.push_back(std::move(found));
}

void refresh_rows(state::AppState& app) {
  fe_screens::refresh_screen_lists(app);
  fe_screens::refresh_screen_pictures(app);
}

void hit_lines(layout::screen::Screen& screen, const std::string& name, std::ostream& out) {
  auto entries = layout::pointer::hit_sweep(screen);
  // Sorted by key so that the lines come out in a settled order, whatever order the sweep found
  // them in.
  std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.key < b.key; });
  for (const auto& e : entries)
    out << fmt::format("  hit {:<20} {}  x{} e.g. ({},{})\n", name, e.key, e.count, e.x, e.y);
}

// The first source that knows the name decides, even when its list is empty and a later source
// would have items. A name that no source knows counts as empty.
bool drop_down_empty(state::AppState& app, std::string_view name) {
  if (const auto o = fe_choices::option_list(app, name)) return o->items.empty();
  if (const auto a = fe_lists::accessor_list(app, name)) return a->items.empty();
  if (const auto l = fe_lists::list_source(app, name)) return l->items.empty();
  return true;
}

void tally_combos(state::AppState& app, SweepTallies& t) {
  const auto combos = layout::lists::collect_combo_accessors(*app.fe.fe_screen);
  for (const auto& [accessor, element] : combos) {
    // A combo without an accessor goes on with an empty path. The caption is looked up by the full
    // path, while both tallies are counted under the shortened key, and one combo can add to both.
    const std::string path = accessor.value_or("");
    const std::string key = report::accessor_key(path);
    if (drop_down_empty(app, key)) ++t.empty_drop_downs[key];
    if (!accessors::accessor_text(app, path)) ++t.silent_captions[key];
  }
}

bool dealer_screen(const layout::screen::Screen& screen) {
  // Only the first element is asked for its room, so a screen without elements can't be a dealer
  // screen.
  if (screen.elements.empty()) return false;
  const auto room = kvq_formats::lc::lc_element_str(screen.elements.front(), "room");
  return room && kvq_formats::text::equals_ascii_nocase(*room, "ID_DEALER");
}

// A career is loaded and shows a car: the garage's selected one, or the
// dealer's on a dealer screen.
bool car_shown(const state::AppState& app, const layout::screen::Screen& screen) {
  // This check has to come first, because the next line dereferences app.career.
  if (cs::career_session(app) == nullptr) return false;
  // An empty garage fails here as well, since index 0 is not below size 0; then only a dealer
  // screen can still show a car.
  if (app.career->selected_garage_index() < app.career->garage_size()) return true;
  return dealer_screen(screen) && fe_lists::selected_dealer_car(app) != nullptr;
}

bool bar_answers(state::AppState& app, const layout::queries::ElementSource& bar) {
  if (bar.from_othersource) {
    const char c = bar.text.empty() ? '\0' : bar.text.front();
    // Only the first character is looked at: a text starting with 3 answers when a car is shown,
    // while one starting with 7, or an empty text, does not.
    return c >= '0' && c <= '4' && car_shown(app, *app.fe.fe_screen);
  }
  if (cs::car_damage_accessor(app, bar.text).found) return true;
  // A level whose minimum equals its maximum has no range for a bar to show, so it gets no answer
  // here and falls to the text check below.
  if (const auto level = fe_choices::level_setting_value(app, bar.text); level && level->minimum < level->maximum)
    return true;
  const auto text = accessors::accessor_text(app, bar.text);
  return text && report::bar_text_answers(*text);
}

void tally_bars(state::AppState& app, SweepTallies& t) {
  for (const auto& bar : layout::queries::collect_indicator_bars(*app.fe.fe_screen))
    if (!bar_answers(app, bar)) ++t.silent_bars[report::accessor_key(bar.text)];
}

// Counts the icons that have no picture to show. With 3 pictures and icons numbered 0 to 5, icons
// 3, 4 and 5 are past the end and the result is 3.
std::int64_t icon_allowance(const state::AppState& app) {
  const auto& screen = *app.fe.fe_screen;
  const auto kind = chronicle::picture_kind(app.fe.fe_screen_name);
  const auto media = chronicle::chronicle_car_picture(app, chronicle::state_view(app), kind);
  const auto m = static_cast<std::int64_t>(media.size());
  std::int64_t n = 0;
  for (const auto& icon : layout::queries::collect_class_elements(screen, "KVQ5.ChroniclePictureIcon"))
    if (icon.number >= m) ++n;
  return n;
}

report::BlankFacts blank_facts(state::AppState& app) {
  report::BlankFacts f;
  if (const auto* s = cs::career_session(app)) {
    const auto& missions = s->career.missions;
    // True only when the catalogue has factories and the first mission's entry is absent or not 1.
    f.no_mission_passed = !s->catalogues.factories.empty() && (missions.empty() || missions.front() != 1);
    f.used_lot_empty = s->career.market.empty();
  }
  // Holds the app by reference, so the facts must not outlive it. Unlike drop_down_empty, an
  // accessor without a list source answers false here: only a list that exists and has no items
  // counts.
  f.empty_item_list = [&app](std::string_view accessor) {
    const auto list = fe_lists::list_source(app, accessor);
    return list && list->items.empty();
  };
  return f;
}

void tally_undrawn(state::AppState& app, SweepTallies& t) {
  auto& screen = *app.fe.fe_screen;
  // Worked out once for the screen; the same variable then goes along with every undrawn record.
  std::int64_t allowance = icon_allowance(app);
  const accessors::AppAccessorTexts texts(app);
  std::vector<layout::draw::UndrawnElement> undrawn;
  // The drawing is run for the elements it lists in undrawn; nothing else it produces is read
  // here.
  layout::draw::draw_screen(screen, app.scene_state.aspect, nullptr, std::nullopt, &texts, undrawn, true);
  const auto facts = blank_facts(app);
  const std::uint64_t opponents =
      app.race_setup ? std::uint64_t{app.race_setup->knockout_opponents} : kDefaultKnockoutOpponents;
  for (const auto& record : undrawn) report::tally_blank(t, record, facts, allowance, opponents);
}

}  // namespace

// Gives the layout names without their ending, sorted. A folder that can't be opened gives an
// empty list, and an error part way through keeps the names read so far.
std::vector<std::string> layout_names(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  std::filesystem::directory_iterator it(folder, ec);
  if (ec) return names;
  for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const std::string raw = it->path().filename().string();
    std::string name = kvq_formats::text::decode_utf8_lossy(
        std::span(reinterpret_cast<const std::uint8_t*>(raw.data()), raw.size()));
    // Just these two spellings count, so a file ending in .Lay is left out. Both are four bytes
    // long, which is what the resize below cuts off: Garage.lay becomes Garage.
    if (!name.ends_with(".lay") && !name.ends_with(".LAY")) continue;
    name.resize(name.size() - 4);
    names.push_back(std::move(name));
  }
  // A directory is read in no set order, so sorting keeps the sweep and its report in the same
  // order each time.
  std::sort(names.begin(), names.end());
  return names;
}

void sweep_fe_layouts(state::AppState& app, std::ostream& out, const kvq_game::enhanced::EnvSwitches& switches) {
  // Needs a name: an unnamed temporary would be destroyed at the end of this statement and put the
  // live career back before the sweep began.
  const StagedCareer staged(app);
  const std::filesystem::path fe = kvq_assets::fe_data_dir(kvq_assets::GameDataRoot{app.game_data_root});
  // If no folder matches in any letter case, the plain path is used; when that doesn't exist
  // either, the name list is empty and the report covers no layouts.
  const auto folder = kvq_formats::files::find_file_nocase(fe, "Layouts").value_or(fe / "Layouts");
  const auto names = layout_names(folder);
  // Only the switch's presence matters; its text is not read.
  const bool hit_sweep = switches.text(Switch::kvq_hit_sweep).has_value();

  SweepTallies t;
  t.attempted = names.size();
  for (const auto& name : names) {
    // A layout that fails to load stays in the attempted count but not in the loaded one, so the
    // difference between them is the number skipped.
    if (!open_layout(app, name)) continue;
    ++t.loaded;
    add_placeholder_session(app);
    refresh_rows(app);
    // Checked again after the refresh, because everything below dereferences the screen. A layout
    // dropped here has already been counted as loaded.
    if (!app.fe.fe_screen) continue;
    if (hit_sweep) hit_lines(*app.fe.fe_screen, name, out);
    t.car_views += layout::queries::collect_car_views(*app.fe.fe_screen).size();
    tally_combos(app, t);
    tally_bars(app, t);
    tally_undrawn(app, t);
  }
  out << report::format_report(t);
  out.flush();
  // The program ends after the report: its quit must not save a profile.
  app.window_loop.quit_saved = true;
  KVQ_INFO("layout sweep done", field("loaded", t.loaded), field("attempted", t.attempted));
}

// Writes the report to standard output and takes the switches from the layout environment.
void sweep_fe_layouts(state::AppState& app) { sweep_fe_layouts(app, std::cout, app.fe.layout_env.switches); }

}  // namespace open_driftmoor::app::layout_sweep
