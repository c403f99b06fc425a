// field-maps.ini, and a kvq5.prt read through the map it gives.
#include <string_view>

#include "kvq_fuzz.hpp"
#include "open_driftmoor/main/player_car/field_maps.hpp"

namespace {
// The same bytes serve as the ini text and as the part file, so one input shapes both the map and
// the data read through it.
void run(std::span<const std::uint8_t> in) {
  using namespace open_driftmoor::main::player_car::field_maps;
  const std::string_view text(reinterpret_cast<const char*>(in.data()), in.size());
  const FieldMaps maps = parse_field_maps(text);
  for (const auto& f : maps.sim.fields)
    if (f && f->index >= 66) __builtin_trap();
  for (const auto& f : maps.prt.fields)
    if (f && f->index >= kPartWordCount) __builtin_trap();
  const auto parts = part_catalogue(in, maps.prt);
  // A part needs 360 whole bytes: 719 bytes allow one part at most.
  if (parts.size() > in.size() / 360) __builtin_trap();
  kvq_fuzz::keep(parts.size());
}
}  // namespace

const kvq_fuzz::Harness kvq_fuzz_harness{16, run};
