#include "kvq_world/world/placement.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace world_placement_test {

namespace {

namespace pl = kvq_game::world::placement;
using kvq_formats::animdefs::AnimDef;
using kvq_formats::animdefs::AnimPiece;

AnimPiece piece(float speed, bool loop, float rate = 1.0f) {
  AnimPiece p;
  p.speed = speed;
  p.loop = loop;
  p.playbackrate = rate;
  return p;
}

// The smallest first value (NaN passed over), then the first piece of it
// whose flag byte is not 0.
TEST(Placement, PieceChoice) {
  AnimDef d;
  EXPECT_FALSE(pl::choose_piece(d));
  d.pieces = {piece(std::numeric_limits<float>::quiet_NaN(), true), piece(2, true), piece(1, false), piece(1, true),
              piece(1, true)};
  EXPECT_EQ(pl::choose_piece(d), 3u);
  d.pieces = {piece(1, false), piece(2, true)};
  EXPECT_FALSE(pl::choose_piece(d));  // the smallest value has no flagged piece
  EXPECT_FLOAT_EQ(pl::piece_rate(0.0f), 0.1f);
  EXPECT_FLOAT_EQ(pl::piece_rate(-2.0f), 0.1f);
  EXPECT_FLOAT_EQ(pl::piece_rate(std::numeric_limits<float>::quiet_NaN()), 0.1f);
  EXPECT_FLOAT_EQ(pl::piece_rate(0.5f), 0.2f);
}

TEST(Placement, InverseOfARestMatrix) {
  // A quarter turn about y, moved to (3, 4, 5).
  const kvq_game::world::records::RowMatrix m{0, 0, -1, 0, 0, 1, 0, 0, 1, 0, 0, 0, 3, 4, 5, 1};
  const auto inv = pl::invert(m);
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) {
      float sum = 0;
      for (int k = 0; k < 4; ++k) sum += m[4 * r + k] * inv[4 * k + c];
      EXPECT_NEAR(sum, r == c ? 1.0f : 0.0f, 1e-6f) << r << c;
    }
  }
  kvq_game::world::records::RowMatrix singular{};
  EXPECT_EQ(pl::invert(singular), kvq_game::world::records::kIdentityRows);
}

}  // namespace

}  // namespace world_placement_test
