// The launch's readers of outside bytes: the night-track test over a CRP
// (its directory as read, and one RMth entry placed by the input's first
// words), car[0].colorconfig and KVQ_SHOT_SIZE.
#include <string_view>

#include "kvq_formats/crp.hpp"
#include "kvq_fuzz.hpp"
#include "open_driftmoor/app/headless.hpp"
#include "open_driftmoor/app/race_start/loads.hpp"

namespace {

std::uint32_t word(std::span<const std::uint8_t> in, std::size_t at) {
  return static_cast<std::uint32_t>(in[at]) | static_cast<std::uint32_t>(in[at + 1]) << 8 |
         static_cast<std::uint32_t>(in[at + 2]) << 16 | static_cast<std::uint32_t>(in[at + 3]) << 24;
}

void run(std::span<const std::uint8_t> in) {
  namespace loads = open_driftmoor::app::race_start::loads;
  namespace crp = kvq_formats::crp;
  if (auto file = crp::parse_crp_header(in)) kvq_fuzz::keep(loads::is_night_track(in, file->levels));
  if (in.size() >= 12) {
    crp::CrpEntry e;
    e.id = crp::CrpTagId{crp::tag_code("RMth")};
    e.index = word(in, 0);
    e.offset = word(in, 4);
    e.info = word(in, 8);
    const crp::CrpEntry entries[] = {e};
    kvq_fuzz::keep(loads::is_night_track(in, entries));
  }
  const std::string_view text(reinterpret_cast<const char*>(in.data()), in.size());
  if (const auto list = loads::parse_colour_list(text)) {
    std::size_t pieces = 1;
    for (char c : text) pieces += c == ',';
    if (list->size() != pieces) __builtin_trap();
    for (auto v : *list) kvq_fuzz::keep(loads::fetxt_colour(v)[0]);
  }
  if (const auto size = open_driftmoor::app::headless::shot_size(text)) kvq_fuzz::keep(size->first + size->second);
}

}  // namespace

const kvq_fuzz::Harness kvq_fuzz_harness{16, run};
