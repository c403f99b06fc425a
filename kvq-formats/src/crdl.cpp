/*
 * Parses a version 2 CRDl buffer into at most eight entries, copying two 512-byte tables for each
 * id byte found.
 */
#include "kvq_formats/crdl.hpp"

#include <algorithm>

#include "kvq_base/try.hpp"

namespace kvq_formats::crdl {

Result<CrdlFile> parse_crdl(std::span<const std::uint8_t> data) {
  const ByteReader r(data);
  const std::uint64_t len = r.len();
  KVQ_TRY_VOID(r.expect_magic("CRDl", "CRDl"));
  KVQ_TRY(const std::uint8_t version, r.u8_at(4, "CRDl version"));
  if (version != 2) return bytes::fail(FormatError::unsupported_version("CRDl", version, "2"));
  if (len < 40) return bytes::fail(FormatError::truncated("CRDl ids", 32, 8));

  CrdlFile file;
  for (std::uint64_t k = 0; k < 8; ++k) {
    const std::uint8_t id = data[32 + k];
    // The first 0xFF ends the list, so any id bytes after it are ignored.
    if (id == 0xFF) break;
    KVQ_TRY(const std::uint32_t off_a, r.u32_at(296 + 4 * k, "CRDl offA"));
    KVQ_TRY(const std::uint32_t off_b, r.u32_at(328 + 4 * k, "CRDl offB"));
    // Offsets count from their own field, not from the file start: for k = 1, off_a is read at
    // 300, and a value of 64 puts table A at 364.
    const std::uint64_t a = 296 + 4 * k + off_a;
    KVQ_TRY(const auto field_a, r.bytes_at(a, 512, "CRDl table A"));
    const std::uint64_t b = 328 + 4 * k + off_b;
    KVQ_TRY(const auto field_b, r.bytes_at(b, 512, "CRDl table B"));
    CrdlEntry& e = file.entries.emplace_back();
    std::copy(field_a.begin(), field_a.end(), e.table_a.begin());
    std::copy(field_b.begin(), field_b.end(), e.table_b.begin());
    e.id = id;
  }
  return file;
}

}  // namespace kvq_formats::crdl
