/*
 * Checks how geometry is decoded from CRP directory entries: "pr" records, the stream parts they
 * refer to, point sets, "Anqt" items, "dz" records and "sf" windows. Entries are built by hand
 * over a plain byte image, so no directory is written or parsed. For a primitive, parse_crp_pr
 * reads the stream and index records, crp_stream_window finds the bytes of a stream in another
 * part, and decode_crp_primitive joins both and charges the work to a budget that the caller
 * passes along. Other tests share one block of data among many entries or records and expect a cap
 * on what is copied.
 */
#include "kvq_formats/crp/geometry.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kvq_testkit/bytes.hpp"

// Errors compare by their diagnostic form: the variant and every field.
#define EXPECT_ERR(actual, expected) EXPECT_EQ((actual).debug(), (expected).debug())

namespace {

using kvq_formats::FormatError;
using kvq_testkit::ByteBuilder;
using namespace kvq_formats::crp;

// ---- small fixtures: entries made directly, data placed in a plain buffer ----

// An entry at directory index 0 whose data starts at file offset `start`.
CrpEntry make_entry(CrpEntryId id, std::uint64_t start, std::uint64_t len, std::uint8_t lod = 0,
                    std::uint32_t count = 0) {
  // With index 0 the data start is 16 + offset, so start must be at least 16, and the fixtures
  // place data from 64 on. The length goes into the upper 24 bits of info and the lod from bit 3
  // up.
  CrpEntry e;
  e.id = id;
  e.info = static_cast<std::uint32_t>(len << 8) | static_cast<std::uint32_t>(lod << 3);
  e.count = count;
  e.offset = static_cast<std::uint32_t>(start - 16);
  e.index = 0;
  return e;
}
CrpEntry part(std::uint16_t code, std::uint16_t part_id, std::uint64_t start, std::uint64_t len,
              std::uint8_t lod = 0) {
  return make_entry(CrpPartId{part_id, code}, start, len, lod);
}
CrpEntry tag(std::uint32_t code, std::uint64_t start, std::uint64_t len, std::uint32_t count = 0) {
  return make_entry(CrpTagId{code}, start, len, 0, count);
}

// A file image with pieces appended at 16-byte aligned offsets after a
// 64-byte head (room where a directory would be).
struct Image {
  ByteBuilder b;
  Image() { b.zeros(64); }
  std::uint64_t put(std::span<const std::uint8_t> bytes) {
    b.align(16);
    // The position is taken after the alignment and before the bytes are appended, so it is the
    // true start of the piece and can go straight into an entry.
    const std::uint64_t at = b.size();
    b.bytes(bytes);
    return at;
  }
  // This is a view and not a copy, so take it after the last put.
  std::span<const std::uint8_t> file() const { return b.span(); }
};

struct Stream {
  // The defaults describe a stream record of zeros; the fields are in the order in which pr_bytes
  // writes them, 16 bytes in all.
  std::uint32_t slot = 0;
  std::uint32_t offset = 0;
  std::uint16_t len = 0;
  std::uint16_t kind = 0;
  std::uint16_t lod = 0;
  std::uint16_t fmt = 0;
};
struct IndexRec {
  std::uint16_t tag = kCrpIndexCountTag;
  std::uint32_t value = 0;
};

std::vector<std::uint8_t> pr_bytes(const std::vector<Stream>& streams,
                                   const std::vector<IndexRec>& index_records,
                                   const std::vector<std::uint8_t>& tail = {}) {
  ByteBuilder b;
  // Six words and 16 zero bytes make 40 bytes, then come the two counts, so stream records start
  // at 48. The words have distinct values to show a mix-up between them.
  b.u32(11).u32(12).u32(21).u32(22).u32(23).u32(24).zeros(16);
  b.u32(static_cast<std::uint32_t>(streams.size()));
  b.u32(static_cast<std::uint32_t>(index_records.size()));
  for (const Stream& s : streams) b.u32(s.slot).u32(s.offset).u16(s.len).u16(s.kind).u16(s.lod).u16(s.fmt);
  for (const IndexRec& r : index_records) {
    // The tag is written high byte first, unlike the other numbers here, and follows two zero
    // bytes; with the value each index record takes 8 bytes.
    b.u16(0).u8(static_cast<std::uint8_t>(r.tag >> 8)).u8(static_cast<std::uint8_t>(r.tag & 0xFF));
    b.u32(r.value);
  }
  b.bytes(tail);
  return b.take();
}

std::vector<std::uint8_t> vec3_records(std::size_t n, float base = 0.0f) {
  ByteBuilder b;
  for (std::size_t i = 0; i < n; ++i) {
    const float f = base + static_cast<float>(i);
    // Records are 16 bytes apart but only three floats belong to the vector. The 99 in the fourth
    // place would show up in a result if the decoder used a step of 12.
    b.f32(f).f32(f + 0.25f).f32(f + 0.5f).f32(99.0f);
  }
  return b.take();
}

template <class V>
const V& error_as(const FormatError& e) {
  const V* v = e.as<V>();
  // The failure is recorded without leaving the function, and a default value is returned so that
  // the caller's next checks don't dereference null.
  if (v == nullptr) ADD_FAILURE() << "unexpected error kind: " << e.debug();
  static const V empty{};
  return v != nullptr ? *v : empty;
}

const std::uint16_t kVt = part_code("vt");
const std::uint16_t kNm = part_code("nm");
const std::uint16_t kUv = part_code("uv");
const std::uint16_t kDf = part_code("df");
const std::uint16_t kPr = part_code("pr");

// ---- parse_crp_pr ----

TEST(CrpPr, ShortRecordReportsTheMissingBytesAtTheFileOffset) {
  // The fixed part is 48 bytes, so one is missing, and the error gives that shortfall and not the
  // whole size. Its offset is the base passed in, 1000 or 0x3e8.
  const std::vector<std::uint8_t> data(47, 0);
  auto r = parse_crp_pr(data, 1000);
  ASSERT_FALSE(r);
  EXPECT_ERR(r.error(), FormatError::truncated("CRP pr", 1000, 1));
  EXPECT_EQ(r.error().message(), "CRP pr: file truncated at offset 0x3e8 (needed 1 bytes)");
}

TEST(CrpPr, TruncatedRecordsReportRelativeOffsetsExceptTheIndexArray) {
  struct Case {
    std::uint32_t n, m;
    std::size_t len;
    const char* what;
    std::uint64_t offset, needed;
  };
  // With the base 500, only the index array error adds the base; the others count from the start
  // of the record. In the first case the second stream record starts at 64 and its last field at
  // 78, but the data ends at 79. Three bytes of an index record are too few to begin it, while
  // with four to seven bytes it is its value that is missing.
  const Case cases[] = {
      {2, 0, 48 + 16 + 15, "pr stream fmt", 78, 2},
      {2, 0, 48 + 16 + 3, "pr stream slot", 64, 4},
      {1, 0, 48 + 9, "pr stream len", 56, 2},
      {0, 1, 48 + 3, "pr index array", 500 + 48, 8},  // file offset
      {0, 1, 48 + 7, "pr index array offset", 52, 4},
      {1, 2, 48 + 16 + 8 + 4, "pr index array offset", 48 + 16 + 8 + 4, 4},
  };
  for (const Case& c : cases) {
    ByteBuilder b;
    b.zeros(40).u32(c.n).u32(c.m);
    // The fixed part already takes 48 bytes, so the filler brings the total to exactly the length
    // of the case.
    b.fill(c.len - 48, 0x11);
    auto r = parse_crp_pr(b.span(), 500);
    ASSERT_FALSE(r) << c.what;
    EXPECT_ERR(r.error(), FormatError::truncated(c.what, c.offset, c.needed)) << r.error().debug();
  }
}

TEST(CrpPr, ReadsStreamAndIndexRecords) {
  const auto data = pr_bytes({{7, 32, 40, 0, 3, 9}, {0xFFFFFFFF, 0, 0, 1, 0, 0}},
                             {{0x1234, 77}, {kCrpIndexCountTag, 5}}, std::vector<std::uint8_t>(10));
  auto r = parse_crp_pr(data, 0);
  ASSERT_TRUE(r) << r.error().message();
  ASSERT_EQ(r->streams.size(), 2u);
  EXPECT_EQ(r->streams[0], (CrpStream{7, 32, 40, 0, 3, 9}));
  EXPECT_EQ(r->streams[1].slot, kCrpUnusedSlot);
  EXPECT_EQ(r->index_records, (std::vector<CrpIndexRecord>{{0x1234, 77}, {kCrpIndexCountTag, 5}}));
  // The index bytes begin after the fixed part, two stream records of 16 and two index records of
  // 8 bytes: 96.
  EXPECT_EQ(r->index_end, 48u + 32 + 16);
  // The count comes from the record that carries the count tag, which here is the second one, and
  // not from the 77 before it.
  EXPECT_EQ(r->index_count, 5u);
}

TEST(CrpPr, IndexCountWithoutItsTag) {
  // One record with another tag: the rest of the data; two records: none.
  auto one = parse_crp_pr(pr_bytes({}, {{0x1111, 3}}, std::vector<std::uint8_t>(9)), 0);
  ASSERT_TRUE(one);
  // The value 3 of the untagged record is ignored. All 9 bytes after the records count as indices.
  EXPECT_EQ(one->index_count, 9u);
  auto two = parse_crp_pr(pr_bytes({}, {{0x1111, 3}, {0x2222, 4}}, std::vector<std::uint8_t>(9)), 0);
  ASSERT_TRUE(two);
  EXPECT_EQ(two->index_count, 0u);
}

TEST(CrpPr, HugeCountsFailWithoutHugeReservations) {
  ByteBuilder b;
  // The counts would need tens of gigabytes of records. Only one stream record is there, so the
  // parse must stop at offset 64, and memory must not be set aside from the counts beforehand.
  b.zeros(40).u32(0xFFFFFFFF).u32(0xFFFFFFFF).zeros(16);
  auto r = parse_crp_pr(b.span(), 0);
  ASSERT_FALSE(r);
  EXPECT_ERR(r.error(), FormatError::truncated("pr stream slot", 64, 4));

  ByteBuilder c;
  // One index record fits in the 8 bytes, so the second one fails at 56.
  c.zeros(40).u32(0).u32(0xFFFFFFFF).zeros(8);
  auto s = parse_crp_pr(c.span(), 0);
  ASSERT_FALSE(s);
  EXPECT_ERR(s.error(), FormatError::truncated("pr index array", 56, 8));
}

// ---- decoding one primitive ----

struct Decoded {
  // Parts are placed in one image and listed in entries in the order they are added; the tests may
  // then alter an entry before decoding.
  Image img;
  std::vector<CrpEntry> entries;
  std::size_t pr = 0;  // index of the "pr" entry in `entries`

  kvq_formats::Result<CrpPrimitive> decode(std::uint8_t lod = 0, std::uint16_t vertex_base = 0,
                                           bool variant = false) const {
    // Every call gets a fresh budget worked out from the file size, so decoding twice in one test
    // doesn't use up the first allowance.
    std::uint64_t budget = crp_decode_budget(img.file().size());
    return decode_crp_primitive(entries, img.file(), entries[pr], lod, vertex_base, variant,
                                budget);
  }
  void add_pr(const std::vector<std::uint8_t>& data, std::uint8_t lod = 0) {
    // The index is stored, not a pointer, because adding more entries may move the vector's
    // elements.
    pr = entries.size();
    entries.push_back(part(kPr, 0, img.put(data), data.size(), lod));
  }
  void add_part(std::uint16_t code, std::uint16_t id, const std::vector<std::uint8_t>& data,
                std::uint8_t lod = 0) {
    entries.push_back(part(code, id, img.put(data), data.size(), lod));
  }
};

TEST(CrpPrimitive, DecodesEveryStreamKindAndIndexArrays) {
  Decoded d;
  // Vertex stream at offset 32 of its part: first_vertex 2; 40 bytes give 2 positions.
  ByteBuilder vt;
  // The 32 zero bytes stand for two vertices that belong before the stream, which is why
  // first_vertex comes out as 32 / 16 = 2.
  vt.zeros(32).bytes(vec3_records(3, 1.0f));
  ByteBuilder uv;
  uv.f32(0.5f).f32(0.75f).f32(1.5f).f32(1.75f).u32(0xABCD);  // 20 bytes: 2 pairs
  ByteBuilder df;
  df.u32(0xFF00FF00).u32(0x11223344).u16(7);
  d.add_part(kVt, 0, vt.data());
  d.add_part(kNm, 4, vec3_records(2, 10.0f));
  d.add_part(kUv, 5, uv.data());
  d.add_part(kDf, 6, df.data());
  // The unused slot has to be skipped before any lookup: no "vt" part has id 9, and none has the
  // entry lod 2 that is asked for, so following it would fail.
  d.add_pr(pr_bytes({{0xFFFFFFFF, 0, 16, 0, 9, 0},  // unused: skipped
                     {1, 32, 40, 0, 0, 0},
                     {1, 0, 32, 1, 4, 0},
                     {1, 0, 20, 2, 5, 0},
                     {1, 0, 10, 3, 6, 0}},
                    {{0x0001, 99}, {kCrpIndexCountTag, 3}}, {0, 1, 1, 2, 0, 1}),
           2);

  auto r = d.decode(2);
  ASSERT_TRUE(r) << r.error().message();
  using P = std::vector<std::array<float, 3>>;
  // A trailing piece shorter than a record is dropped: 40 bytes hold two positions of 16, the 20
  // bytes of uv two pairs of 8, and the 10 colour bytes two words of 4.
  EXPECT_EQ(r->positions, (P{{1.0f, 1.25f, 1.5f}, {2.0f, 2.25f, 2.5f}}));
  EXPECT_EQ(r->normals, (P{{10.0f, 10.25f, 10.5f}, {11.0f, 11.25f, 11.5f}}));
  EXPECT_EQ(r->uvs, (std::vector<std::array<float, 2>>{{0.5f, 0.75f}, {1.5f, 1.75f}}));
  EXPECT_EQ(r->colours, (std::vector<std::uint32_t>{0xFF00FF00, 0x11223344}));
  // The count of 3 applies twice: the first three index bytes are for vertices, the next three for
  // uvs.
  EXPECT_EQ(r->vertex_indices, (std::vector<std::uint8_t>{0, 1, 1}));
  EXPECT_EQ(r->uv_indices, (std::vector<std::uint8_t>{2, 0, 1}));
  EXPECT_EQ(r->words_0, (std::array<std::uint32_t, 2>{11, 12}));
  EXPECT_EQ(r->words_8, (std::array<std::uint32_t, 4>{21, 22, 23, 24}));
  EXPECT_EQ(r->first_vertex, 2u);
  EXPECT_EQ(r->lod, 2);
}

TEST(CrpPrimitive, IndexArraysByRecordCount) {
  struct Case {
    std::vector<IndexRec> records;
    std::size_t vertex, uv;
  };
  // One record gives vertex indices only, as many as the tagged count or else the whole rest. Two
  // records with a tagged count give two arrays of that same length, so the 6 in the second record
  // is not used. Without a tagged count, or with three records, both stay empty.
  const Case cases[] = {
      {{{kCrpIndexCountTag, 5}}, 5, 0},
      {{{0x0102, 5}}, 8, 0},  // the whole rest of the data
      {{{0x0102, 5}, {0x0304, 6}}, 0, 0},
      {{{kCrpIndexCountTag, 4}, {0x0304, 6}}, 4, 4},
      {{{kCrpIndexCountTag, 2}, {0x0304, 6}, {0x0506, 7}}, 0, 0},
  };
  for (const Case& c : cases) {
    Decoded d;
    d.add_part(kVt, 0, vec3_records(4));
    d.add_pr(pr_bytes({{0, 0, 64, 0, 0, 0}}, c.records, {0, 1, 2, 3, 3, 2, 1, 0}));
    auto r = d.decode();
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(r->vertex_indices.size(), c.vertex);
    EXPECT_EQ(r->uv_indices.size(), c.uv);
    if (c.uv != 0) {
      // The uv array begins right behind the four vertex indices, so its first value is the fifth
      // byte, 3.
      EXPECT_EQ(r->uv_indices[0], 3);
    }
  }
}

TEST(CrpPrimitive, IndexArraysPastTheData) {
  // The largest count must not wrap E + C around 32 bits.
  for (std::uint32_t count : {5u, 0xFFFFFFFFu}) {
    Decoded d;
    d.add_part(kVt, 0, vec3_records(4));
    d.add_pr(pr_bytes({{0, 0, 64, 0, 0, 0}}, {{kCrpIndexCountTag, count}}, {0, 1, 2, 3}));
    const std::uint64_t start = d.entries[d.pr].data_start();
    auto r = d.decode();
    ASSERT_FALSE(r) << count;
    EXPECT_ERR(r.error(), FormatError::truncated("CRP vertex indices", start + 48 + 16 + 8, count));
  }
  // The offset behind one stream and one index record; the case below has a second index record
  // and adds 8 to it.
  const std::uint64_t e = 48 + 16 + 8;

  Decoded u;
  u.add_part(kVt, 0, vec3_records(4));
  // Five index bytes are enough for three vertex indices but leave only two for the uvs, so the
  // second array fails at its own start.
  u.add_pr(pr_bytes({{0, 0, 64, 0, 0, 0}}, {{kCrpIndexCountTag, 3}, {0, 0}}, {0, 1, 2, 3, 2}));
  const std::uint64_t ustart = u.entries[u.pr].data_start();
  auto s = u.decode();
  ASSERT_FALSE(s);
  EXPECT_ERR(s.error(), FormatError::truncated("CRP uv indices", ustart + e + 8 + 3, 3));
}

TEST(CrpPrimitive, VertexIndexMustBeBelowThePositionCount) {
  // Three positions allow the indices 0 to 2, so these two values lie on either side of the limit.
  for (std::uint8_t last : {std::uint8_t{2}, std::uint8_t{3}}) {
    Decoded d;
    d.add_part(kVt, 0, vec3_records(3));
    d.add_pr(pr_bytes({{0, 0, 48, 0, 0, 0}}, {{kCrpIndexCountTag, 4}}, {0, 1, last, 0}));
    auto r = d.decode();
    if (last == 2) {
      ASSERT_TRUE(r) << r.error().message();
      continue;
    }
    ASSERT_FALSE(r);
    const auto& v = error_as<FormatError::UnexpectedValue>(r.error());
    EXPECT_EQ(v.what, "CRP vertex index");
    // The error points at the single faulty byte, the third one of the index array, as a file
    // offset.
    EXPECT_EQ(v.offset, d.entries[d.pr].data_start() + 48 + 16 + 8 + 2);
    EXPECT_EQ(v.expected, "< 3");
    EXPECT_EQ(v.found, "3");
  }
}

TEST(CrpPrimitive, IndicesWithoutAVertexStreamFail) {
  Decoded d;
  d.add_pr(pr_bytes({}, {{kCrpIndexCountTag, 1}}, {0}));
  auto r = d.decode();
  ASSERT_FALSE(r);
  // Without a vertex stream there are no positions, so even index 0 is out of range; the limit is
  // shown as zero.
  EXPECT_EQ(error_as<FormatError::UnexpectedValue>(r.error()).expected, "< 0");
}

TEST(CrpPrimitive, NoStreamsGiveEmptyLists) {
  Decoded d;
  d.add_pr(pr_bytes({}, {}));
  auto r = d.decode();
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_TRUE(r->positions.empty());
  EXPECT_TRUE(r->normals.empty());
  EXPECT_TRUE(r->uvs.empty());
  EXPECT_TRUE(r->colours.empty());
  EXPECT_EQ(r->first_vertex, 0u);
}

TEST(CrpPrimitive, InvalidPrDataIsCheckedFirst) {
  Decoded d;
  d.add_pr(pr_bytes({}, {}));
  // This adds 1000 to the length in the upper bits of info, which moves the end of the "pr" data
  // past the file. The lod bits are left alone.
  d.entries[d.pr].info += 0x100 * 1000;
  auto r = d.decode();
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().is<FormatError::InvalidOffset>());
  EXPECT_EQ(error_as<FormatError::InvalidOffset>(r.error()).what, "CRP entry data");
}

// ---- the part lookup of a stream ----

TEST(CrpStreamWindow, VertexPartIdFromVertexBaseAndVariant) {
  struct Case {
    std::uint16_t vertex_base;
    bool variant;
    // The wanted part id is the record's lod plus 16 times the vertex base, in 16 bits, with the
    // top bit set for a variant: base 2 and lod 1 give 0x21, and 0xFFF0 + 1 gives 0xFFF1, where
    // the top bit is already set. The search by entry lod is open only when the base is 0 and it
    // is no variant.
    std::uint16_t part_id;  // the part that holds the stream; 0 when only a lod match exists
    bool found;
  };
  // The stream record names lod 1; a "vt" part with entry lod 0 exists besides.
  const Case cases[] = {
      {0, false, 1, true},
      {0, false, 0, true},        // falls back to the entry-lod search
      {0, true, 0x8001, true},
      {0, true, 0, false},        // variant: no entry-lod search
      {2, false, 0x21, true},
      {2, false, 0, false},       // vertex base given: no entry-lod search
      {0x1000, false, 0x0001, true},  // 0x1000 × 16 wraps away
      {0x0FFF, true, 0xFFF1, true},
  };
  for (const Case& c : cases) {
    Decoded d;
    if (c.part_id != 0) d.add_part(kVt, c.part_id, vec3_records(2, 5.0f));
    // This part has an id that no case asks for and can be found by its entry lod alone. Its
    // positions start at 1, those of the wanted part at 5, so the result tells which way the
    // lookup went.
    d.add_part(kVt, 0x7777, vec3_records(2, 1.0f), 0);
    d.add_pr(pr_bytes({{0, 0, 32, 0, 1, 0}}, {}));
    auto r = d.decode(0, c.vertex_base, c.variant);
    if (!c.found) {
      ASSERT_FALSE(r);
      EXPECT_ERR(r.error(), FormatError::unexpected_value("CRP primitive stream",
                                                         d.entries[d.pr].data_start(),
                                                         "a 'vt' part for lod 0", "none"));
      continue;
    }
    ASSERT_TRUE(r) << c.part_id << ": " << r.error().message();
    EXPECT_EQ(r->positions[0][0], c.part_id != 0 ? 5.0f : 1.0f) << c.part_id;
  }
}

TEST(CrpStreamWindow, OtherKindsSearchByEntryLod) {
  Decoded d;
  d.add_part(kVt, 0, vec3_records(1));
  d.add_part(kNm, 9, vec3_records(1, 7.0f), 2);  // no part_id 3; entry lod 2 matches
  // A part with the wanted id 3 but another code, which must not be taken for the "nm" stream.
  d.add_part(kUv, 3, {0, 0, 0, 0, 0, 0, 0, 0}, 1);
  d.add_pr(pr_bytes({{0, 0, 16, 0, 0, 0}, {0, 0, 16, 1, 3, 0}}, {}), 2);
  auto r = d.decode(2, 0, true);  // variant: "vt" wanted is 0x8000, missing
  ASSERT_FALSE(r);
  // The same bytes are now listed under the id the variant asks for. The normals still come from
  // the search by entry lod, which the variant closes for vertices only.
  d.entries[0] = part(kVt, 0x8000, d.entries[0].data_start(), 16);
  r = d.decode(2, 0, true);
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(r->normals[0][0], 7.0f);

  Decoded m;
  // The entry lod is 1 while the call asks for 0, and the part id 9 is not the 3 in the record, so
  // both ways of finding the part fail.
  m.add_part(kNm, 9, vec3_records(1), 1);
  m.add_pr(pr_bytes({{0, 0, 16, 1, 3, 0}}, {}));
  auto s = m.decode(0);
  ASSERT_FALSE(s);
  EXPECT_ERR(s.error(), FormatError::unexpected_value("CRP primitive stream",
                                                     m.entries[m.pr].data_start(),
                                                     "a 'nm' part for lod 0", "none"));
}

TEST(CrpStreamWindow, StreamMustLieInsideItsPart) {
  struct Case {
    std::uint32_t offset;
    std::uint16_t len;
  };
  // The last case wraps to 16 in 32 bits.
  const Case cases[] = {{16, 48}, {16, 49}, {0xFFFFFFF0, 32}};
  for (const Case& c : cases) {
    Decoded d;
    d.add_part(kVt, 0, vec3_records(4));  // 64 bytes
    d.add_pr(pr_bytes({{0, c.offset, c.len, 0, 0, 0}}, {}));
    const CrpEntry vt = d.entries[0];
    // The window function expects a parsed record, so the same bytes are parsed again here, apart
    // from the image.
    auto record = parse_crp_pr(std::vector<std::uint8_t>(pr_bytes({{0, c.offset, c.len, 0, 0, 0}}, {})), 0);
    ASSERT_TRUE(record);
    const CrpPrContext ctx{d.entries, d.img.file(), d.entries[d.pr], *record, 0, 0, false};
    auto w = crp_stream_window(ctx, kCrpStreamVertices);
    const std::uint64_t end = std::uint64_t{c.offset} + c.len;
    if (end <= 64) {
      ASSERT_TRUE(w) << w.error().message();
      EXPECT_EQ(*w, (CrpStreamWindow{vt.data_start() + 16, 48}));
      // A kind without a stream record is a success without a value, which callers must tell apart
      // from a failed lookup.
      EXPECT_EQ(crp_stream_window(ctx, kCrpStreamNormals).value(), std::nullopt);
      continue;
    }
    ASSERT_FALSE(w) << end;
    // Both numbers are file offsets, and the limit is the end of the part, not of the file; a
    // stream may not reach into a neighbouring part.
    EXPECT_ERR(w.error(), FormatError::invalid_offset("CRP stream window",
                                                     vt.data_start() + end, vt.data_end()));
    auto r = d.decode();
    ASSERT_FALSE(r);
    // Decoding hands on the window's error unchanged.
    EXPECT_ERR(r.error(), w.error());
  }
}

TEST(CrpStreamWindow, PartDataOutsideTheFile) {
  Decoded d;
  d.add_part(kVt, 0, vec3_records(1));
  // The length becomes 0xFFFF. The 16 bytes of the stream would still fit in the file, so this
  // shows that the whole part is checked before the window in it.
  d.entries[0].info = 0xFFFF00;
  d.add_pr(pr_bytes({{0, 0, 16, 0, 0, 0}}, {}));
  auto r = d.decode();
  ASSERT_FALSE(r);
  EXPECT_ERR(r.error(), FormatError::invalid_offset("CRP entry data", d.entries[0].data_end(),
                                                   d.img.file().size()));
}

TEST(CrpPrimitive, SharedStreamPartsAreBoundedByTheDecodeBudget) {
  // One 4096-position vertex part and many "pr" entries that all point at it
  // and at the same "pr" data: each decode costs its pr data plus the window.
  Image img;
  // 4095 records of 16 bytes make 65520, the most whole records that a 16-bit stream length can
  // cover.
  const auto vt = vec3_records(4095);
  const std::uint64_t vt_at = img.put(vt);
  const auto pr = pr_bytes({{0, 0, 65520, 0, 0, 0}}, {});
  const std::uint64_t pr_at = img.put(pr);
  const std::vector<CrpEntry> entries{part(kVt, 0, vt_at, vt.size()), part(kPr, 0, pr_at, pr.size())};
  // One decode costs 64 + 65520 = 65584 bytes. The file has 65648, the budget is 16 times that, or
  // 1050368, and so 16 decodes fit and 1024 bytes are left.
  const std::uint64_t cost = pr.size() + 65520;
  const std::uint64_t total = crp_decode_budget(img.file().size());
  ASSERT_EQ(total, 16 * img.file().size());

  std::uint64_t budget = total;
  std::size_t decoded = 0;
  kvq_formats::Result<CrpPrimitive> r;
  while ((r = decode_crp_primitive(entries, img.file(), entries[1], 0, 0, false, budget))) ++decoded;
  EXPECT_EQ(decoded, total / cost);
  EXPECT_EQ(budget, total - decoded * cost);
  // The failing call leaves the budget as it was, since the error shows the same rest that the
  // line above expects.
  EXPECT_ERR(r.error(), FormatError::size_mismatch("CRP article streams", cost, budget));
}

// ---- point sets ----

TEST(CrpPointSets, ShortEntriesAreSkipped) {
  Image img;
  ByteBuilder bnd;
  bnd.bytes({1, 2, 3, 4, 5, 6, 7, 8}).bytes(vec3_records(2, 3.0f));
  // Seven bytes don't hold the 8-byte header, so this entry gives no point set at all, and no
  // error either.
  const std::uint64_t a = img.put(std::vector<std::uint8_t>(7, 9));
  const std::uint64_t b = img.put(bnd.data());
  // The header fits and 15 bytes follow, one too few for a point. The set is kept, with its list
  // of points empty.
  const std::uint64_t w = img.put(std::vector<std::uint8_t>(8 + 15, 0));
  const std::vector<CrpEntry> entries{tag(tag_code("BndP"), a, 7), tag(tag_code("Wndo"), w, 23),
                                      tag(tag_code("BndP"), b, 40), part(part_code("Bn"), 0, b, 40)};
  auto r = read_crp_entry_geometry(entries, img.file(), tag_code("BndP"));
  ASSERT_TRUE(r) << r.error().message();
  ASSERT_EQ(r->size(), 1u);
  EXPECT_EQ((*r)[0].header, (std::array<std::uint8_t, 8>{1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_EQ((*r)[0].points,
            (std::vector<std::array<float, 3>>{{3.0f, 3.25f, 3.5f}, {4.0f, 4.25f, 4.5f}}));

  auto wndo = read_crp_entry_geometry(entries, img.file(), tag_code("Wndo"));
  ASSERT_TRUE(wndo);
  ASSERT_EQ(wndo->size(), 1u);
  EXPECT_TRUE((*wndo)[0].points.empty());
}

TEST(CrpPointSets, InvalidDataFails) {
  Image img;
  const std::uint64_t a = img.put(std::vector<std::uint8_t>(8, 0));
  // The entry claims 9 bytes where 8 are left in the file. Unlike a short entry, one that runs
  // past the file fails the call.
  const std::vector<CrpEntry> entries{tag(tag_code("BndP"), a, 9)};
  auto r = read_crp_entry_geometry(entries, img.file(), tag_code("BndP"));
  ASSERT_FALSE(r);
  EXPECT_ERR(r.error(), FormatError::invalid_offset("CRP entry data", a + 9, a + 8));
}

TEST(CrpPointSets, EntriesSharingTheirDataAreCapped) {
  // Every entry names the same 1000 bytes of a 1064-byte file.
  Image img;
  const std::uint64_t at = img.put(std::vector<std::uint8_t>(1000, 0));
  // The cap allows a few times the file and an absolute allowance on top.
  const std::uint64_t cap = kCrpCopyFactor * img.file().size() + kCrpCopyAllowance;
  // The last two sizes lie on either side of the cap: the largest number of 1000-byte copies that
  // fits, and one more.
  for (std::size_t sharing : {std::size_t{4}, cap / 1000, cap / 1000 + 1}) {
    const std::vector<CrpEntry> entries(sharing, tag(tag_code("BndP"), at, 1000));
    auto r = read_crp_entry_geometry(entries, img.file(), tag_code("BndP"));
    if (sharing * 1000 <= cap) {
      ASSERT_TRUE(r) << r.error().message();
      EXPECT_EQ(r->size(), sharing);
      continue;
    }
    ASSERT_FALSE(r);
    EXPECT_ERR(r.error(), FormatError::size_mismatch("CRP point sets", sharing * 1000, cap));
  }
}

// ---- "Anqt" ----

std::vector<std::uint8_t> anqt_bytes(std::uint32_t items) {
  ByteBuilder b;
  for (std::uint32_t i = 0; i < items; ++i) {
    // Each word holds 100 times its item number plus its position, so a kept word shows where it
    // came from.
    for (std::uint32_t w = 0; w < 13; ++w) b.u32(i * 100 + w);
  }
  return b.take();
}

TEST(CrpAnqt, UnusableEntriesGiveNothing) {
  Image img;
  auto data = anqt_bytes(3);
  const std::uint64_t at = img.put(data);
  struct Case {
    std::uint32_t count;
    std::uint64_t len;
    bool usable;
  };
  // 52 × 0x4EC4EC4F wraps to 12 in 32 bits.
  const Case cases[] = {{3, 156, true}, {3, 155, false}, {0, 156, false}, {2, 156, true},
                        {0x4EC4EC4F, 156, false}};
  for (const Case& c : cases) {
    // The entry before it has another tag and must be passed over in the search.
    const std::vector<CrpEntry> entries{tag(tag_code("Name"), at, 0), tag(tag_code("Anqt"), at, c.len, c.count)};
    auto r = crp_read_anqt(img.file(), entries);
    ASSERT_EQ(r.has_value(), c.usable) << c.count << " " << c.len;
    if (r) {
      EXPECT_EQ(r->size(), c.count);
    }
  }

  // Data past the end of the file, and no entry at all.
  const std::vector<CrpEntry> outside{tag(tag_code("Anqt"), at + 52, 156, 3)};
  EXPECT_EQ(crp_read_anqt(img.file(), outside), std::nullopt);
  EXPECT_EQ(crp_read_anqt(img.file(), {}), std::nullopt);
}

TEST(CrpAnqt, KeepsTenWordsOfEachItem) {
  Image img;
  const std::uint64_t at = img.put(anqt_bytes(2));
  // Only the first "Anqt" entry counts, even when a later one is usable.
  const std::vector<CrpEntry> entries{tag(tag_code("Anqt"), at, 104, 2), tag(tag_code("Anqt"), at, 0, 1)};
  auto r = crp_read_anqt(img.file(), entries);
  ASSERT_TRUE(r);
  ASSERT_EQ(r->size(), 2u);
  // Of the 13 words, 7, 11 and 12 are left out, so the eighth kept word is 108 and not 107.
  EXPECT_EQ((*r)[1].words, (std::array<std::uint32_t, 10>{100, 101, 102, 103, 104, 105, 106, 108, 109, 110}));
  // The first entry has a count of 1 but no data. The search ends there and does not go on to the
  // usable entry behind it.
  const std::vector<CrpEntry> second_first{tag(tag_code("Anqt"), at, 0, 1), entries[0]};
  EXPECT_EQ(crp_read_anqt(img.file(), second_first), std::nullopt);
}

// ---- "dz" ----

std::vector<std::uint8_t> dz_bytes(const std::vector<std::array<std::uint32_t, 3>>& records,
                                   const std::vector<std::uint32_t>& pool) {
  ByteBuilder b;
  b.u32(static_cast<std::uint32_t>(records.size()));
  // The second value of a record is a position in the pool, counted in values and not bytes, and
  // the third is how many values to take.
  for (const auto& r : records) b.u32(r[0]).u32(r[1]).u32(r[2]);
  for (std::uint32_t v : pool) b.u32(v);
  return b.take();
}

TEST(CrpDz, RecordsTakeTheirValuesFromThePool) {
  const auto data = dz_bytes({{7, 1, 2}, {8, 0, 0}, {9, 0, 4}}, {10, 11, 12, 13});
  // The pool starts after the count and three records of 12 bytes, at 40. Record 7 starts at value
  // 1 and takes two, so it gets 11 and 12; ranges of different records may overlap.
  auto r = parse_crp_dz(data);
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(*r, (std::vector<CrpDzEntry>{{7, {11, 12}}, {8, {}}, {9, {10, 11, 12, 13}}}));
}

TEST(CrpDz, Faults) {
  struct Case {
    std::vector<std::uint8_t> data;
    std::uint64_t offset;
  };
  const auto pool2 = dz_bytes({{1, 1, 3}}, {5, 6});          // V = 16: values at 20 fit, 24 fails
  // The value would lie at 16 + 4 × 0xFFFFFFFF. In 32 bits that is 12, inside the 20 bytes of
  // data, so the offset must be kept in 64 bits.
  const auto far = dz_bytes({{1, 0xFFFFFFFF, 1}}, {5});      // first value far outside
  const auto fields = dz_bytes({{1, 0, 0}, {2, 0, 0}}, {});  // second record's count missing
  // Record 0's value (at V = 28) is read before record 1's fields, cut short at 20.
  const auto order = ByteBuilder().u32(2).u32(1).u32(0).u32(1).u32(2).take();
  // Every fault is reported as a missing 4-byte word at its own offset. A huge record count fails
  // at the first record, at offset 4, and is not refused for its size.
  const Case cases[] = {
      {{1, 0, 0}, 0},
      {ByteBuilder().u32(0xFFFFFFFF).take(), 4},
      {order, 28},
      {pool2, 24},
      {far, 16 + 4ull * 0xFFFFFFFF},
      {std::vector<std::uint8_t>(fields.begin(), fields.end() - 2), 24},
  };
  for (const Case& c : cases) {
    auto r = parse_crp_dz(c.data);
    ASSERT_FALSE(r);
    EXPECT_ERR(r.error(), FormatError::truncated("CRP dz", c.offset, 4)) << r.error().debug();
  }
}

TEST(CrpDz, CountZeroReadsNothingFromThePool) {
  // The pool start lies far past the data: count 0 never reads it.
  ByteBuilder b;
  // A position is checked only when a value is actually read through it, so with count 0 even this
  // one is accepted.
  b.u32(1).u32(3).u32(0xFFFFFFF0).u32(0);
  auto r = parse_crp_dz(b.span());
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(*r, (std::vector<CrpDzEntry>{{3, {}}}));
}

TEST(CrpDz, RecordsSharingThePoolAreCapped) {
  // Every record points at the whole pool: the copies grow with records × pool.
  const std::size_t records = 1100;
  const std::size_t pool = 256;
  // Some 14 kilobytes of input would expand to 1100 × 1024 bytes, more than a megabyte.
  std::vector<std::array<std::uint32_t, 3>> recs(records, {0, 0, static_cast<std::uint32_t>(pool)});
  const auto data = dz_bytes(recs, std::vector<std::uint32_t>(pool, 1));
  const std::uint64_t cap = kCrpCopyFactor * data.size() + kCrpCopyAllowance;
  auto r = parse_crp_dz(data);
  ASSERT_FALSE(r);
  const std::uint64_t per = 4 * pool;
  // The reported size is the first multiple of 1024 above the cap, so the check runs record by
  // record and stops before the full total is reached.
  EXPECT_ERR(r.error(), FormatError::size_mismatch("CRP dz values", (cap / per + 1) * per, cap));

  // Within the cap the same sharing is read as stored.
  std::vector<std::array<std::uint32_t, 3>> few(4, {0, 0, static_cast<std::uint32_t>(pool)});
  auto ok = parse_crp_dz(dz_bytes(few, std::vector<std::uint32_t>(pool, 1)));
  ASSERT_TRUE(ok) << ok.error().message();
  EXPECT_EQ(ok->size(), 4u);
}

// ---- "sf" windows ----

TEST(CrpSfWindows, EverySfEntryInOrder) {
  Image img;
  const std::uint64_t a = img.put(std::vector<std::uint8_t>{1, 2, 3});
  const std::uint64_t b = img.put(std::vector<std::uint8_t>{4, 5});
  // The first entry points behind the last one in the file. The windows must follow the order of
  // the entries, not that of the offsets.
  std::vector<CrpEntry> entries{part(part_code("sf"), 0, b, 2), part(part_code("mt"), 0, a, 3),
                                part(part_code("sf"), 1, a, 3)};
  auto r = collect_crp_sf_windows(entries, img.file());
  ASSERT_TRUE(r) << r.error().message();
  ASSERT_EQ(r->size(), 2u);
  EXPECT_EQ(std::vector<std::uint8_t>((*r)[0].begin(), (*r)[0].end()), (std::vector<std::uint8_t>{4, 5}));
  // The address is compared, not just the content: a window is a view into the file buffer, so
  // that buffer must outlive it.
  EXPECT_EQ((*r)[1].data(), img.file().data() + a);

  // One entry that runs a byte past the file makes the whole call fail, although the two before it
  // are good.
  entries.push_back(part(part_code("sf"), 2, b, 3));
  auto bad = collect_crp_sf_windows(entries, img.file());
  ASSERT_FALSE(bad);
  EXPECT_ERR(bad.error(), FormatError::invalid_offset("CRP entry data", b + 3, img.file().size()));
}

}  // namespace
