#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "kvq_testkit/bytes.hpp"

// RefPack streams for tests: a command-by-command writer for hand-made
// streams, a real compressor for realistic ones, and compressible data.
namespace kvq_testkit {

// Flag bits of the header's first byte.
inline constexpr std::uint8_t kRefPackBase = 0x10;
inline constexpr std::uint8_t kRefPackCompressedSize = 0x01;
inline constexpr std::uint8_t kRefPackWideSizes = 0x80;

// Appends a RefPack stream one command at a time. Arguments outside what a
// command can encode are a mistake of the test (panic).
class RefPackWriter {
 public:
  // Flags, 0xFB, then the sizes, big-endian, 3 bytes wide or 4 with
  // kRefPackWideSizes; the compressed size comes first with
  // kRefPackCompressedSize.
  RefPackWriter& header(std::uint8_t flags, std::uint32_t decompressed_size,
                        std::uint32_t compressed_size = 0);
  // 0x00-0x7F: 0-3 literals, then a copy of length 3-10 from distance 1-1024.
  RefPackWriter& copy2(std::span<const std::uint8_t> literals, std::size_t length,
                       std::size_t distance);
  // 0x80-0xBF: 0-3 literals, length 4-67, distance 1-16384.
  RefPackWriter& copy3(std::span<const std::uint8_t> literals, std::size_t length,
                       std::size_t distance);
  // 0xC0-0xDF: 0-3 literals, length 5-1028, distance 1-131072.
  RefPackWriter& copy4(std::span<const std::uint8_t> literals, std::size_t length,
                       std::size_t distance);
  // 0xE0-0xFB: 4-112 literals, a multiple of 4.
  RefPackWriter& literals(std::span<const std::uint8_t> literals);
  // 0xFC-0xFF: 0-3 literals, then the stream ends.
  RefPackWriter& stop(std::span<const std::uint8_t> literals = {});
  // Any bytes, for streams that break the rules.
  RefPackWriter& raw(std::span<const std::uint8_t> bytes);

  std::size_t size() const noexcept { return out_.size(); }
  ByteBuilder& builder() noexcept { return out_; }
  std::vector<std::uint8_t> take() { return out_.take(); }

 private:
  ByteBuilder out_;
};

struct RefPackOptions {
  // 3 or 4; 0 takes 3 unless the size needs 4 bytes.
  unsigned size_width = 0;
  // Writes the compressed-size field (the whole stream's length) first.
  bool compressed_size = false;
  // Stored in place of the input's real length.
  std::optional<std::uint32_t> declared_size{};
  // More bits for the flags byte; the decoder ignores all but bits 0 and 7.
  std::uint8_t extra_flags = 0;
  // Candidates looked at per position; more finds longer matches, slower.
  unsigned max_chain = 64;
};

// Compresses `input` into a valid stream for any input (hash chains over a
// 131072-byte window, lazy matching, every command kind where it fits).
std::vector<std::uint8_t> refpack_compress(std::span<const std::uint8_t> input,
                                           const RefPackOptions& options = {});

// Deterministic text-like and record-like data with repeats at distances up
// to beyond the window, runs and a little noise; the same seed gives the same
// bytes.
std::vector<std::uint8_t> compressible_bytes(std::size_t size, std::uint64_t seed);

}  // namespace kvq_testkit
