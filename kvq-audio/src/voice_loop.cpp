/*
 * Keeps one looping voice in line with what the caller asks for on each call. The three public
 * functions differ in where the bank and slot come from, and all pass through run, which either
 * adjusts the voice already playing or fades it and starts another. The LoopVoice belongs to the
 * caller and carries the ticket, sample key and starting bend from one call to the next.
 */
#include "kvq_audio/voice_loop.hpp"

#include "kvq_audio/mixer/pan.hpp"
#include "kvq_base/log.hpp"

namespace kvq_audio::voice_loop {

KVQ_LOG_TARGET("kvq_audio::voice_loop");

namespace rc = mixer::rt_cmd;

namespace {

constexpr std::uint64_t kSpeedLoopSlot = 15;
// A quarter of a second of mixer ticks, fading to "stop".
constexpr std::int32_t kReplaceFadeSteps = 25;

// The flag in the result tells whether a loop is running under the returned ticket. ai serves the
// log message only and may be null.
LoopResult run(LoopVoice& voice, const mixer::output::AudioOutput& audio, const LoopRequest& request,
               bool keep_bend, SlotBank& bank, std::uint64_t slot, const AiLoopSource* ai) {
  KVQ_TRACE("loop voice", field("tick", request.tick), field("slot", request.sample_key),
            field("amp", request.amplitude), field("pan", request.angle),
            field("pan_byte", mixer::pan::pan_byte_of_angle(request.angle)), field("bend", request.bend));
  rc::MixerHandleState& handle = *audio.handle;
  // The stored flag alone decides between adjusting and starting; the mixer is not asked. Code
  // that stops the voice by other means has to reset the LoopVoice, or later calls keep sending
  // commands to the old ticket.
  if (voice.playing && voice.sample_key == request.sample_key) {
    // voice.bend is the bend the loop started with, since updates do not store theirs. Started at
    // 64, then updated to 70, a call with keep_bend goes back to 64.
    rc::audio_send_command(handle, rc::SetVolumePitch{voice.ticket, request.amplitude, request.pitch,
                                                      keep_bend ? voice.bend : request.bend});
    rc::audio_send_command(handle, rc::SetPan{voice.ticket, request.angle});
    // A request without a low-pass value sends no command, so it does not undo an earlier setting.
    if (request.low_pass) {
      rc::audio_send_command(
          handle, rc::SetLowPass{voice.ticket, static_cast<std::int32_t>(*request.low_pass)});
    }
    return {voice.ticket, true};
  }
  // Only a changed sample key gets here with a voice playing. The fade is sent before the load, so
  // the old loop ends even if the new patch cannot be had.
  if (voice.playing) {
    rc::audio_send_command(handle, rc::FadeVoice{voice.ticket, kReplaceFadeSteps, -1});
  }
  mixer::patch::SharedPatch patch =
      mixer::patch::get_or_load_patch(bank.patches, slot, bank.bank, bank.data);
  if (!patch) {
    // Clearing the state makes the next call try the load again.
    voice = LoopVoice{};
    return {0, false};
  }
  if (ai != nullptr) {
    KVQ_DEBUG("ai loop start (voice slot + 0x22)", field("audio_slot", ai->audio_slot),
              field("sample", ai->sample), field("bend", ai->bend), field("amp", ai->amp));
  }
  rc::PatchStart start;
  start.patch = std::move(patch);
  start.volume = request.amplitude;
  start.pitch = request.pitch;
  start.angle = request.angle;
  start.looping = true;
  start.pausable = true;
  start.bend = request.bend;
  start.key = 127;
  start.low_pass = request.low_pass;
  const SoundTicket ticket = rc::audio_start_patch(handle, std::move(start));
  voice = LoopVoice{true, request.sample_key, ticket, request.bend};
  return {ticket, true};
}

}  // namespace

LoopResult start_loop_voice(LoopVoice& voice, const mixer::output::AudioOutput& audio,
                            const LoopRequest& request, bool keep_bend, SlotBank& bank,
                            std::uint64_t slot) {
  return run(voice, audio, request, keep_bend, bank, slot, nullptr);
}

LoopResult start_speed_loop_voice(LoopVoice& voice, const mixer::output::AudioOutput& audio,
                                  const LoopRequest& request, bool keep_bend, SlotBank& bank) {
  return run(voice, audio, request, keep_bend, bank, kSpeedLoopSlot, nullptr);
}

LoopResult start_ai_loop_voice(LoopVoice& voice, const mixer::output::AudioOutput& audio,
                               const LoopRequest& request, bool keep_bend, const AiLoopSource& source) {
  // Caught before the dereference below; the caller gets the same result as for a patch that does
  // not load.
  if (source.bank == nullptr) {
    voice = LoopVoice{};
    return {0, false};
  }
  return run(voice, audio, request, keep_bend, *source.bank, source.slot, &source);
}

}  // namespace kvq_audio::voice_loop
