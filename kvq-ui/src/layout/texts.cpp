/*
 * Reads the front-end and HUD strings for the language named in the ini file. The .loc tables are
 * preferred, and FEStrings.csv is parsed only when FEStrings.loc does not load.
 */
#include "kvq_ui/layout/texts.hpp"

#include "kvq_base/log.hpp"
#include "kvq_formats/files.hpp"
#include "kvq_formats/kvq5ini.hpp"
#include "kvq_ui/layout/loader.hpp"
#include "kvq_ui/layout/panels.hpp"

namespace kvq_game::layout::texts {
namespace {
KVQ_LOG_TARGET("kvq_game::layout");
constexpr std::uint16_t kLanguages = 7;
}  // namespace

std::uint16_t fe_text_language(const kvq_assets::GameDataRoot& root) {
  const std::uint16_t language = kvq_formats::kvq5ini::load_kvq5_ini(root.path).language;
  // An out-of-range value falls back to language 0 instead of failing, so 6 is kept and 7 becomes
  // 0.
  return language < kLanguages ? language : 0;
}

FeStringTables load_fe_text_resources(const kvq_assets::GameDataRoot& root) {
  namespace fs = kvq_formats::fe_strings;
  const std::uint16_t language = fe_text_language(root);
  const auto hud =
      panels::load_loc_file(language, loader::title_folder(kvq_assets::game_data_dir(root), "DashHud"), "hud.loc");
  const std::filesystem::path locale = loader::title_folder(kvq_assets::fe_data_dir(root), "Locale");
  const auto fe = panels::load_loc_file(language, locale, "FEStrings.loc");
  if (fe) return fs::build_fe_string_tables(fe->first, hud ? &hud->first : nullptr);

  KVQ_WARN("no FEStrings.loc: falling back to FEStrings.csv");
  FeStringTables out;
  if (const auto csv = kvq_formats::files::find_file_nocase(locale, "FEStrings.csv")) {
    if (auto bytes = kvq_formats::files::read_file(*csv)) out = fs::parse_fe_strings_csv(*bytes, language);
  }
  // The CSV supplies only front-end text here, so the HUD texts come from a table built from
  // hud.loc alone. If neither source loads, the caller gets default-constructed tables.
  if (hud) {
    FeStringTables from_hud = fs::build_fe_string_tables(hud->first);
    out.hud_texts = std::move(from_hud.all_texts);
    out.hud_from_loc = true;
  }
  return out;
}

}  // namespace kvq_game::layout::texts
