#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// Synthetic CRP track and car files, written from a layout description.
//
// Directory order as written: `leading_levels`, one "Arti" entry per article,
// `levels`, `materials`, then every article's sub-entries in article order.
// The entries' data follow the directory in the same order, each aligned to
// 4 bytes; an entry's offset is counted from its own first byte.
namespace kvq_testkit::crp {

inline constexpr std::string_view kTrackMagic = "karT";
inline constexpr std::string_view kCarMagic = " raC";

// One directory entry. A code of four letters makes a tag entry (written
// with its letters reversed, "Name" as "emaN"); a code of two letters makes a
// part entry (part_id in bytes 0-1, the letters reversed in bytes 2-3).
struct EntryLayout {
  std::string code;
  std::uint16_t part_id = 0;  // part entries only
  std::uint8_t lod = 0;       // info bits 3-6
  std::uint8_t flags = 0;     // info bits 0-2 and 7 (masked)
  std::uint32_t count = 0;
  std::vector<std::uint8_t> data;
  // Overrides of what the writer computes.
  std::optional<std::array<std::uint8_t, 4>> raw_id;  // the four id bytes as stored
  std::optional<std::uint32_t> info;
  std::optional<std::uint32_t> offset;
};

EntryLayout tag_entry(std::string_view code, std::vector<std::uint8_t> data = {},
                    std::uint32_t count = 0);
EntryLayout part_entry(std::string_view code, std::uint16_t part_id, std::uint8_t lod,
                     std::vector<std::uint8_t> data = {});

struct ArticleLayout {
  std::vector<EntryLayout> entries;  // the sub-entries
  // Overrides of the article's "Arti" entry.
  std::optional<std::uint32_t> count;   // default: entries.size()
  std::optional<std::uint32_t> offset;  // default: first sub-entry index - own index
  std::uint32_t info = 0;
};

struct CrpLayout {
  std::string magic = std::string(kTrackMagic);  // the four bytes as stored
  std::uint8_t article_flags = 0;                // bits 0-4 of the article word
  std::optional<std::uint32_t> article_word;     // default: articles << 5 | flags
  std::uint32_t word_8 = 0;
  std::uint32_t word_12 = 0;
  std::vector<EntryLayout> leading_levels;  // before the "Arti" entries
  std::vector<EntryLayout> levels;          // after the "Arti" entries
  std::vector<EntryLayout> materials;
  std::vector<ArticleLayout> articles;
  std::vector<std::uint8_t> trailing;  // appended after all data
};

// Where the writer put an entry: its directory index and data start.
struct EntryPlacement {
  std::uint64_t index = 0;
  std::uint64_t data_start = 0;
};

struct WrittenCrp {
  std::vector<std::uint8_t> bytes;
  std::vector<EntryPlacement> leading_levels, articles, levels, materials;
  std::vector<std::vector<EntryPlacement>> sub_entries;  // per article
};

WrittenCrp write_crp_layout(const CrpLayout& layout);
std::vector<std::uint8_t> write_crp(const CrpLayout& layout);

// ---- entry payloads ----

// "Base": 100 bytes, then 12 bytes per item (bytes 0-3 of an item are zero).
struct BaseMaterialLayout {
  std::uint32_t flags = 0;
  std::optional<std::uint32_t> item_count;  // default: items.size()
  std::array<std::uint8_t, 16> block_20{};
  std::array<std::uint8_t, 16> block_36{};
  float value_52 = 0;
  float value_60 = 0;
  std::uint32_t value_68 = 0;
  std::uint8_t byte_72 = 0;
  std::uint8_t byte_75 = 0;
  std::uint16_t code_76 = 0;  // written high byte first
  std::uint32_t value_78 = 0;
  std::uint16_t value_82 = 0;
  std::vector<std::array<std::uint16_t, 4>> items;
};
std::vector<std::uint8_t> base_material(const BaseMaterialLayout& layout);

// One string of an "mt" record; its bytes go to the pool in list order.
struct MtStringLayout {
  std::uint32_t id = 0;
  std::vector<std::uint8_t> bytes;
  std::optional<std::uint32_t> pool_offset;  // default: where its bytes were put
  std::optional<std::uint32_t> length;       // default: bytes.size()
};

// "mt": a 32-byte head, `a_count` zeroed 44-byte records, one 16-byte string
// record per string, the pool; then zeros up to `min_size`. The fixed fields
// are written last at their offsets (they lie inside the 44-byte records when
// there are enough of them). `value_284` grows the record to 288 bytes, each
// extra to 312 bytes, and writes its marker words (40, 12 at 248; 0, 24 at 168).
struct MtMaterialLayout {
  std::array<std::uint8_t, 8> head_0{};
  std::uint32_t head_12 = 0;
  std::string name;  // 16-byte field
  std::uint16_t a_count = 1;
  std::optional<std::uint16_t> b_count;  // default: strings.size()
  std::uint32_t value_32 = 0;
  std::uint32_t value_40 = 0;
  float value_64 = 0;
  std::array<std::uint8_t, 8> value_68{};
  std::optional<float> value_284;
  std::optional<std::array<std::uint8_t, 12>> extra_300;
  std::optional<std::array<std::uint8_t, 24>> extra_260;
  std::vector<MtStringLayout> strings;
  std::size_t min_size = 76;
};
std::vector<std::uint8_t> mt_material(const MtMaterialLayout& layout);

struct RmthBlockLayout {
  std::uint32_t code = 0;
  std::vector<std::uint8_t> bytes;
  std::optional<std::uint32_t> pool_offset;  // default: where its bytes were put
  std::optional<std::uint32_t> length;       // default: bytes.size()
};

// "RMth": 16-byte name, the three counts, passes (3 words and 4 zero bytes),
// operations (4 words), block headers, the pool.
struct RmthLayout {
  std::string name;
  std::vector<std::array<std::uint32_t, 3>> passes;
  std::vector<std::array<std::uint32_t, 4>> ops;
  std::vector<RmthBlockLayout> blocks;
  std::optional<std::uint32_t> pass_count, op_count, block_count;  // overrides
};
std::vector<std::uint8_t> rmth_record(const RmthLayout& layout);

// "tr": sixteen floats in stored order.
std::vector<std::uint8_t> transform(const std::array<float, 16>& matrix);
std::array<float, 16> identity_matrix();

// ---- geometry payloads ----

struct StreamRecordLayout {
  std::uint32_t slot = 0;  // 0xFFFFFFFF: unused
  std::uint32_t offset = 0;
  std::uint16_t len = 0;
  std::uint16_t kind = 0;  // 0 vertices, 1 normals, 2 uvs, 3 colours
  std::uint16_t lod = 0;
  std::uint16_t fmt = 0;
};

struct IndexRecordLayout {
  std::uint16_t word_0 = 0;     // bytes 0-1
  std::uint16_t tag = 0x7549;   // bytes 2-3, byte 2 × 256 + byte 3 ("uI")
  std::uint32_t value = 0;
};

// "pr": words_0, words_8, 16 zero bytes, n, m, the stream records, the index
// records, then `index_bytes` (the index arrays) as given.
struct PrimitiveLayout {
  std::array<std::uint32_t, 2> words_0{};
  std::array<std::uint32_t, 4> words_8{};
  std::vector<StreamRecordLayout> streams;
  std::vector<IndexRecordLayout> index_records;
  std::vector<std::uint8_t> index_bytes;
  std::optional<std::uint32_t> stream_count, index_count;  // overrides of n and m
};
std::vector<std::uint8_t> primitive_record(const PrimitiveLayout& layout);

// Stream data: "vt"/"nm" records of 16 bytes (three floats and `w`), "uv"
// records of two floats, "df" records of one u32.
std::vector<std::uint8_t> vertex_stream(std::span<const std::array<float, 3>> points,
                                        float w = 1.0f);
std::vector<std::uint8_t> normal_stream(std::span<const std::array<float, 3>> normals);
std::vector<std::uint8_t> uv_stream(std::span<const std::array<float, 2>> uvs);
std::vector<std::uint8_t> colour_stream(std::span<const std::uint32_t> colours);

// "BndP"/"Wndo": 8 header bytes, then one 16-byte record per point.
std::vector<std::uint8_t> point_set(const std::array<std::uint8_t, 8>& header,
                                    std::span<const std::array<float, 3>> points);
// "Anqt": 52 bytes (13 words) per item.
std::vector<std::uint8_t> anqt_items(std::span<const std::array<std::uint32_t, 13>> items);

struct DzRecordLayout {
  std::uint32_t key = 0;
  std::vector<std::uint32_t> values;
};
// "dz": r, then (key, first, count) per record, then the value pool with
// each record's values in record order.
std::vector<std::uint8_t> dz_record(std::span<const DzRecordLayout> records);

// ---- realistic synthetic files ----

struct SyntheticOptions {
  std::uint32_t seed = 1;
  std::size_t articles = 0;
  std::size_t primitives_per_article = 0;  // at lod 0; lod k has half of lod k-1 (at least 1)
  std::size_t vertices_per_primitive = 0;  // at lod 0, at most 255; halved per lod
  std::size_t lods = 1;                    // 1 to 15
};

struct SyntheticCrp {
  std::vector<std::uint8_t> bytes;
  std::size_t articles = 0;
  std::size_t primitives = 0;     // "pr" entries over all lods
  std::size_t primitives_lod0 = 0;
  std::size_t positions_lod0 = 0;  // positions of all lod-0 primitives
};

// A track: magic "karT", "RMth", "BndP" and "Wndo" level entries, "mt" and
// "sf" material entries; each article has "Name", "Base", a "tr" (part 0 on
// every third article), an "Anqt" on every fifth, and per lod one "vt", "nm",
// "uv" and "df" part holding the streams of that lod's "pr" entries.
// Defaults give about 3000 primitives in several MB.
SyntheticOptions track_like_options();
SyntheticCrp track_like_crp(const SyntheticOptions& options = track_like_options());

// A car: magic " raC", "mt", "sn" and "sf" material entries; each article has
// "Name", "Base", a "tr" part 0, a "dz" part, and per lod its streams, the
// vertices twice: "vt" part lod and the variant "vt" part 0x8000 | lod.
SyntheticOptions car_like_options();
SyntheticCrp car_like_crp(const SyntheticOptions& options = car_like_options());

}  // namespace kvq_testkit::crp
