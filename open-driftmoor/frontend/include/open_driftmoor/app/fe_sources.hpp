#pragma once

// Which picture, movie or track map a picture or movie widget shows: the
// factory pictures, the chronicle's and the movie circles' files and the
// track map's entry. Pure reads of element properties and career records.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kvq_formats/fe_strings.hpp"
#include "kvq_game/career/catalogues.hpp"
#include "kvq_game/career/record.hpp"
#include "kvq_ui/layout/screen.hpp"

namespace open_driftmoor::app::fe_sources {

using kvq_game::layout::screen::Screen;

// The career and its catalogues, when one is loaded.
struct CareerRecords {
  const kvq_game::career::record::Career& career;
  const kvq_game::career::catalogues::GameCatalogues& catalogues;
};

std::vector<std::pair<std::uint64_t, std::uint8_t>> factory_picture_numbers(const Screen& screen,
                                                                            std::span<const std::uint64_t> elements,
                                                                            std::uint32_t profile_number,
                                                                            const CareerRecords* career);

struct MovieSource {
  std::string file;
  std::uint64_t element = 0;
  bool audio = true;  // false only when `audio` is exactly "0"
  friend bool operator==(const MovieSource&, const MovieSource&) = default;
};
std::optional<MovieSource> chronicle_movie_source(const Screen& screen, std::uint64_t element,
                                                  std::uint32_t model_line);
std::optional<MovieSource> fe_movie_source(const Screen& screen, std::uint64_t element);

struct TrackMapWidget {
  std::uint16_t track_id = 0;
  std::uint32_t first_flag = 0;
  std::uint32_t second_flag = 0;
};
struct TrackMapEntry {
  std::string name;
  std::string display;
  bool first_flag = false;
  std::uint32_t second_flag = 0;
  friend bool operator==(const TrackMapEntry&, const TrackMapEntry&) = default;
};
std::optional<TrackMapEntry> track_map_entry(const kvq_game::career::catalogues::GameCatalogues& catalogues,
                                             const kvq_formats::fe_strings::FeStringTables& texts,
                                             const TrackMapWidget& widget);

}  // namespace open_driftmoor::app::fe_sources
