// Peer input words as the race decodes them, and session lines as the race
// logs them: every 4 bytes one exchange word (little-endian), read plain
// and mirrored; the whole input as one line.
#include <string_view>

#include "kvq_fuzz.hpp"
#include "kvq_physics/vehicle.hpp"
#include "open_driftmoor/app/net/race.hpp"

namespace {

namespace nr = open_driftmoor::app::net::race;

// What a sender within its limits would have sent for `w`.
std::uint32_t canonical(std::uint32_t w) {
  auto steer = static_cast<std::int32_t>(static_cast<std::int8_t>(w >> 8));
  steer = steer < -63 ? -63 : steer > 63 ? 63 : steer;
  const std::uint32_t throttle = ((w >> 16) & 0xFFu) > 126 ? 126 : (w >> 16) & 0xFFu;
  const std::uint32_t brake = (w >> 24) > 126 ? 126 : w >> 24;
  return (w & 0xFBu) | std::uint32_t{static_cast<std::uint8_t>(steer)} << 8 | throttle << 16 | brake << 24;
}

void run(std::span<const std::uint8_t> in) {
  for (std::size_t i = 0; i + 4 <= in.size(); i += 4) {
    const std::uint32_t w = in[i] | std::uint32_t{in[i + 1]} << 8 | std::uint32_t{in[i + 2]} << 16 |
                            std::uint32_t{in[i + 3]} << 24;
    for (bool mirrored : {false, true}) {
      const auto pad = nr::decode_input_word(w, mirrored);
      const auto d = kvq_physics::vehicle::from_pad_word(pad);
      // No byte spills: steering within the step's range, pedals doubled in range.
      if (d.steer < -126 || d.steer > 126 || d.throttle > 252 || d.brake > 252 || d.shift > 31 || d.handbrake > 1) {
        __builtin_trap();
      }
      if (nr::input_packet_word(pad, mirrored, nr::second_flag(w) != 0) != canonical(w)) __builtin_trap();
    }
  }
  const std::string line = nr::escape_line(std::string_view(reinterpret_cast<const char*>(in.data()), in.size()));
  for (char c : line) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b == 0x7F) __builtin_trap();
  }
  kvq_fuzz::keep(line.size());
}

}  // namespace

const kvq_fuzz::Harness kvq_fuzz_harness{16, run};
