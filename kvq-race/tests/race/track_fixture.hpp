/*
 * Turns a track shape into CRP bytes in memory and loads them through the header parser and
 * load_sim_data. A load error fails the running test and yields an empty track.
 */
#pragma once

#include <gtest/gtest.h>

#include "kvq_formats/crp.hpp"
#include "kvq_race/race/track.hpp"
#include "kvq_testkit/race_track.hpp"

namespace kvq_game::race::testing {

inline std::expected<RaceTrack, SimDataError> load_bytes(const std::vector<std::uint8_t>& bytes) {
  auto crp = kvq_formats::crp::parse_crp_header(bytes);
  EXPECT_TRUE(crp.has_value());
  return load_sim_data(crp->levels, bytes);
}

inline RaceTrack load_shape(const kvq_testkit::race_track::TrackShape& shape) {
  std::optional<std::vector<std::uint32_t>> sections;
  // An empty section list is passed on as nullopt.
  if (!shape.sections.empty()) sections = shape.sections;
  auto t = load_bytes(kvq_testkit::race_track::track_crp(shape.slices, sections));
  EXPECT_TRUE(t.has_value()) << (t ? "" : t.error().message());
  return t ? *t : RaceTrack{};
}

}  // namespace kvq_game::race::testing
