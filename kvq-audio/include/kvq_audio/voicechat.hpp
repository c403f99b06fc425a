#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "kvq_audio/mixer/handle.hpp"
#include "kvq_audio/mixer/output.hpp"
#include "kvq_audio/voicechat/capture.hpp"
#include "kvq_audio/voicechat/codec.hpp"

// Voice chat of a network game: captured frames coded into packets for the
// session to send, received frames decoded and played on the left channel.
namespace kvq_audio::voicechat {

inline constexpr std::size_t kMaxReceivedFrames = 100;  // 2 s
inline constexpr std::size_t kPlaybackStartFrames = 10;  // 200 ms

struct VoicePlayback {
  mixer::rt_cmd::MixerHandle handle;
  std::shared_ptr<mixer::stream::StreamQueue> queue;
  mixer::rt_cmd::SoundTicket ticket = 0;
};

using CaptureOpener = std::function<std::optional<capture::VoiceCapture>()>;

struct VoiceChat {
  CaptureOpener open_capture;
  std::optional<capture::VoiceCapture> capture;
  bool opened = false;
  std::deque<codec::VoiceFrame> received;  // oldest first, at most 100
  codec::VoicePacket packet{};
  std::size_t packet_frames = 0;
  std::optional<VoicePlayback> playback;
  codec::VoiceDecoder decoder;
  codec::VoiceEncoder encoder;

  VoiceChat() = default;
  VoiceChat(VoiceChat&&) noexcept = default;
  VoiceChat& operator=(VoiceChat&&) noexcept = default;
  ~VoiceChat();
};

// No capture until the first enabled tick, which opens it through `open_capture`.
VoiceChat new_voice_codec(CaptureOpener open_capture);

// The frames of one received voice message; the oldest go beyond 100.
void receive_voice_frames(VoiceChat& chat, std::span<const codec::VoiceFrame> frames);

// The packets completed in this call, oldest first. `out`: none without an
// audio output.
std::vector<codec::VoicePacket> voicechat_tick(VoiceChat& chat, bool enabled, mixer::output::AudioOutput* out);

void stop_voice_playback(VoiceChat& chat);

// round half away from zero, saturated; NaN gives 0.
std::int16_t voice_sample(float s) noexcept;

}  // namespace kvq_audio::voicechat
