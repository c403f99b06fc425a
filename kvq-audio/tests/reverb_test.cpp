/*
 * Checks the reverb alone and inside a mixer: line lengths, the response to an impulse and to a
 * constant, when it goes idle, and its exact arithmetic. A chunk takes the mono send buffer
 * through four all-pass stages into both output channels and then clears the buffer. The idle
 * field decides whether a chunk is processed at all, so tests that want sound set it to 0 first.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

#include "kvq_audio/mixer.hpp"
#include "mixer_fixture.hpp"

namespace reverb_tests {

namespace km = kvq_audio::mixer;
namespace kr = kvq_audio::mixer::reverb;

TEST(Reverb, DelayLinesAtTheThreeRates) {
  struct Case {
    std::uint32_t rate;
    std::array<std::size_t, 4> lengths;
  };
  // The first column fits 100 ms raised to a prime: 1600, 2205 and 3200 samples become 1601, 2207
  // and 3203.
  for (const Case& c : {Case{16000, {1601, 1123, 787, 547}}, Case{22050, {2207, 1543, 1087, 751}},
                        Case{32000, {3203, 2243, 1571, 1091}}}) {
    const auto r = kr::new_reverb(c.rate);
    for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(r->stages[i].line.size(), c.lengths[i]) << c.rate << " " << i;
    // A new reverb starts idle, so it does no work until a voice sends to it.
    EXPECT_EQ(r->idle, 2000u);
  }
  EXPECT_EQ(kr::next_prime(1543), 1543u);  // 70 ms at 22050 Hz is already prime
  EXPECT_EQ(kr::next_prime(0), 2u);
  EXPECT_EQ(kr::next_prime(2205), 2207u);
}

TEST(Reverb, AnImpulseComesOutAsTheProductOfTheFourFeedbacks) {
  auto r = kr::new_reverb(22050);
  r->idle = 0;
  r->send[0] = 1000.0f;
  std::vector<km::StereoFrame> out(256);
  kr::reverb_process(*r, out);
  // With empty lines each stage gives -g times its input; the four minus signs cancel, leaving a
  // positive product, so 1000 comes out as about 90.9.
  const double g = 64.0 / 127 * 64.0 / 127 * 76.0 / 127 * 76.0 / 127;
  EXPECT_NEAR(g, 0.0909, 1e-4);
  EXPECT_NEAR(out[0].left, 1000.0 * g, 1e-3);
  EXPECT_EQ(out[0].left, out[0].right);
  // The chunk's 256 samples are fewer than the shortest line, 751 at this rate, so no echo can
  // return within it.
  for (std::size_t j = 1; j < out.size(); ++j) EXPECT_EQ(out[j].left, 0.0f) << j;
  // A sample left in the buffer would be fed in again by the next chunk.
  for (float s : r->send) EXPECT_EQ(s, 0.0f);
}

TEST(Reverb, TheTailLasts1999Chunks) {
  auto r = kr::new_reverb(16000);
  std::vector<km::StereoFrame> out(16);
  // Built idle: a chunk leaves the send buffer alone.
  r->send[0] = 1.0f;
  kr::reverb_process(*r, out);
  EXPECT_EQ(r->send[0], 1.0f);
  r->idle = 0;  // a voice sent in this chunk
  for (int k = 0; k < 1999; ++k) {
    // The buffer is refilled but idle is not reset, so the count depends on the chunks since the
    // last reset and not on whether the input is silent.
    r->send[0] = 1.0f;
    kr::reverb_process(*r, out);
    ASSERT_EQ(r->send[0], 0.0f) << k;
  }
  r->send[0] = 1.0f;
  out.assign(16, {});
  // Chunk 2000 is skipped: the send keeps its value and the zeroed output gains nothing.
  kr::reverb_process(*r, out);
  EXPECT_EQ(r->send[0], 1.0f);
  EXPECT_EQ(out[0].left, 0.0f);
}

TEST(Reverb, AConstantSendSettlesAtTheSameLevel) {
  auto r = kr::new_reverb(16000);
  std::vector<km::StereoFrame> out(256);
  for (int k = 0; k < 3000; ++k) {
    out.assign(256, {});
    r->send.fill(100.0f);
    // Without this reset the reverb would stop after 1999 of the 3000 chunks.
    r->idle = 0;
    kr::reverb_process(*r, out);
  }
  // At rest the stage formula gives s = y g + x and y = s - g x, hence y = x: a constant passes
  // each stage at its own level.
  for (const auto& f : out) EXPECT_NEAR(f.left, 100.0f, 0.05f);
}

TEST(Reverb, NoSendLevelOrNoReverbLevelKeepsItIdle) {
  // Either value at 0 is enough to keep the reverb idle; the last pair is the case that must wake
  // it.
  for (auto [send, level] : {std::pair{0, 127}, std::pair{127, 0}, std::pair{127, 127}}) {
    auto m = mixer_fixture::new_test_mixer(22050);
    km::patch::Patch p;
    p.samples.assign(4000, 3000);
    p.reverb_send = 127;
    km::voice::start_patch_voice(*m, 1, mixer_fixture::start_of(std::make_shared<const km::patch::Patch>(p), true));
    // Overrides the send taken from the patch, so the mixer must go by the voice's value.
    m->voices[0].reverb_send = static_cast<std::uint8_t>(send);
    m->reverb_level = static_cast<std::int8_t>(level);
    mixer_fixture::mix(*m, 441);
    const bool sends = send != 0 && level != 0;
    EXPECT_EQ(m->reverb->idle <= kr::kIdleAfter, sends) << send << " " << level;
  }
}

}  // namespace reverb_tests

namespace reverb_tests {

// The stages as written: y = slot - g x; s = (y g + x)(1 - d) + state d.
TEST(Reverb, StagesGiveTheBitsOfTheWrittenFormula) {
  auto r = kr::new_reverb(16000);
  auto ref = kr::new_reverb(16000);
  // Positions count down. 0 wraps to the line's size and the cell used is pos - 1, so the first
  // sample uses the last cell.
  std::array<std::uint64_t, 4> pos{};
  std::uint32_t x = 99;
  std::vector<km::StereoFrame> out(200);
  for (int chunk = 0; chunk < 40; ++chunk) {
    for (std::size_t j = 0; j < 200; ++j) {
      x = x * 1664525u + 1013904223u;
      // Runs of exact zeros and of signed values.
      const float v = (x >> 28) < 5 ? 0.0f : static_cast<float>(static_cast<std::int32_t>(x) >> 20);
      r->send[j] = v;
      ref->send[j] = v;
    }
    r->idle = 0;
    out.assign(200, {});
    kr::reverb_process(*r, out);
    for (std::size_t s = 0; s < 4; ++s) {
      // Each stage rewrites ref->send in place, so its output is the next stage's input.
      kr::AllpassStage& st = ref->stages[s];
      for (std::size_t j = 0; j < 200; ++j) {
        if (pos[s] == 0) pos[s] = st.line.size();
        float& slot = st.line[pos[s] - 1];
        const double in = ref->send[j];
        const double y = static_cast<double>(slot) + static_cast<double>(st.neg_g) * in;
        ref->send[j] = static_cast<float>(y);
        // The sum is kept in double and rounded to float once; rounding at another point could
        // change the last bit.
        const float v = static_cast<float>((y * st.g + in) * st.one_minus_d + static_cast<double>(st.state) * st.d);
        // Overwritten after y has read the old value; the cell comes round again line.size()
        // samples later.
        slot = v;
        st.state = v;
        --pos[s];
      }
    }
    for (std::size_t j = 0; j < 200; ++j) {
      // Compares bits, so 0.0 and -0.0 would count as different.
      ASSERT_EQ(std::memcmp(&out[j].left, &ref->send[j], sizeof(float)), 0) << chunk << " " << j;
    }
  }
  for (std::size_t s = 0; s < 4; ++s) {
    // The stored lines must match cell by cell too, which fixes the direction they are walked in.
    EXPECT_EQ(std::memcmp(r->stages[s].line.data(), ref->stages[s].line.data(), r->stages[s].line.size() * 4), 0);
  }
}

}  // namespace reverb_tests
