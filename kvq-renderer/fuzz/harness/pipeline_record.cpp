// Arbitrary bytes as a pipeline record: an accepted record is written back
// to the same bytes, and holds no more sets than a record may.
#include <cstddef>
#include <string>

#include "kvq_fuzz.hpp"
#include "kvq_renderer/gpu/pipeline_record.hpp"

namespace {

namespace record = kvq_renderer::gpu::pipeline_record;

void run(std::span<const std::uint8_t> in) {
  const auto parsed = record::parse_record(in);
  if (!parsed) return;
  if (parsed->sets.size() > record::kMaxRecordSets) __builtin_trap();
  const std::string again = record::format_record(*parsed);
  // Hex digits may be written in either case; the rest is fixed.
  if (again.size() != in.size()) __builtin_trap();
  const auto back = record::parse_record({reinterpret_cast<const std::uint8_t*>(again.data()), again.size()});
  if (!back || *back != *parsed) __builtin_trap();
  kvq_fuzz::keep(*parsed);
}

}  // namespace

// The record's text again beside its sets: a few times the input.
const kvq_fuzz::Harness kvq_fuzz_harness{8, run};
