/*
 * Serialises CRP layouts into bytes and generates whole synthetic track and car files from a seed.
 * The payload functions each turn one small layout into a byte vector; tag_entry and part_entry
 * wrap such a vector as a directory entry, and write_crp_layout places the entries and computes
 * counts and offsets. Optional layout fields replace the computed values, so a caller can write a
 * header that disagrees with its data. The generators pass one Lcg through their helpers, so the
 * order of draws is part of the output: an added or moved draw changes the values that follow.
 */
#include "kvq_testkit/crp.hpp"

#include <algorithm>
#include <bit>
#include <fmt/format.h>

#include "kvq_base/panic.hpp"
#include "kvq_testkit/bytes.hpp"

namespace kvq_testkit::crp {
namespace {

std::vector<std::uint8_t> cstr_bytes(std::string_view s) {
  ByteBuilder b;
  b.cstr(s);
  return b.take();
}

void write_id(ByteBuilder& out, const EntryLayout& e) {
  // A raw id wins over the code, so the length check below does not apply to it.
  if (e.raw_id) {
    out.bytes(*e.raw_id);
  } else if (e.code.size() == 4) {
    out.fourcc(e.code);
  } else if (e.code.size() == 2) {
    // Two-letter codes are stored after the part id with their letters swapped: "pr" with part 5
    // gives the id 5, then 'r', then 'p'.
    out.u16(e.part_id)
        .u8(static_cast<std::uint8_t>(e.code[1]))
        .u8(static_cast<std::uint8_t>(e.code[0]));
  } else {
    kvq_base::panic(fmt::format("CRP entry code \"{}\" is neither 2 nor 4 letters", e.code));
  }
}

std::uint32_t info_of(const EntryLayout& e) {
  if (e.info) return *e.info;
  // The size has only the upper 24 bits of the word, so a longer payload would lose its top bits
  // in the shift.
  if (e.data.size() >= (1u << 24)) kvq_base::panic("CRP entry data longer than 24 bits");
  // Size sits in bits 8 to 31, lod in bits 3 to 6, and flags keep only bits 0 to 2 and bit 7, so
  // they cannot disturb the lod. For 64 bytes at lod 1 with no flags this is 0x4000 | 0x08 =
  // 0x4008.
  return (static_cast<std::uint32_t>(e.data.size()) << 8) |
         (static_cast<std::uint32_t>(e.lod & 15) << 3) | (e.flags & 0x87u);
}

// A small deterministic generator, so that synthetic files are stable.
class Lcg {
 public:
  // Unsigned arithmetic wraps modulo 2^32, so equal seeds give equal sequences on any platform.
  // Seed 0 starts at state 1.
  explicit Lcg(std::uint32_t seed) : state_(seed * 2654435761u + 1) {}
  std::uint32_t next() {
    state_ = state_ * 1664525u + 1013904223u;
    return state_;
  }
  // Dropping 8 bits leaves 24, which a float holds exactly; the largest result is 16777215 /
  // 16777216, still below 1.
  float unit() { return static_cast<float>(next() >> 8) / 16777216.0f; }  // [0, 1)
  float range(float lo, float hi) { return lo + (hi - lo) * unit(); }

 private:
  std::uint32_t state_;
};

}  // namespace

EntryLayout tag_entry(std::string_view code, std::vector<std::uint8_t> data, std::uint32_t count) {
  EntryLayout e;
  e.code = std::string(code);
  e.data = std::move(data);
  e.count = count;
  return e;
}

EntryLayout part_entry(std::string_view code, std::uint16_t part_id, std::uint8_t lod,
                     std::vector<std::uint8_t> data) {
  EntryLayout e;
  e.code = std::string(code);
  e.part_id = part_id;
  e.lod = lod;
  e.data = std::move(data);
  return e;
}

// Works in passes: collect all slots, resolve where each article's sub-entries begin, lay out the
// data, then write header and directory. The directory needs positions that are known only once
// all slots are counted. The returned placements tell a caller where each entry ended up.
WrittenCrp write_crp_layout(const CrpLayout& layout) {
  // Directory order: leading levels, "Arti" entries, levels, materials, sub-entries.
  struct Slot {
    const EntryLayout* entry = nullptr;    // data entries
    const ArticleLayout* article = nullptr;
    std::uint64_t first_sub = 0;         // for "Arti" entries
    EntryPlacement* placement = nullptr;
  };
  WrittenCrp out;
  // The placement vectors get their final size before slots take pointers into them; growing one
  // later would leave those pointers dangling.
  out.leading_levels.resize(layout.leading_levels.size());
  out.articles.resize(layout.articles.size());
  out.levels.resize(layout.levels.size());
  out.materials.resize(layout.materials.size());
  out.sub_entries.resize(layout.articles.size());
  for (std::size_t a = 0; a < layout.articles.size(); ++a) {
    out.sub_entries[a].resize(layout.articles[a].entries.size());
  }

  std::vector<Slot> slots;
  for (std::size_t i = 0; i < layout.leading_levels.size(); ++i) {
    slots.push_back({&layout.leading_levels[i], nullptr, 0, &out.leading_levels[i]});
  }
  for (std::size_t a = 0; a < layout.articles.size(); ++a) {
    slots.push_back({nullptr, &layout.articles[a], 0, &out.articles[a]});
  }
  for (std::size_t i = 0; i < layout.levels.size(); ++i) {
    slots.push_back({&layout.levels[i], nullptr, 0, &out.levels[i]});
  }
  for (std::size_t i = 0; i < layout.materials.size(); ++i) {
    slots.push_back({&layout.materials[i], nullptr, 0, &out.materials[i]});
  }
  std::vector<std::uint64_t> first_sub(layout.articles.size());
  for (std::size_t a = 0; a < layout.articles.size(); ++a) {
    // Sub-entries of one article are contiguous, so the first index and a count describe them. An
    // article without entries gets the index where the next group would start, with count 0.
    first_sub[a] = slots.size();
    for (std::size_t k = 0; k < layout.articles[a].entries.size(); ++k) {
      slots.push_back({&layout.articles[a].entries[k], nullptr, 0, &out.sub_entries[a][k]});
    }
  }
  for (std::size_t a = 0, s = 0; s < slots.size(); ++s) {
    // Article slots were pushed in layout order, so the running index a pairs each one with its
    // own first_sub.
    if (slots[s].article != nullptr) slots[s].first_sub = first_sub[a++];
  }

  // Data after the directory, in directory order, each aligned to 4 bytes.
  ByteBuilder data;
  // The header takes 16 bytes and each slot 16 more. The sum is a multiple of 16, so aligning
  // within the data buffer also aligns within the file.
  const std::uint64_t data_base = 16 + 16 * static_cast<std::uint64_t>(slots.size());
  for (std::size_t s = 0; s < slots.size(); ++s) {
    slots[s].placement->index = s;
    // Articles own no data: their placement receives an index here but no data_start.
    if (slots[s].entry == nullptr) continue;
    data.align(4);
    slots[s].placement->data_start = data_base + data.size();
    data.bytes(slots[s].entry->data);
  }

  ByteBuilder b;
  std::string magic = layout.magic;
  // The magic always fills 4 bytes: shorter strings are padded with zeros and longer ones cut.
  magic.resize(4, '\0');
  b.str(magic);
  // The article count sits above 5 flag bits: 500 articles with flags 1 give 500 * 32 + 1 = 16001.
  b.u32(layout.article_word.value_or(
      (static_cast<std::uint32_t>(layout.articles.size()) << 5) | (layout.article_flags & 31u)));
  b.u32(layout.word_8).u32(layout.word_12);
  for (std::size_t s = 0; s < slots.size(); ++s) {
    const std::uint64_t own = 16 + 16 * static_cast<std::uint64_t>(s);
    if (const ArticleLayout* art = slots[s].article) {
      b.fourcc("Arti");
      b.u32(art->info);
      b.u32(art->count.value_or(static_cast<std::uint32_t>(art->entries.size())));
      // An article's offset counts directory slots from its own entry, not bytes. With one article
      // as the only top-level entry, it is slot 0, its first sub-entry is slot 1, and the offset
      // is 1.
      b.u32(art->offset.value_or(static_cast<std::uint32_t>(slots[s].first_sub - s)));
      continue;
    }
    const EntryLayout& e = *slots[s].entry;
    write_id(b, e);
    b.u32(info_of(e)).u32(e.count);
    // Data offsets are in bytes and relative to the entry's own start. In a three-slot file the
    // data begins at 16 + 48 = 64, so slot 1, which starts at 32, stores 32 for the first payload.
    b.u32(e.offset.value_or(static_cast<std::uint32_t>(slots[s].placement->data_start - own)));
  }
  b.bytes(data.span());
  // Trailing bytes follow the last payload directly, without alignment.
  b.bytes(layout.trailing);
  out.bytes = b.take();
  return out;
}

std::vector<std::uint8_t> write_crp(const CrpLayout& layout) { return write_crp_layout(layout).bytes; }

std::vector<std::uint8_t> base_material(const BaseMaterialLayout& layout) {
  ByteBuilder b;
  // The numbers in the field names are byte offsets, and all fields are appended in order. The
  // zero runs therefore hold later fields in place: 4 + 8 puts the item count at 12, and another 4
  // + 4 puts block_20 at 20. Changing one width moves everything after it.
  b.u32(layout.flags).zeros(8);
  b.u32(layout.item_count.value_or(static_cast<std::uint32_t>(layout.items.size()))).zeros(4);
  b.bytes(layout.block_20).bytes(layout.block_36);
  b.f32(layout.value_52).zeros(4).f32(layout.value_60).zeros(4);
  b.u32(layout.value_68).u8(layout.byte_72).zeros(2).u8(layout.byte_75);
  // The code at 76 is the one big-endian field here. The 16 zeros run from 84 to 99, so items
  // start at byte 100.
  b.u16_be(layout.code_76).u32(layout.value_78).u16(layout.value_82).zeros(16);
  for (const auto& item : layout.items) {
    b.zeros(4);
    for (std::uint16_t v : item) b.u16(v);
  }
  return b.take();
}

std::vector<std::uint8_t> mt_material(const MtMaterialLayout& layout) {
  const std::uint16_t b_count =
      layout.b_count.value_or(static_cast<std::uint16_t>(layout.strings.size()));
  ByteBuilder b;
  b.bytes(layout.head_0);
  // Both counts share one word, a_count in the low half and b_count in the high half.
  b.u32(static_cast<std::uint32_t>(layout.a_count) | (static_cast<std::uint32_t>(b_count) << 16));
  b.u32(layout.head_12).name(layout.name, 16);
  // The a_count table is written as zeros and partly filled by the pokes further down. It starts
  // at byte 32, so 7 entries of 44 bytes end at 340, beyond the last poked byte. With a smaller
  // count, the string records or the pool move into the poked range.
  b.zeros(44 * static_cast<std::size_t>(layout.a_count));
  ByteBuilder pool;
  for (const MtStringLayout& s : layout.strings) {
    // Offsets count from the start of the pool, not of the record, so they do not depend on how
    // many string records come before it.
    const auto at = static_cast<std::uint32_t>(pool.size());
    pool.bytes(s.bytes);
    b.u32(s.id).u32(s.pool_offset.value_or(at));
    b.u32(s.length.value_or(static_cast<std::uint32_t>(s.bytes.size()))).zeros(4);
  }
  b.bytes(pool.span());
  // Padding comes before the pokes, so min_size can make room for them when the tables and strings
  // are short.
  if (b.size() < layout.min_size) b.zeros(layout.min_size - b.size());

  b.poke_u32(32, layout.value_32).poke_u32(40, layout.value_40).poke_f32(64, layout.value_64);
  b.poke_bytes(68, layout.value_68);
  if (layout.value_284) b.poke_f32(284, *layout.value_284);
  if (layout.extra_260) {
    // The words 0 and 24 fit the block's place: it starts at 260 + 0, and 24 bytes end at 284,
    // where value_284 begins.
    b.poke_u32(168, 0).poke_u32(172, 24).poke_bytes(260, *layout.extra_260);
  }
  if (layout.extra_300) {
    // Likewise 260 + 40 = 300, and 12 bytes end at 312, the minimum length enforced below when
    // either extra block is present.
    b.poke_u32(248, 40).poke_u32(252, 12).poke_bytes(300, *layout.extra_300);
  }
  if ((layout.extra_260 || layout.extra_300) && b.size() < 312) b.zeros(312 - b.size());
  return b.take();
}

std::vector<std::uint8_t> rmth_record(const RmthLayout& layout) {
  ByteBuilder b;
  // The name and three counts take 28 bytes; passes, ops and block records follow at 16 bytes
  // each, then the pool. Overriding a count changes the header word only, not how many records are
  // written.
  b.name(layout.name, 16);
  b.u32(layout.pass_count.value_or(static_cast<std::uint32_t>(layout.passes.size())));
  b.u32(layout.op_count.value_or(static_cast<std::uint32_t>(layout.ops.size())));
  b.u32(layout.block_count.value_or(static_cast<std::uint32_t>(layout.blocks.size())));
  // A pass has three values, and the zero word pads it to the same 16 bytes as an op.
  for (const auto& p : layout.passes) b.u32(p[0]).u32(p[1]).u32(p[2]).zeros(4);
  for (const auto& o : layout.ops) b.u32(o[0]).u32(o[1]).u32(o[2]).u32(o[3]);
  ByteBuilder pool;
  for (const RmthBlockLayout& blk : layout.blocks) {
    const auto at = static_cast<std::uint32_t>(pool.size());
    pool.bytes(blk.bytes);
    b.u32(blk.code).u32(blk.pool_offset.value_or(at));
    b.u32(blk.length.value_or(static_cast<std::uint32_t>(blk.bytes.size()))).zeros(4);
  }
  b.bytes(pool.span());
  return b.take();
}

std::vector<std::uint8_t> transform(const std::array<float, 16>& matrix) {
  ByteBuilder b;
  // Elements go out in array order, 64 bytes in total; the track generator puts its translation in
  // elements 12 and 14.
  for (float v : matrix) b.f32(v);
  return b.take();
}

std::array<float, 16> identity_matrix() {
  return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
}

std::vector<std::uint8_t> primitive_record(const PrimitiveLayout& layout) {
  ByteBuilder b;
  for (std::uint32_t w : layout.words_0) b.u32(w);
  for (std::uint32_t w : layout.words_8) b.u32(w);
  // Two words and four words make 24 bytes, and this gap brings the stream count to byte 40 and
  // the stream records to byte 48.
  b.zeros(16);
  b.u32(layout.stream_count.value_or(static_cast<std::uint32_t>(layout.streams.size())));
  b.u32(layout.index_count.value_or(static_cast<std::uint32_t>(layout.index_records.size())));
  for (const StreamRecordLayout& s : layout.streams) {
    // Each stream record is 16 bytes: two 32-bit and four 16-bit fields. The length is 16 bits
    // wide, which limits how many bytes one primitive can claim in a stream.
    b.u32(s.slot).u32(s.offset).u16(s.len).u16(s.kind).u16(s.lod).u16(s.fmt);
  }
  // Index records are 8 bytes. Their tag is big-endian, unlike the words around it.
  for (const IndexRecordLayout& r : layout.index_records) b.u16(r.word_0).u16_be(r.tag).u32(r.value);
  b.bytes(layout.index_bytes);
  return b.take();
}

namespace {

// Stream payloads are most of a synthetic file's bytes; write them in one go.
void put_u32(std::uint8_t* at, std::uint32_t v) {
  // Shifting writes the low byte first whatever the host's byte order.
  at[0] = static_cast<std::uint8_t>(v);
  at[1] = static_cast<std::uint8_t>(v >> 8);
  at[2] = static_cast<std::uint8_t>(v >> 16);
  at[3] = static_cast<std::uint8_t>(v >> 24);
}
void put_f32(std::uint8_t* at, float v) { put_u32(at, std::bit_cast<std::uint32_t>(v)); }

}  // namespace

std::vector<std::uint8_t> vertex_stream(std::span<const std::array<float, 3>> points, float w) {
  // Sized once up front and then filled through a pointer, 16 bytes per point: x, y, z and the
  // shared w. No points give an empty vector.
  std::vector<std::uint8_t> out(points.size() * 16);
  std::uint8_t* at = out.data();
  for (const auto& p : points) {
    put_f32(at, p[0]);
    put_f32(at + 4, p[1]);
    put_f32(at + 8, p[2]);
    put_f32(at + 12, w);
    at += 16;
  }
  return out;
}

std::vector<std::uint8_t> normal_stream(std::span<const std::array<float, 3>> normals) {
  return vertex_stream(normals, 0.0f);
}

std::vector<std::uint8_t> uv_stream(std::span<const std::array<float, 2>> uvs) {
  std::vector<std::uint8_t> out(uvs.size() * 8);
  std::uint8_t* at = out.data();
  for (const auto& t : uvs) {
    put_f32(at, t[0]);
    put_f32(at + 4, t[1]);
    at += 8;
  }
  return out;
}

std::vector<std::uint8_t> colour_stream(std::span<const std::uint32_t> colours) {
  std::vector<std::uint8_t> out(colours.size() * 4);
  std::uint8_t* at = out.data();
  for (std::uint32_t c : colours) {
    put_u32(at, c);
    at += 4;
  }
  return out;
}

std::vector<std::uint8_t> point_set(const std::array<std::uint8_t, 8>& header,
                                    std::span<const std::array<float, 3>> points) {
  ByteBuilder b;
  b.bytes(header);
  // Points start at byte 8 as 16-byte groups with w = 0. Their number is not stored, so it follows
  // from the payload size.
  b.bytes(vertex_stream(points, 0.0f));
  return b.take();
}

std::vector<std::uint8_t> anqt_items(std::span<const std::array<std::uint32_t, 13>> items) {
  ByteBuilder b;
  for (const auto& item : items) {
    // Each item is 52 bytes. The payload holds no item count, so the caller passes it as the
    // directory entry's count.
    for (std::uint32_t w : item) b.u32(w);
  }
  return b.take();
}

std::vector<std::uint8_t> dz_record(std::span<const DzRecordLayout> records) {
  ByteBuilder b;
  b.u32(static_cast<std::uint32_t>(records.size()));
  // first counts values, not bytes. Records with 2, 0 and 1 values get first = 0, 2 and 2, so an
  // empty record shares its start with the next one.
  std::uint32_t first = 0;
  for (const DzRecordLayout& r : records) {
    const auto n = static_cast<std::uint32_t>(r.values.size());
    b.u32(r.key).u32(first).u32(n);
    first += n;
  }
  for (const DzRecordLayout& r : records) {
    for (std::uint32_t v : r.values) b.u32(v);
  }
  return b.take();
}

// ---- realistic synthetic files ----

namespace {

struct LodStreams {
  // The vectors run in parallel, one element per vertex, and are shared by all primitives of one
  // lod. variant_positions stays empty unless a variant is asked for.
  std::vector<std::array<float, 3>> positions, normals, variant_positions;
  std::vector<std::array<float, 2>> uvs;
  std::vector<std::uint32_t> colours;
};

// One primitive's streams appended to its lod's parts, and its "pr" record.
std::vector<std::uint8_t> make_primitive(Lcg& rng, LodStreams& s, std::size_t verts,
                                         std::uint16_t lod, bool variant) {
  // Taken before anything is appended, this is the primitive's first vertex in the shared streams,
  // from which all its byte offsets are derived.
  const auto first = static_cast<std::uint32_t>(s.positions.size());
  const float cx = rng.range(-500.0f, 500.0f);
  const float cz = rng.range(-500.0f, 500.0f);
  for (std::size_t v = 0; v < verts; ++v) {
    // Braced initialisers evaluate left to right, which fixes the order of the draws; the same
    // draws as function arguments could run in another order.
    const std::array<float, 3> p{cx + rng.range(-4.0f, 4.0f), rng.range(0.0f, 3.0f),
                                 cz + rng.range(-4.0f, 4.0f)};
    s.positions.push_back(p);
    // The variant is the same point raised by 0.01 and draws no random numbers, so turning it on
    // leaves the other values unchanged.
    if (variant) s.variant_positions.push_back({p[0], p[1] + 0.01f, p[2]});
    s.normals.push_back({0.0f, 1.0f, 0.0f});
    s.uvs.push_back({rng.unit(), rng.unit()});
    s.colours.push_back(0xFF000000u | (rng.next() & 0xFFFFFFu));
  }
  // A strip of triangles over the primitive's vertices.
  std::vector<std::uint8_t> indices;
  // Indices are local to the primitive and one byte wide, so verts must not exceed 256; add_lods
  // caps it at 255. With 48 vertices there are 46 triangles and 138 index bytes.
  for (std::size_t t = 0; t + 2 < verts; ++t) {
    indices.push_back(static_cast<std::uint8_t>(t));
    indices.push_back(static_cast<std::uint8_t>(t + 1));
    indices.push_back(static_cast<std::uint8_t>(t + 2));
  }
  const auto n = static_cast<std::uint16_t>(verts);
  PrimitiveLayout pr;
  pr.words_0 = {rng.next(), 3};
  pr.words_8 = {static_cast<std::uint32_t>(verts), 0, 0, rng.next() & 0xFF};
  pr.streams = {
      {0, first * 16, static_cast<std::uint16_t>(n * 16), 0, lod, 0x0303},
      {1, first * 16, static_cast<std::uint16_t>(n * 16), 1, lod, 0x0303},
      {0xFFFFFFFFu, 0, 0, 2, 0, 0},  // an unused record before the real one
      {2, first * 8, static_cast<std::uint16_t>(n * 8), 2, lod, 0x0202},
      {3, first * 4, static_cast<std::uint16_t>(n * 4), 3, lod, 0x0101},
  };
  // The record's value is the index size in bytes, not the number of triangles.
  pr.index_records = {{0, 0x7549, static_cast<std::uint32_t>(indices.size())}};
  pr.index_bytes = std::move(indices);
  return primitive_record(pr);
}

BaseMaterialLayout base_for(Lcg& rng, std::size_t article) {
  BaseMaterialLayout m;
  static constexpr std::uint32_t kFlags[] = {0x0001, 0x2000, 0x8000, 0x4001, 0x8000 | 0x2000};
  // Articles cycle through the five flag words by index, so every combination appears once there
  // are five articles.
  m.flags = kFlags[article % 5];
  m.value_52 = rng.unit();
  m.value_60 = rng.unit();
  m.value_68 = rng.next();
  // The low byte wraps every 256 articles: article 300 gives 0x1200 + 44 = 0x122C.
  m.code_76 = static_cast<std::uint16_t>(0x1200 + article % 256);
  m.items = {{1, 2, 3, 4}, {static_cast<std::uint16_t>(article & 0xFFFF), 0, 7, 9}};
  return m;
}

void add_lods(Lcg& rng, const SyntheticOptions& o, ArticleLayout& art, SyntheticCrp& out,
              bool variant) {
  for (std::size_t lod = 0; lod < o.lods; ++lod) {
    // Primitives and vertices halve with each lod, with floors of 1 primitive and 3 vertices,
    // enough for one triangle. Track options give 6 primitives of 48 vertices, then 3 of 24.
    const std::size_t prims = std::max<std::size_t>(1, o.primitives_per_article >> lod);
    const std::size_t verts =
        std::max<std::size_t>(3, std::min<std::size_t>(255, o.vertices_per_primitive) >> lod);
    const auto l = static_cast<std::uint16_t>(lod);
    LodStreams s;
    std::vector<EntryLayout> prs;
    for (std::size_t p = 0; p < prims; ++p) {
      // Primitives are built first because building them fills the shared streams. They are held
      // in prs so that the stream entries can still come before them in the directory. Part ids
      // restart at 0 for each lod, so the lod is needed to tell them apart.
      prs.push_back(part_entry("pr", static_cast<std::uint16_t>(p), static_cast<std::uint8_t>(l),
                               make_primitive(rng, s, verts, l, variant)));
    }
    out.primitives += prims;
    // Totals add up over all articles. Variant positions are not counted, though they are written.
    if (lod == 0) {
      out.primitives_lod0 += prims;
      out.positions_lod0 += prims * verts;
    }
    const auto lod8 = static_cast<std::uint8_t>(lod);
    art.entries.push_back(part_entry("vt", l, lod8, vertex_stream(s.positions)));
    if (variant) {
      // Bit 15 of the part id separates the variant positions from the ordinary "vt" entry of the
      // same lod.
      art.entries.push_back(part_entry("vt", static_cast<std::uint16_t>(0x8000 | l), lod8,
                                       vertex_stream(s.variant_positions)));
    }
    art.entries.push_back(part_entry("nm", l, lod8, normal_stream(s.normals)));
    art.entries.push_back(part_entry("uv", l, lod8, uv_stream(s.uvs)));
    art.entries.push_back(part_entry("df", l, lod8, colour_stream(s.colours)));
    for (auto& pr : prs) art.entries.push_back(std::move(pr));
  }
}

MtMaterialLayout mt_for(Lcg& rng, std::size_t i) {
  MtMaterialLayout m;
  m.name = fmt::format("mat_{:03}", i);
  // Seven table entries reach byte 340, so value_284 lands inside the table and not on the
  // strings.
  m.a_count = 7;
  m.value_32 = rng.next();
  m.value_40 = 1;
  m.value_64 = rng.unit();
  m.value_284 = rng.unit();
  // The empty optionals leave offset and length to mt_material. "tex_000_diffuse" is 15 bytes
  // long, so the second string gets pool offset 15.
  m.strings = {{1, bytes_of(fmt::format("tex_{:03}_diffuse", i)), {}, {}},
               {2, bytes_of(fmt::format("tex_{:03}_env", i)), {}, {}}};
  return m;
}

RmthLayout rmth_for(std::size_t i) {
  RmthLayout r;
  r.name = fmt::format("rm_{:02}", i);
  r.passes = {{0, 2, 0}, {2, 1, 1}};
  r.ops = {{0, 0x8001, 1, 0}, {1, 0x0010, 2, 1}, {2, 0x8001, 3, 2}};
  // The blocks are 8 and 4 bytes long, so their computed pool offsets are 0 and 8.
  r.blocks = {{0x10, {1, 2, 3, 4, 5, 6, 7, 8}, {}, {}}, {0x20, {9, 9, 9, 9}, {}, {}}};
  return r;
}

}  // namespace

SyntheticOptions track_like_options() {
  SyntheticOptions o;
  o.seed = 1;
  // With the counts below this gives 500 * (6 + 3) = 4500 primitives, of which 3000 are at lod 0
  // with 144000 positions.
  o.articles = 500;
  o.primitives_per_article = 6;
  o.vertices_per_primitive = 48;
  o.lods = 2;
  return o;
}

SyntheticOptions car_like_options() {
  SyntheticOptions o;
  o.seed = 2;
  // Here 40 * (4 + 2 + 1) = 280 primitives result, of which 160 are at lod 0 with 19200 positions.
  o.articles = 40;
  o.primitives_per_article = 4;
  o.vertices_per_primitive = 120;
  o.lods = 3;
  return o;
}

SyntheticCrp track_like_crp(const SyntheticOptions& options) {
  Lcg rng(options.seed);
  SyntheticCrp out;
  CrpLayout layout;
  layout.magic = std::string(kTrackMagic);
  layout.article_flags = 1;
  layout.word_8 = 0x00010002;
  layout.word_12 = static_cast<std::uint32_t>(options.articles);
  for (std::size_t i = 0; i < 4; ++i) layout.levels.push_back(tag_entry("RMth", rmth_record(rmth_for(i))));
  const std::vector<std::array<float, 3>> bounds = {{-500, 0, -500}, {500, 50, 500}};
  layout.levels.push_back(tag_entry("BndP", point_set({1, 0, 0, 0, 2, 0, 0, 0}, bounds)));
  layout.levels.push_back(tag_entry("Wndo", point_set({0, 0, 0, 0, 0, 0, 0, 0}, bounds)));
  // Materials draw from the generator before any article does, so changing their number changes
  // every article's random values.
  for (std::size_t i = 0; i < 16; ++i) layout.materials.push_back(part_entry("mt", static_cast<std::uint16_t>(i), 0, mt_material(mt_for(rng, i))));
  for (std::size_t i = 0; i < 4; ++i) {
    layout.materials.push_back(part_entry("sf", static_cast<std::uint16_t>(i), 0,
                                        std::vector<std::uint8_t>(64, static_cast<std::uint8_t>(i))));
  }
  for (std::size_t a = 0; a < options.articles; ++a) {
    ArticleLayout art;
    art.entries.push_back(tag_entry("Name", cstr_bytes(fmt::format("track_{:04}", a))));
    art.entries.push_back(tag_entry("Base", base_material(base_for(rng, a))));
    auto m = identity_matrix();
    m[12] = rng.range(-500.0f, 500.0f);
    m[14] = rng.range(-500.0f, 500.0f);
    // Every third article uses part id 0 and the others use 1 to 7: article 8 gets 1 + 8 % 7 = 2.
    art.entries.push_back(
        part_entry("tr", static_cast<std::uint16_t>(a % 3 == 0 ? 0 : 1 + a % 7), 0, transform(m)));
    // Only every fifth article gets this entry, so articles differ in how many sub-entries they
    // have.
    if (a % 5 == 0) {
      std::vector<std::array<std::uint32_t, 13>> items(2);
      for (auto& item : items) {
        for (auto& w : item) w = rng.next();
      }
      // The count 2 must match the number of items built above.
      art.entries.push_back(tag_entry("Anqt", anqt_items(items), 2));
    }
    add_lods(rng, options, art, out, false);
    layout.articles.push_back(std::move(art));
  }
  out.articles = options.articles;
  out.bytes = write_crp(layout);
  return out;
}

SyntheticCrp car_like_crp(const SyntheticOptions& options) {
  Lcg rng(options.seed);
  SyntheticCrp out;
  CrpLayout layout;
  layout.magic = std::string(kCarMagic);
  layout.word_8 = 0x00000001;
  for (std::size_t i = 0; i < 8; ++i) layout.materials.push_back(part_entry("mt", static_cast<std::uint16_t>(i), 0, mt_material(mt_for(rng, i))));
  for (std::size_t i = 0; i < 2; ++i) {
    layout.materials.push_back(part_entry("sn", static_cast<std::uint16_t>(i), 0,
                                        std::vector<std::uint8_t>(32, 0x5A)));
  }
  for (std::size_t i = 0; i < 6; ++i) {
    layout.materials.push_back(part_entry("sf", static_cast<std::uint16_t>(i), 0,
                                        std::vector<std::uint8_t>(128, static_cast<std::uint8_t>(i))));
  }
  for (std::size_t a = 0; a < options.articles; ++a) {
    ArticleLayout art;
    art.entries.push_back(tag_entry("Name", cstr_bytes(fmt::format("part_{:02}", a))));
    art.entries.push_back(tag_entry("Base", base_material(base_for(rng, a))));
    art.entries.push_back(part_entry("tr", 0, 0, transform(identity_matrix())));
    // The empty middle record exercises the zero-length case: the starts become 0, 2 and 2.
    const std::vector<DzRecordLayout> dz = {{1, {rng.next(), rng.next()}}, {2, {}}, {3, {rng.next()}}};
    art.entries.push_back(part_entry("dz", 0, 0, dz_record(dz)));
    // Unlike track files, car files carry the variant positions, which adds a second "vt" entry at
    // each lod.
    add_lods(rng, options, art, out, true);
    layout.articles.push_back(std::move(art));
  }
  out.articles = options.articles;
  out.bytes = write_crp(layout);
  return out;
}

}  // namespace kvq_testkit::crp
