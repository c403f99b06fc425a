/*
 * Writes an archive: a 16-byte header, a directory, an optional gap, then the file data in the
 * same order. Positions are worked out before anything is written, because the header and
 * directory name offsets further on. The overrides change only the numbers written, not where
 * things lie.
 */
#include "kvq_testkit/bigf.hpp"

#include "kvq_testkit/bytes.hpp"

namespace kvq_testkit {

std::vector<std::uint8_t> bigf_archive(std::span<const BigfFile> files,
                                       const BigfOptions& options, BigfLayout* layout) {
  BigfLayout where;
  std::size_t directory_end = 16;
  for (const BigfFile& f : files) {
    where.entry_positions.push_back(directory_end);
    // Offset and size take 8 bytes, then the name and its zero: "ab" takes 11, so a lone entry
    // ends at 27.
    directory_end += 8 + f.name.size() + 1;
  }
  where.directory_end = directory_end;
  std::size_t at = directory_end + options.gap;
  for (const BigfFile& f : files) {
    where.data_offsets.push_back(at);
    at += f.data.size();
  }
  const std::size_t total = at;

  ByteBuilder b;
  b.name(options.magic, 4);
  b.u32_be(options.total_size.value_or(static_cast<std::uint32_t>(total)));
  b.u32_be(options.count.value_or(static_cast<std::uint32_t>(files.size())));
  b.u32_be(options.header_size.value_or(static_cast<std::uint32_t>(directory_end)));
  for (std::size_t i = 0; i < files.size(); ++i) {
    const BigfFile& f = files[i];
    b.u32_be(f.offset.value_or(static_cast<std::uint32_t>(where.data_offsets[i])));
    b.u32_be(f.size.value_or(static_cast<std::uint32_t>(f.data.size())));
    b.cstr(f.name);
  }
  b.zeros(options.gap);
  for (const BigfFile& f : files) b.bytes(f.data);
  // Reports the real positions, even where an override wrote another number.
  if (layout != nullptr) *layout = std::move(where);
  return b.take();
}

}  // namespace kvq_testkit
