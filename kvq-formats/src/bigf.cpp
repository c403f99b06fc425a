/*
 * Reads the directory of a "BIGF" archive: a 16-byte header, then entries of offset, size and
 * NUL-terminated name, with numbers in big-endian order. parse_bigf checks each entry's range but
 * stores no contents, so entry_data needs the archive bytes again to return a view into them.
 */
#include "kvq_formats/bigf.hpp"

#include <algorithm>
#include <cstring>

#include "kvq_base/try.hpp"
#include "kvq_formats/text.hpp"

namespace kvq_formats::bigf {
namespace {

constexpr std::uint64_t kHeaderLen = 16;
// Offset, size and at least the name's NUL.
constexpr std::uint64_t kMinEntryLen = 9;

}  // namespace

// Linear search in file order, so the first of several names equal but for case wins. The pointer
// is good only while entries stays unchanged.
const BigfEntry* BigfArchive::find(std::string_view name) const {
  for (const BigfEntry& e : entries) {
    if (text::equals_ascii_nocase(e.name, name)) return &e;
  }
  return nullptr;
}

Result<BigfArchive> parse_bigf(std::span<const std::uint8_t> data) {
  const ByteReader r(data);
  const std::uint64_t len = r.len();
  KVQ_TRY_VOID(r.expect_magic("BIGF", "BIGF"));
  KVQ_TRY(const std::uint32_t total_size, r.u32_be_at(4, "BIGF size"));
  KVQ_TRY(const std::uint32_t count, r.u32_be_at(8, "BIGF count"));
  KVQ_TRY(const std::uint32_t header_size, r.u32_be_at(12, "BIGF header size"));

  BigfArchive archive;
  archive.total_size = total_size;
  archive.header_size = header_size;
  // A corrupt count may not reserve more entries than the file can describe.
  archive.entries.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(count, len / kMinEntryLen)));

  std::uint64_t p = kHeaderLen;
  for (std::uint32_t i = 0; i < count; ++i) {
    KVQ_TRY(const std::uint32_t offset, r.u32_be_at(p, "BIGF entry offset"));
    KVQ_TRY(const std::uint32_t size, r.u32_be_at(p + 4, "BIGF entry size"));
    const std::uint64_t name_at = p + 8;
    if (name_at == len) return fail(FormatError::truncated("BIGF entry name", name_at, 1));
    const auto* first = data.data() + name_at;
    const auto* nul = static_cast<const std::uint8_t*>(
        std::memchr(first, 0, static_cast<std::size_t>(len - name_at)));
    if (nul == nullptr) return fail(FormatError::truncated("BIGF entry name", len, 1));
    // Added in 64 bits: offset 0xFFFFFFFF with size 2 gives 0x100000001, not a small wrapped value
    // that would pass.
    const std::uint64_t end = static_cast<std::uint64_t>(offset) + size;
    if (end > len) return fail(FormatError::invalid_offset("BIGF entry data", end, len));

    BigfEntry& e = archive.entries.emplace_back();
    const auto name_len = static_cast<std::size_t>(nul - first);
    text::decode_latin1({first, name_len}, e.name);
    e.offset = offset;
    e.size = size;
    // Entries vary in length; the 1 steps over the NUL.
    p = name_at + name_len + 1;
  }
  return archive;
}

Result<std::span<const std::uint8_t>> entry_data(std::span<const std::uint8_t> archive,
                                                 const BigfEntry& entry) {
  // Checked again because the caller may pass a different span from the one parsed.
  const std::uint64_t end = static_cast<std::uint64_t>(entry.offset) + entry.size;
  if (end > archive.size()) {
    return fail(FormatError::invalid_offset("BIGF entry data", end, archive.size()));
  }
  return archive.subspan(entry.offset, entry.size);
}

}  // namespace kvq_formats::bigf
