/*
 * Reads an .edg file as a four-byte header value followed by 28-byte records of one tag and its
 * float points, rejecting a length that can't hold whole records before it reads anything.
 */
#include "kvq_formats/edg.hpp"

#include "kvq_base/try.hpp"

namespace kvq_formats::edg {
namespace {

constexpr std::uint64_t kHeaderSize = 4;
constexpr std::uint64_t kRecordSize = 28;

}  // namespace

Result<EdgFile> parse_edg(std::span<const std::uint8_t> data) {
  const ByteReader r(data);
  // Must come first: the subtraction below is unsigned, so a length under four would wrap to a
  // huge record count.
  if (r.len() < kHeaderSize) return fail(FormatError::truncated(".edg header", 0, 4));
  // The records must fill the file exactly; check before reading any of them.
  const std::uint64_t stray = (r.len() - kHeaderSize) % kRecordSize;
  if (stray != 0) return fail(FormatError::size_mismatch(".edg records", kRecordSize, stray));

  EdgFile file;
  KVQ_TRY(file.header_value, r.u32_at(0, ".edg header"));
  const std::uint64_t count = (r.len() - kHeaderSize) / kRecordSize;
  file.records.reserve(static_cast<std::size_t>(count));
  for (std::uint64_t i = 0; i < count; ++i) {
    const std::uint64_t at = kHeaderSize + kRecordSize * i;
    EdgRecord rec;
    KVQ_TRY(rec.tag, r.u32_at(at, ".edg tag"));
    for (std::uint64_t k = 0; k < rec.points.size(); ++k) {
      KVQ_TRY(rec.points[k], r.f32_at(at + 4 + 4 * k, ".edg point"));
    }
    file.records.push_back(rec);
  }
  return file;
}

}  // namespace kvq_formats::edg
