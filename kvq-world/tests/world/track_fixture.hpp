#pragma once

// Small synthetic track CRP files for the track world's tests.

#include <array>
#include <bit>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "kvq_assets/track.hpp"
#include "kvq_formats/crp.hpp"
#include "kvq_testkit/crp.hpp"
#include "kvq_testkit/crp_payloads.hpp"

namespace track_fixture {

namespace tk = kvq_testkit::crp;

inline std::vector<std::uint8_t> name_bytes(std::string_view s) {
  std::vector<std::uint8_t> b(s.begin(), s.end());
  b.push_back(0);
  return b;
}

// A Base whose box runs from -1 to 1 about `centre` with the given radius.
inline tk::BaseLevelsLayout base_at(std::array<float, 3> centre, float radius,
                                    std::uint32_t flags = 0) {
  tk::BaseLevelsLayout b;
  b.flags = flags;
  for (int j = 0; j < 3; ++j) {
    b.box_min[j] = centre[j] - 1;
    b.box_max[j] = centre[j] + 1;
  }
  b.radius = radius;
  b.draw_distance = 321;
  b.levels = {{1, 2, 3, 0, 50}, {0, 0, 0, 1, 400}};
  return b;
}

inline tk::ArticleLayout article(std::string_view name, const tk::BaseLevelsLayout& base) {
  tk::ArticleLayout a;
  a.entries.push_back(tk::tag_entry("Name", name_bytes(name)));
  a.entries.push_back(tk::tag_entry("Base", tk::base_with_levels(base)));
  return a;
}

// One "Anqt" key: rotation (0, 0, 0, 1), the translation, unit scale.
inline tk::EntryLayout anqt_translation(std::array<float, 3> t) {
  std::array<std::uint32_t, 13> item{};
  item[3] = std::bit_cast<std::uint32_t>(1.0f);
  for (int j = 0; j < 3; ++j) item[4 + j] = std::bit_cast<std::uint32_t>(t[j]);
  // Word 7 is not kept: the scale sits in words 8 to 10.
  for (int j = 0; j < 3; ++j) item[8 + j] = std::bit_cast<std::uint32_t>(1.0f);
  const std::array<std::array<std::uint32_t, 13>, 1> items{item};
  return tk::tag_entry("Anqt", tk::anqt_items(items), 1);
}

inline kvq_assets::track::TrackAssets track_of(std::vector<std::uint8_t> bytes) {
  kvq_assets::track::TrackAssets t;
  t.crp = kvq_formats::crp::parse_crp_header(bytes).value();
  t.crp_bytes = std::move(bytes);
  return t;
}

inline kvq_assets::track::TrackAssets track_of(std::vector<tk::ArticleLayout> articles) {
  tk::CrpLayout layout;
  layout.articles = std::move(articles);
  return track_of(tk::write_crp(layout));
}

}  // namespace track_fixture
