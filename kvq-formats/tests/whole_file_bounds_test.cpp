// Whole-file bounds: entries that share data may not multiply a file's
// decoded size, while honest files of the same size decode whole.
#include <gtest/gtest.h>

#include <vector>

#include "kvq_formats/crp.hpp"
#include "kvq_formats/fsh.hpp"
#include "kvq_testkit/bytes.hpp"
#include "kvq_testkit/crp.hpp"
#include "kvq_testkit/fsh.hpp"
#include "kvq_testkit/refpack.hpp"

using kvq_formats::FormatError;
using Bytes = std::vector<std::uint8_t>;
namespace crp = kvq_formats::crp;
namespace fsh = kvq_formats::fsh;
namespace tk = kvq_testkit;

namespace {

// How many decodes succeed before the first failure, and that failure's
// SizeMismatch label (empty when every decode succeeded).
struct Outcome {
  std::size_t decoded = 0;
  std::string refused_by;
};

template <class Decode>
Outcome decode_all(std::size_t n, Decode decode) {
  Outcome o;
  for (std::size_t i = 0; i < n; ++i) {
    auto r = decode(i);
    if (!r) {
      const auto* m = r.error().template as<FormatError::SizeMismatch>();
      o.refused_by = m != nullptr ? m->what : "other: " + r.error().message();
      return o;
    }
    ++o.decoded;
  }
  return o;
}

Bytes padded(Bytes b, std::size_t size) {
  b.resize(size, 0);
  return b;
}

// ---- SHPI ----

// One packed 256 x 256 image block, as stored after the directory.
Bytes packed_image_block(std::uint8_t shade) {
  Bytes rgba(256 * 256 * 4, shade);
  auto block = tk::fsh::compressed(
      tk::fsh::image_block_rgba(tk::fsh::PixelFormat::Argb32, 256, 256, rgba),
      [](std::span<const std::uint8_t> raw) { return tk::refpack_compress(raw); });
  tk::fsh::ShpiFilePlan plan;
  plan.entries.push_back({"img0", {block}, {}});
  const auto w = tk::fsh::write_shpi(plan);
  return Bytes(w.bytes.begin() + static_cast<std::ptrdiff_t>(w.positions[0][0]), w.bytes.end());
}

// A directory of `entries` entries, all naming the block that follows it.
Bytes shpi_sharing(std::size_t entries, const Bytes& block) {
  tk::ByteBuilder b;
  const std::size_t at = 16 + 8 * entries;
  b.str("SHPI").u32(static_cast<std::uint32_t>(at + block.size()));
  b.u32(static_cast<std::uint32_t>(entries)).str("GIMX");
  for (std::size_t i = 0; i < entries; ++i) b.name("e" + std::to_string(i), 4).u32(static_cast<std::uint32_t>(at));
  b.bytes(block);
  return b.take();
}

Outcome decode_shpi(const Bytes& bytes) {
  auto file = fsh::parse_shpi_directory(bytes);
  EXPECT_TRUE(file) << file.error().message();
  if (!file) return {};
  fsh::ShpiFileBudget budget(bytes.size());
  std::vector<fsh::ShpiImage> kept;
  return decode_all(file->entries.size(), [&](std::size_t i) -> kvq_formats::Result<void> {
    auto image = fsh::decode_shpi_entry_plain(*file, bytes, i, &budget);
    if (!image) return std::unexpected(image.error());
    kept.push_back(std::move(*image));
    return {};
  });
}

TEST(WholeFileBounds, ShpiEntriesSharingOnePackedImageAreRefused) {
  const Bytes block = packed_image_block(0x40);
  const Bytes shared = shpi_sharing(64, block);
  ASSERT_LT(shared.size(), 4096u);  // 16 MB of pixels from a few hundred bytes

  // Each entry on its own still decodes: only the whole file is bounded.
  auto file = fsh::parse_shpi_directory(shared);
  ASSERT_TRUE(file);
  EXPECT_TRUE(fsh::decode_shpi_entry_plain(*file, shared, 63));

  const Outcome crafted = decode_shpi(shared);
  EXPECT_EQ(crafted.decoded, 1u);
  EXPECT_EQ(crafted.refused_by, "SHPI pixel data");

  // The same image named once, in a file of the same size, decodes.
  const Outcome honest = decode_shpi(padded(shpi_sharing(1, block), shared.size()));
  EXPECT_EQ(honest.decoded, 1u);
  EXPECT_EQ(honest.refused_by, "");
}

TEST(WholeFileBounds, ShpiHonestFilesDecodeEveryLevelAndText) {
  using namespace tk::fsh;
  ShpiFilePlan plan;
  Bytes all;
  for (auto [w, h] : level_sizes(32, 32, 3)) all.resize(all.size() + std::size_t{w} * h * 4, 0x7F);
  plan.entries.push_back({"mip0", {compressed(image_block_rgba(PixelFormat::Rgb565, 32, 32, all, 3)),
                                   text_block("a label")}, {}});
  plan.entries.push_back({"raw1", {image_block_rgba(PixelFormat::Argb32, 32, 32, all, 3)}, {}});
  const Bytes bytes = write_shpi(plan).bytes;
  auto file = fsh::parse_shpi_directory(bytes);
  ASSERT_TRUE(file);
  fsh::ShpiFileBudget budget(bytes.size());
  for (std::size_t i = 0; i < 2; ++i) {
    auto levels = fsh::decode_shpi_levels(*file, bytes, i, 3, &budget);
    ASSERT_TRUE(levels) << i << ": " << levels.error().message();
    EXPECT_EQ(levels->size(), 3u);
  }
  EXPECT_EQ(fsh::shpi_entry_text(*file, bytes, 0, &budget), "a label");
  // A second read of the same text is sharing too: the budget is spent.
  fsh::ShpiFileBudget tight(0);
  EXPECT_EQ(fsh::shpi_entry_text(*file, bytes, 0, &tight), std::nullopt);
}

TEST(WholeFileBounds, ShpiChainsSharedByManyEntriesAreRefused) {
  // Every entry names the same 16-block chain; honest entries list each
  // block header once.
  tk::ByteBuilder chain;
  for (int k = 0; k < 16; ++k) chain.u8(0x7D).u24(k < 15 ? 16 : 0).u16(0).u16(0).zeros(8);
  const Bytes block = chain.take();
  EXPECT_TRUE(fsh::parse_shpi_directory(shpi_sharing(20, block)));
  const Bytes shared = shpi_sharing(400, block);
  auto r = fsh::parse_shpi_directory(shared);
  ASSERT_FALSE(r);
  const auto* m = r.error().as<FormatError::SizeMismatch>();
  ASSERT_NE(m, nullptr) << r.error().message();
  EXPECT_EQ(m->what, "SHPI block chains");
  EXPECT_TRUE(fsh::parse_shpi_directory(padded(shpi_sharing(1, block), shared.size())));
}

// ---- CRP ----

// One article whose vertex part and primitive record the other `articles`
// - 1 articles all name too.
Bytes crp_sharing(std::size_t articles) {
  tk::crp::CrpLayout l;
  tk::crp::ArticleLayout a;
  const std::vector<std::array<float, 3>> pts(255, {1, 2, 3});
  a.entries.push_back(tk::crp::part_entry("vt", 0, 0, tk::crp::vertex_stream(pts)));
  tk::crp::PrimitiveLayout pr;
  pr.streams = {{0, 0, 255 * 16, 0, 0, 0}};
  pr.index_records = {{0, 0x7549, 3}};
  pr.index_bytes = {0, 1, 2};
  a.entries.push_back(tk::crp::part_entry("pr", 0, 0, tk::crp::primitive_record(pr)));
  l.articles.push_back(a);
  for (std::size_t i = 1; i < articles; ++i) {
    tk::crp::ArticleLayout shared;
    shared.count = 2;
    // Article i is directory entry i; the first article's entries follow
    // every "Arti" entry.
    shared.offset = static_cast<std::uint32_t>(articles - i);
    l.articles.push_back(shared);
  }
  return tk::crp::write_crp(l);
}

Outcome decode_crp_articles(const Bytes& bytes) {
  auto file = crp::parse_crp_header(bytes);
  EXPECT_TRUE(file) << file.error().message();
  if (!file) return {};
  auto lists = crp::crp_article_entries(*file, bytes);
  EXPECT_TRUE(lists) << lists.error().message();
  if (!lists) return {};
  crp::CrpFileBudget budget(bytes.size());
  std::vector<crp::CrpArticle> kept;
  return decode_all(lists->size(), [&](std::size_t i) -> kvq_formats::Result<void> {
    auto a = crp::parse_crp_article(*file, bytes, (*lists)[i].entries, 0, false, std::nullopt,
                                    &budget);
    if (!a) return std::unexpected(a.error());
    EXPECT_EQ(a->primitives.size(), 1u);
    kept.push_back(std::move(*a));
    return {};
  });
}

TEST(WholeFileBounds, CrpArticlesSharingOneGeometryRecordAreRefused) {
  const Bytes shared = crp_sharing(400);
  // Each article on its own decodes within its own budget.
  auto file = crp::parse_crp_header(shared);
  ASSERT_TRUE(file);
  auto lists = crp::crp_article_entries(*file, shared);
  ASSERT_TRUE(lists) << lists.error().message();
  ASSERT_EQ(lists->size(), 400u);
  EXPECT_TRUE(crp::parse_crp_article(*file, shared, lists->back().entries, 0, false, std::nullopt));

  const Outcome crafted = decode_crp_articles(shared);
  EXPECT_GT(crafted.decoded, 0u);
  EXPECT_LT(crafted.decoded, 400u);
  EXPECT_EQ(crafted.refused_by, "CRP article streams");

  const Outcome honest = decode_crp_articles(padded(crp_sharing(1), shared.size()));
  EXPECT_EQ(honest.decoded, 1u);
  EXPECT_EQ(honest.refused_by, "");
}

TEST(WholeFileBounds, RealisticCrpFilesDecodeWholeUnderOneBudget) {
  for (const Bytes& bytes : {tk::crp::track_like_crp().bytes, tk::crp::car_like_crp().bytes}) {
    auto file = crp::parse_crp_header(bytes);
    ASSERT_TRUE(file);
    crp::CrpFileBudget budget(bytes.size());
    ASSERT_TRUE(crp::crp_rmth_records(file->levels, bytes, &budget));
    ASSERT_TRUE(crp::crp_mt_materials(file->materials, bytes, &budget));
    ASSERT_TRUE(crp::read_crp_entry_geometry(file->levels, bytes, crp::tag_code("BndP"), &budget));
    auto lists = crp::crp_article_entries(*file, bytes);
    ASSERT_TRUE(lists);
    for (const auto& a : *lists) {
      auto article = crp::parse_crp_article(*file, bytes, a.entries, 0, false, std::nullopt, &budget);
      ASSERT_TRUE(article) << article.error().message();
      for (const auto& e : a.entries) {
        if (!e.is_part(crp::part_code("dz"))) continue;
        auto data = crp::crp_entry_data(e, bytes);
        ASSERT_TRUE(data);
        ASSERT_TRUE(crp::parse_crp_dz(*data, &budget));
      }
    }
    // Each byte about once: far below the budget.
    EXPECT_GT(budget.left(), 8 * bytes.size());
  }
}

// `entries` "mt" material entries and as many "RMth" level entries, each
// kind all naming its first entry's record of `pool` shared pool bytes.
Bytes crp_sharing_tables(std::size_t entries) {
  tk::crp::MtMaterialLayout m;
  m.strings = {{1, Bytes(2000, 'p'), {}, {}}};
  tk::crp::RmthLayout r;
  r.blocks = {{1, Bytes(2000, 'q'), {}, {}}};
  tk::crp::CrpLayout layout;
  layout.articles.resize(1);
  layout.levels.push_back(tk::crp::tag_entry("RMth", tk::crp::rmth_record(r)));
  layout.materials.push_back(tk::crp::part_entry("mt", 0, 0, tk::crp::mt_material(m)));
  for (std::size_t i = 1; i < entries; ++i) {
    layout.levels.push_back(tk::crp::tag_entry("RMth"));
    layout.materials.push_back(tk::crp::part_entry("mt", 0, 0));
  }
  const auto first = tk::crp::write_crp_layout(layout);
  for (std::size_t i = 1; i < entries; ++i) {
    auto point = [](tk::crp::EntryLayout& e, const tk::crp::EntryPlacement& own,
                    const tk::crp::EntryPlacement& target, std::size_t len) {
      e.offset = static_cast<std::uint32_t>(target.data_start - (16 + 16 * own.index));
      e.info = static_cast<std::uint32_t>(len << 8);
    };
    point(layout.levels[i], first.levels[i], first.levels[0], layout.levels[0].data.size());
    point(layout.materials[i], first.materials[i], first.materials[0],
          layout.materials[0].data.size());
  }
  return tk::crp::write_crp(layout);
}

TEST(WholeFileBounds, CrpTablesSharingRecordsShareOneBudget) {
  // Each list alone stays within its own cap; together they pass the file's.
  const Bytes shared = crp_sharing_tables(230);
  auto file = crp::parse_crp_header(shared);
  ASSERT_TRUE(file) << file.error().message();
  ASSERT_TRUE(crp::crp_mt_materials(file->materials, shared));
  ASSERT_TRUE(crp::crp_rmth_records(file->levels, shared));

  crp::CrpFileBudget budget(shared.size());
  auto mt = crp::crp_mt_materials(file->materials, shared, &budget);
  ASSERT_TRUE(mt) << mt.error().message();
  auto rmth = crp::crp_rmth_records(file->levels, shared, &budget);
  ASSERT_FALSE(rmth);
  const auto* m = rmth.error().as<FormatError::SizeMismatch>();
  ASSERT_NE(m, nullptr) << rmth.error().message();
  EXPECT_EQ(m->what, "RMth records");
  EXPECT_EQ(m->actual, budget.left());

  // The records named once, in a file of the same size, decode.
  const Bytes honest = padded(crp_sharing_tables(1), shared.size());
  auto file2 = crp::parse_crp_header(honest);
  ASSERT_TRUE(file2);
  crp::CrpFileBudget budget2(honest.size());
  EXPECT_TRUE(crp::crp_mt_materials(file2->materials, honest, &budget2));
  EXPECT_TRUE(crp::crp_rmth_records(file2->levels, honest, &budget2));
}

}  // namespace
