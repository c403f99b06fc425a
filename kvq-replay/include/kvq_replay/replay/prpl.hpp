#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "kvq_formats/bytes.hpp"
#include "kvq_replay/replay/record.hpp"

// The own replay file "KVQ5PRPL": version 4 written, versions 3 and 4 read.
// Little-endian throughout; texts are a u32 length and UTF-8 bytes.
namespace kvq_game::replay {

inline constexpr std::uint32_t kPrplVersion = 4;

// The whole version-4 file of a record.
std::vector<std::uint8_t> write_prpl_replay(const ReplayRecord& record);

// The record of a well-formed version 3 or 4 file; none for anything else.
std::optional<ReplayRecord> read_prpl_replay(std::span<const std::uint8_t> bytes);

// One shared read position over the file for the sub-readers below; each
// read past the end fails with the truncation fault of context "replay".
struct PrplCursor {
  kvq_formats::ByteReader data;
  std::uint64_t pos = 0;
};

// u32 length and bytes, decoded as UTF-8 with each invalid piece as U+FFFD.
kvq_formats::Result<std::string> read_prpl_text(PrplCursor& in);
// u32 length and raw bytes.
kvq_formats::Result<std::vector<std::uint8_t>> read_prpl_bytes(PrplCursor& in);
// An option list: u32 count of (u32 id, u32 count, that many i32).
kvq_formats::Result<std::vector<OptionValues>> read_option_values(PrplCursor& in);
// One car; version 4 cars end with the extra colours group.
kvq_formats::Result<ReplayCarRecord> read_replay_car(PrplCursor& in, std::uint32_t version);
kvq_formats::Result<LaunchStream> read_launch_stream(PrplCursor& in);

// Appends one car in the version-4 layout.
void write_replay_car(std::vector<std::uint8_t>& out, const ReplayCarRecord& car);

}  // namespace kvq_game::replay
