#pragma once

// The career in the profile's .sav: the title's own career sections
// (Missions, PartsMarket, Tournament, PlayerInfo, UsedCarMarket) built from
// the catalogue's records with the career's progress written into fixed
// places of them, and read back out. Nothing here fails: what is missing
// takes its default.

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "kvq_formats/sav/file.hpp"
#include "kvq_game/career/catalogues.hpp"
#include "kvq_game/career/record.hpp"
#include "kvq_game/career/sav_cars.hpp"
#include "kvq_game/career/save_folder.hpp"

namespace kvq_game::career::sav_career {

// Tournament words 1, 2, 4 and 5 belong to the profile's settings.
using TournamentWords = std::array<std::uint32_t, 4>;
inline constexpr TournamentWords kDefaultTournamentWords{0, 0, 0xFFFFFFFFu, 0xFFFFFFFFu};

// A tournament record's 15 event slots.
inline constexpr std::size_t kEventSlots = 15;
inline constexpr std::int64_t kMaxSavedMoney = 999'999'999;

record::Career sav_career_mapping(const kvq_formats::sav::SavFile& file, const catalogues::GameCatalogues& c);

// The career half of build_sav_rows: the five career sections of `out`.
void build_career_sections(const record::Career& career, const catalogues::GameCatalogues& c,
                           const save_folder::ProfileId& profile, const TournamentWords& words,
                           kvq_formats::sav::SavFile& out);

// The Missions bytes: the catalogue's factory records with the career's
// results, stats and taken prizes written in.
std::vector<std::uint8_t> patch_factory_missions(std::span<const std::uint8_t> factory_bytes,
                                                 const record::Career& career);
// The Tournament bytes: the catalogue's tournament records with the career's results.
std::vector<std::uint8_t> patch_tournaments(const record::Career& career, const catalogues::GameCatalogues& c);

std::vector<std::vector<std::uint8_t>> spares_to_parts_market(std::span<const record::SparePart> spares,
                                                              const catalogues::GameCatalogues& c);
std::vector<record::SparePart> parts_market_to_spares(std::span<const std::vector<std::uint8_t>> blocks);

std::vector<record::OwnedCar> sav_cars_to_garage(std::span<const sav_cars::SavCarRecord> cars,
                                                 const catalogues::GameCatalogues& c);
// Market cars take their asking price from the record's word at 1676.
std::vector<record::OwnedCar> sav_cars_to_market(std::span<const sav_cars::SavCarRecord> cars,
                                                 const catalogues::GameCatalogues& c);
std::vector<sav_cars::SavCarRecord> garage_to_sav_cars(std::span<const record::OwnedCar> cars,
                                                       const catalogues::GameCatalogues& c);
std::vector<sav_cars::SavCarRecord> market_to_sav_cars(std::span<const record::OwnedCar> cars,
                                                       const catalogues::GameCatalogues& c);

}  // namespace kvq_game::career::sav_career
