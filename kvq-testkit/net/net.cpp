/*
 * Builds the messages and input frames that network tests feed to the code under test. Most
 * builders fill in a few fields and leave the encoding to kvq_net, while the address record and
 * the join datagram are laid out here byte by byte. The functions keep no state between calls.
 */
#include "kvq_testkit/net.hpp"

#include <algorithm>

namespace kvq_testkit::net {

namespace ex = kvq_net::exchange;
namespace opt = kvq_net::options;

// Runs all the records together into one message, whereas option_messages encodes one message per
// record.
Bytes option_message(std::span<const opt::OptionRecord> records) {
  std::vector<std::uint32_t> words;
  for (const auto& r : records) words.insert(words.end(), r.begin(), r.end());
  return opt::encode_option_message(words);
}

std::vector<Bytes> option_messages(std::span<const opt::OptionRecord> records) {
  std::vector<Bytes> out;
  for (const auto& r : records) out.push_back(opt::encode_option_message(r));
  return out;
}

// Each slot's words pass through a fold of its own, and a word adds an entry only when the fold
// yields one. The slot with the most entries sets the frame count: slots with 3, 1 and 0 entries
// give 3 frames.
std::vector<ex::ExchangeFrame> exchange_frames(const std::array<std::vector<ex::PadWord>, ex::kSlots>& words) {
  std::array<std::vector<ex::ExchangeEntry>, ex::kSlots> entries;
  std::size_t frames = 0;
  for (std::size_t s = 0; s < ex::kSlots; ++s) {
    ex::InputFold fold;
    for (const ex::PadWord w : words[s]) {
      if (auto e = ex::exchange_put_input(fold, w, static_cast<std::uint32_t>(s), 0)) entries[s].push_back(*e);
    }
    frames = std::max(frames, entries[s].size());
  }
  std::vector<ex::ExchangeFrame> out(frames);
  for (std::size_t k = 0; k < frames; ++k) {
    for (std::size_t s = 0; s < ex::kSlots; ++s) {
      // The filler stays only for a slot that never produced an entry.
      ex::ExchangeEntry e = ex::kFillerEntry;
      if (k < entries[s].size()) {
        e = entries[s][k];
      } else if (!entries[s].empty()) {
        // A slot that has run out repeats its last entry, keeping just the low three bits of the
        // first byte: 0x2B becomes 0x03.
        e = entries[s].back();
        e[0] &= 7;
      }
      // Slots lie side by side, three bytes each, so slot 2 fills bytes 6 to 8 of the frame.
      std::copy(e.begin(), e.end(), out[k].begin() + static_cast<std::ptrdiff_t>(3 * s));
    }
  }
  return out;
}

kvq_net::comm::AddressRecord address_record(std::array<std::uint8_t, 4> ip, std::uint16_t port) {
  kvq_net::comm::AddressRecord r{};
  // Laid out like an IPv4 sockaddr_in: family 2, then the port in network order, so 9442 is stored
  // as 0x24, 0xE2, then the IP from byte 4. The remaining bytes stay zero.
  r[0] = 2;
  r[2] = static_cast<std::uint8_t>(port >> 8);
  r[3] = static_cast<std::uint8_t>(port);
  std::copy(ip.begin(), ip.end(), r.begin() + 4);
  return r;
}

Bytes session_description(std::string_view game_name, std::uint32_t live_mask, std::uint32_t max_players,
                          std::uint32_t id) {
  kvq_net::comm::SessionDescription d;
  d.id = id;
  d.host_address = address_record({192, 168, 1, 10}, 9442);
  d.guid = kvq_net::comm::kApplicationGuid;
  d.game_name = kvq_net::comm::game_name_or_default(game_name, "0.2.0");
  d.max_players = max_players;
  d.live_mask = live_mask;
  const auto bytes = kvq_net::comm::write_session_description(d);
  return {bytes.begin(), bytes.end()};
}

// The player argument goes into the name parts only; the text field is the fixed "Player", passed
// as 6 bytes without a terminator.
Bytes join_payload(std::string_view player, std::string_view second, std::string_view third) {
  const std::string_view first = "Player";
  const auto name = kvq_net::comm::join_name_parts(player, second, third);
  const auto j = kvq_net::comm::build_join_payload(
      7, address_record({192, 168, 1, 10}, 9442), address_record({10, 0, 0, 2}, 9442),
      std::span(reinterpret_cast<const std::uint8_t*>(first.data()), first.size()), name);
  return {j.payload.begin(), j.payload.end()};
}

Bytes join_datagram(std::uint32_t join_id, std::uint8_t key, std::string_view label, std::string_view name_text) {
  Bytes d{'j'};
  for (int shift = 24; shift >= 0; shift -= 8) d.push_back(static_cast<std::uint8_t>(join_id >> shift));
  d.resize(d.size() + 20, 0);
  // With the tag, the id, 20 zero bytes and these 16 key bytes, the payload starts at offset 41.
  d.resize(d.size() + 16, key);
  const std::size_t payload = d.size();
  d.resize(payload + kvq_net::comm::kJoinPayloadSize, 0);
  // The payload is zeroed first, so short text is zero-padded. The label is cut at 51 bytes, which
  // leaves payload byte 71 as its terminator before the name begins at 72; the name is cut at 19.
  std::copy_n(label.begin(), std::min<std::size_t>(label.size(), 51), d.begin() + static_cast<std::ptrdiff_t>(payload + 20));
  std::copy_n(name_text.begin(), std::min<std::size_t>(name_text.size(), 19),
              d.begin() + static_cast<std::ptrdiff_t>(payload + 72));
  return d;
}

// Turn rate, steer, brake and flag are fixed, so two messages differ only through the arguments.
Bytes car_state_message(std::uint8_t seat, std::uint32_t tick, std::array<float, 3> position,
                        std::array<float, 3> velocity, const kvq_net::car_state::RotationMatrix& rotation) {
  kvq_net::car_state::CarStateInput in;
  in.orientation = kvq_net::car_state::pack_orientation(rotation);
  in.tick = tick;
  in.turn_rate = 0.25f;
  in.velocity = velocity;
  in.position = position;
  in.steer = -12;
  in.brake = 126;
  in.flag = 1;
  const auto m = kvq_net::car_state::encode_car_state_message(seat, kvq_net::car_state::pack_car_state(in));
  return {m.begin(), m.end()};
}

}  // namespace kvq_testkit::net
