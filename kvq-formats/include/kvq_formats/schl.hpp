#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <variant>
#include <vector>

#include "kvq_formats/bnk.hpp"
#include "kvq_formats/bytes.hpp"

// SCHl audio streams: a PT header block, an optional block count, QZ-XA data
// blocks and an end block. The music decoder reads one block at a time.
namespace kvq_formats::schl {

// A stream's header allows one or two channels; a data block keeps its
// channel ranges inline so that reading a block allocates nothing.
inline constexpr std::size_t kMaxChannels = 2;

struct ByteRange {
  std::uint64_t start = 0;
  std::uint64_t length = 0;
  friend bool operator==(const ByteRange&, const ByteRange&) = default;
};

struct SchlBlock {
  bnk::PtHeader header;
  friend bool operator==(const SchlBlock&, const SchlBlock&) = default;
};
struct ScclBlock {
  std::uint32_t count = 0;
  friend bool operator==(const ScclBlock&, const ScclBlock&) = default;
};
struct ScdlBlock {
  std::uint64_t position = 0;
  std::uint32_t samples = 0;  // per channel
  std::uint16_t channel_count = 0;
  std::array<ByteRange, kMaxChannels> channels{};
  friend bool operator==(const ScdlBlock&, const ScdlBlock&) = default;
};
struct ScelBlock {
  friend bool operator==(const ScelBlock&, const ScelBlock&) = default;
};

struct ScxlBlock {
  std::variant<SchlBlock, ScclBlock, ScdlBlock, ScelBlock> kind;
  std::uint64_t end = 0;  // position of the next block
  friend bool operator==(const ScxlBlock&, const ScxlBlock&) = default;
};

struct SchlStream {
  bnk::PtHeader header;  // QZ-XA, with a sample count
  std::optional<std::uint32_t> sccl_count;
  std::uint64_t data_position = 0;
  friend bool operator==(const SchlStream&, const SchlStream&) = default;
};

Result<SchlStream> parse_schl_header(std::span<const std::uint8_t> data);
// `channels` sizes a data block's offset table (0 for the header block);
// more than kMaxChannels is refused (UnexpectedValue "SCDl channels").
Result<ScxlBlock> read_scxl_block(std::span<const std::uint8_t> data, std::uint64_t position,
                                  std::uint16_t channels);
// Appends the block's samples, interleaved; on failure `out` is as it was.
// Allocates only when `out` must grow.
Result<void> decode_qzxa_block(std::span<const std::uint8_t> data, const ScdlBlock& block,
                               std::vector<std::int16_t>& out);
Result<bnk::BankPatch> decode_schl_stream(const SchlStream& stream,
                                          std::span<const std::uint8_t> data);

}  // namespace kvq_formats::schl
