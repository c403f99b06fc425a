#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "kvq_net/exchange.hpp"
#include "kvq_physics/vehicle.hpp"

// The per-tick input stream of a race: one sample per recorded car slot per
// tick, kept as 8-tick blocks of four lanes (steering raw, throttle, brake and
// the low byte run-length coded) in one fixed buffer that recording never
// grows. Playback decodes the same blocks in the same slot order. Main thread
// only.
namespace kvq_game::replay {

// The buffer of every stream, recording or playing.
inline constexpr std::size_t kStreamBytes = 102400;
// No block starts at or past this; the 128 bytes above it hold the largest
// block (35 bytes).
inline constexpr std::size_t kStreamWriteLimit = 102272;
// Player slots 0 to 8; slot 0 is the local car.
inline constexpr std::size_t kReplaySlots = 9;

// One car's input of one tick. The exchange's pad word: bit 0 the flag byte
// (handbrake), bit 1 the horn, bit 2 zero, bits 3-7 the gear request,
// bits 8-15 steering halved (-63..63), 16-23 throttle halved and 24-31 brake
// halved (0..126).
using ReplaySample = kvq_net::exchange::PadWord;

enum class StreamState : std::uint8_t { Recording = 0, Full = 1, Playing = 2, Ended = 3 };

using Lanes = std::array<std::array<std::uint8_t, 8>, 4>;

// The parked block state of one slot.
struct ReplayBlockState {
  Lanes lanes{};
  std::uint64_t tick_in_block = 0;
  std::array<std::uint8_t, 3> ramp_flags{};
};

struct ReplayStream {
  std::vector<std::uint8_t> bytes;  // always kStreamBytes long
  // Slots 1 to 8: entry k-1 is slot k's parked state; slot 0 uses the fields below.
  std::array<ReplayBlockState, kReplaySlots - 1> slot_blocks{};
  std::uint64_t write_pos = 0;  // recording: bytes written; playback: bytes loaded
  std::uint64_t read_pos = 0;   // next block to decode, shared by every slot
  // The current block of the active slot: steering, throttle, brake, low byte.
  Lanes lanes{};
  std::uint64_t tick_in_block = 0;  // 0-7
  std::uint64_t stop_tick = 0;      // race tick at which recording ended
  // The steering, throttle and brake ramp flags of the last sample written or read.
  std::array<std::uint8_t, 3> ramp_flags{};
  std::uint8_t horn = 0;  // the local car's last horn bit
  StreamState state = StreamState::Recording;
};

// The sample of an input and a horn byte: steering halved toward zero and
// clamped to -63..63, throttle and brake halved and capped at 126, the gear
// request's low 5 bits, handbrake and horn as 0 or 1.
ReplaySample pack_replay_sample(const kvq_physics::vehicle::DriveInput& input, std::uint8_t horn);

// The input a sample plays back as (steering, throttle and brake doubled) and its horn bit.
struct UnpackedSample {
  kvq_physics::vehicle::DriveInput input;
  std::uint8_t horn = 0;
};
UnpackedSample unpack_replay_sample(ReplaySample sample);

// A sample brought into the ranges the block format needs, whatever its
// source: steering -63..63, throttle and brake 0..126, bit 2 clear. An
// out-of-range value would write an end-of-data byte or a false run marker.
ReplaySample clamp_replay_sample(ReplaySample sample);

// A new recording: a zeroed buffer, every position and flag 0.
ReplayStream new_recording();

// Playback of loaded stream bytes (the first kStreamBytes of them, padded
// with zeros) up to `end_tick`.
ReplayStream new_playback(std::span<const std::uint8_t> loaded, std::uint64_t end_tick);

// A race launch: a recording starts over (buffer cleared); in every state the
// read side, the blocks and every parked slot start over.
void rewind_for_launch(ReplayStream& stream);

// Plays the stream's own bytes from the next launch's rewind (the replay of
// the race just recorded).
void play_recorded(ReplayStream& stream);

// The end of a race's recording: the stop tick is `tick` unless the buffer
// filled first.
void finish_recording(ReplayStream& stream, std::uint64_t tick);

// The part of the buffer written so far.
std::span<const std::uint8_t> recorded_bytes(const ReplayStream& stream);

// The local car's entry of a tick (slot 0). Recording: records the input and
// horn and returns the input as playback will rebuild it, so that the race
// recorded is the race replayed. Playing or ended: the next recorded input,
// its horn bit kept in `stream.horn`. Ramp flags in bits 0, 8 and 16.
kvq_physics::vehicle::DriveInput replay_pad_word(ReplayStream& stream, const kvq_physics::vehicle::DriveInput& input,
                                                 std::uint8_t horn, std::uint32_t ramp_flags, std::uint64_t tick);

// Records a ready sample for slot 0-8; a larger slot records nothing.
void replay_record_sample(ReplayStream& stream, std::uint64_t slot, ReplaySample sample, std::uint32_t ramp_flags,
                          std::uint64_t tick);

// The next sample of slot 0-8 (0 for a larger slot).
ReplaySample replay_read_sample(ReplayStream& stream, std::uint64_t slot);

// Writes one tick of the active slot; a completed block is appended, or
// dropped once the buffer is full. Nothing is written while playing.
void replay_stream_push(ReplayStream& stream, ReplaySample sample, std::uint32_t ramp_flags, std::uint64_t tick);

// Reads one tick of the active slot; 0 unless playing.
ReplaySample replay_stream_next(ReplayStream& stream);

// One coded lane: byte 0 is the length (4 to 9, itself included), then runs
// of three or more equal bytes as 255, count, value and shorter runs as the
// bytes themselves.
using CodedLane = std::array<std::uint8_t, 9>;
CodedLane encode_replay_lane(const std::array<std::uint8_t, 8>& lane);

}  // namespace kvq_game::replay
