#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "kvq_formats/bytes.hpp"
#include "kvq_formats/crp/directory.hpp"

// How a CRP file's geometry is drawn: an article's base material ("Base"),
// the material table's "mt" entries and the "RMth" render-material records.
namespace kvq_formats::crp {

// Bytes 4-11 of a 12-byte base-material item.
struct CrpBaseItem {
  std::array<std::uint16_t, 4> values{};
  friend bool operator==(const CrpBaseItem&, const CrpBaseItem&) = default;
};

struct CrpBaseMaterial {
  std::uint32_t flags = 0;       // 0x6000: geometry kind 2; 0x8000: see crp_has_base_bit15
  std::uint32_t item_count = 0;  // as stored; `items` may be shorter
  std::array<std::uint8_t, 16> block_20{};
  std::array<std::uint8_t, 16> block_36{};
  float value_52 = 0;
  float value_60 = 0;
  std::uint32_t value_68 = 0;
  std::uint8_t byte_72 = 0;
  std::uint8_t byte_75 = 0;
  std::uint16_t code_76 = 0;  // stored big-endian
  std::uint32_t value_78 = 0;
  std::uint16_t value_82 = 0;
  std::vector<CrpBaseItem> items;
  friend bool operator==(const CrpBaseMaterial&, const CrpBaseMaterial&) = default;
};

// One named byte string of an "mt" record, copied out of its pool.
struct CrpMaterialString {
  std::uint32_t id = 0;
  std::vector<std::uint8_t> bytes;
  friend bool operator==(const CrpMaterialString&, const CrpMaterialString&) = default;
};

struct CrpMaterial {
  std::string name;
  std::array<std::uint8_t, 8> head_0{};
  std::uint32_t head_12 = 0;
  std::uint32_t value_32 = 0;
  std::uint32_t value_40 = 0;
  float value_64 = 0;
  std::array<std::uint8_t, 8> value_68{};
  float value_284 = 0;  // 0 when the record is shorter than 288 bytes
  std::optional<std::array<std::uint8_t, 12>> extra_300;
  std::optional<std::array<std::uint8_t, 24>> extra_260;
  std::vector<CrpMaterialString> strings;
  // The mask a render pass's op must share a bit with (or be 0) to apply to
  // geometry drawn with this material.
  std::uint32_t pass_mask() const { return value_32; }
  friend bool operator==(const CrpMaterial&, const CrpMaterial&) = default;
};

struct RmthPass {
  std::array<std::uint32_t, 3> words{};
  std::uint32_t first_op() const { return words[0]; }
  std::uint32_t op_count() const { return words[1]; }
  std::uint32_t condition() const { return words[2]; }  // passes other than 0 are not drawn here
  friend bool operator==(const RmthPass&, const RmthPass&) = default;
};

struct RmthOp {
  std::array<std::uint32_t, 4> words{};
  std::uint32_t id() const { return words[0]; }              // names the op's data block
  std::uint32_t code() const { return words[1]; }            // 0x8001 is looked for
  std::uint32_t condition_mask() const { return words[3]; }  // 0 matches always
  friend bool operator==(const RmthOp&, const RmthOp&) = default;
};

struct RmthBlock {
  std::uint32_t code = 0;
  std::vector<std::uint8_t> bytes;  // a copy of the block's pool bytes
  friend bool operator==(const RmthBlock&, const RmthBlock&) = default;
};

struct RmthRecord {
  std::string name;
  std::vector<RmthPass> passes;
  std::vector<RmthOp> ops;
  std::vector<RmthBlock> blocks;
  friend bool operator==(const RmthRecord&, const RmthRecord&) = default;
};

// Many string or block headers may name the same pool bytes, and entries may
// share data. What one record copies into its strings or blocks is limited to
// kCrpCopyFactor times its data length ("CRP material strings", "RMth block
// bytes"); what one list call decodes, each record's data length plus its
// copies, to kCrpCopyFactor times the file length ("CRP materials", "RMth
// records"). Beyond that the call fails with SizeMismatch (declared: the
// bytes asked for, actual: the limit). Honest files stay far below both.

// A "Base" entry's data; `data_start` is its file offset (for messages).
Result<CrpBaseMaterial> parse_crp_material(std::span<const std::uint8_t> data,
                                           std::uint64_t data_start);

// Whether the article's base material has bit 15 of its flags. Without a
// "tr" part entry of part_id 0 (or without a "Base" entry) the answer is
// false and the base material is not read.
Result<bool> crp_has_base_bit15(std::span<const std::uint8_t> file,
                                std::span<const CrpEntry> entries);

// An "mt" part entry's data; `data_start` is its file offset.
Result<CrpMaterial> parse_crp_mt_material(std::span<const std::uint8_t> data,
                                          std::uint64_t data_start);

// Every "mt" part entry of `entries` (callers pass the material table), in order.
Result<std::vector<CrpMaterial>> crp_mt_materials(std::span<const CrpEntry> entries,
                                                  std::span<const std::uint8_t> file);

// An "RMth" tag entry's data; `data_start` is its file offset.
Result<RmthRecord> parse_rmth_record(std::span<const std::uint8_t> data,
                                     std::uint64_t data_start);

// Every "RMth" tag entry of `entries` (callers pass the level entries), in order.
Result<std::vector<RmthRecord>> crp_rmth_records(std::span<const CrpEntry> entries,
                                                 std::span<const std::uint8_t> file);

}  // namespace kvq_formats::crp
