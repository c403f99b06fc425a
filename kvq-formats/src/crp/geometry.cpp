/*
 * Decodes the geometry and item lists that CRP entries point to. decode_crp_primitive parses a
 * "pr" entry with parse_crp_pr, asks crp_stream_window where each of its four streams lies, checks
 * the index arrays, charges the budgets and only then copies the data out. The other readers
 * handle point sets, "Anqt" items, dz value lists and "sf" windows, each on its own. Entries may
 * name the same bytes, so copying is charged to the caller's file budget when one is given,
 * besides the limits kept here.
 */
#include "kvq_formats/crp/geometry.hpp"

#include <algorithm>
#include <limits>
#include <string>

#include <fmt/format.h>

#include "kvq_base/panic.hpp"
#include "kvq_base/try.hpp"

namespace kvq_formats::crp {
namespace {

using bytes::fail;
using bytes::le_u32;
using bytes::Record;
using bytes::Records;

constexpr std::uint64_t kPrHeadLen = 48;
constexpr std::uint64_t kStreamRecordLen = 16;
constexpr std::uint64_t kIndexRecordLen = 8;
constexpr std::uint64_t kAnqtItemLen = 52;
constexpr std::uint64_t kPointRecordLen = 16;
constexpr std::uint64_t kPointSetHeaderLen = 8;

std::uint64_t saturating_mul(std::uint64_t a, std::uint64_t b) {
  if (a != 0 && b > std::numeric_limits<std::uint64_t>::max() / a) {
    return std::numeric_limits<std::uint64_t>::max();
  }
  return a * b;
}

struct StreamKindInfo {
  std::uint16_t code;
  const char* name;
};

// Panics on any other kind, so a kind read from a file must be filtered before it is passed in.
StreamKindInfo stream_kind_info(std::uint16_t kind) {
  switch (kind) {
    case kCrpStreamVertices: return {part_code("vt"), "vt"};
    case kCrpStreamNormals: return {part_code("nm"), "nm"};
    case kCrpStreamUvs: return {part_code("uv"), "uv"};
    case kCrpStreamColours: return {part_code("df"), "df"};
    default: break;
  }
  kvq_base::panic(fmt::format("stream kind {} has no part code", kind));
}

// The pointer refers into record.streams, so the record must outlive it and stay unchanged; null
// means the primitive has no such stream in use.
const CrpStream* first_used_stream(const CrpPrimitiveRecord& record, std::uint16_t kind) {
  for (const CrpStream& s : record.streams) {
    if (s.kind == kind && s.slot != kCrpUnusedSlot) return &s;
  }
  return nullptr;
}

// The first three floats of each whole 16-byte record.
std::vector<std::array<float, 3>> decode_triples(std::span<const std::uint8_t> window) {
  const Records records(window, 0, 16);
  std::vector<std::array<float, 3>> out;
  out.reserve(records.size());
  for (const Record r : records) out.push_back({r.f32(0), r.f32(4), r.f32(8)});
  return out;
}

std::vector<std::array<float, 2>> decode_pairs(std::span<const std::uint8_t> window) {
  const Records records(window, 0, 8);
  std::vector<std::array<float, 2>> out;
  out.reserve(records.size());
  for (const Record r : records) out.push_back({r.f32(0), r.f32(4)});
  return out;
}

std::vector<std::uint32_t> decode_singles(std::span<const std::uint8_t> window) {
  const Records records(window, 0, 4);
  std::vector<std::uint32_t> out;
  out.reserve(records.size());
  for (const Record r : records) out.push_back(r.u32(0));
  return out;
}

std::span<const std::uint8_t> window_bytes(std::span<const std::uint8_t> file,
                                           const std::optional<CrpStreamWindow>& w) {
  if (!w) return {};
  // crp_stream_window only hands out windows inside checked entry data.
  if (w->start > file.size() || w->len > file.size() - w->start) {
    kvq_base::panic("stream window outside the file");
  }
  return file.subspan(static_cast<std::size_t>(w->start), static_cast<std::size_t>(w->len));
}

}  // namespace

// The layout is a 48-byte head with the counts n at 40 and m at 44, then n stream records of 16
// bytes and m index records of 8. With n = 3 and m = 2, the index records start at 96 and
// index_end is 112.
Result<CrpPrimitiveRecord> parse_crp_pr(std::span<const std::uint8_t> data,
                                        std::uint64_t data_start) {
  const std::uint64_t len = data.size();
  if (len < kPrHeadLen) return fail(FormatError::truncated("CRP pr", data_start, kPrHeadLen - len));
  const ByteReader r(data);
  const std::uint64_t n = le_u32(data, 40);
  const std::uint64_t m = le_u32(data, 44);

  CrpPrimitiveRecord out;
  out.streams.reserve(static_cast<std::size_t>(std::min(n, len / kStreamRecordLen)));
  for (std::uint64_t k = 0; k < n; ++k) {
    const std::uint64_t p = kPrHeadLen + kStreamRecordLen * k;
    CrpStream s;
    KVQ_TRY(s.slot, r.u32_at(p, "pr stream slot"));
    KVQ_TRY(s.offset, r.u32_at(p + 4, "pr stream offset"));
    KVQ_TRY(s.len, r.u16_at(p + 8, "pr stream len"));
    KVQ_TRY(s.kind, r.u16_at(p + 10, "pr stream kind"));
    KVQ_TRY(s.lod, r.u16_at(p + 12, "pr stream lod"));
    KVQ_TRY(s.fmt, r.u16_at(p + 14, "pr stream fmt"));
    out.streams.push_back(s);
  }

  // n and m are 32-bit, so these positions stay far below 2^64.
  const std::uint64_t records_start = kPrHeadLen + kStreamRecordLen * n;
  out.index_records.reserve(static_cast<std::size_t>(std::min(m, len / kIndexRecordLen)));
  for (std::uint64_t j = 0; j < m; ++j) {
    const std::uint64_t q = records_start + kIndexRecordLen * j;
    if (q + 4 > len) return fail(FormatError::truncated("pr index array", data_start + q, 8));
    if (q + 8 > len) return fail(FormatError::truncated("pr index array offset", q + 4, 4));
    const auto at = static_cast<std::size_t>(q);
    // The tag is big-endian at +2 and the value little-endian at +4; the first two bytes of the
    // record are not read.
    out.index_records.push_back(CrpIndexRecord{
        static_cast<std::uint16_t>((data[at + 2] << 8) | data[at + 3]), le_u32(data, at + 4)});
  }

  out.index_end = records_start + kIndexRecordLen * m;
  const auto tagged = std::find_if(out.index_records.begin(), out.index_records.end(),
                                   [](const CrpIndexRecord& ir) { return ir.tag == kCrpIndexCountTag; });
  // A tagged record decides the count, whatever m is, and the first one wins. Without it, a single
  // record means all bytes after the index records: 400 bytes of data with n = 3 and m = 1 put
  // index_end at 104 and leave 296.
  if (tagged != out.index_records.end()) {
    out.index_count = tagged->value;
  } else if (m == 1) {
    // The records were all read, so E lies inside the data.
    out.index_count = len - out.index_end;
  } else {
    out.index_count = 0;
  }
  return out;
}

// An empty optional is a success and means the primitive has no such stream; a used stream without
// a matching part, or with a window past the part's data, is an error. The returned start is a
// position in the whole file.
Result<std::optional<CrpStreamWindow>> crp_stream_window(const CrpPrContext& ctx,
                                                         std::uint16_t kind) {
  const StreamKindInfo info = stream_kind_info(kind);
  const CrpStream* stream = first_used_stream(ctx.record, kind);
  if (stream == nullptr) return std::optional<CrpStreamWindow>{};

  std::uint16_t wanted = stream->lod;
  if (kind == kCrpStreamVertices) {
    // Vertex parts are told apart by base and variant in the id: base 2 with stream lod 3 asks for
    // 35 (0x23), or 0x8023 for a variant.
    wanted = static_cast<std::uint16_t>((static_cast<std::uint32_t>(ctx.vertex_base) * 16 + stream->lod) &
                                        0xFFFF);
    if (ctx.variant) wanted = static_cast<std::uint16_t>(wanted | 0x8000);
  }

  const CrpEntry* part = nullptr;
  for (const CrpEntry& e : ctx.entries) {
    if (e.is_part(info.code, wanted)) {
      part = &e;
      break;
    }
  }
  // When the exact id is missing, a part of the same code with the primitive's lod will do.
  // Vertices with a base or variant are kept out of this, since the wider search ignores both and
  // could return the wrong vertex data.
  const bool lod_search = kind != kCrpStreamVertices || (ctx.vertex_base == 0 && !ctx.variant);
  if (part == nullptr && lod_search) {
    for (const CrpEntry& e : ctx.entries) {
      if (e.is_part(info.code) && e.lod() == ctx.lod) {
        part = &e;
        break;
      }
    }
  }
  if (part == nullptr) {
    return fail(FormatError::unexpected_value(
        "CRP primitive stream", ctx.entry.data_start(),
        fmt::format("a '{}' part for lod {}", info.name, ctx.lod), "none"));
  }

  KVQ_TRY(auto data, crp_entry_data(*part, ctx.file));
  // Widening before the addition keeps a large 32-bit offset from wrapping. The bound is the
  // part's own data, so the window must end inside the part it was matched to.
  const std::uint64_t end = static_cast<std::uint64_t>(stream->offset) + stream->len;
  if (end > data.size()) {
    return fail(FormatError::invalid_offset("CRP stream window", part->data_start() + end,
                                            part->data_end()));
  }
  return std::optional<CrpStreamWindow>{CrpStreamWindow{part->data_start() + stream->offset, stream->len}};
}

std::uint64_t crp_decode_budget(std::uint64_t file_len) {
  return saturating_mul(file_len, kCrpDecodeFactor);
}

Result<CrpPrimitive> decode_crp_primitive(std::span<const CrpEntry> entries,
                                          std::span<const std::uint8_t> file,
                                          const CrpEntry& entry, std::uint8_t lod,
                                          std::uint16_t vertex_base, bool variant,
                                          std::uint64_t& budget, CrpFileBudget* file_budget) {
  KVQ_TRY(auto data, crp_entry_data(entry, file));
  const std::uint64_t start = entry.data_start();
  KVQ_TRY(CrpPrimitiveRecord record, parse_crp_pr(data, start));

  CrpPrimitive out;
  if (const CrpStream* v = first_used_stream(record, kCrpStreamVertices)) {
    out.first_vertex = v->offset / 16;
  }

  const CrpPrContext ctx{entries, file, entry, record, lod, vertex_base, variant};
  // The stream kind doubles as the array index, so the four kinds must stay consecutive and within
  // 0 to 3.
  std::array<std::optional<CrpStreamWindow>, 4> windows;
  for (std::uint16_t kind = kCrpStreamVertices; kind <= kCrpStreamColours; ++kind) {
    KVQ_TRY(windows[kind], crp_stream_window(ctx, kind));
  }

  // Index arrays; E and C stay below 2^37, so neither sum wraps.
  const std::uint64_t len = data.size();
  const std::uint64_t e = record.index_end;
  const std::uint64_t c = record.index_count;
  const std::size_t m = record.index_records.size();
  std::span<const std::uint8_t> vertex_indices;
  std::span<const std::uint8_t> uv_indices;
  // One record means vertex indices only; two add uv indices of the same length right behind them.
  // With E = 112 and C = 30, the arrays cover 112 to 141 and 142 to 171. Any other m leaves both
  // empty.
  if (m == 1 || m == 2) {
    if (e + c > len) return fail(FormatError::truncated("CRP vertex indices", start + e, c));
    vertex_indices = data.subspan(static_cast<std::size_t>(e), static_cast<std::size_t>(c));
    if (m == 2) {
      if (e + 2 * c > len) {
        return fail(FormatError::truncated("CRP uv indices", start + e + c, c));
      }
      uv_indices = data.subspan(static_cast<std::size_t>(e + c), static_cast<std::size_t>(c));
    }
  }

  // Each index is one byte and must name a whole vertex record: a 320-byte window allows 0 to 19.
  // Without a vertex stream the limit is 0, so any index at all is an error.
  const std::uint64_t positions = windows[kCrpStreamVertices] ? windows[kCrpStreamVertices]->len / 16 : 0;
  for (std::size_t i = 0; i < vertex_indices.size(); ++i) {
    if (vertex_indices[i] >= positions) {
      return fail(FormatError::unexpected_value("CRP vertex index", start + e + i,
                                                fmt::format("< {}", positions),
                                                std::to_string(vertex_indices[i])));
    }
  }

  // Charged only once the primitive is known to be sound, so a faulty file
  // still reports its first fault.
  std::uint64_t cost = len;
  for (const auto& w : windows) {
    if (w) cost += w->len;
  }
  if (cost > budget) {
    return fail(FormatError::size_mismatch("CRP article streams", cost, budget));
  }
  if (file_budget != nullptr) {
    KVQ_TRY_VOID(file_budget->take(cost + kCrpRecordCost, "CRP article streams"));
  }
  // Lowered after the file budget has accepted the cost, so a refusal there leaves the article's
  // budget untouched.
  budget -= cost;

  out.positions = decode_triples(window_bytes(file, windows[kCrpStreamVertices]));
  out.normals = decode_triples(window_bytes(file, windows[kCrpStreamNormals]));
  out.uvs = decode_pairs(window_bytes(file, windows[kCrpStreamUvs]));
  out.colours = decode_singles(window_bytes(file, windows[kCrpStreamColours]));
  out.vertex_indices.assign(vertex_indices.begin(), vertex_indices.end());
  out.uv_indices.assign(uv_indices.begin(), uv_indices.end());
  for (std::size_t i = 0; i < 2; ++i) out.words_0[i] = le_u32(data, 4 * i);
  for (std::size_t i = 0; i < 4; ++i) out.words_8[i] = le_u32(data, 8 + 4 * i);
  out.lod = lod;
  return out;
}

Result<std::vector<CrpPointSet>> read_crp_entry_geometry(std::span<const CrpEntry> entries,
                                                         std::span<const std::uint8_t> file,
                                                         std::uint32_t code,
                                                         CrpFileBudget* file_budget) {
  // Entries may share data; bound what all of them decode together.
  CrpCopyLimit limit(file.size(), "CRP point sets");
  std::vector<CrpPointSet> out;
  for (const CrpEntry& e : entries) {
    if (!e.is_tag(code)) continue;
    KVQ_TRY(auto data, crp_entry_data(e, file));
    // An entry too short for the header is skipped without an error, while one of exactly 8 bytes
    // gives a set with no points. 40 bytes give the header and two points.
    if (data.size() < kPointSetHeaderLen) continue;
    KVQ_TRY_VOID(limit.take(data.size()));
    if (file_budget != nullptr) {
      KVQ_TRY_VOID(file_budget->take(data.size() + kCrpRecordCost, "CRP point sets"));
    }
    CrpPointSet set;
    std::copy_n(data.begin(), kPointSetHeaderLen, set.header.begin());
    set.points = decode_triples(data.subspan(kPointSetHeaderLen));
    static_assert(kPointRecordLen == 16);
    out.push_back(std::move(set));
  }
  return out;
}

// Failures, from a missing entry to an exhausted file budget, come back as nullopt, so the caller
// cannot tell them apart. Only the first "Anqt" entry is looked at.
std::optional<std::vector<AnqtItem>> crp_read_anqt(std::span<const std::uint8_t> file,
                                                   std::span<const CrpEntry> entries,
                                                   CrpFileBudget* file_budget) {
  const auto it = std::find_if(entries.begin(), entries.end(),
                               [](const CrpEntry& e) { return e.is_tag(tag_code("Anqt")); });
  if (it == entries.end()) return std::nullopt;
  const std::uint64_t count = it->count;
  if (count == 0 || kAnqtItemLen * count > it->data_len()) return std::nullopt;
  auto data = crp_entry_data(*it, file);
  if (!data) return std::nullopt;
  if (file_budget != nullptr &&
      !file_budget->take(kAnqtItemLen * count + kCrpRecordCost, "CRP Anqt items")) {
    return std::nullopt;
  }

  // Each 52-byte item has 13 words, of which 7, 11 and 12 are left out. From slot 7 on, slot and
  // word differ: for item 1, slot 7 reads word 8 at byte 84.
  static constexpr std::array<std::size_t, 10> kWords{0, 1, 2, 3, 4, 5, 6, 8, 9, 10};
  std::vector<AnqtItem> out;
  out.reserve(static_cast<std::size_t>(count));
  for (std::uint64_t i = 0; i < count; ++i) {
    const auto base = static_cast<std::size_t>(kAnqtItemLen * i);
    AnqtItem item;
    for (std::size_t w = 0; w < kWords.size(); ++w) item.words[w] = le_u32(*data, base + 4 * kWords[w]);
    out.push_back(item);
  }
  return out;
}

// The data is a record count, that many 12-byte records of key, first value and value count, then
// a pool of 4-byte values. first counts values, not bytes: with 2 records the pool starts at 28,
// and first = 3 means byte 40.
Result<std::vector<CrpDzEntry>> parse_crp_dz(std::span<const std::uint8_t> data,
                                             CrpFileBudget* file_budget) {
  const ByteReader r(data);
  const std::uint64_t len = data.size();
  KVQ_TRY(const std::uint64_t records, r.u32_at(0, "CRP dz"));
  const std::uint64_t pool = 4 + 12 * records;
  CrpCopyLimit value_limit(len, "CRP dz values");
  // Each 12-byte record becomes an entry with its own vector.
  if (file_budget != nullptr) {
    // The charge uses the records the data could hold, not the stated count, which has not been
    // checked yet.
    KVQ_TRY_VOID(file_budget->take(len + (len / 12) * sizeof(CrpDzEntry) + kCrpRecordCost,
                                   "CRP dz values"));
  }

  std::vector<CrpDzEntry> out;
  out.reserve(static_cast<std::size_t>(std::min(records, len / 12)));
  for (std::uint64_t i = 0; i < records; ++i) {
    CrpDzEntry entry;
    KVQ_TRY(entry.key, r.u32_at(4 + 12 * i, "CRP dz"));
    KVQ_TRY(const std::uint64_t first, r.u32_at(8 + 12 * i, "CRP dz"));
    KVQ_TRY(const std::uint64_t count, r.u32_at(12 + 12 * i, "CRP dz"));
    // An empty list keeps its key, and its first value is not checked.
    if (count == 0) {
      out.push_back(std::move(entry));
      continue;
    }
    // The values are read one by one in the pool; report the first that would
    // not fit without reading (and keeping) the ones before it.
    const std::uint64_t first_at = pool + 4 * first;
    const std::uint64_t end = first_at + 4 * count;  // below 2^37
    if (end > len) {
      // If even the first value does not fit, that is the one reported. Otherwise the division
      // finds the first pool slot that is cut off: with pool = 16 and len = 30, (30 - 16 - 4) / 4
      // + 1 is 3, and slot 3 at 28 would end at 32.
      const std::uint64_t failing =
          first_at + 4 > len ? first_at : pool + 4 * ((len - pool - 4) / 4 + 1);
      return fail(FormatError::truncated("CRP dz", failing, 4));
    }
    KVQ_TRY_VOID(value_limit.take(4 * count));
    if (file_budget != nullptr) KVQ_TRY_VOID(file_budget->take(4 * count, "CRP dz values"));
    entry.values.reserve(static_cast<std::size_t>(count));
    for (std::uint64_t j = 0; j < count; ++j) {
      entry.values.push_back(le_u32(data, static_cast<std::size_t>(first_at + 4 * j)));
    }
    out.push_back(std::move(entry));
  }
  return out;
}

// The windows are views into file, so nothing is copied or charged, and the buffer must outlive
// the result.
Result<std::vector<std::span<const std::uint8_t>>> collect_crp_sf_windows(
    std::span<const CrpEntry> entries, std::span<const std::uint8_t> file) {
  std::vector<std::span<const std::uint8_t>> out;
  for (const CrpEntry& e : entries) {
    if (!e.is_part(part_code("sf"))) continue;
    KVQ_TRY(auto data, crp_entry_data(e, file));
    out.push_back(data);
  }
  return out;
}

}  // namespace kvq_formats::crp
