#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "kvq_formats/bytes.hpp"

// RefPack, the title's LZ77-style compression.
namespace kvq_formats::refpack {

struct RefPackHeader {
  std::uint8_t flags = 0;
  bool has_compressed_size = false;
  // The stored compressed size, or the buffer's length (cut to 32 bits) when
  // the header has none. It does not limit decoding.
  std::uint32_t compressed_size = 0;
  std::uint64_t header_len = 0;
  std::uint32_t decompressed_size = 0;
};

// Most output bytes a stream can produce per stream byte (a 4-byte command
// copies up to 1028); a declared size never reserves more than this times
// the stream's length.
inline constexpr std::size_t kRefPackMaxExpansion = 260;

Result<RefPackHeader> read_refpack_header(std::span<const std::uint8_t> data);

// The decompressed bytes, exactly the declared size, or the stream's fault.
Result<std::vector<std::uint8_t>> refpack_decompress(std::span<const std::uint8_t> data);

}  // namespace kvq_formats::refpack
