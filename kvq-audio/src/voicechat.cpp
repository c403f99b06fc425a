/*
 * Runs both directions of voice chat from one regular tick. Microphone frames are taken from the
 * capture ring, encoded and returned as full packets, while frames handed to receive_voice_frames
 * wait in a bounded list until the tick decodes them into a mixer stream. That stream starts once
 * enough frames have gathered and is stopped when it runs dry.
 */
#include "kvq_audio/voicechat.hpp"

#include <algorithm>
#include <array>
#include <cmath>

namespace kvq_audio::voicechat {

namespace rc = kvq_audio::mixer::rt_cmd;
namespace ms = kvq_audio::mixer::stream;

VoiceChat::~VoiceChat() { stop_voice_playback(*this); }

VoiceChat new_voice_codec(CaptureOpener open_capture) {
  VoiceChat chat;
  chat.open_capture = std::move(open_capture);
  chat.encoder = codec::new_voice_encoder();
  return chat;
}

void receive_voice_frames(VoiceChat& chat, std::span<const codec::VoiceFrame> frames) {
  for (const auto& f : frames) {
    chat.received.push_back(f);
    // At the limit the oldest frame goes, so a late tick plays the most recent speech.
    if (chat.received.size() > kMaxReceivedFrames) chat.received.pop_front();
  }
}

std::int16_t voice_sample(float s) noexcept {
  // NaN has to be caught here, as clamp lets it through and converting it to an integer is
  // undefined.
  if (std::isnan(s)) return 0;
  const float r = std::round(s);
  return static_cast<std::int16_t>(std::clamp(r, -32768.0f, 32767.0f));
}

void stop_voice_playback(VoiceChat& chat) {
  if (!chat.playback) return;
  if (chat.playback->handle) rc::audio_stop(*chat.playback->handle, chat.playback->ticket);
  chat.playback.reset();
}

std::vector<codec::VoicePacket> voicechat_tick(VoiceChat& chat, bool enabled, mixer::output::AudioOutput* out) {
  std::vector<codec::VoicePacket> packets;
  if (!enabled) {
    if (chat.opened) {
      chat.capture.reset();
      chat.opened = false;
    }
    // Peer-fed: nothing piles up while voice chat is off.
    chat.received.clear();
    return packets;
  }
  if (!chat.opened) {
    // Records the attempt, not its success: a failed open is not repeated on each tick, only after
    // voice chat has been disabled and enabled again.
    chat.opened = true;
    chat.capture.reset();
    if (chat.open_capture) chat.capture = chat.open_capture();
  }
  std::array<std::int16_t, codec::kFrameSamples> frame{};
  while (chat.capture && capture::take_capture_frame(*chat.capture->ring, frame)) {
    // Frame n of a packet starts at n * kFrameBytes. A part-filled packet stays in chat and is
    // continued by a later tick.
    auto slot = std::span<std::uint8_t, codec::kPacketBytes>(chat.packet)
                    .subspan(chat.packet_frames * codec::kFrameBytes)
                    .first<codec::kFrameBytes>();
    codec::voice_encode_frame(chat.encoder, frame, slot);
    if (++chat.packet_frames == codec::kFramesPerPacket) {
      packets.push_back(chat.packet);
      chat.packet_frames = 0;
    }
  }
  if (!chat.received.empty()) {
    if (!chat.playback) {
      // Waiting for several frames gives the stream a reserve against uneven arrival. The frames
      // stay in the list meanwhile.
      if (chat.received.size() < kPlaybackStartFrames) return packets;
      if (out == nullptr || !out->handle) {
        chat.received.clear();
        return packets;
      }
      VoicePlayback p;
      p.handle = out->handle;
      p.queue = ms::new_stream_queue(capture::kVoiceRate, 1);
      p.ticket = rc::audio_start_stream(*p.handle, p.queue, 1.0f, 1.0f, 0.0f);
      chat.playback = std::move(p);
      // The decoder carries filter state between frames, so a new stretch of speech starts from a
      // fresh one.
      chat.decoder = codec::VoiceDecoder{};
    }
    std::array<float, codec::kFrameSamples> decoded{};
    std::array<std::int16_t, codec::kFrameSamples> block{};
    while (!chat.received.empty()) {
      codec::voice_decode_frame(chat.decoder, chat.received.front(), decoded);
      chat.received.pop_front();
      std::transform(decoded.begin(), decoded.end(), block.begin(), voice_sample);
      ms::push_stream_block(*chat.playback->queue, block);
    }
  } else if (chat.playback) {
    const auto& q = *chat.playback->queue;
    const std::uint64_t queued = q.write.load(std::memory_order_acquire) - q.read.load(std::memory_order_acquire);
    // Less than one sample per channel left means the stream is empty. The next speech has to
    // gather kPlaybackStartFrames again.
    if (queued < q.channel_count()) stop_voice_playback(chat);
  }
  return packets;
}

}  // namespace kvq_audio::voicechat
