/*
 * Records driving input tick by tick into a compact byte stream and plays it back. Each slot
 * gathers eight samples in four lanes (steering, throttle, brake and the low byte); push then
 * codes the full block into the shared buffer, and next decodes a block whenever a slot starts a
 * new one. The slots share the buffer, its positions and the stream's state but have their own
 * lanes, and blocks carry no slot number, so playback has to ask for the slots in the order they
 * were recorded. replay_pad_word serves slot 0 and records or plays according to the state.
 */
#include "kvq_replay/replay/stream.hpp"

#include <algorithm>
#include <cstring>
#include <utility>

namespace kvq_game::replay {

namespace {

using kvq_physics::vehicle::DriveInput;

constexpr std::uint8_t kRunMarker = 255;

std::uint8_t ramp_bit(std::uint8_t flag) { return (flag & 1u) != 0 ? 0x80 : 0x00; }

// Full counts as recording too: otherwise replay_pad_word would switch to playback in the middle
// of a race as soon as the buffer ran out.
bool recording(const ReplayStream& s) { return s.state == StreamState::Recording || s.state == StreamState::Full; }

// The block state of one slot: the stream's own fields for slot 0, the
// parked entry for the others. Working on it in place is the same as
// swapping the entry in and back, without the copies.
struct Block {
  Lanes& lanes;
  std::uint64_t& tick_in_block;
  std::array<std::uint8_t, 3>& ramp_flags;
};

// Slot 1 uses slot_blocks[0], slot 2 the next, and so on. There is no range check here; the public
// functions test the slot first.
Block block_of(ReplayStream& s, std::size_t slot) {
  if (slot == 0) return {s.lanes, s.tick_in_block, s.ramp_flags};
  ReplayBlockState& parked = s.slot_blocks[slot - 1];
  return {parked.lanes, parked.tick_in_block, parked.ramp_flags};
}

// Codes one lane at `out` (room for 9 bytes) and returns its length.
std::size_t code_lane(const std::array<std::uint8_t, 8>& lane, std::uint8_t* out) {
  std::size_t n = 1;
  for (std::size_t i = 0; i < lane.size();) {
    std::size_t r = 1;
    while (i + r < lane.size() && lane[i + r] == lane[i]) ++r;
    // A coded run costs three bytes, so shorter ones stay literal and a lane never grows beyond
    // its eight values and the length byte. The lane 5 5 5 5 5 0 0 7 becomes 7, 255, 5, 5, 0, 0,
    // 7.
    if (r >= 3) {
      out[n++] = kRunMarker;
      out[n++] = static_cast<std::uint8_t>(r);
      out[n++] = lane[i];
    } else {
      for (std::size_t k = 0; k < r; ++k) out[n++] = lane[i];
    }
    i += r;
  }
  // The length counts this byte itself, so it is never 0, which decode_block takes as the end of
  // the data.
  out[0] = static_cast<std::uint8_t>(n);
  return n;
}

constexpr std::size_t kMaxBlockBytes = 8 + 3 * 9;

void append_block(ReplayStream& s, const Block& a) {
  // The write limit leaves room for the largest block; a stream given a
  // shorter buffer counts as full rather than writing past it.
  if (s.write_pos > s.bytes.size() || s.bytes.size() - s.write_pos < kMaxBlockBytes) {
    s.state = StreamState::Full;
    return;
  }
  std::uint8_t* out = s.bytes.data() + s.write_pos;
  std::memcpy(out, a.lanes[0].data(), 8);
  std::size_t n = 8;
  for (std::size_t lane = 1; lane < 4; ++lane) n += code_lane(a.lanes[lane], out + n);
  s.write_pos += n;
}

// Decodes the block at read_pos into the lanes; false (and Ended) at the end
// of the data or at a malformed lane.
bool decode_block(ReplayStream& s, const Block& a) {
  // The data ends where loading or recording stopped: a block cut inside a
  // lane must end the playback, not decode the zero padding as inputs.
  const std::span<const std::uint8_t> b = std::span<const std::uint8_t>(s.bytes).first(
      static_cast<std::size_t>(std::min<std::uint64_t>(s.write_pos, s.bytes.size())));
  const std::size_t n = b.size();
  std::size_t p = static_cast<std::size_t>(std::min<std::uint64_t>(s.read_pos, n));
  // The position test comes first, as b[p] may be read only inside the data. A steering byte is at
  // least 1 when recorded, so a 0 here marks the end.
  if (s.read_pos >= n || b[p] == 0 || n - p < 8) {
    s.state = StreamState::Ended;
    return false;
  }
  std::copy_n(b.begin() + static_cast<std::ptrdiff_t>(p), 8, a.lanes[0].begin());
  p += 8;
  s.read_pos = p;
  for (std::size_t lane = 1; lane < 4; ++lane) {
    if (p == n || b[p] == 0 || n - p < b[p]) {
      s.state = StreamState::Ended;
      return false;
    }
    const std::size_t len = b[p];
    auto& out = a.lanes[lane];
    // A lane that codes fewer than eight values leaves the rest at 0, not at the previous block's
    // input.
    out.fill(0);
    std::size_t q = p + 1;
    std::size_t filled = 0;
    while (q < p + len && filled < 8) {
      if (b[q] != kRunMarker) {
        out[filled++] = b[q++];
        continue;
      }
      if (n - q < 3) {
        s.state = StreamState::Ended;
        return false;
      }
      // Cuts a run to the space left: with six values filled, a run of 8 adds only two.
      const std::size_t count = std::min<std::size_t>(b[q + 1], 8 - filled);
      std::fill_n(out.begin() + static_cast<std::ptrdiff_t>(filled), count, b[q + 2]);
      filled += count;
      q += 3;
    }
    // Moves on by the stated length, not by what was consumed, so surplus bytes in a lane do not
    // shift the next one.
    p += len;
    s.read_pos = p;
  }
  return true;
}

void push(ReplayStream& s, const Block& a, ReplaySample sample, std::uint32_t ramp_flags, std::uint64_t tick) {
  // Writing into a stream being played would overwrite the replay itself.
  if (!recording(s)) return;
  const ReplaySample c = clamp_replay_sample(sample);
  a.ramp_flags = {static_cast<std::uint8_t>(ramp_flags), static_cast<std::uint8_t>(ramp_flags >> 8),
                  static_cast<std::uint8_t>(ramp_flags >> 16)};
  const std::size_t i = static_cast<std::size_t>(a.tick_in_block & 7u);
  // The offset 64 turns steering of -63 to 63 into 1 to 127, which fits below the ramp bit and
  // never gives the 0 that ends the data.
  a.lanes[0][i] = static_cast<std::uint8_t>((static_cast<std::uint8_t>(c.x()) + 64) & 0xFF) | ramp_bit(a.ramp_flags[0]);
  // Values stop at 126, so even with the ramp bit the byte is at most 254 and cannot be mistaken
  // for the run marker 255. The same holds for the brake lane.
  a.lanes[1][i] = static_cast<std::uint8_t>(c.y() | ramp_bit(a.ramp_flags[1]));
  a.lanes[2][i] = static_cast<std::uint8_t>(c.z() | ramp_bit(a.ramp_flags[2]));
  a.lanes[3][i] = static_cast<std::uint8_t>(c.bits & 0xFFu);
  a.tick_in_block = i + 1;
  if (a.tick_in_block < 8) return;
  a.tick_in_block = 0;
  if (s.write_pos >= kStreamWriteLimit) {
    s.state = StreamState::Full;
    s.stop_tick = tick;
    return;
  }
  append_block(s, a);
}

ReplaySample next(ReplayStream& s, const Block& a) {
  const std::size_t i = static_cast<std::size_t>(a.tick_in_block & 7u);
  // The result is not needed, as a failed decode sets the state to Ended and the test below then
  // returns an empty sample.
  if (i == 0) decode_block(s, a);
  a.tick_in_block = (i + 1) % 8;
  if (s.state != StreamState::Playing) return {};
  for (std::size_t lane = 0; lane < 3; ++lane) {
    a.ramp_flags[lane] = (a.lanes[lane][i] & 0x80u) != 0 ? 1 : 0;
    a.lanes[lane][i] &= 0x7Fu;
  }
  return {static_cast<std::uint32_t>(static_cast<std::uint8_t>(a.lanes[0][i] - 64)) << 8 |
          std::uint32_t{a.lanes[1][i]} << 16 | std::uint32_t{a.lanes[2][i]} << 24 | std::uint32_t{a.lanes[3][i]}};
}

}  // namespace

// Halves the input to fit seven bits, so precision is lost: throttle 101 is stored as 50 and plays
// as 100, and 255 is capped at 126 and plays as 252.
ReplaySample pack_replay_sample(const DriveInput& input, std::uint8_t horn) {
  const std::int32_t steer = std::clamp(input.steer / 2, -63, 63);
  const auto throttle = static_cast<std::uint8_t>(std::min(input.throttle >> 1, 126));
  const auto brake = static_cast<std::uint8_t>(std::min(input.brake >> 1, 126));
  const auto flags = static_cast<std::uint8_t>((input.handbrake != 0 ? 1u : 0u) | (horn != 0 ? 2u : 0u));
  return ReplaySample::pack(flags, input.shift, static_cast<std::int8_t>(steer), throttle, brake);
}

UnpackedSample unpack_replay_sample(ReplaySample sample) {
  UnpackedSample out;
  out.input.steer = 2 * std::int32_t{sample.x()};
  out.input.throttle = static_cast<std::uint8_t>(2 * (sample.y() & 0x7F));
  out.input.brake = static_cast<std::uint8_t>(2 * (sample.z() & 0x7F));
  out.input.shift = sample.code();
  out.input.handbrake = sample.flags() & 1u;
  out.horn = (sample.flags() >> 1) & 1u;
  return out;
}

ReplaySample clamp_replay_sample(ReplaySample sample) {
  const auto x = static_cast<std::int8_t>(std::clamp<int>(sample.x(), -63, 63));
  const auto y = static_cast<std::uint8_t>(std::min<int>(sample.y(), 126));
  const auto z = static_cast<std::uint8_t>(std::min<int>(sample.z(), 126));
  return ReplaySample::pack(sample.flags() & 3u, sample.code(), x, y, z);
}

ReplayStream new_recording() {
  ReplayStream s;
  s.bytes.assign(kStreamBytes, 0);
  return s;
}

ReplayStream new_playback(std::span<const std::uint8_t> loaded, std::uint64_t end_tick) {
  ReplayStream s;
  s.bytes.assign(kStreamBytes, 0);
  const std::size_t n = std::min(loaded.size(), kStreamBytes);
  std::copy_n(loaded.begin(), n, s.bytes.begin());
  // Marks where the loaded data ends; decode_block reads no further, so the zero padding is never
  // decoded.
  s.write_pos = n;
  s.stop_tick = end_tick;
  s.state = StreamState::Playing;
  return s;
}

// Half-filled blocks are dropped too, since a leftover tick_in_block would start the next race in
// the middle of a block.
void rewind_for_launch(ReplayStream& s) {
  if (recording(s)) {
    std::fill(s.bytes.begin(), s.bytes.end(), std::uint8_t{0});
    s.write_pos = 0;
  }
  s.read_pos = 0;
  s.lanes = {};
  s.tick_in_block = 0;
  s.slot_blocks = {};
}

// Changes only the state. To replay a fresh recording, call this before rewind_for_launch, which
// erases the bytes of a stream that still counts as recording.
void play_recorded(ReplayStream& s) { s.state = StreamState::Playing; }

void finish_recording(ReplayStream& s, std::uint64_t tick) {
  if (s.state == StreamState::Recording) s.stop_tick = tick;
}

std::span<const std::uint8_t> recorded_bytes(const ReplayStream& s) {
  return std::span<const std::uint8_t>(s.bytes).first(
      static_cast<std::size_t>(std::min<std::uint64_t>(s.write_pos, s.bytes.size())));
}

DriveInput replay_pad_word(ReplayStream& s, const DriveInput& input, std::uint8_t horn, std::uint32_t ramp_flags,
                           std::uint64_t tick) {
  if (recording(s)) {
    const ReplaySample sample = pack_replay_sample(input, horn);
    s.horn = horn != 0 ? 1 : 0;
    replay_stream_push(s, sample, ramp_flags, tick);
    // Returns the input as it was stored, not as it came, so the recorded race is driven by the
    // same rounded values that playback will give.
    return unpack_replay_sample(sample).input;
  }
  const UnpackedSample played = unpack_replay_sample(replay_stream_next(s));
  s.horn = played.horn;
  return played.input;
}

void replay_record_sample(ReplayStream& s, std::uint64_t slot, ReplaySample sample, std::uint32_t ramp_flags,
                          std::uint64_t tick) {
  if (slot >= kReplaySlots) return;
  push(s, block_of(s, static_cast<std::size_t>(slot)), sample, ramp_flags, tick);
}

ReplaySample replay_read_sample(ReplayStream& s, std::uint64_t slot) {
  if (slot >= kReplaySlots) return {};
  return next(s, block_of(s, static_cast<std::size_t>(slot)));
}

void replay_stream_push(ReplayStream& s, ReplaySample sample, std::uint32_t ramp_flags, std::uint64_t tick) {
  push(s, block_of(s, 0), sample, ramp_flags, tick);
}

ReplaySample replay_stream_next(ReplayStream& s) { return next(s, block_of(s, 0)); }

CodedLane encode_replay_lane(const std::array<std::uint8_t, 8>& lane) {
  CodedLane out{};
  code_lane(lane, out.data());
  return out;
}

}  // namespace kvq_game::replay
