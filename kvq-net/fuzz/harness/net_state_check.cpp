// A peer's packets with or without a state-hash tail, each decoded after an
// entry's and after a frame's body and handed to one check, with own notes
// between them.
#include "kvq_fuzz.hpp"
#include "kvq_net/state_check.hpp"

namespace {

namespace sc = kvq_net::state_check;

constexpr std::size_t kMaxPackets = 512;

void run(std::span<const std::uint8_t> in) {
  sc::HashCheck check;
  std::size_t at = 0;
  for (std::size_t n = 0; at < in.size() && n < kMaxPackets; ++n) {
    const std::uint8_t op = in[at++];
    const std::size_t size = std::min<std::size_t>(op & 0x3F, in.size() - at);
    const auto packet = in.subspan(at, size);
    at += size;
    const auto slot = static_cast<std::uint8_t>(op >> 4);
    if (const auto note = sc::decode_hash_tail(packet, sc::kEntryBody)) check.note_peer(slot, *note);
    if (const auto note = sc::decode_hash_tail(packet, sc::kFrameBody)) check.note_peer(slot, *note);
    if ((op & 0x40) != 0) check.note_own({static_cast<std::uint32_t>(n * 64), size});
    (void)check.tail_for(slot);
  }
  (void)check.take_first_mismatch();
  kvq_fuzz::keep(check);
}

}  // namespace

const kvq_fuzz::Harness kvq_fuzz_harness{64, run};
