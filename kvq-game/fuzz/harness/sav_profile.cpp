// A whole .sav read as a profile: parsed, its career and settings mapped
// over a small catalogue, rebuilt. The first save puts fresh set-up rows
// after the kept ones; from the second on, a rebuilt profile read again
// rebuilds to the same bytes.
#include <cstdlib>

#include "kvq_formats/sav/file.hpp"
#include "kvq_fuzz.hpp"
#include "kvq_game/career/sav_career.hpp"
#include "kvq_game/career/sav_settings.hpp"

namespace {

namespace kc = kvq_game::career;

std::vector<std::uint8_t> rebuild(const kvq_formats::sav::SavFile& file, const kc::catalogues::GameCatalogues& c) {
  const auto career = kc::sav_career::sav_career_mapping(file, c);
  const auto settings = kc::sav_settings::read_settings_rows(file);
  return kvq_formats::sav::serialize_sav(kc::sav_settings::build_sav_rows(career, c, {"Fuzz", 1}, settings));
}

void run(std::span<const std::uint8_t> in) {
  auto file = kvq_formats::sav::parse_sav(in);
  if (!file) return;
  // One tournament record and one factory record for the mapping to walk.
  static const kc::catalogues::GameCatalogues c = [] {
    kc::catalogues::GameCatalogues cat;
    cat.tournaments.resize(1);
    cat.tournaments[0].events.resize(10);
    cat.tournament_bytes.assign(3392, 0);
    cat.factories.resize(1);
    cat.factory_bytes.assign(240, 0);
    return cat;
  }();
  auto first = kvq_formats::sav::parse_sav(rebuild(*file, c));
  if (!first) std::abort();
  const auto once = rebuild(*first, c);
  auto again = kvq_formats::sav::parse_sav(once);
  if (!again || rebuild(*again, c) != once) std::abort();
  kvq_fuzz::keep(once.size());
}

}  // namespace

const kvq_fuzz::Harness kvq_fuzz_harness{64, run};
