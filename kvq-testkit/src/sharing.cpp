/*
 * Makes compact SHPI and CRP files in which many directory entries lead to the same bytes, so what
 * a reader would unpack grows with the entry count while the file gains little more than directory
 * entries. The SHPI functions put one block behind a directory whose entries all hold its offset;
 * shpi_packed_image_block and shpi_long_chain supply such blocks. The CRP functions point later
 * entries at the data of the first, and so have to work out where directory and data will land.
 */
#include "kvq_testkit/sharing.hpp"

#include <array>
#include <string>

#include "kvq_testkit/bytes.hpp"
#include "kvq_testkit/crp.hpp"
#include "kvq_testkit/fsh.hpp"
#include "kvq_testkit/refpack.hpp"

namespace kvq_testkit::sharing {

using Bytes = std::vector<std::uint8_t>;

Bytes shpi_packed_image_block(std::uint8_t shade) {
  // One repeated byte over 262144 bytes of pixels packs very small, which gives a large image from
  // a short block.
  const Bytes rgba(256 * 256 * 4, shade);
  auto block = fsh::compressed(fsh::image_block_rgba(fsh::PixelFormat::Argb32, 256, 256, rgba),
                               [](std::span<const std::uint8_t> raw) { return refpack_compress(raw); });
  fsh::ShpiFilePlan plan;
  plan.entries.push_back({"img0", {block}, {}});
  const auto w = fsh::write_shpi(plan);
  // Going through write_shpi gives the block the form it has in a file; everything before its
  // recorded position is then cut off.
  return Bytes(w.bytes.begin() + static_cast<std::ptrdiff_t>(w.positions[0][0]), w.bytes.end());
}

Bytes shpi_long_chain() {
  ByteBuilder chain;
  // Each link takes 16 bytes and its 24-bit field gives the distance to the next one. The
  // sixteenth holds 0, which ends the chain after 256 bytes.
  for (int k = 0; k < 16; ++k) chain.u8(0x7D).u24(k < 15 ? 16 : 0).u16(0).u16(0).zeros(8);
  return chain.take();
}

namespace {

template <class Name>
Bytes shpi_named_sharing(std::size_t entries, const Bytes& block, Name name) {
  ByteBuilder b;
  // The header takes 16 bytes and each entry 8, so with three entries the shared block starts at
  // 40.
  const std::size_t at = 16 + 8 * entries;
  b.str("SHPI").u32(static_cast<std::uint32_t>(at + block.size()));
  b.u32(static_cast<std::uint32_t>(entries)).str("GIMX");
  for (std::size_t i = 0; i < entries; ++i) b.name(name(i), 4).u32(static_cast<std::uint32_t>(at));
  b.bytes(block);
  return b.take();
}

}  // namespace

Bytes shpi_sharing(std::size_t entries, const Bytes& block) {
  return shpi_named_sharing(entries, block, [](std::size_t i) { return "e" + std::to_string(i); });
}

Bytes shpi_page_sharing(std::size_t entries, const Bytes& block) {
  // The names repeat after ten entries: entries 0 and 10 are both "0000".
  return shpi_named_sharing(entries, block, [](std::size_t i) { return "000" + std::to_string(i % 10); });
}

Bytes crp_articles_sharing_geometry(std::size_t articles) {
  crp::CrpLayout l;
  crp::ArticleLayout a;
  const std::vector<std::array<float, 3>> pts(255, {1, 2, 3});
  a.entries.push_back(crp::part_entry("vt", 0, 0, crp::vertex_stream(pts)));
  crp::PrimitiveLayout pr;
  pr.streams = {{0, 0, 255 * 16, 0, 0, 0}};
  pr.index_records = {{0, 0x7549, 3}};
  pr.index_bytes = {0, 1, 2};
  a.entries.push_back(crp::part_entry("pr", 0, 0, crp::primitive_record(pr)));
  l.articles.push_back(a);
  for (std::size_t i = 1; i < articles; ++i) {
    crp::ArticleLayout shared;
    // The count matches the two entries, "vt" and "pr", of the first article.
    shared.count = 2;
    // Article i is directory entry i; the first article's entries follow
    // every "Arti" entry.
    shared.offset = static_cast<std::uint32_t>(articles - i);
    l.articles.push_back(shared);
  }
  return crp::write_crp(l);
}

Bytes crp_tables_sharing_records(std::size_t entries) {
  crp::MtMaterialLayout m;
  m.strings = {{1, Bytes(2000, 'p'), {}, {}}};
  crp::RmthLayout r;
  r.blocks = {{1, Bytes(2000, 'q'), {}, {}}};
  crp::CrpLayout layout;
  layout.articles.resize(1);
  layout.levels.push_back(crp::tag_entry("RMth", crp::rmth_record(r)));
  layout.materials.push_back(crp::part_entry("mt", 0, 0, crp::mt_material(m)));
  for (std::size_t i = 1; i < entries; ++i) {
    layout.levels.push_back(crp::tag_entry("RMth"));
    layout.materials.push_back(crp::part_entry("mt", 0, 0));
  }
  // This first pass serves only to learn where entries and data land. The offsets are then filled
  // in and the same layout is written again, which relies on nothing moving between the two
  // passes.
  const auto first = crp::write_crp_layout(layout);
  const auto point = [](crp::EntryLayout& e, const crp::EntryPlacement& own,
                        const crp::EntryPlacement& target, std::size_t len) {
    // Offsets count from the entry's own place at 16 + 16 * index. Entry 3 stands at 64, so data
    // at 500 gets the offset 436.
    e.offset = static_cast<std::uint32_t>(target.data_start - (16 + 16 * own.index));
    // The length sits above the low eight bits: 100 bytes are stored as 25600.
    e.info = static_cast<std::uint32_t>(len << 8);
  };
  for (std::size_t i = 1; i < entries; ++i) {
    point(layout.levels[i], first.levels[i], first.levels[0], layout.levels[0].data.size());
    point(layout.materials[i], first.materials[i], first.materials[0],
          layout.materials[0].data.size());
  }
  return crp::write_crp(layout);
}

}  // namespace kvq_testkit::sharing
