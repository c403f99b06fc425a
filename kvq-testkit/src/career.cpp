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

ByteBuilder& poke_text(ByteBuilder& b, std::size_t at, std::string_view bytes) {
  return b.poke_bytes(at, bytes_of(bytes));
}

std::vector<std::uint8_t> db_file(std::initializer_list<const ByteBuilder*> records) {
  ByteBuilder out;
  for (const ByteBuilder* r : records) out.bytes(r->span());
  return out.take();
}

std::vector<std::uint8_t> db_file(std::span<const ByteBuilder> records) {
  ByteBuilder out;
  for (const ByteBuilder& r : records) out.bytes(r.span());
  return out.take();
}

}  // namespace kvq_testkit
