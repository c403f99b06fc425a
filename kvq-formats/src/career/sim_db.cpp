/*
 * Reads two kinds of single record, each opening with a name field that is followed by numbers.
 * Each parser checks the full record size first, and accepts longer data without looking at the
 * rest.
 */
#include "kvq_formats/career/sim_db.hpp"

#include <algorithm>

#include "kvq_base/try.hpp"

namespace kvq_formats::career {

Result<AiCarRecord> parse_ais_record(std::span<const std::uint8_t> data) {
  if (data.size() < kAisRecordSize) {
    // Reports the end of the data as the offset and only the missing bytes as needed.
    return fail(FormatError::truncated(".ais", data.size(), kAisRecordSize - data.size()));
  }
  const ByteReader r(data);
  AiCarRecord a;
  std::copy_n(data.begin() + 32, a.raw_32.size(), a.raw_32.begin());
  for (std::size_t i = 0; i < a.floats.size(); ++i) {
    KVQ_TRY(a.floats[i], r.f32_at(128 + 4 * i, ".ais float"));
  }
  std::copy_n(data.begin() + 288, a.raw_288.size(), a.raw_288.begin());
  KVQ_TRY(a.name, r.read_name_field(0, 32, ".ais name"));
  return a;
}

Result<SimRecord> parse_sim_record(std::span<const std::uint8_t> data) {
  if (data.size() < kSimRecordSize) {
    return fail(FormatError::truncated(".sim", data.size(), kSimRecordSize - data.size()));
  }
  const ByteReader r(data);
  SimRecord s;
  // le_u32 is called directly on the data here, so these reads rest on the size check above.
  for (std::size_t i = 0; i < s.values.size(); ++i) s.values[i] = bytes::le_u32(data, 64 + 4 * i);
  KVQ_TRY(s.name, r.read_name_field(0, 64, ".sim name"));
  return s;
}

}  // namespace kvq_formats::career
