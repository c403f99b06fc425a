// The title replay file reader: every file of the set-up area's length
// converts, and its record writes a file that converts again.
#include "kvq_fuzz.hpp"
#include "kvq_replay/replay/title_rpl.hpp"
#include "kvq_replay/replay/title_rpl_writer.hpp"
#include "kvq_replay/replay/title_slots.hpp"

namespace {

using namespace kvq_game::replay;

void run(std::span<const std::uint8_t> in) {
  const auto record = convert_title_rpl(in);
  if (record.has_value() != (in.size() >= kTitleSetupBytes)) __builtin_trap();
  if (!record) return;
  const auto file = encode_title_rpl(*record, record->end_tick, record->stream, 0x010101, record->opponent_count,
                                     [](std::int16_t) { return CarNames{"file", "variant"}; });
  const auto again = convert_title_rpl(file);
  if (file.size() != kTitleRplBytes || !again || again->track_name != record->track_name) __builtin_trap();
  kvq_fuzz::keep(again);
}

}  // namespace

const kvq_fuzz::Harness kvq_fuzz_harness{64, run};
