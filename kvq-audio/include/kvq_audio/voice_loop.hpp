#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "kvq_audio/mixer/output.hpp"
#include "kvq_audio/mixer/patch.hpp"
#include "kvq_formats/bnk.hpp"

// One looping voice per continuous race sound (a scrape, the road call, the
// speed loop, each AI car's loop): while the same sample plays each request
// only updates the voice; a new sample fades the old voice out and starts
// the new one.
namespace kvq_audio::voice_loop {

using mixer::rt_cmd::SoundTicket;

// A bank with its bytes and the cache that decodes each slot once.
struct SlotBank {
  kvq_formats::bnk::SoundBank bank;
  std::vector<std::uint8_t> data;
  mixer::patch::PatchCache patches;
};

struct LoopVoice {
  bool playing = false;
  std::uint64_t sample_key = 0;
  SoundTicket ticket = 0;  // 0 while none started
  std::uint8_t bend = 64;  // the bend the voice started with
};

struct LoopRequest {
  std::optional<std::uint32_t> low_pass;  // cutoff in Hz when filtered
  std::uint64_t sample_key = 0;
  float amplitude = 0.0f;      // 0..1
  std::uint16_t pitch = 4096;  // 4096 = the patch's own pitch
  std::uint16_t angle = 0;     // binary angle: 0 ahead, 0x4000 right
  std::uint8_t bend = 64;      // 64 = none
  std::uint32_t tick = 0;      // the race tick, for the trace
};

// The values of an AI car's loop that its start logs, and where it loads.
struct AiLoopSource {
  SlotBank* bank = nullptr;
  std::uint64_t slot = 0;
  std::uint32_t audio_slot = 0;
  std::uint64_t sample = 0;
  std::uint8_t bend = 64;
  float amp = 0.0f;
};

struct LoopResult {
  SoundTicket ticket = 0;
  bool playing = false;
};

LoopResult start_loop_voice(LoopVoice& voice, const mixer::output::AudioOutput& audio,
                            const LoopRequest& request, bool keep_bend, SlotBank& bank,
                            std::uint64_t slot);
// Always slot 15 of the bank.
LoopResult start_speed_loop_voice(LoopVoice& voice, const mixer::output::AudioOutput& audio,
                                  const LoopRequest& request, bool keep_bend, SlotBank& bank);
LoopResult start_ai_loop_voice(LoopVoice& voice, const mixer::output::AudioOutput& audio,
                               const LoopRequest& request, bool keep_bend, const AiLoopSource& source);

}  // namespace kvq_audio::voice_loop
