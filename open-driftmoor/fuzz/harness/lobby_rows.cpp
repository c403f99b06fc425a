// The network lists' rows over peer bytes: the input is split at its first
// zero byte into eight players' names and seats' car names (every eighth
// byte a seat number), then the player rows are built twice into one list
// and every cell's text must be valid UTF-8 without control characters.
#include <vector>

#include "kvq_formats/text.hpp"
#include "kvq_fuzz.hpp"
#include "open_driftmoor/app/list_texts.hpp"

namespace {

namespace lt = open_driftmoor::app::list_texts;

void run(std::span<const std::uint8_t> in) {
  lt::PlayerListSession session;
  std::vector<lt::PlayerRecord> players(8);
  for (std::size_t i = 0; i < in.size(); ++i) {
    const std::size_t k = i % 8;
    if (i % 16 < 8)
      players[k].name.push_back(in[i]);
    else
      session.seats[k].car_name.push_back(in[i]);
    if (i % 8 == 0) players[k].seat = in[i] % 12;
    session.pings[static_cast<std::int32_t>(k)] = static_cast<std::int32_t>(in[i]) * 97 - 3000;
  }
  session.seat_mask = in.empty() ? 0 : in[0];
  static const kvq_formats::fe_strings::FeStringTables texts;
  std::vector<open_driftmoor::app::fe_lists::ListItem> rows;
  for (int pass = 0; pass < 2; ++pass) {
    std::uint64_t counter = 0;
    lt::player_rows(players, session, texts, counter, rows);
    if (rows.size() != players.size()) __builtin_trap();
  }
  for (const auto& item : rows) {
    for (const auto& c : std::get<open_driftmoor::app::fe_lists::RowItem>(item).row.cells) {
      if (!kvq_formats::text::is_valid_utf8(c.text)) __builtin_trap();
      for (const char ch : c.text)
        if (static_cast<unsigned char>(ch) < 0x20) __builtin_trap();
    }
  }
  const auto lines = lt::wrap_text_lines(lt::peer_text(in));
  kvq_fuzz::keep(lines.size());
}

}  // namespace

const kvq_fuzz::Harness kvq_fuzz_harness{16, run};
