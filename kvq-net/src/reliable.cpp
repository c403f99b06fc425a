/*
 * Carries payloads in order over a link that may lose, repeat or reorder frames. A sent frame
 * waits in a queue until the peer's cumulative acknowledgement covers it, and it also repeats
 * recent payloads so that a single loss can often be mended without a resend. Received payloads
 * are delivered in sequence, with early ones parked until the gap closes. All the state is in the
 * ReliableChannel, and the caller supplies the time and transmits the returned frames.
 * poll_channel has to be called regularly, since resends and pure acknowledgements come from
 * there.
 */
#include "kvq_net/reliable.hpp"

#include <algorithm>
#include <cstdlib>

#include <fmt/format.h>

#include "kvq_base/log.hpp"

KVQ_LOG_TARGET("kvq_net::reliable");

namespace kvq_net::reliable {

namespace {

// The sum is made in a wider type, so the test sees the value before it could wrap at 16 bits. The
// number after kSeqModulus - 1 is 0.
std::uint16_t next_of(std::uint16_t s) { return s + 1u >= kSeqModulus ? 0 : static_cast<std::uint16_t>(s + 1); }

void put16(Bytes& out, std::uint16_t v) {
  out.push_back(static_cast<std::uint8_t>(v >> 8));
  out.push_back(static_cast<std::uint8_t>(v));
}

// The bounds are not checked; the caller makes sure that both bytes exist.
std::uint16_t get16(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint16_t>((b[at] << 8) | b[at + 1]);
}

bool payload_fits(ReliableChannel& ch, std::span<const std::uint8_t> payload, const char* what) {
  // An empty payload is refused because a length of 0 marks a frame that carries just an
  // acknowledgement, and the receiver would deliver nothing.
  if (!payload.empty() && payload.size() <= kMaxPayload) return true;
  ch.stats.refused += 1;
  KVQ_WARN(fmt::format("kvq-net: {} payload of {} bytes refused (1 to {} bytes)", what, payload.size(), kMaxPayload),
           field("length", payload.size()));
  return false;
}

// Six bytes: the last number delivered here, the frame's own number, a zero and the length. Each
// frame thus acknowledges what has arrived. The length has one byte, so payload_fits must come
// first.
void header(Bytes& out, const ReliableChannel& ch, std::uint16_t seq, std::size_t length) {
  put16(out, ch.last_delivered);
  put16(out, seq);
  out.push_back(0);
  out.push_back(static_cast<std::uint8_t>(length));
}

// srtt8 holds eight times the smoothed round trip and rttvar4 four times its deviation, which
// keeps fractions in integers. A first sample of 100 gives 800 and 200; x is then 300, grows by a
// quarter to 375 and by a half to 562.
void update_timer(ReliableChannel& ch, std::int32_t r) {
  if (ch.srtt8 == 0) {
    ch.srtt8 = 8 * r;
    ch.rttvar4 = 2 * r;
  } else {
    // An eighth of the difference enters the average: after that first sample, 180 gives a delta
    // of 80, srtt8 becomes 880, which is 110, and rttvar4 becomes 230.
    const std::int32_t delta = std::max(r, 1) - (ch.srtt8 >> 3);
    ch.srtt8 += delta;
    ch.rttvar4 = ch.rttvar4 + std::abs(delta) - (ch.rttvar4 >> 2);
  }
  std::int64_t x = static_cast<std::int64_t>(ch.srtt8 >> 3) + ch.rttvar4;
  x = x + (x >> 2);
  x = x + (x >> 1);
  ch.timeout = x < 8 ? 7 : static_cast<std::int32_t>(std::min<std::int64_t>(x, kMaxTimeout));
}

Parked* parked_at(ReliableChannel& ch, std::uint16_t seq) {
  for (Parked& p : ch.reorder) {
    if (p.used && p.seq == seq) return &p;
  }
  return nullptr;
}

void accept(ReliableChannel& ch, std::uint16_t s, std::span<const std::uint8_t> payload, Tick now,
            std::vector<Bytes>& out) {
  // The distance ahead of the last delivered number: 1 is the next in order, 2 to 7 are early, and
  // 0 or 8 and more are repeats or out of the window.
  const std::uint16_t d = seq_distance(ch.last_delivered, s);
  if (d == 0 || d >= 8 || parked_at(ch, s) != nullptr) {
    ch.stats.dropped += 1;
    return;
  }
  if (d >= 2) {
    // Seven numbers are in the window and the next one is never parked, so
    // a free place always exists.
    for (Parked& p : ch.reorder) {
      if (!p.used) {
        p.used = true;
        p.seq = s;
        p.length = static_cast<std::uint8_t>(payload.size());
        std::copy(payload.begin(), payload.end(), p.bytes.begin());
        return;
      }
    }
    ch.stats.dropped += 1;
    return;
  }
  // The first two deliveries may wait 64 ticks for an outgoing frame to carry the acknowledgement.
  // From the third on, the next poll sends it at once.
  ch.ack_deadline = ch.pending_acks <= 1 ? now + 64 : now;
  ch.pending_acks += 1;
  ch.last_delivered = s;
  ch.stats.delivered += 1;
  out.emplace_back(payload.begin(), payload.end());
  // One arrival can close a gap for several parked payloads: with 6 and 7 parked, the arrival of 5
  // delivers all three in order.
  while (Parked* p = parked_at(ch, next_of(ch.last_delivered))) {
    p->used = false;
    ch.last_delivered = p->seq;
    ch.stats.delivered += 1;
    out.emplace_back(p->bytes.begin(), p->bytes.begin() + p->length);
  }
}

}  // namespace

std::string debug_text(const Stats& s) {
  return fmt::format("Stats {{ retransmitted: {}, dropped: {}, delivered: {}, refused: {} }}", s.retransmitted,
                     s.dropped, s.delivered, s.refused);
}

std::optional<Bytes> send_reliable(ReliableChannel& ch, std::span<const std::uint8_t> payload, Tick now) {
  if (!payload_fits(ch, payload, "reliable")) return std::nullopt;
  // Credit falls with each frame sent and returns when it is acknowledged. The refusal comes
  // before a sequence number is taken, so it leaves no gap.
  if (ch.credit == 0) {
    ch.stats.refused += 1;
    return std::nullopt;
  }
  ch.credit -= 1;
  const std::uint16_t seq = ch.next_seq;
  ch.next_seq = next_of(seq);
  Bytes frame;
  frame.reserve(250 + kMaxPayload);
  header(frame, ch, seq, payload.size());
  frame.insert(frame.end(), payload.begin(), payload.end());
  int repeated = 0;
  // Newest first, and before the new frame joins the queue, so these are up to two earlier
  // payloads still unacknowledged.
  for (auto it = ch.send_queue.rbegin(); it != ch.send_queue.rend() && repeated < 2; ++it, ++repeated) {
    // A repeat adds two bytes besides its payload, so a frame extended here ends at 250 bytes at
    // most.
    if (frame.size() + it->payload.size() >= 249) break;
    frame.push_back(static_cast<std::uint8_t>(it->payload.size()));
    frame.push_back(static_cast<std::uint8_t>(seq_distance(it->seq, seq)));
    frame.insert(frame.end(), it->payload.begin(), it->payload.end());
  }
  ch.pending_acks = 0;
  ch.ack_deadline = now + 128;
  // The whole frame is kept for a resend and the bare payload for repeats in later frames.
  ch.send_queue.push_back(InFlightFrame{frame, Bytes(payload.begin(), payload.end()), now, seq, false});
  return frame;
}

// The frame is not queued and uses no credit or sequence number, so it is not sent again if lost.
// It still carries an acknowledgement, which is why the timer restarts.
std::optional<Bytes> send_unsequenced(ReliableChannel& ch, std::span<const std::uint8_t> payload, Tick now) {
  if (!payload_fits(ch, payload, "unsequenced")) return std::nullopt;
  Bytes frame;
  frame.reserve(kHeaderSize + payload.size());
  header(frame, ch, kSeqUnsequenced, payload.size());
  frame.insert(frame.end(), payload.begin(), payload.end());
  ch.pending_acks = 0;
  ch.ack_deadline = now + 128;
  return frame;
}

std::vector<Bytes> poll_channel(ReliableChannel& ch, Tick now) {
  std::vector<Bytes> out;
  // Only the oldest frame is timed, and one is resent per poll.
  if (!ch.send_queue.empty() && now >= ch.send_queue.front().sent_at + ch.timeout) {
    ch.timeout = std::min(2 * ch.timeout, kMaxTimeout);
    InFlightFrame& f = ch.send_queue.front();
    // An acknowledgement of a resent frame could belong to either copy, so reliable_receive takes
    // no time sample from it.
    f.retransmitted = true;
    f.sent_at = now;
    // The stored frame holds the acknowledgement from when it was first sent; these two bytes
    // bring it up to date.
    f.frame[0] = static_cast<std::uint8_t>(ch.last_delivered >> 8);
    f.frame[1] = static_cast<std::uint8_t>(ch.last_delivered);
    out.push_back(f.frame);
    ch.stats.retransmitted += 1;
    ch.pending_acks = 0;
    ch.ack_deadline = now + 128;
  }
  // A resend above has just moved the deadline, so both do not happen in one poll. On a quiet
  // channel this sends an acknowledgement every 128 ticks or so.
  if (now >= ch.ack_deadline) {
    Bytes ack;
    ack.reserve(kHeaderSize);
    header(ack, ch, kSeqAck, 0);
    out.push_back(std::move(ack));
    ch.ack_deadline = now + 128;
  }
  return out;
}

std::vector<Bytes> reliable_receive(ReliableChannel& ch, std::span<const std::uint8_t> frame, Tick now) {
  std::vector<Bytes> out;
  // The header size is tested first so that the length byte can be read. A frame shorter than it
  // claims is ignored, its acknowledgement included.
  if (frame.size() < kHeaderSize || frame.size() < kHeaderSize + frame[5]) return out;
  const std::uint16_t a = get16(frame, 0);
  if (a < kSeqModulus) {
    const std::uint16_t e = seq_distance(ch.last_acked, a);
    // The number must be new and already sent: with 10 acknowledged and 14 next, 11 to 13 are
    // accepted.
    if (e != 0 && e < seq_distance(ch.last_acked, ch.next_seq)) {
      ch.last_acked = a;
      std::optional<std::int64_t> sample;
      // An acknowledgement covers everything up to its number, so 13 releases 11, 12 and 13. The
      // smallest time is kept, since older frames also waited for the later ones.
      while (!ch.send_queue.empty()) {
        const InFlightFrame f = std::move(ch.send_queue.front());
        ch.send_queue.pop_front();
        ch.credit += 1;
        if (!f.retransmitted) {
          const std::int64_t r = now - f.sent_at;
          if (!sample || r < *sample) sample = r;
        }
        if (f.seq == a) break;
      }
      if (sample) {
        // Bounded so that the timer arithmetic cannot overflow on a clock
        // that jumped; real samples are far below the bound.
        update_timer(ch, static_cast<std::int32_t>(std::clamp<std::int64_t>(*sample, 0, std::int64_t{1} << 24)));
      }
    }
  }
  const std::size_t length = frame[5];
  if (length == 0) return out;
  const auto payload = frame.subspan(kHeaderSize, length);
  const std::uint16_t seq = get16(frame, 2);
  // Delivered at once, with no test for order or repeats.
  if (seq == kSeqUnsequenced) {
    out.emplace_back(payload.begin(), payload.end());
    return out;
  }
  if (seq >= kSeqModulus) return out;
  // The frame's own payload goes first. If 5 was the last delivered and 7 arrives with a copy of
  // 6, then 7 is parked, and 6 delivers both.
  accept(ch, seq, payload, now, out);
  std::size_t at = kHeaderSize + length;
  // The check below keeps the position within the frame, so this subtraction does not wrap.
  while (frame.size() - at >= 3) {
    const std::size_t n = frame[at];
    const std::uint16_t k = frame[at + 1];
    if (at + 2 + n > frame.size()) break;
    // A record of length 0 carries nothing to deliver.
    if (n > 0) {
      // The modulus is added before subtracting so that the result stays positive: one step back
      // from 0 is kSeqModulus - 1.
      const auto s = static_cast<std::uint16_t>((static_cast<std::uint32_t>(seq) + kSeqModulus - k) % kSeqModulus);
      accept(ch, s, frame.subspan(at + 2, n), now, out);
    }
    at += 2 + n;
  }
  return out;
}

std::size_t parked_count(const ReliableChannel& ch) noexcept {
  return static_cast<std::size_t>(std::count_if(ch.reorder.begin(), ch.reorder.end(), [](const Parked& p) {
    return p.used;
  }));
}

}  // namespace kvq_net::reliable
