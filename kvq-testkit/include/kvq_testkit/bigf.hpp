#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

// Writer of synthetic BIGF archives: a big-endian header, the directory, then
// each file's bytes in list order.
namespace kvq_testkit {

struct BigfFile {
  std::string name;  // raw name bytes, written as they stand and then a NUL
  std::vector<std::uint8_t> data;
  // Stored in place of the real data offset or size when set.
  std::optional<std::uint32_t> offset{};
  std::optional<std::uint32_t> size{};
};

struct BigfOptions {
  // Each set field is stored in place of the real value.
  std::optional<std::uint32_t> count{};
  std::optional<std::uint32_t> total_size{};
  std::optional<std::uint32_t> header_size{};
  std::string magic = "BIGF";  // cut or NUL-padded to four bytes
  // Zero bytes written between the directory and the first file's data.
  std::size_t gap = 0;
};

// The layout of a written archive, for tests that corrupt single fields.
struct BigfLayout {
  std::vector<std::size_t> entry_positions;  // directory entry starts
  std::vector<std::size_t> data_offsets;     // real data offsets
  std::size_t directory_end = 0;
};

std::vector<std::uint8_t> bigf_archive(std::span<const BigfFile> files,
                                       const BigfOptions& options = {},
                                       BigfLayout* layout = nullptr);

}  // namespace kvq_testkit
