#pragma once

// The career model's test data: catalogue records with the fields the career
// reads, written over the record writers of career.hpp and read back through
// the landed readers into a GameCatalogues; a catalogue folder on disk;
// career.json texts; skill-test scene texts.

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "kvq_game/career/catalogues.hpp"
#include "kvq_testkit/bytes.hpp"

namespace kvq_testkit::career_model {

struct PartSpec {
  std::int16_t id = 1;
  std::int16_t category = 1;
  std::string kind = "Engine";
  std::string label;  // the car the part is made for
  std::uint16_t year = 1950;
  std::uint32_t base_price = 1000;
  float initial_state = 0.0f;
  float wear = 0.0f;
  std::array<std::uint8_t, 10> zones{};
};

struct CarSpec {
  std::uint16_t id = 1;
  std::string name = "Test Car";
  std::uint32_t price = 10000;
  std::uint16_t first_year = 1950;
  std::uint16_t last_year = 2000;
  std::uint16_t kind = 0;
  bool not_for_sale = false;
  float one_year_percent = 100.0f;
  std::array<float, 51> percents{};  // by career year (value), by age 2.. (dealer)
  std::vector<std::uint16_t> stock;
  std::vector<std::uint16_t> fitting;
  std::uint16_t paint_sets = 1;
  std::int32_t primary_order = 0;
  std::int32_t secondary_order = 0;
};

struct TournamentSpec {
  std::int16_t id = 1;
  std::uint8_t kind = 0;  // 0 career, 1 other
  std::uint8_t era = 0;
  std::uint16_t status = 0;  // 2: the era's finale
};

ByteBuilder part_record(const PartSpec& p);
ByteBuilder car_record(const CarSpec& c);
ByteBuilder tournament_record(const TournamentSpec& t);
// A track with a name text id; a driver with one.
ByteBuilder track_record(std::uint16_t id, std::string_view name, std::uint32_t text_id);
ByteBuilder personality_record(std::uint16_t id, std::uint32_t text_id);

// The records read back through the landed readers (every record must read).
kvq_game::career::catalogues::GameCatalogues catalogues(const std::vector<PartSpec>& parts,
                                                        const std::vector<CarSpec>& cars,
                                                        const std::vector<TournamentSpec>& tournaments = {});

// The six catalogue files below root/FEData/Data (each written when not empty).
struct CatalogueFiles {
  std::vector<std::uint8_t> car, trn, fac, prt, trk, per;
};
CatalogueFiles catalogue_files(const std::vector<PartSpec>& parts, const std::vector<CarSpec>& cars,
                               const std::vector<TournamentSpec>& tournaments);
void write_catalogue_folder(const std::filesystem::path& root, const CatalogueFiles& files);

// A career.json with only the five required keys and `extra` members
// (",\"key\": value" text) added after them.
std::string career_json(std::string_view extra = {});

// Scene text: a trigger element with the given value rows (an orientation
// line is written first, so a 9-value row stays a row), and a geometry
// element whose first row's second word is `word`.
std::string trigger_element(const std::array<float, 3>& position, const std::vector<std::vector<float>>& rows);
std::string geom_element(const std::array<float, 3>& position, std::string_view word);

}  // namespace kvq_testkit::career_model
