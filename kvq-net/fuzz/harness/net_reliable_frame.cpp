// Frames of the reliable channel as a peer sends them, mixed with the
// channel's own sends and timers: each operation byte receives a raw frame,
// carries a frame of a well-behaved peer channel (or loses it), sends, or
// moves the clock and polls both sides.
#include "kvq_fuzz.hpp"
#include "kvq_net/reliable.hpp"

namespace {

namespace rel = kvq_net::reliable;

constexpr std::size_t kMaxOperations = 1024;

struct FrameReader {
  std::span<const std::uint8_t> in;
  std::size_t at = 0;
  bool more() const { return at < in.size(); }
  std::uint8_t u8() { return at < in.size() ? in[at++] : 0; }
  std::span<const std::uint8_t> take(std::size_t n) {
    n = std::min(n, in.size() - at);
    const auto s = in.subspan(at, n);
    at += n;
    return s;
  }
};

void check(const rel::ReliableChannel& ch, const std::vector<rel::Bytes>& delivered) {
  if (ch.credit + ch.send_queue.size() != rel::kInitialCredit) __builtin_trap();
  if (rel::parked_count(ch) > rel::kReorderCapacity) __builtin_trap();
  if (ch.next_seq >= rel::kSeqModulus || ch.last_delivered >= rel::kSeqModulus) __builtin_trap();
  if (ch.timeout < 7 || ch.timeout > rel::kMaxTimeout) __builtin_trap();
  for (const auto& p : delivered) {
    if (p.empty() || p.size() > rel::kMaxPayload) __builtin_trap();
  }
}

void run(std::span<const std::uint8_t> in) {
  FrameReader r{in};
  rel::Tick now = 0;
  rel::ReliableChannel a(now);
  rel::ReliableChannel b(now);
  if ((r.u8() & 1) != 0) {
    // Near the wrap of the numbers on both sides.
    a.next_seq = b.next_seq = 65529;
    a.last_acked = b.last_acked = 65528;
    a.last_delivered = b.last_delivered = 65528;
  }
  std::uint16_t counter = 0;
  for (std::size_t op = 0; op < kMaxOperations && r.more(); ++op) {
    std::vector<rel::Bytes> got;
    switch (r.u8() % 5) {
      case 0: {  // a raw frame
        const std::size_t n = r.u8() + (static_cast<std::size_t>(r.u8() & 1u) << 8);
        got = rel::reliable_receive(a, r.take(n), now);
        break;
      }
      case 1: {  // the peer sends; the next byte's low bit loses it
        const std::size_t n = 1 + r.u8() % 200;
        rel::Bytes payload(n, static_cast<std::uint8_t>(counter++));
        const auto frame = rel::send_reliable(b, payload, now);
        if (frame && (r.u8() & 1) == 0) got = rel::reliable_receive(a, *frame, now);
        break;
      }
      case 2: {  // the clock moves; both poll, each frame may be lost
        now += r.u8() * 4;
        for (const auto& f : rel::poll_channel(b, now)) {
          if ((r.u8() & 1) == 0) got = rel::reliable_receive(a, f, now);
        }
        for (const auto& f : rel::poll_channel(a, now)) {
          if ((r.u8() & 1) == 0) rel::reliable_receive(b, f, now);
        }
        break;
      }
      case 3: {  // this side sends
        const auto frame = rel::send_reliable(a, r.take(r.u8()), now);
        if (frame && (r.u8() & 1) == 0) rel::reliable_receive(b, *frame, now);
        break;
      }
      default: {
        const auto frame = rel::send_unsequenced(b, r.take(r.u8()), now);
        if (frame) got = rel::reliable_receive(a, *frame, now);
        break;
      }
    }
    check(a, got);
    kvq_fuzz::keep(got);
  }
}

}  // namespace

const kvq_fuzz::Harness kvq_fuzz_harness{4096, run};
