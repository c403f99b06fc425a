/*
 * Packs BC7 blocks bit by bit from explicit field values and wraps level data in a KTX2 container.
 * A block goes through a bit writer that insists on exactly 128 bits, and one such block can be
 * repeated to fill a whole mip level. The container writer reserves its level index first and
 * fills it in as each level's data is placed.
 */
#include "kvq_testkit/ktx2.hpp"

#include <algorithm>

#include "kvq_base/panic.hpp"
#include "kvq_testkit/bytes.hpp"

namespace kvq_testkit::ktx2 {
namespace {

struct ModeBits {
  unsigned subsets, partition, rotation, selection, colour, alpha, pbits_per_end,
      pbits_per_subset, index, index2;
};
// The row number is the BC7 mode. Each row adds up to 128 bits; mode 6 has 7 mode bits, 42 colour,
// 14 alpha, 2 p-bits and 63 index bits.
constexpr std::array<ModeBits, 8> kModes{{
    {3, 4, 0, 0, 4, 0, 1, 0, 3, 0},
    {2, 6, 0, 0, 6, 0, 0, 1, 3, 0},
    {3, 6, 0, 0, 5, 0, 0, 0, 2, 0},
    {2, 6, 0, 0, 7, 0, 1, 0, 2, 0},
    {1, 0, 2, 1, 5, 6, 0, 0, 2, 3},
    {1, 0, 2, 0, 7, 8, 0, 0, 2, 2},
    {1, 0, 0, 0, 7, 7, 1, 0, 4, 0},
    {2, 6, 0, 0, 5, 5, 1, 0, 2, 0},
}};

class BitWriter {
 public:
  void put(unsigned value, unsigned n) {
    // A field of zero width accepts only 0, so a layout must leave fields its mode lacks at 0. The
    // n < 32 test avoids an undefined shift by 32.
    if (n < 32 && (value >> n) != 0) kvq_base::panic("BC7 field wider than its bits");
    for (unsigned i = 0; i < n; ++i) {
      if (pos_ >= 128) kvq_base::panic("BC7 block longer than 128 bits");
      if ((value >> i) & 1) out_[pos_ / 8] |= static_cast<std::uint8_t>(1u << (pos_ % 8));
      ++pos_;
    }
  }
  std::array<std::uint8_t, 16> finish() const {
    if (pos_ != 128) kvq_base::panic("BC7 block shorter than 128 bits");
    return out_;
  }

 private:
  std::array<std::uint8_t, 16> out_{};
  unsigned pos_ = 0;
};

}  // namespace

std::array<std::uint8_t, 16> bc7_block(const Bc7BlockLayout& l) {
  const ModeBits& m = kModes.at(l.mode);
  BitWriter w;
  // Bits go out lowest first, so mode 6 becomes six 0 bits followed by a 1.
  w.put(1u << l.mode, l.mode + 1);
  w.put(l.partition, m.partition);
  w.put(l.rotation, m.rotation);
  w.put(l.selection, m.selection);
  const unsigned ends = 2 * m.subsets;
  for (unsigned c = 0; c < 3; ++c) {
    for (unsigned e = 0; e < ends; ++e) w.put(l.endpoints[e][c], m.colour);
  }
  for (unsigned e = 0; e < ends; ++e) w.put(l.endpoints[e][3], m.alpha);
  if (m.pbits_per_end != 0) {
    for (unsigned e = 0; e < ends; ++e) w.put(l.pbits[e], 1);
  }
  if (m.pbits_per_subset != 0) {
    // Endpoints 2s and 2s + 1 share a p-bit, taken from the even slot; the odd slot is ignored.
    for (unsigned s = 0; s < m.subsets; ++s) w.put(l.pbits[2 * s], 1);
  }
  auto anchor = [&](unsigned p) {
    return std::find(l.anchors.begin(), l.anchors.end(), p) != l.anchors.end();
  };
  // An anchor pixel drops the top bit of its index, which must therefore be 0. The layout needs
  // one distinct anchor per subset, or finish() panics over the length.
  for (unsigned p = 0; p < 16; ++p) w.put(l.indices[p], m.index - (anchor(p) ? 1 : 0));
  if (m.index2 != 0) {
    for (unsigned p = 0; p < 16; ++p) w.put(l.indices2[p], m.index2 - (p == 0 ? 1 : 0));
  }
  return w.finish();
}

std::array<std::uint32_t, 2> level_size(std::uint32_t width, std::uint32_t height,
                                        unsigned level) {
  for (unsigned i = 0; i < level; ++i) {
    width = std::max<std::uint32_t>(1, width / 2);
    height = std::max<std::uint32_t>(1, height / 2);
  }
  return {width, height};
}

// Partly covered blocks count as whole ones: 5 x 3 pixels take 2 x 1 blocks, or 32 bytes.
std::vector<std::uint8_t> bc7_level(std::uint32_t width, std::uint32_t height,
                                    const std::array<std::uint8_t, 16>& block) {
  const std::size_t blocks =
      static_cast<std::size_t>((width + 3) / 4) * static_cast<std::size_t>((height + 3) / 4);
  std::vector<std::uint8_t> out;
  out.reserve(blocks * 16);
  for (std::size_t i = 0; i < blocks; ++i) out.insert(out.end(), block.begin(), block.end());
  return out;
}

std::vector<std::uint8_t> write_ktx2(const Ktx2Layout& l) {
  ByteBuilder b;
  b.bytes({0xAB, 0x4B, 0x54, 0x58, 0x20, 0x32, 0x30, 0xBB, 0x0D, 0x0A, 0x1A, 0x0A});
  b.u32(l.vk_format).u32(1).u32(l.width).u32(l.height).u32(l.depth).u32(l.layers).u32(l.faces);
  // An override changes only this field; the index below still has one entry per level supplied.
  b.u32(l.level_count.value_or(static_cast<std::uint32_t>(l.levels.size())));
  b.u32(l.supercompression);
  b.zeros(32);
  const std::size_t index_at = b.size();
  b.zeros(24 * l.levels.size());
  for (std::size_t i = 0; i < l.levels.size(); ++i) {
    b.align(16);
    const std::uint64_t at = b.size();
    const Ktx2Level& level = l.levels[i];
    b.bytes(level.data);
    // Overrides change what the index claims, not where the data lies. Without them, two levels
    // put the first data at 80 + 48 = 128, already a multiple of 16.
    const std::uint64_t offset = level.offset.value_or(at);
    const std::uint64_t length = level.length.value_or(level.data.size());
    const std::size_t slot = index_at + 24 * i;
    b.poke_u32(slot, static_cast<std::uint32_t>(offset));
    b.poke_u32(slot + 4, static_cast<std::uint32_t>(offset >> 32));
    b.poke_u32(slot + 8, static_cast<std::uint32_t>(length));
    b.poke_u32(slot + 12, static_cast<std::uint32_t>(length >> 32));
    b.poke_u32(slot + 16, static_cast<std::uint32_t>(length * 4));
  }
  return b.take();
}

}  // namespace kvq_testkit::ktx2
