// Writes the seed corpora of the application's harnesses of peer records:
//
//   fuzz_open_driftmoor_make_corpus open-driftmoor/fuzz/corpus
//
// The output is committed; regression inputs found by fuzzing are added to
// the same folders by hand, named regress-*, and never rewritten here.
#include <string>
#include <vector>

#include "kvq_net/message.hpp"
#include "kvq_testkit/career.hpp"
#include "kvq_testkit/corpus.hpp"

namespace {

namespace m = kvq_net::message;
using Bytes = std::vector<std::uint8_t>;
using kvq_testkit::corpus::Seed;

// A switches byte, then each record with its length byte.
Bytes sequence(std::uint8_t switches, const std::vector<Bytes>& records) {
  Bytes out{switches};
  for (const auto& r : records) {
    out.push_back(static_cast<std::uint8_t>(r.size()));
    out.insert(out.end(), r.begin(), r.end());
  }
  return out;
}

Bytes text_message(std::uint8_t id, std::int32_t player, std::int32_t value, std::string_view text) {
  const std::span<const std::uint8_t> t(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  return m::encode_game_message(id, player, value, t);
}
Bytes fixed(std::uint8_t id, std::int32_t player, std::int32_t value) {
  return m::encode_game_message(id, player, value, std::nullopt);
}

std::vector<Seed> seeds() {
  const std::string r = "netplay_session_records";
  const std::string trk = "track_records_store";
  return {
      {trk, "two_tracks", [] {
         auto a = kvq_testkit::trk_db_record(2, "Harbour Run");
         kvq_testkit::poke_trk_holder(a, 0, "ACE", "GT", 3000);
         a.poke_u16(430, 1);  // holder count
         auto b = kvq_testkit::trk_db_record(3, "Dune Loop");
         b.poke_u16(110, 1);  // a table of best laps
         return kvq_testkit::db_file({&a, &b});
       }},
      {trk, "full_table", [] {
         auto a = kvq_testkit::trk_db_record(7, "Quarry");
         for (std::size_t k = 0; k < 8; ++k) kvq_testkit::poke_trk_holder(a, k, "P", "C", 500 + 100 * k);
         a.poke_u16(430, 8);
         return kvq_testkit::db_file({&a});
       }},
      {r, "race", [] {
         return sequence(2, {m::encode_game_message(m::kJoined, 1, std::nullopt, std::nullopt),
                             text_message(m::kChat, 1, -1, "hello"), fixed(m::kStart, 0, 5000),
                             fixed(m::kPing, 1, 30), fixed(m::kTimeMark, 0, 12), Bytes{0xBD, 0, 0, 2},
                             fixed(m::kGo, 1, 6000), fixed(m::kFinishOrReturn, 1, 4000),
                             fixed(m::kFinishOrReturn, 1, -2), Bytes{0xC6, 0, 0, 14},
                             m::encode_game_message(m::kLeft, 1, std::nullopt, std::nullopt)});
       }},
      {r, "lobby", [] {
         return sequence(1, {Bytes{0xB2, 0, 0, 5}, Bytes{0xB2, 0, 0}, Bytes{0xB2, 0, 0, 9},
                             fixed(m::kLobbyEntry, 3, 0x00010002), Bytes{0xB9, 0, 0, 3}});
       }},
      {r, "options", [] {
         // 0xBC, then one two-word record (id 17, value 3), little-endian.
         return sequence(0, {Bytes{0xBC, 0, 0, 0, 17, 0, 0, 0, 3, 0, 0, 0}, Bytes(72, 0xC1), Bytes{0xC3, 0}});
       }},
  };
}

bool accepted(const std::string&, std::span<const std::uint8_t> b) { return !b.empty(); }

}  // namespace

int main(int argc, char** argv) { return kvq_testkit::corpus::write_corpus(argc, argv, seeds(), accepted); }
