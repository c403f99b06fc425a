/*
 * Samples animated sound paths at given ticks and checks the interpolated position, for looping
 * and held paths and then for degenerate ones.
 */
#include "kvq_world/world/sound_path.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace sound_path_test {

namespace sp = kvq_game::world::sound_path;

TEST(SoundPath, SampledByPeriodLoopingOrHeld) {
  const std::vector<sp::Vec3> pts{{0.0f, 0.0f, 0.0f}, {8.0f, 0.0f, 0.0f}, {8.0f, 4.0f, 0.0f}};
  const sp::AnimSoundPath held{pts, 0.5f, false};
  // Looping adds a closing leg, so three points take 96 ticks; tick 80 is 2.5 legs in, halfway
  // from (8, 4) back to (0, 0), giving (4, 2).
  const sp::AnimSoundPath looped{pts, 0.5f, true};
  struct Case {
    // Points at the two paths above, which must outlive the table.
    const sp::AnimSoundPath* path;
    std::uint64_t tick;
    sp::Vec3 want;
  };
  // 0.5 s per point: 32 ticks.
  for (const Case& c : std::vector<Case>{{&held, 0, {0.0f, 0.0f, 0.0f}},
                                         {&held, 16, {4.0f, 0.0f, 0.0f}},
                                         {&held, 48, {8.0f, 2.0f, 0.0f}},
                                         {&held, 64, {8.0f, 4.0f, 0.0f}},
                                         {&held, 6400, {8.0f, 4.0f, 0.0f}},
                                         // Past the last point a loop runs back to the first.
                                         {&looped, 80, {4.0f, 2.0f, 0.0f}},
                                         {&looped, 80 + 96, {4.0f, 2.0f, 0.0f}},
                                         {&looped, 96 + 16, {4.0f, 0.0f, 0.0f}}}) {
    const sp::Vec3 p = sp::sample_anim_path(*c.path, c.tick);
    // The tick names the failing row; z is 0 at every point and is not compared.
    EXPECT_FLOAT_EQ(p.x, c.want.x) << c.tick;
    EXPECT_FLOAT_EQ(p.y, c.want.y) << c.tick;
  }
}

TEST(SoundPath, OnePointZeroPeriodAndEmpty) {
  // With a single point there is no second one to blend towards, so a late tick still gives that
  // point.
  const sp::AnimSoundPath one{{{1.0f, 2.0f, 3.0f}}, 1.0f, true};
  EXPECT_FLOAT_EQ(sp::sample_anim_path(one, 500).z, 3.0f);
  // A period of zero or below must hold the first point, even at tick 500.
  const sp::AnimSoundPath still{{{1.0f, 0.0f, 0.0f}, {9.0f, 0.0f, 0.0f}}, 0.0f, true};
  EXPECT_FLOAT_EQ(sp::sample_anim_path(still, 500).x, 1.0f);
  const sp::AnimSoundPath negative{{{1.0f, 0.0f, 0.0f}, {9.0f, 0.0f, 0.0f}}, -2.0f, false};
  EXPECT_FLOAT_EQ(sp::sample_anim_path(negative, 500).x, 1.0f);
  // With no points the sample's x is zero.
  EXPECT_FLOAT_EQ(sp::sample_anim_path(sp::AnimSoundPath{}, 5).x, 0.0f);
}

}  // namespace sound_path_test
