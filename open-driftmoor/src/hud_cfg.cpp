/*
 * Keeps the HUD configuration held in AppState in step with the loaded career profile, writes
 * changed options back, and turns the display choices into positioned preview items. Access
 * follows a borrow count: several readers or one writer, and a clash panics. Borrows do not nest
 * with a writer, so the public functions let ensure_hud_config finish and release its borrow
 * before taking their own.
 */
#include "open_driftmoor/hud_cfg.hpp"

#include <algorithm>
#include <array>
#include <filesystem>

#include "kvq_assets/game_data.hpp"
#include "kvq_base/log.hpp"
#include "kvq_base/panic.hpp"
#include "open_driftmoor/app/fe_choices.hpp"
#include "open_driftmoor/app/hud_config.hpp"
#include "open_driftmoor/app/state.hpp"
#include "open_driftmoor/career_ui/program.hpp"

KVQ_LOG_TARGET("open_driftmoor::app::fe_choices");

namespace open_driftmoor::hud_cfg {
namespace {

namespace hc = app::hud_config;
using app::state::AppState;
using ProfileKey = std::pair<std::filesystem::path, std::string>;

// A key's position is its slot number, so "map" is slot 4. Keys are matched letter for letter;
// changing the order or a spelling changes what hud_key_slot returns.
constexpr std::array<std::string_view, hc::kOptionSlots> kSlotKeys{
    "speedometer", "speedunits",    "hudtachometer", "damagedisplay",   "map",        "mapscale", "opponentlist",
    "splittimes",  "displaycolors", "driversnapshot", "translucency", "rearviewmirrror", "recordtime", "gear"};

// The loaded career's profile; none without a career or a profile.
std::optional<ProfileKey> career_profile(const AppState& app) {
  // An empty career pointer and a career of another type both give null here, and so count as
  // having no profile.
  const auto* c = dynamic_cast<const career_ui::SessionCareer*>(app.career.get());
  if (c == nullptr || !c->session()) return std::nullopt;
  const auto& s = *c->session();
  return ProfileKey{s.save_dir, s.profile.name};
}

// Compares text only and does not touch the disk: "saves/./a" equals "saves/a", but two links to
// one folder differ.
bool same_path(const std::filesystem::path& a, const std::filesystem::path& b) {
  if (a.native() == b.native()) return true;
  return a.lexically_normal() == b.lexically_normal();
}

// Two absent profiles match, so a configuration loaded without a career is kept until one is
// loaded.
bool fits(const std::optional<ProfileKey>& loaded, const std::optional<ProfileKey>& wanted) {
  if (!loaded && !wanted) return true;
  if (!loaded || !wanted) return false;
  return same_path(loaded->first, wanted->first) && loaded->second == wanted->second;
}

// Replaces app.hud_config, so the caller must hold the write borrow.
void ensure_locked(AppState& app) {
  const auto wanted = career_profile(app);
  // The loaded flag is separate from the configuration itself. A load that yields nothing is
  // therefore not repeated on every call, only when the profile changes.
  if (app.hud_config_loaded && fits(app.hud_config_key, wanted)) return;
  const auto data = kvq_assets::fe_data_dir(kvq_assets::GameDataRoot{app.game_data_root}) / "Data";
  app.hud_config = hc::load_hud_config(wanted, data);
  app.hud_config_key = wanted;
  app.hud_config_loaded = true;
  app.hud_options_stored = app.hud_config && app.hud_config->from_profile;
}

std::uint32_t choice_or_zero(AppState& app, std::string_view name) {
  const auto c = app::fe_choices::option_choice(app, name);
  return c ? c->index : 0;
}

}  // namespace

// The count is above 0 while there are readers, -1 while there is a writer and 0 when free.
ReadBorrow::ReadBorrow(const AppState& app) : app_(app) {
  if (app_.hud_config_borrows < 0) kvq_base::panic("the HUD configuration is read while written");
  ++app_.hud_config_borrows;
}
ReadBorrow::~ReadBorrow() { --app_.hud_config_borrows; }

// Needs a count of exactly 0, so a second writer panics just as a writer among readers does.
WriteBorrow::WriteBorrow(AppState& app) : app_(app) {
  if (app_.hud_config_borrows != 0) kvq_base::panic("the HUD configuration is borrowed twice");
  app_.hud_config_borrows = -1;
}
WriteBorrow::~WriteBorrow() { app_.hud_config_borrows = 0; }

std::optional<std::size_t> hud_key_slot(std::string_view key) {
  for (std::size_t i = 0; i < kSlotKeys.size(); ++i)
    if (kSlotKeys[i].size() == key.size() && kSlotKeys[i] == key) return i;
  return std::nullopt;
}

std::uint32_t screen_layout(const AppState& app) {
  const auto it = app.fe_settings.find(std::string_view("screenlayout"));
  if (it == app.fe_settings.end()) return 0;
  // The cap is applied at 64 bits, before narrowing, so a huge setting becomes 3 instead of
  // wrapping to a small layout number.
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(it->second, 3));
}

std::pair<std::int32_t, std::int32_t> section_size(const AppState& app) {
  if (app.display_mode == 2) return {640, 480};
  return app.display_size;
}

void ensure_hud_config(AppState& app) {
  const WriteBorrow borrow(app);
  ensure_locked(app);
}

void store_hud_options(AppState& app, bool only_if_changed) {
  ensure_hud_config(app);
  const auto layout = screen_layout(app);
  const auto [w, h] = section_size(app);
  const WriteBorrow borrow(app);
  if (!app.hud_config) return;
  auto& config = *app.hud_config;
  // The changed flag is tested and cleared on this path alone; an unconditional store does not
  // consult it.
  if (only_if_changed) {
    if (!config.changed) return;
    config.changed = false;
  }
  hc::apply_pending_hud_options(config, layout, w, h);
  // Set before the files are written, and also without a profile. A failed write only logs a
  // warning and leaves the options in force in memory.
  app.hud_options_stored = true;
  if (app.hud_config_key) {
    if (auto written = hc::write_hud_config_file(config, app.hud_config_key->first, app.hud_config_key->second);
        !written) {
      KVQ_WARN("could not write the profile's HUD option files", field("error", written.error().message()));
    }
  }
}

HudPreview hud_display_options(AppState& app) {
  ensure_hud_config(app);
  const auto layout = screen_layout(app);
  const auto [w, h] = section_size(app);
  // The choices are read before the borrow below, so none is held while option_choice works on
  // app.
  const std::uint32_t damage = choice_or_zero(app, "Display.Damage");
  const std::uint32_t map = choice_or_zero(app, "Display.Map");
  const std::uint32_t opponents = choice_or_zero(app, "Display.OppList");
  const std::uint32_t mirror = choice_or_zero(app, "Display.RearView");
  const std::uint32_t splits = choice_or_zero(app, "Display.SplitTimes");
  const std::uint32_t gear = choice_or_zero(app, "Display.Gear");
  const std::uint32_t tach = choice_or_zero(app, "Display.Tach");
  const std::uint32_t speedo = choice_or_zero(app, "Display.Speedometer");

  HudPreview out;
  const ReadBorrow borrow(app);
  // Each missing piece on the way returns an empty preview with its default scale.
  if (!app.hud_config) return out;
  const auto [found, section] = hc::find_hud_config_section(*app.hud_config, layout, w, h);
  if (!found) return out;
  const auto entry = hc::hud_config_entry(*app.hud_config, section);
  if (!entry) return out;
  // The element pairs: damage twice, map, opponent list, mirror, split
  // times, gear, tachometer twice, speedometer twice.
  const auto add = [&](std::uint32_t kind, std::size_t pair) {
    // The entry holds x and y side by side as fractions of a 240 by 180 area. Pair 2 reads
    // elements 4 and 5, and 0.5 in both gives 120 and 90.
    out.items.push_back({kind, static_cast<float>((*entry)[2 * pair]) * 240.0f,
                         static_cast<float>((*entry)[2 * pair + 1]) * 180.0f});
  };
  // Damage choices 1 and 2 share a position but differ in kind; choice 3 has a pair of its own.
  if (damage == 1) add(3, 0);
  else if (damage == 2) add(1, 0);
  else if (damage == 3) add(2, 1);
  if (map == 1 || map == 2) add(4, 2);
  else if (map == 3) add(5, 2);
  if (opponents != 0) add(6, 3);
  if (mirror != 0) add(7, 4);
  if (splits != 0) add(10, 5);
  if (gear != 0) add(11, 6);
  if (tach == 1) add(12, 7);
  else if (tach == 2) add(14, 8);
  if (speedo == 1) add(12, 9);
  else if (speedo == 2) add(13, 10);
  // Scales from the section size to 640 by 480: a width of 1280 gives 0.5, and display mode 2
  // gives 1.
  out.scale_x = 640.0f / static_cast<float>(w);
  out.scale_y = 480.0f / static_cast<float>(h);
  return out;
}

}  // namespace open_driftmoor::hud_cfg
