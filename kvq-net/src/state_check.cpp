/*
 * Compares per-tick state hashes between this machine and its peers to find where they first
 * differ. Own hashes go into a ring through note_own and leave as packet tails built from
 * tail_for's notes. Peer notes enter through note_peer and are compared at once, or held per slot
 * until this machine reaches their tick. The first mismatch is kept and can be taken once.
 */
#include "kvq_net/state_check.hpp"

#include <algorithm>

namespace kvq_net::state_check {

HashTail encode_hash_tail(const HashNote& note) {
  HashTail t{};
  t[0] = kTailTag[0];
  t[1] = kTailTag[1];
  // High byte first: tick 64 becomes 00 00 00 40.
  for (int i = 0; i < 4; ++i) t[2 + i] = static_cast<std::uint8_t>(note.tick >> (24 - 8 * i));
  for (int i = 0; i < 8; ++i) t[6 + i] = static_cast<std::uint8_t>(note.hash >> (56 - 8 * i));
  return t;
}

std::optional<HashNote> decode_hash_tail(std::span<const std::uint8_t> packet, std::size_t body) {
  // The first test keeps the unsigned subtraction from wrapping.
  if (body > packet.size() || packet.size() - body != kTailSize) return std::nullopt;
  const auto t = packet.subspan(body);
  if (t[0] != kTailTag[0] || t[1] != kTailTag[1]) return std::nullopt;
  HashNote n;
  for (int i = 0; i < 4; ++i) n.tick = (n.tick << 8) | t[2 + i];
  for (int i = 0; i < 8; ++i) n.hash = (n.hash << 8) | t[6 + i];
  return n;
}

void HashCheck::compare(std::uint8_t slot, const HashNote& own, const HashNote& other) {
  if (own.hash == other.hash) {
    ++matched_;
    return;
  }
  // Later mismatches are ignored, so the record stays at the first one found.
  if (!first_) first_ = Mismatch{own.tick, own.hash, other.hash, slot};
}

void HashCheck::note_own(const HashNote& note) {
  // A tick noted again (a paused pass) keeps its first hash.
  for (std::size_t k = 0; k < own_count_; ++k)
    if (own_[k].tick == note.tick) return;
  own_[own_next_] = note;
  // Once kKept notes are stored, the next overwrites the oldest.
  own_next_ = (own_next_ + 1) % kKept;
  own_count_ = std::min(own_count_ + 1, kKept);
  newest_ = note.tick;
  // Each slot may now be sent the new note kRepeats times.
  repeats_.fill(kRepeats);
  for (std::size_t s = 0; s < kSlots; ++s) {
    auto& held = held_[s];
    // Compacts the list in place. With 5, 6 and 8 held and own tick 6, 5 is discarded, 6 compared
    // and 8 moves to the front.
    std::size_t kept = 0;
    for (std::size_t k = 0; k < held_count_[s]; ++k) {
      const HashNote h = held[k];
      if (h.tick == note.tick) {
        compare(static_cast<std::uint8_t>(s), note, h);
      } else if (h.tick > note.tick) {
        held[kept++] = h;  // still ahead of this machine
      }
    }
    held_count_[s] = kept;
  }
}

void HashCheck::note_peer(std::uint8_t slot, const HashNote& note) {
  if (slot >= kSlots) return;
  for (std::size_t k = 0; k < own_count_; ++k) {
    if (own_[k].tick == note.tick) {
      compare(slot, own_[k], note);
      return;
    }
  }
  // At or behind this machine's newest note: it was never taken, or has
  // gone from the kept notes; nothing is left to compare it with.
  if (own_count_ != 0 && note.tick <= newest_) return;
  auto& held = held_[slot];
  auto& count = held_count_[slot];
  for (std::size_t k = 0; k < count; ++k)
    if (held[k].tick == note.tick) return;  // a repeat
  if (count == kKept) {
    std::move(held.begin() + 1, held.end(), held.begin());  // the oldest goes
    --count;
  }
  held[count++] = note;
}

std::optional<HashNote> HashCheck::tail_for(std::uint8_t slot) {
  if (slot >= kSlots || own_count_ == 0 || repeats_[slot] == 0) return std::nullopt;
  --repeats_[slot];
  // own_next_ is the next write position, so the newest note is one before it. Adding kKept first
  // avoids unsigned wrap at 0.
  return own_[(own_next_ + kKept - 1) % kKept];
}

bool HashCheck::take_first_mismatch() {
  if (!first_ || first_taken_) return false;
  first_taken_ = true;
  return true;
}

}  // namespace kvq_net::state_check
