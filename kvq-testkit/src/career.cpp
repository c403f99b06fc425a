/*
 * Builds fixed-size binary records that start as zeros and get fields poked in at fixed byte
 * offsets, then joins finished records into one file image.
 */
#include "kvq_testkit/career.hpp"


namespace kvq_testkit {
namespace {

ByteBuilder zero_record(std::size_t size) {
  ByteBuilder b;
  b.zeros(size);
  return b;
}

}  // namespace

ByteBuilder car_db_record() { return zero_record(1648); }
ByteBuilder prt_db_record() { return zero_record(360); }
ByteBuilder fac_db_record() { return zero_record(240); }
ByteBuilder trn_db_record() {
  auto b = zero_record(3392);
  b.poke_u32(4, 521);
  return b;
}
ByteBuilder per_db_record() { return zero_record(44); }
ByteBuilder trk_db_record(std::uint16_t track_id, std::string_view name) {
  auto b = zero_record(1192);
  b.poke_u16(0, track_id);
  return poke_text(b, 8, name.substr(0, 20));
}
ByteBuilder ais_record() { return zero_record(304); }
ByteBuilder driving_ais_record() {
  auto b = ais_record();
  // Values 6 to 29 fill bytes 32 to 127, and the next loop's 45 down to 6 fill bytes 128 to 287,
  // so the tables touch without overlapping.
  for (std::size_t k = 0; k < 24; ++k) b.poke_f32(32 + 4 * k, 6.0f + static_cast<float>(k));
  for (std::size_t k = 0; k < 40; ++k) b.poke_f32(128 + 4 * k, 45.0f - static_cast<float>(k));
  return b;
}
ByteBuilder sim_record() { return zero_record(328); }

ByteBuilder& poke_trk_holder(ByteBuilder& b, std::size_t slot, std::string_view name,
                             std::string_view car, std::int32_t time) {
  // Slots 0 to 9 fit a 1192-byte track record: slot 9 starts at 1116 and ends at 1192.
  const std::size_t at = 432 + 76 * slot;
  // Clearing both text fields first keeps the tail of a longer old name from showing behind a
  // shorter new one.
  b.poke_bytes(at, std::vector<std::uint8_t>(72, 0));
  poke_text(b, at, name.substr(0, 20));
  poke_text(b, at + 20, car.substr(0, 52));
  return b.poke_u32(at + 72, static_cast<std::uint32_t>(time));
}

ByteBuilder& poke_text(ByteBuilder& b, std::size_t at, std::string_view bytes) {
  return b.poke_bytes(at, bytes_of(bytes));
}

std::vector<std::uint8_t> db_file(std::initializer_list<const ByteBuilder*> records) {
  ByteBuilder out;
  // Records follow each other with no header or padding.
  for (const ByteBuilder* r : records) out.bytes(r->span());
  return out.take();
}

std::vector<std::uint8_t> db_file(std::span<const ByteBuilder> records) {
  ByteBuilder out;
  for (const ByteBuilder& r : records) out.bytes(r.span());
  return out.take();
}

}  // namespace kvq_testkit
