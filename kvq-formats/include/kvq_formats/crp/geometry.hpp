#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "kvq_formats/bytes.hpp"
#include "kvq_formats/crp/directory.hpp"

// Geometry records of a CRP file: primitive records with their vertex streams
// and index arrays, point sets, "Anqt" item tables, "dz" value lists and the
// data windows of the material table's "sf" entries.
namespace kvq_formats::crp {

// Stream kinds of a primitive record.
inline constexpr std::uint16_t kCrpStreamVertices = 0;
inline constexpr std::uint16_t kCrpStreamNormals = 1;
inline constexpr std::uint16_t kCrpStreamUvs = 2;
inline constexpr std::uint16_t kCrpStreamColours = 3;
// A stream record whose slot holds this is unused.
inline constexpr std::uint32_t kCrpUnusedSlot = 0xFFFFFFFF;
// Tag of the index record that carries the index count ("uI").
inline constexpr std::uint16_t kCrpIndexCountTag = 0x7549;

// One 16-byte stream record of a primitive record.
struct CrpStream {
  std::uint32_t slot = 0;
  std::uint32_t offset = 0;  // start inside the data of the part entry that holds it
  std::uint16_t len = 0;
  std::uint16_t kind = 0;
  std::uint16_t lod = 0;  // part_id of the part entry that holds it
  std::uint16_t fmt = 0;
  friend bool operator==(const CrpStream&, const CrpStream&) = default;
};

// One 8-byte index record: tag from bytes 2-3 (byte 2 × 256 + byte 3), value from 4-7.
struct CrpIndexRecord {
  std::uint16_t tag = 0;
  std::uint32_t value = 0;
  friend bool operator==(const CrpIndexRecord&, const CrpIndexRecord&) = default;
};

// A parsed primitive record (the data of a "pr" part entry).
struct CrpPrimitiveRecord {
  std::vector<CrpStream> streams;
  std::vector<CrpIndexRecord> index_records;
  std::uint64_t index_end = 0;    // E = 48 + 16n + 8m, counted from the data's start
  std::uint64_t index_count = 0;  // C
};

// One decoded primitive of an article.
struct CrpPrimitive {
  std::vector<std::array<float, 3>> positions;
  std::vector<std::array<float, 3>> normals;
  std::vector<std::array<float, 2>> uvs;
  std::vector<std::uint32_t> colours;
  std::vector<std::uint8_t> vertex_indices;
  std::vector<std::uint8_t> uv_indices;
  std::array<std::uint32_t, 2> words_0{};
  std::array<std::uint32_t, 4> words_8{};
  std::uint32_t first_vertex = 0;
  std::uint8_t lod = 0;
  friend bool operator==(const CrpPrimitive&, const CrpPrimitive&) = default;
};

// The point set of one tag entry such as "BndP" or "Wndo".
struct CrpPointSet {
  std::array<std::uint8_t, 8> header{};
  std::vector<std::array<float, 3>> points;
  friend bool operator==(const CrpPointSet&, const CrpPointSet&) = default;
};

// One 52-byte "Anqt" item: its words 0-6, 8, 9 and 10 in this order.
struct AnqtItem {
  std::array<std::uint32_t, 10> words{};
  friend bool operator==(const AnqtItem&, const AnqtItem&) = default;
};

// One record of a "dz" part entry.
struct CrpDzEntry {
  std::uint32_t key = 0;
  std::vector<std::uint32_t> values;
  friend bool operator==(const CrpDzEntry&, const CrpDzEntry&) = default;
};

// A stream's bytes inside the file.
struct CrpStreamWindow {
  std::uint64_t start = 0;  // file offset
  std::uint64_t len = 0;
  friend bool operator==(const CrpStreamWindow&, const CrpStreamWindow&) = default;
};

// Everything the stream lookup of one "pr" entry depends on.
struct CrpPrContext {
  std::span<const CrpEntry> entries;  // the article's sub-entries
  std::span<const std::uint8_t> file;
  const CrpEntry& entry;  // the "pr" entry
  const CrpPrimitiveRecord& record;
  std::uint8_t lod = 0;  // the level of detail being decoded
  std::uint16_t vertex_base = 0;
  bool variant = false;
};

// Parses the data of a "pr" entry whose data starts at `data_start` in the file.
Result<CrpPrimitiveRecord> parse_crp_pr(std::span<const std::uint8_t> data,
                                        std::uint64_t data_start);

// The window of the first used stream of `kind`, nothing when the primitive
// has none, or the fault of its part lookup. Only the kinds 0-3 have parts;
// asking for another is a fault of the caller (panic).
Result<std::optional<CrpStreamWindow>> crp_stream_window(const CrpPrContext& ctx,
                                                         std::uint16_t kind);

// Bytes one article may decode, for a file of `file_len` bytes: each primitive
// costs its "pr" data length plus the lengths of its stream windows. Honest
// files decode each byte about once (a few times where levels of detail share
// a vertex part); the cap stops a directory whose many "pr" entries share the
// same data and stream parts from multiplying a small file into gigabytes.
inline constexpr std::uint64_t kCrpDecodeFactor = 16;
std::uint64_t crp_decode_budget(std::uint64_t file_len);

// Decodes one "pr" entry at `lod` into a primitive. `budget` is what is left of
// the article's decode budget (see crp_decode_budget); the primitive's cost is
// taken from it after every other check has passed, and a primitive that costs
// more fails with SizeMismatch "CRP article streams" (declared: the primitive's
// cost, actual: what was left of the budget). With `file_budget` the cost plus
// kCrpRecordCost is also taken from the whole file's budget, with the same label.
Result<CrpPrimitive> decode_crp_primitive(std::span<const CrpEntry> entries,
                                          std::span<const std::uint8_t> file,
                                          const CrpEntry& entry, std::uint8_t lod,
                                          std::uint16_t vertex_base, bool variant,
                                          std::uint64_t& budget,
                                          CrpFileBudget* file_budget = nullptr);

// One point set per tag entry with `code` whose data holds at least 8 bytes.
// Entries may share data: the data lengths of the point sets together may be
// at most kCrpCopyFactor times the file length, beyond which the call fails
// with SizeMismatch "CRP point sets" (declared: the bytes decoded so far,
// actual: the limit). With `file_budget` each set's data length plus
// kCrpRecordCost is taken from it too, with the same label.
Result<std::vector<CrpPointSet>> read_crp_entry_geometry(std::span<const CrpEntry> entries,
                                                         std::span<const std::uint8_t> file,
                                                         std::uint32_t code,
                                                         CrpFileBudget* file_budget = nullptr);

// The items of the first "Anqt" entry, or nothing when there is none or it is
// unusable. With `file_budget`, the table's length plus kCrpRecordCost is
// taken from it, and a table the budget cannot pay for is unusable too.
std::optional<std::vector<AnqtItem>> crp_read_anqt(std::span<const std::uint8_t> file,
                                                   std::span<const CrpEntry> entries,
                                                   CrpFileBudget* file_budget = nullptr);

// The records of a "dz" entry's data. Offsets of its faults count from the
// data's start. Each record's values must lie inside the data; as records may
// all point at the same pool values, the values of all records together may
// take at most kCrpCopyFactor times the data length in bytes, beyond which the
// call fails with SizeMismatch "CRP dz values" (declared: the value bytes asked
// for so far, actual: the limit). With `file_budget` the data length plus
// the value bytes plus kCrpRecordCost is taken from it, with the same label.
Result<std::vector<CrpDzEntry>> parse_crp_dz(std::span<const std::uint8_t> data,
                                             CrpFileBudget* file_budget = nullptr);

// The data of every "sf" part entry of the list, in order.
Result<std::vector<std::span<const std::uint8_t>>> collect_crp_sf_windows(
    std::span<const CrpEntry> entries, std::span<const std::uint8_t> file);

}  // namespace kvq_formats::crp
