/*
 * Checks that switching the wobble loop off sends one fade to -1 for the playing ticket and clears
 * the playing flag at once, so that a second call sends nothing.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kvq_audio/sfx.hpp"
#include "race_capture.hpp"

namespace wobble_loop_test {

namespace fx = kvq_audio::sfx;

TEST(WobbleLoop, OffFadesAPlayingVoiceOverFiveBlocksOnce) {
  race_capture::Capture cap;
  fx::RaceSfx s;
  s.wobble_voice.playing = true;
  s.wobble_voice.ticket = 7;
  fx::update_wobble_loop(s, cap.audio, false);
  EXPECT_EQ(cap.pop_texts(), (std::vector<std::string>{"6 t=7 n=5 to=-1"}));
  EXPECT_FALSE(s.wobble_voice.playing);
  fx::update_wobble_loop(s, cap.audio, false);
  EXPECT_TRUE(cap.pop_texts().empty());
}

}  // namespace wobble_loop_test
