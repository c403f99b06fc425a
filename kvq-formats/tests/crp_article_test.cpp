/*
 * Builds CRP files with the testkit writer, reads their header and article list, and checks how a
 * single article is decoded and classified. An article is a list of entries: tagged ones such as
 * "Name" and "Base", and parts such as "tr", "vt", "nm", "uv", "df" and "pr". A "pr" record names
 * ranges inside the vertex parts, and decoding joins them into a primitive. Most tests go through
 * Loaded, which keeps the bytes next to the header and entries read from them, because the parsers
 * take all of these together. The later tests cover the decode budget, the order of the geometry
 * kind rules and generated whole files.
 */
#include "kvq_formats/crp/article.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "kvq_testkit/bytes.hpp"
#include "kvq_testkit/crp.hpp"

// Errors compare by their diagnostic form: the variant and every field.
#define EXPECT_ERR(actual, expected) EXPECT_EQ((actual).debug(), (expected).debug())

namespace {

namespace tk = kvq_testkit::crp;
using kvq_formats::FormatError;
using kvq_formats::Result;
using kvq_testkit::ByteBuilder;
using namespace kvq_formats::crp;

using Vec3s = std::vector<std::array<float, 3>>;
using Vec2s = std::vector<std::array<float, 2>>;

// A built file with its header and article list already read.
struct Loaded {
  // Kept for the life of the object, since article() and kind() hand these bytes to the parsers
  // again on each call. The parser refuses a buffer whose length differs from the one the header
  // was read from.
  std::vector<std::uint8_t> bytes;
  CrpFile crp;
  std::vector<CrpArticleEntries> articles;

  // A constructor cannot use the ASSERT macros, because they return from the function, so problems
  // are recorded with ADD_FAILURE and construction goes on. After a failed read the article list
  // may be empty.
  explicit Loaded(const tk::CrpLayout& layout) : bytes(tk::write_crp(layout)) {
    auto header = parse_crp_header(bytes);
    if (!header) ADD_FAILURE() << header.error().message();
    if (header) crp = *header;
    auto list = crp_article_entries(crp, bytes);
    if (!list) ADD_FAILURE() << list.error().message();
    if (list) articles = *list;
  }
  // The defaults decode the normal vertex parts and primitives of any level of detail. at() throws
  // on a bad index instead of reading past the list.
  Result<CrpArticle> article(std::size_t i, std::uint16_t vertex_base = 0, bool variant = false,
                             std::optional<std::uint8_t> lod = std::nullopt) const {
    return parse_crp_article(crp, bytes, articles.at(i).entries, vertex_base, variant, lod);
  }
  Result<std::uint8_t> kind(std::size_t i) const {
    return crp_geometry_kind(crp, bytes, articles.at(i).entries);
  }
};

// Makes a layout with a single article that holds the given entries, in the given order. The car
// magic is used unless a test passes another.
tk::CrpLayout one_article(std::vector<tk::EntryLayout> entries, std::string magic = std::string(tk::kCarMagic)) {
  tk::CrpLayout layout;
  layout.magic = std::move(magic);
  // A material entry ends the level scan before the article's own tag entries.
  layout.materials.push_back(tk::part_entry("mt", 0, 0, std::vector<std::uint8_t>(76, 0)));
  tk::ArticleLayout art;
  art.entries = std::move(entries);
  layout.articles.push_back(std::move(art));
  return layout;
}

std::vector<std::uint8_t> cstr(std::string_view s) {
  ByteBuilder b;
  b.cstr(s);
  return b.take();
}

// Gives 16 consecutive values from the given start, so a shifted or transposed matrix does not
// compare equal: matrix_from(10) holds 10 to 25.
std::array<float, 16> matrix_from(float first) {
  std::array<float, 16> m{};
  for (std::size_t i = 0; i < m.size(); ++i) m[i] = first + static_cast<float>(i);
  return m;
}

// A primitive whose streams lie at the given offsets of their parts.
std::vector<std::uint8_t> primitive(std::uint16_t vertices, std::uint16_t lod,
                                    std::vector<std::uint8_t> indices, bool with_uv_indices = false) {
  // The four streams are, in order, positions, normals, texture coordinates and colours, with 16,
  // 16, 8 and 4 bytes per vertex. Their lod value must equal the index of the vertex parts they
  // read, so a test adds parts with that same index. The position stream starts at byte 16, so its
  // part needs one more record than the primitive has vertices.
  tk::PrimitiveLayout pr;
  pr.words_0 = {0xA0, 0xA1};
  pr.words_8 = {0xB0, 0xB1, 0xB2, 0xB3};
  pr.streams = {
      {0, 16, static_cast<std::uint16_t>(vertices * 16), 0, lod, 0x0303},
      {0, 0, static_cast<std::uint16_t>(vertices * 16), 1, lod, 0x0303},
      {0, 0, static_cast<std::uint16_t>(vertices * 8), 2, lod, 0x0202},
      {0, 0, static_cast<std::uint16_t>(vertices * 4), 3, lod, 0x0101},
  };
  // With texture indices the byte list holds two runs of equal length, vertex indices first, and
  // the count covers one run: six bytes give 3. An odd number of bytes would not split evenly.
  const auto c = static_cast<std::uint32_t>(with_uv_indices ? indices.size() / 2 : indices.size());
  pr.index_records = {{0, 0x7549, c}};
  if (with_uv_indices) pr.index_records.push_back({0, 0x1234, 0});
  pr.index_bytes = std::move(indices);
  return tk::primitive_record(pr);
}

// ---- decoding ----

TEST(CrpArticle, DecodesEveryPartOfAnArticleEndToEnd) {
  // Since the stream skips this record, the decoded positions must not contain -1, and
  // first_vertex must be 16 / 16 = 1.
  const Vec3s lead{{-1, -1, -1}};  // the vertex stream starts one record into its part
  const Vec3s positions{{1, 2, 3}, {4, 5, 6}, {7, 8, 9}};
  const Vec3s variant_positions{{1, 2.5f, 3}, {4, 5.5f, 6}, {7, 8.5f, 9}};
  const Vec3s normals{{0, 1, 0}, {0, 0, 1}, {1, 0, 0}};
  const Vec2s uvs{{0, 0}, {1, 0}, {0.5f, 1}};
  const std::vector<std::uint32_t> colours{0xFF0000FF, 0xFF00FF00, 0xFFFF0000};
  Vec3s vt(lead);
  vt.insert(vt.end(), positions.begin(), positions.end());
  Vec3s vt_variant(lead);
  vt_variant.insert(vt_variant.end(), variant_positions.begin(), variant_positions.end());

  tk::BaseMaterialLayout base;
  base.flags = 0x8001;
  base.value_52 = 0.5f;
  base.code_76 = 0x1234;
  base.items = {{1, 2, 3, 4}};

  // The two "vt" parts differ only in the 0x8000 bit of their number and in their y values, so the
  // decoded positions tell which one was used. The other streams have no such twin and serve both
  // passes of the loop.
  Loaded f(one_article({
      tk::tag_entry("Name", cstr("wheel_fl")),
      tk::tag_entry("Base", tk::base_material(base)),
      tk::part_entry("tr", 0x0107, 0, tk::transform(matrix_from(10))),
      tk::part_entry("tr", 0x0002, 0, tk::transform(matrix_from(50))),
      tk::part_entry("vt", 1, 1, tk::vertex_stream(vt)),
      tk::part_entry("vt", 0x8001, 1, tk::vertex_stream(vt_variant)),
      tk::part_entry("nm", 1, 1, tk::normal_stream(normals)),
      tk::part_entry("uv", 1, 1, tk::uv_stream(uvs)),
      tk::part_entry("df", 1, 1, tk::colour_stream(colours)),
      tk::part_entry("pr", 0, 1, primitive(3, 1, {0, 1, 2, 2, 1, 0}, true)),
  }));
  ASSERT_EQ(f.articles.size(), 1u);

  for (bool variant : {false, true}) {
    auto r = f.article(0, 0, variant);
    ASSERT_TRUE(r) << r.error().message();
    const CrpArticle& a = *r;
    EXPECT_EQ(a.name, "wheel_fl");
    ASSERT_TRUE(a.material.has_value());
    EXPECT_EQ(a.material->flags, 0x8001u);
    EXPECT_EQ(a.material->value_52, 0.5f);
    EXPECT_EQ(a.material->code_76, 0x1234);
    EXPECT_EQ(a.material->items.size(), 1u);
    ASSERT_EQ(a.transforms.size(), 2u);
    // The transform id is the low byte of the part number: 0x0107 gives 0x07 and 0x0002 gives
    // 0x02.
    EXPECT_EQ(a.transforms[0], (CrpTransform{0x07, matrix_from(10)}));
    EXPECT_EQ(a.transforms[1], (CrpTransform{0x02, matrix_from(50)}));
    // The article's own transform is the first in the list, not the one with the lowest id.
    EXPECT_EQ(a.transform, matrix_from(10));

    ASSERT_EQ(a.primitives.size(), 1u);
    const CrpPrimitive& p = a.primitives[0];
    EXPECT_EQ(p.positions, variant ? variant_positions : positions);
    EXPECT_EQ(p.normals, normals);
    EXPECT_EQ(p.uvs, uvs);
    EXPECT_EQ(p.colours, colours);
    EXPECT_EQ(p.vertex_indices, (std::vector<std::uint8_t>{0, 1, 2}));
    // The second half of the index bytes, in reverse order here so that the two runs cannot be
    // confused.
    EXPECT_EQ(p.uv_indices, (std::vector<std::uint8_t>{2, 1, 0}));
    EXPECT_EQ(p.words_0, (std::array<std::uint32_t, 2>{0xA0, 0xA1}));
    EXPECT_EQ(p.words_8, (std::array<std::uint32_t, 4>{0xB0, 0xB1, 0xB2, 0xB3}));
    EXPECT_EQ(p.first_vertex, 1u);
    EXPECT_EQ(p.lod, 1);
  }
}

TEST(CrpArticle, RefusesBytesOfAnotherLength) {
  Loaded f(one_article({tk::tag_entry("Name", cstr("a"))}));
  // Extra bytes at the end are refused as firmly as lost ones, because the length must match the
  // one recorded when the header was read. The entry offsets themselves would still be in range.
  std::vector<std::uint8_t> longer = f.bytes;
  longer.push_back(0);
  auto r = parse_crp_article(f.crp, longer, f.articles[0].entries, 0, false, std::nullopt);
  ASSERT_FALSE(r);
  EXPECT_ERR(r.error(), FormatError::size_mismatch("CRP data buffer", f.bytes.size(), longer.size()));
  EXPECT_EQ(r.error().message(), fmt::format("CRP data buffer: declared size {} does not match actual {}",
                                             f.bytes.size(), longer.size()));
}

TEST(CrpArticle, MissingNameAndBase) {
  // 63 bytes are one short of a matrix. Such an entry is passed over without an error, which
  // leaves the article with no transform at all.
  Loaded f(one_article({tk::part_entry("tr", 3, 0, std::vector<std::uint8_t>(63, 0))}));
  auto r = f.article(0);
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(r->name, "");
  EXPECT_FALSE(r->material.has_value());
  EXPECT_TRUE(r->transforms.empty());
  EXPECT_FALSE(r->transform.has_value());
  EXPECT_TRUE(r->primitives.empty());
}

TEST(CrpArticle, NameStopsAtNulAndKeepsLatin1) {
  ByteBuilder name;
  name.str("caf").u8(0xE9).u8(0).str("junk");
  // When there are two names, the first one counts. The text after its NUL is ignored too.
  Loaded f(one_article({tk::tag_entry("Name", name.take()), tk::tag_entry("Name", cstr("second"))}));
  auto r = f.article(0);
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(r->name, "caf\xC3\xA9");

  // A name without a terminator runs to the end of its entry.
  Loaded whole(one_article({tk::tag_entry("Name", kvq_testkit::bytes_of("nonul"))}));
  EXPECT_EQ(whole.article(0).value().name, "nonul");
}

TEST(CrpArticle, TransformsNeedSixtyFourBytes) {
  const auto m = matrix_from(1);
  auto m64 = tk::transform(m);
  auto m80 = m64;
  m80.resize(80, 0xEE);
  // The first entry is a byte short and is skipped, so the list starts with id 0x02. The second
  // has 16 bytes too many, and only its first 64 are used.
  Loaded f(one_article({
      tk::part_entry("tr", 0x0201, 0, std::vector<std::uint8_t>(m64.begin(), m64.end() - 1)),
      tk::part_entry("tr", 0x0302, 0, m80),
      tk::part_entry("tr", 0x0003, 0, m64),
  }));
  auto r = f.article(0);
  ASSERT_TRUE(r) << r.error().message();
  ASSERT_EQ(r->transforms.size(), 2u);
  EXPECT_EQ(r->transforms[0].id, 0x02);
  EXPECT_EQ(r->transforms[1].id, 0x03);
  EXPECT_EQ(r->transforms[0].matrix, m);
  EXPECT_EQ(r->transform, m);
}

TEST(CrpArticle, LodSelectsPrimitives) {
  const Vec3s pts{{0, 0, 0}, {1, 1, 1}, {2, 2, 2}, {3, 3, 3}};
  const Vec3s normals(4, {0, 1, 0});
  const Vec2s uvs(4, {0, 0});
  const std::vector<std::uint32_t> colours(4, 1);
  std::vector<tk::EntryLayout> entries;
  // Both levels get a full set of vertex parts, numbered like the level, so each primitive below
  // finds its own streams.
  for (std::uint8_t lod = 0; lod < 2; ++lod) {
    entries.push_back(tk::part_entry("vt", lod, lod, tk::vertex_stream(pts)));
    entries.push_back(tk::part_entry("nm", lod, lod, tk::normal_stream(normals)));
    entries.push_back(tk::part_entry("uv", lod, lod, tk::uv_stream(uvs)));
    entries.push_back(tk::part_entry("df", lod, lod, tk::colour_stream(colours)));
  }
  // The index counts 3, 2 and 1 identify the primitives, so the expected lists check both which
  // ones were chosen and that file order is kept.
  entries.push_back(tk::part_entry("pr", 0, 0, primitive(3, 0, {0, 1, 2})));
  entries.push_back(tk::part_entry("pr", 1, 1, primitive(2, 1, {0, 1})));
  entries.push_back(tk::part_entry("pr", 2, 0, primitive(1, 0, {0})));
  Loaded f(one_article(std::move(entries)));

  struct Case {
    std::optional<std::uint8_t> lod;
    std::vector<std::size_t> index_counts;
    std::vector<std::uint8_t> lods;
  };
  const Case cases[] = {
      {std::nullopt, {3, 2, 1}, {0, 1, 0}},
      {0, {3, 1}, {0, 0}},
      {1, {2}, {1}},
      {5, {}, {}},
  };
  for (const Case& c : cases) {
    auto r = f.article(0, 0, false, c.lod);
    ASSERT_TRUE(r) << r.error().message();
    std::vector<std::size_t> counts;
    std::vector<std::uint8_t> lods;
    for (const CrpPrimitive& p : r->primitives) {
      counts.push_back(p.vertex_indices.size());
      lods.push_back(p.lod);
    }
    EXPECT_EQ(counts, c.index_counts);
    EXPECT_EQ(lods, c.lods);
  }
}

// Each case has more than one fault, and the expected text shows which step comes first: the base
// material before the primitives, and finding the streams before checking the indices against the
// positions.
TEST(CrpArticle, FaultsFailTheWholeArticleInStepOrder) {
  auto bad_pr = primitive(3, 0, {0, 1, 3});  // index 3 of 3 positions
  const Vec3s pts{{0, 0, 0}, {1, 1, 1}, {2, 2, 2}, {3, 3, 3}};
  // 99 bytes are too few for a base material, as the first case shows.
  std::vector<std::uint8_t> short_base(99, 0);

  struct Case {
    std::vector<tk::EntryLayout> entries;
    const char* what;
  };
  const Case cases[] = {
      {{tk::tag_entry("Base", short_base), tk::part_entry("pr", 0, 0, bad_pr)}, "CRP Base"},
      {{tk::part_entry("vt", 0, 0, tk::vertex_stream(pts)), tk::part_entry("pr", 0, 0, bad_pr)},
       "CRP primitive stream"},  // no "nm" part
  };
  for (const Case& c : cases) {
    Loaded f(one_article(c.entries));
    auto r = f.article(0);
    ASSERT_FALSE(r) << c.what;
    EXPECT_NE(r.error().message().find(c.what), std::string::npos) << r.error().message();
  }

  // Sub-entries whose data left the file since they were listed: the name is
  // checked before the base material is read.
  Loaded f(one_article({tk::tag_entry("Name", cstr("x")), tk::tag_entry("Base", short_base)}));
  std::vector<CrpEntry> entries = f.articles.at(0).entries;
  // The upper 24 bits of info hold the length, so this entry claims 0xFFFFFF bytes and ends far
  // outside the file. The Base entry is also too short, but its error must not be the one
  // returned.
  entries[0].info = 0xFFFFFF00;
  auto r = parse_crp_article(f.crp, f.bytes, entries, 0, false, std::nullopt);
  ASSERT_FALSE(r);
  EXPECT_ERR(r.error(), FormatError::invalid_offset("CRP entry data", entries[0].data_end(), f.bytes.size()));
}

TEST(CrpArticle, PrimitivesSharingTheirDataAreBoundedPerArticle) {
  // Many "pr" entries point at the same record, which points at one big
  // vertex part: the article's decode budget ends the multiplication.
  const Vec3s pts(4095, {1, 2, 3});
  tk::PrimitiveLayout pr;
  pr.streams = {{0, 0, 65520, 0, 0, 0}};
  const auto record = tk::primitive_record(pr);
  // Called twice for each size. The first call has no placements and only serves to learn where
  // the data lands. The second uses them to aim the extra "pr" entries at the record already
  // stored. Those entries bring no data of their own in either call, so the positions found in the
  // first pass still hold in the second.
  auto layout_with = [&](std::size_t sharing, const std::vector<tk::EntryPlacement>* placed) {
    std::vector<tk::EntryLayout> entries{tk::part_entry("vt", 0, 0, tk::vertex_stream(pts)),
                                       tk::part_entry("pr", 0, 0, record)};
    for (std::size_t i = 0; i < sharing; ++i) {
      tk::EntryLayout e = tk::part_entry("pr", 0, 0);
      e.info = static_cast<std::uint32_t>(record.size() << 8);
      if (placed != nullptr) {
        // Offsets count from the entry's own position, which is 16 bytes of header plus 16 for
        // each entry before it. Placement 0 is the vertex part, 1 the stored "pr" record, and the
        // sharing entries start at 2.
        const std::uint64_t own = 16 + 16 * (*placed)[2 + i].index;
        e.offset = static_cast<std::uint32_t>((*placed)[1].data_start - own);
      }
      entries.push_back(std::move(e));
    }
    return one_article(std::move(entries));
  };
  for (std::size_t sharing : {std::size_t{8}, std::size_t{40}}) {
    const auto first = tk::write_crp_layout(layout_with(sharing, nullptr));
    Loaded f(layout_with(sharing, &first.sub_entries[0]));
    // One primitive is charged for its record and for the vertex bytes it decodes, even when
    // another primitive has already read the same bytes. The charge is what limits a small file
    // that expands into many copies.
    const std::uint64_t cost = record.size() + 65520;
    const std::uint64_t fits = crp_decode_budget(f.bytes.size()) / cost;
    auto r = f.article(0);
    // The stored record counts too, so eight sharing entries make nine primitives.
    if (sharing + 1 <= fits) {
      ASSERT_TRUE(r) << r.error().message();
      EXPECT_EQ(r->primitives.size(), sharing + 1);
      EXPECT_EQ(r->primitives.back().positions.size(), 4095u);
      continue;
    }
    // The error gives the cost of the primitive that did not fit and what was left of the budget
    // after those that did. With a budget of 10 and a cost of 4, two fit and the error would show
    // 4 against 2.
    ASSERT_FALSE(r);
    EXPECT_ERR(r.error(), FormatError::size_mismatch("CRP article streams", cost,
                                                     crp_decode_budget(f.bytes.size()) - fits * cost));
  }
}

// ---- geometry kind ----

TEST(CrpGeometryKind, Precedence) {
  tk::BaseMaterialLayout flat;
  flat.flags = 0x9FFF;  // every flag but 0x6000
  tk::BaseMaterialLayout high;
  // 0x4000 and 0x2000 are tested apart, since either bit alone is enough for kind 2.
  high.flags = 0x4000;
  tk::BaseMaterialLayout low;
  low.flags = 0x2000;
  const auto anqt = tk::tag_entry("Anqt", std::vector<std::uint8_t>(52, 0), 1);
  const auto tr0 = tk::part_entry("tr", 0, 0, tk::transform(tk::identity_matrix()));
  const auto tr1 = tk::part_entry("tr", 1, 0, tk::transform(tk::identity_matrix()));
  // Guards against comparing only the low byte, which is how transform ids are formed. This entry
  // must not lead to kind 0.
  const auto tr_0x100 = tk::part_entry("tr", 0x100, 0, {});  // low byte 0, part_id not 0
  const auto base_short = tk::tag_entry("Base", std::vector<std::uint8_t>(10, 0));

  struct Case {
    std::vector<tk::EntryLayout> entries;
    std::uint8_t kind;
  };
  const Case cases[] = {
      {{anqt, tk::tag_entry("Base", tk::base_material(high)), tr0}, 0},
      {{tr0, base_short}, 0},  // the base material is not read
      {{tr1, tr_0x100, tk::tag_entry("Base", tk::base_material(high)), anqt}, 1},
      {{anqt, base_short}, 1},
      {{tr1, tk::tag_entry("Base", tk::base_material(high))}, 2},
      {{tk::tag_entry("Base", tk::base_material(low))}, 2},
      {{tk::tag_entry("Base", tk::base_material(flat))}, 3},
      {{tr1}, 3},
      {{}, 3},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    Loaded f(one_article(cases[i].entries, std::string(tk::kTrackMagic)));
    auto k = f.kind(0);
    ASSERT_TRUE(k) << i << ": " << k.error().message();
    EXPECT_EQ(*k, cases[i].kind) << i;
  }

  // No earlier rule applies to this article, so the short base material has to be read and its
  // error comes through. In the cases above the same entry is harmless, because the kind is
  // settled before it is reached.
  Loaded bad(one_article({tr1, base_short}));
  auto k = bad.kind(0);
  ASSERT_FALSE(k);
  EXPECT_TRUE(k.error().is<FormatError::Truncated>()) << k.error().debug();
}

// ---- the synthetic files decode as generated ----

TEST(CrpArticle, SyntheticCarAndTrackDecodeWhole) {
  tk::SyntheticOptions car = tk::car_like_options();
  car.articles = 6;
  tk::SyntheticOptions track = tk::track_like_options();
  track.articles = 12;
  // Cars carry variant vertex parts, tracks do not.
  const std::pair<tk::SyntheticCrp, bool> files[] = {{tk::car_like_crp(car), true},
                                                      {tk::track_like_crp(track), false}};
  // The generator reports how many articles and primitives it wrote, and the totals summed over
  // the articles must match. This catches an entry that is dropped or counted twice without
  // listing the expected geometry.
  for (const auto& [file, variant] : files) {
    auto crp = parse_crp_header(file.bytes);
    ASSERT_TRUE(crp) << crp.error().message();
    auto articles = crp_article_entries(*crp, file.bytes);
    ASSERT_TRUE(articles) << articles.error().message();
    ASSERT_EQ(articles->size(), file.articles);
    std::size_t primitives = 0, primitives_lod0 = 0, positions_lod0 = 0;
    for (const CrpArticleEntries& a : *articles) {
      auto all = parse_crp_article(*crp, file.bytes, a.entries, 0, false, std::nullopt);
      ASSERT_TRUE(all) << all.error().message();
      primitives += all->primitives.size();
      // The second pass asks for level 0 and, for cars, the variant vertex parts, so position
      // totals are checked on that path too.
      auto lod0 = parse_crp_article(*crp, file.bytes, a.entries, 0, variant, 0);
      ASSERT_TRUE(lod0) << lod0.error().message();
      primitives_lod0 += lod0->primitives.size();
      for (const CrpPrimitive& p : lod0->primitives) positions_lod0 += p.positions.size();
    }
    EXPECT_EQ(primitives, file.primitives);
    EXPECT_EQ(primitives_lod0, file.primitives_lod0);
    EXPECT_EQ(positions_lod0, file.positions_lod0);
  }
}

}  // namespace
