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
#include "kvq_testkit/sharing.hpp"

using kvq_formats::FormatError;
using Bytes = std::vector<std::uint8_t>;
namespace crp = kvq_formats::crp;
namespace fsh = kvq_formats::fsh;
namespace tkit = kvq_testkit;
using namespace kvq_testkit::sharing;

namespace {

// How many decodes succeed before the first failure, and that failure's
// SizeMismatch label (empty when every decode succeeded).
struct Outcome {
  std::size_t decoded = 0;
  std::string refused_by;
};

template <class Decode>
Outcome decode_all(std::size_t n, Decode decode) {
  // Stops at the first failure, so decoded is also the index of the entry that was refused.
  Outcome o;
  for (std::size_t i = 0; i < n; ++i) {
    auto r = decode(i);
    if (!r) {
      // The word template is needed because the type of r depends on Decode; without it the <
      // would parse as less-than.
      const auto* m = r.error().template as<FormatError::SizeMismatch>();
      // The prefix keeps an unrelated failure from matching a budget label, so a test that expects
      // a refusal cannot pass for another reason.
      o.refused_by = m != nullptr ? m->what : "other: " + r.error().message();
      return o;
    }
    ++o.decoded;
  }
  return o;
}

// Zero bytes at the end raise the size that the budgets are built from, which gives an honest file
// the same allowance as the crafted one. The size must not be below b.size(), or resize would cut
// the file.
Bytes padded(Bytes b, std::size_t size) {
  b.resize(size, 0);
  return b;
}

// ---- SHPI ----

Outcome decode_shpi(const Bytes& bytes) {
  auto file = fsh::parse_shpi_directory(bytes);
  EXPECT_TRUE(file) << file.error().message();
  // ASSERT macros return without a value and so cannot be used here. The early return keeps the
  // code below from reading a missing file, and its zero count fails the callers' checks as well.
  if (!file) return {};
  // One budget serves all entries, so what an early entry spends is gone for the later ones. A new
  // budget for each entry would let the shared image through every time.
  fsh::ShpiFileBudget budget(bytes.size());
  // The images stay alive together until the loop ends, so a missed refusal would really hold the
  // whole decoded size in memory.
  std::vector<fsh::ShpiImage> kept;
  return decode_all(file->entries.size(), [&](std::size_t i) -> kvq_formats::Result<void> {
    auto image = fsh::decode_shpi_entry_plain(*file, bytes, i, &budget);
    if (!image) return std::unexpected(image.error());
    kept.push_back(std::move(*image));
    return {};
  });
}

TEST(WholeFileBounds, ShpiEntriesSharingOnePackedImageAreRefused) {
  const Bytes block = shpi_packed_image_block(0x40);
  const Bytes shared = shpi_sharing(64, block);
  ASSERT_LT(shared.size(), 4096u);  // 16 MB of pixels from a few hundred bytes

  // Each entry on its own still decodes: only the whole file is bounded.
  auto file = fsh::parse_shpi_directory(shared);
  ASSERT_TRUE(file);
  // The last of the 64 entries is decoded with no file budget, which shows that the refusal below
  // comes from the total and not from a broken entry.
  EXPECT_TRUE(fsh::decode_shpi_entry_plain(*file, shared, 63));

  const Outcome crafted = decode_shpi(shared);
  // The first entry pays for the image and fits; the second asks for the same pixels again and is
  // refused.
  EXPECT_EQ(crafted.decoded, 1u);
  EXPECT_EQ(crafted.refused_by, "SHPI pixel data");

  // The same image named once, in a file of the same size, decodes.
  const Outcome honest = decode_shpi(padded(shpi_sharing(1, block), shared.size()));
  EXPECT_EQ(honest.decoded, 1u);
  EXPECT_EQ(honest.refused_by, "");
}

TEST(WholeFileBounds, ShpiHonestFilesDecodeEveryLevelAndText) {
  using namespace tkit::fsh;
  ShpiFilePlan plan;
  Bytes all;
  // Joins the RGBA bytes of the levels end to end, w * h * 4 for each. The cast to size_t makes
  // the product use that type.
  for (auto [w, h] : level_sizes(32, 32, 3)) all.resize(all.size() + std::size_t{w} * h * 4, 0x7F);
  plan.entries.push_back({"mip0", {compressed(image_block_rgba(PixelFormat::Rgb565, 32, 32, all, 3)),
                                   text_block("a label")}, {}});
  plan.entries.push_back({"raw1", {image_block_rgba(PixelFormat::Argb32, 32, 32, all, 3)}, {}});
  const Bytes bytes = write_shpi(plan).bytes;
  auto file = fsh::parse_shpi_directory(bytes);
  ASSERT_TRUE(file);
  // Both entries and the text read below draw on this one budget, so the test fails if ordinary
  // use of a file costs more than its size allows.
  fsh::ShpiFileBudget budget(bytes.size());
  for (std::size_t i = 0; i < 2; ++i) {
    auto levels = fsh::decode_shpi_levels(*file, bytes, i, 3, &budget);
    ASSERT_TRUE(levels) << i << ": " << levels.error().message();
    EXPECT_EQ(levels->size(), 3u);
  }
  EXPECT_EQ(fsh::shpi_entry_text(*file, bytes, 0, &budget), "a label");
  // A second read of the same text is sharing too: the budget is spent.
  fsh::ShpiFileBudget tight(0);
  // A budget made for a file of zero bytes has no room even for this short label, and the refusal
  // shows as nullopt rather than as an error.
  EXPECT_EQ(fsh::shpi_entry_text(*file, bytes, 0, &tight), std::nullopt);
}

TEST(WholeFileBounds, ShpiChainsSharedByManyEntriesAreRefused) {
  // Every entry names the same 16-block chain; honest entries list each
  // block header once.
  const Bytes block = shpi_long_chain();
  // Some sharing is allowed: 20 entries of 16 blocks walk 320 headers and pass, while the 400
  // entries below would walk 6,400 and do not.
  EXPECT_TRUE(fsh::parse_shpi_directory(shpi_sharing(20, block)));
  const Bytes shared = shpi_sharing(400, block);
  // The chains are bounded while the directory is parsed, before an image is decoded, so no budget
  // object is passed here.
  auto r = fsh::parse_shpi_directory(shared);
  // This has to stop the test, because reading error() from a result that holds a value is
  // undefined.
  ASSERT_FALSE(r);
  const auto* m = r.error().as<FormatError::SizeMismatch>();
  ASSERT_NE(m, nullptr) << r.error().message();
  EXPECT_EQ(m->what, "SHPI block chains");
  EXPECT_TRUE(fsh::parse_shpi_directory(padded(shpi_sharing(1, block), shared.size())));
}

// ---- CRP ----

Outcome decode_crp_articles(const Bytes& bytes) {
  auto file = crp::parse_crp_header(bytes);
  EXPECT_TRUE(file) << file.error().message();
  if (!file) return {};
  auto lists = crp::crp_article_entries(*file, bytes);
  EXPECT_TRUE(lists) << lists.error().message();
  if (!lists) return {};
  // Shared by the articles in list order, as in decode_shpi; the header and the entry lists are
  // read before it exists and are not charged to it.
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
  const Bytes shared = crp_articles_sharing_geometry(400);
  // Each article on its own decodes within its own budget.
  auto file = crp::parse_crp_header(shared);
  ASSERT_TRUE(file);
  auto lists = crp::crp_article_entries(*file, shared);
  ASSERT_TRUE(lists) << lists.error().message();
  ASSERT_EQ(lists->size(), 400u);
  // The optional budget argument is left out, so the last article is measured alone and must
  // decode.
  EXPECT_TRUE(crp::parse_crp_article(*file, shared, lists->back().entries, 0, false, std::nullopt));

  const Outcome crafted = decode_crp_articles(shared);
  // The exact count is left open because it depends on how the budget is worked out from the file
  // size. Some articles must pass and some must not.
  EXPECT_GT(crafted.decoded, 0u);
  EXPECT_LT(crafted.decoded, 400u);
  EXPECT_EQ(crafted.refused_by, "CRP article streams");

  const Outcome honest = decode_crp_articles(padded(crp_articles_sharing_geometry(1), shared.size()));
  EXPECT_EQ(honest.decoded, 1u);
  EXPECT_EQ(honest.refused_by, "");
}

TEST(WholeFileBounds, RealisticCrpFilesDecodeWholeUnderOneBudget) {
  for (const Bytes& bytes : {tkit::crp::track_like_crp().bytes, tkit::crp::car_like_crp().bytes}) {
    auto file = crp::parse_crp_header(bytes);
    ASSERT_TRUE(file);
    // Every reader below charges this same budget, as a caller loading the whole file would.
    // Giving one reader its own budget would hide its cost from the check at the end.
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
        // Only the dz parts go through parse_crp_dz; the other entries of the article are skipped
        // here.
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

TEST(WholeFileBounds, CrpTablesSharingRecordsShareOneBudget) {
  // Each list alone stays within its own cap; together they pass the file's.
  const Bytes shared = crp_tables_sharing_records(230);
  auto file = crp::parse_crp_header(shared);
  ASSERT_TRUE(file) << file.error().message();
  // Without a budget argument both lists must succeed, so neither is too large by itself.
  ASSERT_TRUE(crp::crp_mt_materials(file->materials, shared));
  ASSERT_TRUE(crp::crp_rmth_records(file->levels, shared));

  crp::CrpFileBudget budget(shared.size());
  // The order matters: the materials go first and spend most of the budget, so it is the RMth list
  // that is refused and named in the error.
  auto mt = crp::crp_mt_materials(file->materials, shared, &budget);
  ASSERT_TRUE(mt) << mt.error().message();
  auto rmth = crp::crp_rmth_records(file->levels, shared, &budget);
  ASSERT_FALSE(rmth);
  const auto* m = rmth.error().as<FormatError::SizeMismatch>();
  ASSERT_NE(m, nullptr) << rmth.error().message();
  EXPECT_EQ(m->what, "RMth records");
  // The error carries what the budget held when it refused, and that still equals left()
  // afterwards, so the failed request took nothing.
  EXPECT_EQ(m->actual, budget.left());

  // The records named once, in a file of the same size, decode.
  const Bytes honest = padded(crp_tables_sharing_records(1), shared.size());
  auto file2 = crp::parse_crp_header(honest);
  ASSERT_TRUE(file2);
  // A fresh budget is needed, since the first one is nearly spent and belongs to the other file.
  crp::CrpFileBudget budget2(honest.size());
  EXPECT_TRUE(crp::crp_mt_materials(file2->materials, honest, &budget2));
  EXPECT_TRUE(crp::crp_rmth_records(file2->levels, honest, &budget2));
}

}  // namespace
