// Writes the seed corpora of kvq_net's harnesses with the testkit's writers:
//
//   fuzz_net_make_corpus kvq-net/fuzz/corpus
//
// The output is committed; regression inputs found by fuzzing are added to
// the same folders by hand, named regress-*, and never rewritten here.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kvq_net/car_state.hpp"
#include "kvq_net/comm.hpp"
#include "kvq_net/exchange.hpp"
#include "kvq_net/message.hpp"
#include "kvq_net/options.hpp"
#include "kvq_net/state_check.hpp"
#include "kvq_testkit/corpus.hpp"
#include "kvq_testkit/net.hpp"

namespace {

namespace m = kvq_net::message;
namespace o = kvq_net::options;
using Bytes = std::vector<std::uint8_t>;
using kvq_testkit::corpus::Seed;

// Views the characters without copying them, so the text must outlive the span. The callers here
// pass string literals, which live as long as the program. The terminating zero is not part of the
// view.
std::span<const std::uint8_t> bytes_of(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

Bytes leave_record() {
  Bytes out;
  kvq_net::comm::write_leave_record(out, 0x1234, kvq_testkit::net::address_record({10, 0, 0, 2}, 9442), 3);
  return out;
}

// Keeps the first n bytes of a full description. seeds() cuts at 112 and 111 to stand on both
// sides of a length limit, and the harness traps when an input of at least
// kSessionDescriptionMinimum bytes is refused. An n beyond the full length would pad with zeros
// instead of cutting.
Bytes description_cut(std::size_t n) {
  auto d = kvq_testkit::net::session_description("Harbour", 0x0B);
  d.resize(n);
  return d;
}

o::HostSetup host_setup() {
  o::HostSetup h;
  h.playlist = {2, 7};
  h.track_name = "Harbour Run";
  h.extra_cars = {{"police.viv", "Cruiser", 7}};
  h.further_records = {{36, 1}, {274, 0x00636261}};
  h.track_direction = 2;
  h.num_laps = 3;
  h.extra_car_flag = 1;
  h.extra_car_index = 8;
  h.rally = 1;
  return h;
}

// One player's records, all under index 1, in the order in which the harness will offer them.
std::vector<o::OptionRecord> player_records() {
  std::vector<o::OptionRecord> r = o::player_car_records(1, 42, bytes_of("Zephyr"), 3);
  for (auto&& a : o::assist_records(1, {1, 0, 1})) r.push_back(a);
  r.push_back(o::ready_record(1, 1));
  r.push_back({331, 1, 3, 5, 0, 9});
  for (std::uint32_t id : {559u, 560u, 561u, 562u, 564u, 565u, 566u, 567u, 568u, 558u, 552u, 553u, 554u, 555u, 556u,
                           557u, 551u}) {
    // Each id gets a value of its own, so a value stored under the wrong id shows: id 559 carries
    // 559 * 256 = 143104.
    r.push_back({id, 1, id << 8});
  }
  return r;
}

// Operations of the exchange harness: admit, start, go, store, step, jump,
// return, drop and fold, each with its argument bytes.
struct Script {
  // The first byte of each operation is the case number in the exchange harness's switch, and the
  // bytes after it must match what that case reads. One byte too many or too few shifts the
  // meaning of the rest of the script.
  Bytes b;
  // The harness reads a slot as a signed byte, so 0xFF arrives as -1 and 9 stays 9.
  Script& admit(std::uint8_t s) { return put({0, s}); }
  Script& start(std::uint8_t s, bool accepted) { return put({1, s, static_cast<std::uint8_t>(accepted)}); }
  Script& go() { return put({2}); }
  Script& store(std::uint8_t s, kvq_net::exchange::ExchangeEntry e) { return put({3, s, e[0], e[1], e[2]}); }
  // The harness answers each gate question with the next bit of this byte, lowest first. Its
  // question counter runs on from step to step, so 0xF0 does not refuse the first four questions
  // of this step, but those whose running number modulo 8 is 0 to 3.
  Script& step(std::uint8_t ms, std::uint8_t gate = 0xFF) { return put({4, ms, gate}); }
  // The time goes out high byte first, as the harness's u32 reads it. The harness takes the slot
  // count modulo 10, so at most nine slots may be listed: ten would read as none, and the slots
  // would then run as operations. A jump carries no gate byte, so the bits of the last step still
  // hold.
  Script& jump(std::uint32_t ms, std::initializer_list<std::uint8_t> slots) {
    put({5, static_cast<std::uint8_t>(ms >> 24), static_cast<std::uint8_t>(ms >> 16), static_cast<std::uint8_t>(ms >> 8),
         static_cast<std::uint8_t>(ms), static_cast<std::uint8_t>(slots.size())});
    b.insert(b.end(), slots.begin(), slots.end());
    return *this;
  }
  Script& back(std::uint8_t s) { return put({6, s}); }
  Script& drop(std::uint8_t s) { return put({7, s}); }
  // The pad word goes out high byte first. If the fold yields an entry, the harness stores it
  // under own & 7, so an own of 8 lands in slot 0.
  Script& fold(kvq_net::exchange::PadWord w, std::uint8_t own) {
    return put({8, static_cast<std::uint8_t>(w.bits >> 24), static_cast<std::uint8_t>(w.bits >> 16),
                static_cast<std::uint8_t>(w.bits >> 8), static_cast<std::uint8_t>(w.bits), own});
  }
  Script& put(std::initializer_list<std::uint8_t> v) {
    b.insert(b.end(), v);
    return *this;
  }
};

// Two players race: both start, go, entries every frame, deliveries with a
// gate that sometimes refuses.
Bytes race_script() {
  Script s;
  s.admit(0).admit(1).start(0, true).start(1, false).go();
  for (int k = 0; k < 40; ++k) {
    // Every fifth entry starts with 4 | 24 = 28, the others with 4. Player 0's entries are stored
    // directly, while player 1's come out of the fold on the next line, so both ways into the
    // exchange are used.
    s.store(0, {static_cast<std::uint8_t>(4 | (k % 5 == 0 ? 3 << 3 : 0)), static_cast<std::uint8_t>(k), 0x20});
    // The signed argument runs from -20 to 19 over the 40 rounds and so passes through zero.
    s.fold(kvq_net::exchange::PadWord::pack(1, k % 7 == 0 ? 2 : 0, static_cast<std::int8_t>(k - 20), 60, 10), 1);
    s.step(31, k % 3 == 0 ? 0xF0 : 0xFF);
  }
  s.back(1).step(200).drop(0);
  return s.b;
}

// A player stops taking frames until the ring wraps onto it, then the clock jumps.
Bytes behind_script() {
  Script s;
  s.admit(0).admit(2).start(0, true).start(2, false).go().store(0, {4, 0, 0}).store(2, {4, 0, 0});
  // The gate is open for four steps and shut for the other 136. At 62 ms a step the loop covers
  // 8680 ms.
  for (int k = 0; k < 140; ++k) s.step(62, k < 4 ? 0xFF : 0x00);
  // The gate is still shut here, since the last step left its bits at 0. Slot 9 is out of range
  // and 0xFF reads as -1; the harness traps if a frame or behind event names a slot of kSlots or
  // more. The last step opens the gate again and takes its slots from the active mask.
  s.jump(0x7FFFFFFF, {0, 2, 9, 0xFF}).step(1);
  return s.b;
}

// Peer slots out of range, short and refused entries, a second go.
Bytes odd_slots_script() {
  Script s;
  s.admit(9).admit(0).start(8, true).start(0, true).store(12, {4, 1, 2}).store(0, {0xB0, 0, 0}).go().go();
  // Both words have bit 0x100 set, which makes the harness raise the fold's marker request before
  // it folds the word.
  s.fold(kvq_net::exchange::PadWord{0x100}, 8).fold(kvq_net::exchange::PadWord{0x1F8}, 8).step(100).back(0);
  return s.b;
}

// Scripts of the reliable-frame harness: a start byte, then operations.
struct FrameScript {
  Bytes b;
  // The braces make a vector holding the one byte start; parentheses would make start zero bytes.
  // An odd start puts both channels of the harness at next number 65529, close to the wrap.
  explicit FrameScript(std::uint8_t start) : b{start} {}
  // The length goes low byte first, and the harness uses one bit of the high byte, so a frame may
  // have at most 511 bytes.
  FrameScript& raw(const Bytes& frame) {
    b.push_back(0);
    b.push_back(static_cast<std::uint8_t>(frame.size()));
    b.push_back(static_cast<std::uint8_t>(frame.size() >> 8));
    b.insert(b.end(), frame.begin(), frame.end());
    return *this;
  }
  // The harness sends 1 + length % 200 bytes, so 10 gives a payload of 11. It reads the loss byte
  // only if the channel yielded a frame; after a refused send that byte would be taken as the next
  // operation. The same holds for sends().
  FrameScript& peer_sends(std::uint8_t length, bool lost) { return put({1, length, static_cast<std::uint8_t>(lost)}); }
  // The clock moves by 4 * dt, so 100 means 400 ticks. The harness reads one loss byte for each
  // frame polled, the peer's frames first and then this side's. Bytes left over run as operations,
  // and missing ones are taken from the operation that follows.
  FrameScript& tick(std::uint8_t dt, std::initializer_list<std::uint8_t> losses) {
    put({2, dt});
    b.insert(b.end(), losses.begin(), losses.end());
    return *this;
  }
  // The size is a single byte, so a payload of more than 255 bytes would be cut short in the count
  // and leave its rest to be read as operations.
  FrameScript& sends(const Bytes& payload, bool lost) {
    b.push_back(3);
    b.push_back(static_cast<std::uint8_t>(payload.size()));
    b.insert(b.end(), payload.begin(), payload.end());
    b.push_back(static_cast<std::uint8_t>(lost));
    return *this;
  }
  FrameScript& put(std::initializer_list<std::uint8_t> x) {
    b.insert(b.end(), x.begin(), x.end());
    return *this;
  }
};

// A six-byte header, then the payload: ack and seq with the high byte first, a zero byte and the
// payload's length. For example frame_of(0, 0xFFFE, {9, 9}) gives 00 00 FF FE 00 02 09 09. The
// length byte holds at most 255.
Bytes frame_of(std::uint16_t ack, std::uint16_t seq, const Bytes& payload) {
  Bytes f{static_cast<std::uint8_t>(ack >> 8), static_cast<std::uint8_t>(ack), static_cast<std::uint8_t>(seq >> 8),
          static_cast<std::uint8_t>(seq), 0, static_cast<std::uint8_t>(payload.size())};
  f.insert(f.end(), payload.begin(), payload.end());
  return f;
}

Bytes lossy_exchange(std::uint8_t start) {
  FrameScript s(start);
  // The peer's frames 1, 4, 7 and 10 are lost and this side's 2 and 7, so round 7 loses both
  // directions. Rounds 3, 7 and 11 move the clock, which gives the timers a chance to send again.
  // From a start near the wrap, twelve sends a side are enough to carry the numbers over it.
  for (int i = 0; i < 12; ++i) {
    s.peer_sends(static_cast<std::uint8_t>(10 + i * 7), i % 3 == 1);
    if (i % 4 == 3) s.tick(100, {0, 1, 0});
    s.sends(Bytes{0xB3, static_cast<std::uint8_t>(i)}, i % 5 == 2);
  }
  return s.tick(200, {0, 0, 0}).tick(250, {0, 0}).b;
}

// Raw frames that the peer channel would not send in this order: 3 comes before 2, and 1 has no
// frame of its own. One frame has bytes behind its declared payload, one is shorter than it
// declares, and some carry numbers at the top of the 16-bit range.
Bytes raw_frames() {
  Bytes redundant = frame_of(0, 2, {2});
  redundant.insert(redundant.end(), {1, 1, 1});
  Bytes cut = frame_of(0, 4, Bytes(20, 4));
  // The header still declares 20 payload bytes, but of the 26 bytes in the frame 12 remain, 6 of
  // them payload.
  cut.resize(12);
  return FrameScript(0)
      .raw(frame_of(0, 3, {3}))
      .raw(redundant)
      .raw(cut)
      .raw(frame_of(0, 0xFFFE, {9, 9}))
      .raw(frame_of(0, 0xFFFD, {}))
      .raw(frame_of(0, 9, {9}))
      .raw(frame_of(0, 0xFFFC, {1}))
      .b;
}

// Records of the datagram harness: source (0 peer, 1 stranger, 2 IPv6), tag,
// length and body; tag 0 moves the clock.
struct DatagramScript {
  Bytes b;
  // The role byte is read by bits: 0 is a host, 1 a joiner, and 2 a host whose joins must name
  // version 3.5.
  explicit DatagramScript(std::uint8_t role) : b{role} {}
  // The harness reads nine bits of the length and takes no more than kMaxBody bytes of body. The
  // rest of a longer body would be read as further records.
  DatagramScript& send(std::uint8_t source, std::uint8_t tag, const Bytes& body) {
    b.insert(b.end(), {source, tag, static_cast<std::uint8_t>(body.size()), static_cast<std::uint8_t>(body.size() >> 8)});
    b.insert(b.end(), body.begin(), body.end());
    return *this;
  }
  // The harness moves its clock by 10,000,000 ns for each unit and then runs the timers, so
  // wait(200) is two seconds. The source byte has no effect under tag 0.
  DatagramScript& wait(std::uint8_t tens_of_ms) { return send(0, 0, Bytes{tens_of_ms}); }
};

Bytes be32_of(std::uint32_t v) {
  return {static_cast<std::uint8_t>(v >> 24), static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 8),
          static_cast<std::uint8_t>(v)};
}

Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

Bytes host_datagrams() {
  // The body of a join without its tag, since send() writes the tag itself.
  const Bytes join = cat({be32_of(5), Bytes(36, 0), kvq_testkit::net::join_payload("Pat", "1.0", "beta")});
  // The harness has already admitted source 0, so its frames belong to a player from the start.
  // The stranger sends a frame before its join and another after it: the first must leave no
  // channel behind, or the harness's check traps.
  return DatagramScript(0)
      .send(0, '=', frame_of(0, 1, {0xB8, 1}))
      .send(0, '=', frame_of(0, 0xFFFE, {0xBE, 2}))
      .send(0, '=', frame_of(0, 2, {0xBD}))
      .send(0, '=', {})
      .send(1, '=', frame_of(0, 1, {0xB8, 1}))
      .send(1, 'j', join)
      .send(2, 'j', join)
      .send(1, '=', frame_of(0, 1, {0xBB}))
      .send(0, '<', {1, 2, 3})
      .send(1, 'g', cat({Bytes(24, 1), be32_of(0xFFFFFFFF)}))
      .send(1, 'g', cat({Bytes(24, 1), be32_of(9)}))
      .send(1, 'g', cat({Bytes(24, 1), be32_of(0)}))
      .send(1, 'w', Bytes(32, 0))
      .send(1, 'r', be32_of(3))
      .send(0, '*', {})
      .wait(200)
      .wait(200)
      .send(1, 'K', {})
      .send(0, 'K', {})
      .b;
}

// What strangers send a host of version 3.5: description requests and probes
// beyond the rate, unsolicited descriptions, joins with a wrong key, control
// bytes or another version, then a good join and its greeting deadline.
Bytes hostile_datagrams() {
  namespace tn = kvq_testkit::net;
  // The testkit builds whole datagrams with the tag in front. The tag is dropped here because
  // send() adds its own; the datagram must not be empty.
  const auto body = [](const Bytes& datagram) { return Bytes(datagram.begin() + 1, datagram.end()); };
  DatagramScript script(2);
  // No wait() stands between these, so the twelve requests fall on one instant of the harness's
  // clock, and so do the twelve probes after them.
  for (int i = 0; i < 12; ++i) script.send(1, 'r', be32_of(7));
  for (int i = 0; i < 12; ++i) script.send(1, 'w', Bytes(32, 0));
  script.send(1, 'r', Bytes(172, 0))
      .send(1, 'd', tn::session_description("Fake", 0))
      .send(1, 'j', body(tn::join_datagram(1, 0xEE, "Player", "Pat~3.5~3.5")))
      .send(1, 'j', body(tn::join_datagram(1, 0, std::string(51, '\xFF'), "")))
      .send(1, 'j', body(tn::join_datagram(1, 0, "Pl\x1B[2J", "Pa\nt~3.5~3.5")))
      .send(1, 'j', body(tn::join_datagram(1, 0, "Player", "Pat~3.4~3.4")))
      .send(1, 'j', body(tn::join_datagram(1, 0, "Player", "ABCDEFGHIJKLMN~3.5~3.5")))
      .wait(100)
      .send(1, 'r', be32_of(7))
      .send(1, '*', {})
      .wait(255)
      .send(1, 'K', Bytes(28, 0));
  return script.b;
}

// The harness sets up a joiner whose host is source 0 and whose last join id is 1, hence the
// leading be32_of(1) in the answers. Several kinds come from the stranger, which must not enter
// the heard list or gain a channel. Message 2 comes first from the stranger and at the end from
// the host, after the host's 'K'.
Bytes joiner_datagrams() {
  return DatagramScript(1)
      .send(1, 'a', cat({be32_of(1), Bytes(20, 0), be32_of(1), be32_of(3)}))
      .send(0, 'a', cat({be32_of(1), Bytes(20, 0), be32_of(1), be32_of(9)}))
      .send(0, 'a', cat({be32_of(1), Bytes(20, 0), be32_of(0xFFFFFFFE), be32_of(0)}))
      .send(0, '=', frame_of(0, 1, {0xB8, 1}))
      .send(1, '=', frame_of(0, 2, {0xB8, 2}))
      .send(0, '*', {})
      .send(1, '*', {})
      .send(1, 'p', cat({be32_of(1), Bytes(20, 0), be32_of(4), Bytes(92, 7)}))
      .send(1, 'd', kvq_testkit::net::session_description("Harbour", 3))
      .send(1, '?', cat({be32_of(1), Bytes(24, 0)}))
      .wait(255)
      .send(0, 'K', {})
      .send(0, '=', frame_of(0, 2, {0xB8, 2}))
      .b;
}

// Messages as the room and lobby harnesses read them: each behind its length.
Bytes length_prefixed(std::initializer_list<Bytes> messages, std::optional<std::uint8_t> head = std::nullopt) {
  // The room harness takes its first byte as the sender's id, which is what head is for; the lobby
  // harness has no such byte, and there head is left out.
  Bytes out;
  if (head) out.push_back(*head);
  for (const Bytes& msg : messages) {
    // One length byte, so a message may have at most 255 bytes. The largest picture chunk here has
    // 8 + 232 = 240.
    out.push_back(static_cast<std::uint8_t>(msg.size()));
    out.insert(out.end(), msg.begin(), msg.end());
  }
  return out;
}

// The size field goes low byte first, unlike the numbers in frame_of(). In room_picture() it holds
// the whole size, 300, in the 0xBF chunk and 232 in the 0xC0 chunk, the number of bytes before it:
// 232 + 68 = 300. The data counts up from 0 in each chunk.
Bytes picture_chunk(std::uint8_t first, std::uint8_t player, std::uint32_t size, std::size_t n) {
  Bytes b{first, player, 0, 0, static_cast<std::uint8_t>(size), static_cast<std::uint8_t>(size >> 8),
          static_cast<std::uint8_t>(size >> 16), static_cast<std::uint8_t>(size >> 24)};
  for (std::size_t i = 0; i < n; ++i) b.push_back(static_cast<std::uint8_t>(i));
  return b;
}

Bytes room_greeting() {
  return length_prefixed(
      {m::encode_game_message(m::kJoined, 0, std::nullopt, bytes_of("Host")),
       m::encode_game_message(m::kJoined, 1, std::nullopt, bytes_of("Pat~1.0")),
       o::encode_option_message(std::vector<std::uint32_t>{17, 3}),
       m::encode_game_message(m::kPing, 0, 120, std::nullopt),
       m::encode_game_message(m::kStart, 0, 0, std::nullopt),
       m::encode_game_message(m::kGo, 0, std::nullopt, std::nullopt),
       m::encode_game_message(m::kChat, 1, -1, bytes_of("gg")),
       Bytes{0xB7, 0, 0x0F, 0x0F, 0, 0, 0x0F, 0x0F},
       m::encode_game_message(m::kFinishOrReturn, 1, 3840, std::nullopt),
       Bytes{0xB7, 0xFF, 0xFF, 0xFE},
       m::encode_game_message(m::kState, 14, std::nullopt, std::nullopt),
       m::encode_game_message(m::kLeft, 1, std::nullopt, std::nullopt)},
      1);
}

Bytes room_picture() {
  // After one complete picture come two odd announcements: a size of 0xFFFFFFFF with four bytes of
  // data, against the harness's bound on a peer's file, and a picture for player 2, who has not
  // joined.
  return length_prefixed({m::encode_game_message(m::kJoined, 1, std::nullopt, bytes_of("Pat")),
                          picture_chunk(0xBF, 1, 300, 232), picture_chunk(0xC0, 1, 232, 68),
                          picture_chunk(0xBF, 1, 0xFFFFFFFF, 4), picture_chunk(0xBF, 2, 8, 8)},
                         1);
}

// A game row of 80 bytes. Just the low byte of id is written, so ids must stay below 256. The name
// starts at byte 24 and may have at most 48 bytes before it runs into the field at byte 72.
Bytes lobby_game(std::uint32_t id, std::string_view name) {
  Bytes b(80, 0);
  b[0] = 0xB4;
  b[3] = static_cast<std::uint8_t>(id);
  std::copy(name.begin(), name.end(), b.begin() + 24);
  b[72] = 8;
  b[76] = 2;
  return b;
}

// The state-check harness's script: an op byte (size in bits 0-5, own note
// in bit 6, slot in bits 4-7) and that many packet bytes.
Bytes hash_packets(bool parted) {
  namespace sc = kvq_net::state_check;
  Bytes b;
  const auto packet = [&](std::uint8_t slot, std::size_t body, std::uint32_t tick, std::uint64_t hash, bool own) {
    const auto tail = sc::encode_hash_tail({tick, hash});
    const std::size_t size = body + tail.size();
    b.push_back(static_cast<std::uint8_t>(size | (own ? 0x40u : 0u) | (slot << 4)));
    for (std::size_t i = 0; i < body; ++i) b.push_back(static_cast<std::uint8_t>(i == 0 ? 0x0C : 0x10));
    b.insert(b.end(), tail.begin(), tail.end());
  };
  packet(1, sc::kEntryBody, 64, 17, true);
  // The two seeds differ in this hash alone, 99 in place of 17.
  packet(0, sc::kFrameBody, 128, parted ? 99 : 17, true);
  packet(1, sc::kEntryBody, 192, 30, false);
  b.push_back(0x43);  // a bare entry
  b.insert(b.end(), {0x0C, 0x10, 0x10});
  return b;
}

Bytes lobby_lists() {
  // The first name holds an address, a port, a title and a version; the second starts with 300,
  // which no IPv4 address can. Player 5 is sent twice with different values, so the list meets an
  // id it has already seen.
  return length_prefixed({lobby_game(1, "10.0.0.7.9000.Race~0.2"), lobby_game(2, "300.1.2.3"),
                          m::encode_game_message(0xB8, 5, 0x10002, bytes_of("Pat")),
                          m::encode_game_message(0xB8, 5, 0x30004, bytes_of("Pat")), Bytes{0xB9, 0, 0, 5},
                          Bytes{0xB5, 0, 0, 1}, Bytes{0xB2}});
}

// The trailing true stands on the seeds accepted() does not pass: those of harnesses it has no
// branch for, and the session records that are not a full description.
std::vector<Seed> seeds() {
  const auto ident = kvq_net::car_state::RotationMatrix{1, 0, 0, 0, 1, 0, 0, 0, 1};
  // A quarter turn about the second axis, still a proper rotation with determinant 1.
  const auto turned = kvq_net::car_state::RotationMatrix{0, 0, -1, 0, 1, 0, 1, 0, 0};
  // The writers that use the matrices capture them by value, because they run after this function
  // has returned and its locals are gone.
  return {
      {"net_game_message", "chat-request", [] { return m::encode_game_message(m::kChat, -1, std::nullopt, bytes_of("hello all")); }},
      {"net_game_message", "chat-host", [] { return m::encode_game_message(m::kChat, 1, 3, bytes_of("psst")); }},
      {"net_game_message", "ping", [] { return m::encode_game_message(m::kPing, 2, 0x01020304, std::nullopt); }},
      {"net_game_message", "joined", [] { return m::encode_game_message(m::kJoined, 4, std::nullopt, bytes_of("Pat~1.0~ beta x")); }},
      {"net_game_message", "your-id", [] {
         const auto name = kvq_net::comm::game_name_or_default("Harbour", "0.2.0");
         return m::encode_game_message(m::kYourId, 1, std::nullopt, name);
       }},
      {"net_game_message", "barrier-own", [] { return m::encode_game_message(m::kLaunchBarrier, 1, std::nullopt, std::nullopt); }},
      {"net_game_message", "barrier-odd-round", [] { return m::encode_game_message(m::kLaunchBarrier, 9, std::nullopt, std::nullopt); }},
      {"net_game_message", "comm-state", [] { return m::encode_game_message(m::kState, 14, std::nullopt, std::nullopt); }},
      {"net_game_message", "finish", [] { return m::encode_game_message(m::kFinishOrReturn, 5, -2, std::nullopt); }},
      {"net_session_records", "description", [] { return kvq_testkit::net::session_description("Harbour", 0x0B); }},
      {"net_session_records", "description-112", [] { return description_cut(112); }},
      {"net_session_records", "description-111", [] { return description_cut(111); }, true},
      {"net_session_records", "leave", leave_record, true},
      {"net_session_records", "join-payload", [] { return kvq_testkit::net::join_payload("Pat", "1.0", "beta"); }, true},
      {"net_car_state", "identity", [=] { return kvq_testkit::net::car_state_message(0, 64, {0, 0, 0}, {0, 0, 0}, ident); }},
      {"net_car_state", "turned", [=] { return kvq_testkit::net::car_state_message(3, 9000, {120.5f, 2, -40}, {30, 0, -400}, turned); }},
      {"net_car_state", "extreme", [] {
         Bytes b(40, 0xFF);
         b[0] = 0xBE;
         // Read low byte first, these pairs are 32767 and -32768, the ends of a signed 16-bit
         // number; the untouched 0xFFFF pairs are -1. The harness traps if the unpacked
         // orientation is not finite.
         b[14] = 0xFF, b[15] = 0x7F, b[18] = 0x00, b[19] = 0x80;
         return b;
       }},
      {"net_option_message", "setup", [] { return kvq_testkit::net::option_message(o::build_setup_records(host_setup())); }},
      {"net_option_message", "player", [] {
         auto b = kvq_testkit::net::option_message(player_records());
         b[1] = 4;  // four players, racing
         return b;
       }},
      {"net_option_message", "before-start", [] {
         auto b = kvq_testkit::net::option_message(player_records());
         // An odd byte 2 tells the harness that no race is on, so it does not offer the records to
         // the text and band handlers first.
         b[2] = 1;
         return b;
       }},
      {"net_option_message", "extra-car", [] {
         const std::vector<o::OptionRecord> r{o::car_text_record(317, 5, bytes_of("caf\xE9.viv")), {549, 5, 9}, {543, 5, 11}};
         auto b = kvq_testkit::net::option_message(r);
         // Two players, while the records carry index 5, above the player count.
         b[1] = 2;
         return b;
       }},
      {"net_option_message", "huge-count", [] { return kvq_testkit::net::option_message(std::vector<o::OptionRecord>{{17, 3}, {323, 0xFFFFFFFF, 1}}); }},
      {"net_exchange", "race", race_script, true},
      {"net_exchange", "behind", behind_script, true},
      {"net_exchange", "odd-slots", odd_slots_script, true},
      {"net_reliable_frame", "lossy", [] { return lossy_exchange(0); }, true},
      {"net_reliable_frame", "wrap", [] { return lossy_exchange(1); }, true},
      {"net_reliable_frame", "raw-frames", raw_frames, true},
      {"net_datagram", "host", host_datagrams, true},
      {"net_datagram", "joiner", joiner_datagrams, true},
      {"net_datagram", "hostile", hostile_datagrams, true},
      {"net_room_record", "greeting", room_greeting, true},
      {"net_room_record", "picture", room_picture, true},
      {"net_lobby_message", "lists", lobby_lists, true},
      {"net_state_check", "agreeing", [] { return hash_packets(false); }, true},
      {"net_state_check", "parted", [] { return hash_packets(true); }, true},
      {"net_setup_text", "setup", [] {
         // Mixes both line endings, blanks around the equals sign and none, an empty list item, a
         // trailing comma, a hexadecimal number and a line without an equals sign.
         const std::string_view t =
             "# set-up\r\nRACE_TYPE = Pursuit\r\nNUM_LAPS=3\nTRACK_NAME=Long Track Name Here\nPLAYLIST=3,,7,\n"
             "RAND_SEED=0x1F\nSKILL=1,2\nCOPS=SC_F10\nIMPORT=x.txt\nnothing here\n";
         return Bytes(t.begin(), t.end());
       }, true},
  };
}

bool accepted(const std::string& reader, std::span<const std::uint8_t> b) {
  // One of the three decoders is enough, since a ping need not read as a chat request.
  if (reader == "net_game_message") return m::decode_chat_request(b) || m::decode_ping(b) || m::player_id_field(b);
  if (reader == "net_session_records") return kvq_net::comm::read_session_description(b).has_value();
  if (reader == "net_car_state") return kvq_net::car_state::decode_car_state_message(b).has_value();
  if (reader == "net_option_message") return !o::split_option_message(b).empty();
  // Harnesses that read scripts or sequences end here, as no single decoder can judge their input.
  // A seed for a new harness needs a branch above or the trailing true in seeds().
  return false;
}

}  // namespace

int main(int argc, char** argv) { return kvq_testkit::corpus::write_corpus(argc, argv, seeds(), accepted); }
