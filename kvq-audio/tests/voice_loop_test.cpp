/*
 * Drives loop voices against a recording audio sink and compares the text of the commands they
 * send. A voice remembers its sample key and ticket, so what a request sends depends on the
 * requests before it. The slot bank decides whether a new sample can start at all.
 */
#include "kvq_audio/voice_loop.hpp"

#include <gtest/gtest.h>

#include "kvq_testkit/race_sound.hpp"
#include "race_capture.hpp"

namespace voice_loop_test {

namespace vl = kvq_audio::voice_loop;
using race_capture::Capture;
using Texts = std::vector<std::string>;

vl::SlotBank bank_with(std::vector<std::uint32_t> present) {
  vl::SlotBank b;
  b.data = kvq_testkit::pcm_slot_bank(present, 20);
  b.bank = kvq_formats::bnk::parse_bnk(b.data).value();
  return b;
}

vl::LoopRequest request(std::uint64_t key, float amp, std::uint8_t bend = 64,
                        std::optional<std::uint32_t> low_pass = std::nullopt) {
  vl::LoopRequest r;
  r.sample_key = key;
  r.amplitude = amp;
  r.pitch = 5000;
  r.angle = 0x4000;
  r.bend = bend;
  r.low_pass = low_pass;
  return r;
}

struct Step {
  const char* what;
  std::uint64_t key;
  std::uint64_t slot;
  std::uint8_t bend;
  std::optional<std::uint32_t> low_pass;
  bool keep_bend;
  Texts commands;
  bool playing;
};

// In the third row the request asks for bend 90 and the row before sent 80, yet 70 goes out:
// keeping the bend means the one the voice was started with.
TEST(LoopVoice, RequestsUpdateReplaceOrDropTheVoice) {
  // Each row follows the one before on the same loop voice.
  const std::vector<Step> steps{
      {"first start", 1, 3, 70, std::nullopt, false,
       {"4 t=0 v=0.500 p=5000 a=0x4000 loop=1 b=70 k=127 lp=-1"}, true},
      {"same key: kinds 5 and 3", 1, 3, 80, std::nullopt, false,
       {"5 t=0 v=0.500 p=5000 b=80", "3 t=0 a=0x4000"}, true},
      {"same key with low-pass: 5, 3, 7; keep bend", 1, 3, 90, 3000u, true,
       {"5 t=0 v=0.500 p=5000 b=70", "3 t=0 a=0x4000", "7 t=0 hz=3000"}, true},
      {"new key: the 25-tick fade to -1 first", 2, 4, 64, 1200u, false,
       {"6 t=0 n=25 to=-1", "4 t=1 v=0.500 p=5000 a=0x4000 loop=1 b=64 k=127 lp=1200"}, true},
      {"new key whose slot does not load", 3, 5, 64, std::nullopt, false, {"6 t=1 n=25 to=-1"}, false},
      {"retried after a failure: nothing to fade", 3, 5, 64, std::nullopt, false, {}, false},
  };
  Capture cap;
  // Slot 5 is left out on purpose, so the fifth row fades the old voice and then has nothing to
  // start.
  vl::SlotBank bank = bank_with({3, 4});
  vl::LoopVoice voice;
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    const vl::LoopResult r =
        vl::start_loop_voice(voice, cap.audio, request(s.key, 0.5f, s.bend, s.low_pass), s.keep_bend, bank, s.slot);
    EXPECT_EQ(cap.pop_texts(), s.commands);
    EXPECT_EQ(r.playing, s.playing);
    EXPECT_EQ(voice.playing, s.playing);
    if (s.playing) {
      EXPECT_EQ(voice.sample_key, s.key);
      EXPECT_EQ(r.ticket, voice.ticket);
    }
  }
}

TEST(LoopVoice, SpeedLoopLoadsSlot15AndAiLoopItsOwnSlot) {
  Capture cap;
  vl::SlotBank bank = bank_with({15, 7});
  vl::LoopVoice speed;
  EXPECT_TRUE(vl::start_speed_loop_voice(speed, cap.audio, request(99, 1.0f), false, bank).playing);
  // The patch is stored under its slot, 15, and not under the sample key, 99.
  EXPECT_EQ(bank.patches.entries.count(15), 1u);
  EXPECT_EQ(bank.patches.entries.count(99), 0u);

  vl::LoopVoice ai;
  vl::AiLoopSource src{&bank, 7, 3, 7, 64, 1.0f};
  EXPECT_TRUE(vl::start_ai_loop_voice(ai, cap.audio, request(7, 1.0f), false, src).playing);
  src.bank = nullptr;
  vl::LoopVoice none;
  EXPECT_FALSE(vl::start_ai_loop_voice(none, cap.audio, request(7, 1.0f), false, src).playing);
  // One start each for the speed and the AI voice; the request without a bank sent nothing.
  EXPECT_EQ(cap.pop_texts().size(), 2u);
}

}  // namespace voice_loop_test
