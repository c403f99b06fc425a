#include "kvq_platform/image/bc7.hpp"

#include <gtest/gtest.h>

#include "kvq_testkit/ktx2.hpp"

namespace {

using kvq_platform::image::Bc7Pixels;
using kvq_platform::image::decode_bc7_block;
using kvq_testkit::ktx2::bc7_block;
using kvq_testkit::ktx2::Bc7BlockLayout;
using Px = std::array<int, 4>;

Bc7Pixels decode(const Bc7BlockLayout& l) {
  const auto block = bc7_block(l);
  Bc7Pixels out{};
  decode_bc7_block(block, out);
  return out;
}

Px px(const Bc7Pixels& out, unsigned p) {
  return {out[4 * p], out[4 * p + 1], out[4 * p + 2], out[4 * p + 3]};
}

// Each case: a block built field by field, and pixels worked out by hand from
// the format's unquantisation, weights, partitions and anchors.
struct Case {
  const char* name;
  Bc7BlockLayout layout;
  std::vector<std::pair<unsigned, Px>> expect;
};

std::vector<Case> cases() {
  std::vector<Case> out;
  {  // three subsets, 4-bit colours with a p-bit per endpoint, 3-bit indices
    Bc7BlockLayout l;
    l.mode = 0;
    l.partition = 0;  // 0011 0011 0221 2222
    l.anchors = {0, 3, 15};
    l.endpoints[0] = {15, 0, 0, 0};
    l.endpoints[2] = {0, 15, 0, 0};
    l.endpoints[4] = {0, 0, 15, 0};
    l.pbits = {1, 0, 1, 0, 0, 0};
    l.indices[1] = 7;
    l.indices[3] = 3;
    out.push_back({"mode0", l,
                   {{0, {255, 8, 8, 255}}, {1, {0, 0, 0, 255}}, {2, {8, 255, 8, 255}},
                    {3, {5, 147, 5, 255}}, {8, {255, 8, 8, 255}}, {9, {0, 0, 247, 255}}}});
  }
  {  // two subsets, 6-bit colours with a shared p-bit per subset
    Bc7BlockLayout l;
    l.mode = 1;
    l.partition = 13;  // rows 0-1 subset 0, rows 2-3 subset 1
    l.anchors = {0, 15};
    l.endpoints[0] = {63, 0, 32, 0};
    l.endpoints[2] = {0, 63, 0, 0};
    l.pbits = {1, 0, 0, 0, 0, 0};
    l.indices[7] = 7;
    l.indices[15] = 3;
    out.push_back({"mode1", l,
                   {{0, {255, 2, 131, 255}}, {7, {2, 2, 2, 255}}, {8, {0, 253, 0, 255}},
                    {15, {0, 146, 0, 255}}}});
  }
  {  // three subsets, 5-bit colours, no p-bits, 2-bit indices
    Bc7BlockLayout l;
    l.mode = 2;
    l.partition = 8;  // rows 0-1, row 2, row 3
    l.anchors = {0, 8, 15};
    l.endpoints[0] = {31, 0, 0, 0};
    l.endpoints[2] = {0, 31, 0, 0};
    l.endpoints[4] = {0, 0, 31, 0};
    l.endpoints[1] = l.endpoints[3] = l.endpoints[5] = {16, 16, 16, 0};
    l.indices[1] = 3;
    l.indices[8] = 1;
    l.indices[12] = 2;
    l.indices[15] = 1;
    out.push_back({"mode2", l,
                   {{0, {255, 0, 0, 255}}, {1, {132, 132, 132, 255}}, {8, {43, 215, 43, 255}},
                    {12, {89, 89, 172, 255}}, {15, {43, 43, 215, 255}}}});
  }
  {  // two subsets, 7-bit colours with a p-bit per endpoint
    Bc7BlockLayout l;
    l.mode = 3;
    l.partition = 0;  // columns 0-1 subset 0, columns 2-3 subset 1
    l.anchors = {0, 15};
    l.endpoints[0] = {127, 0, 64, 0};
    l.endpoints[2] = {0, 127, 0, 0};
    l.pbits = {1, 0, 0, 1, 0, 0};
    l.indices[1] = 3;
    l.indices[15] = 1;
    out.push_back({"mode3", l,
                   {{0, {255, 1, 129, 255}}, {1, {0, 0, 0, 255}}, {2, {0, 254, 0, 255}},
                    {15, {0, 171, 0, 255}}}});
  }
  Bc7BlockLayout four;
  four.mode = 4;
  four.endpoints[0] = {31, 0, 0, 63};
  four.endpoints[1] = {0, 0, 31, 0};
  four.indices = {0, 3, 1};
  four.indices2 = {0, 7, 4};
  out.push_back({"mode4", four,
                 {{0, {255, 0, 0, 255}}, {1, {0, 0, 255, 0}}, {2, {171, 0, 84, 108}}}});
  {  // the selection bit swaps the index sets; rotation 1 swaps red and alpha
    Bc7BlockLayout l = four;
    l.rotation = 1;
    l.selection = 1;
    out.push_back({"mode4_rotated_selected", l, {{2, {171, 0, 147, 108}}}});
  }
  {  // rotation 3 swaps blue and alpha
    Bc7BlockLayout l;
    l.mode = 5;
    l.rotation = 3;
    l.endpoints[0] = {127, 0, 0, 200};
    l.endpoints[1] = {0, 127, 0, 10};
    l.indices[5] = 2;
    l.indices2[5] = 3;
    out.push_back({"mode5", l, {{0, {255, 0, 200, 0}}, {5, {84, 171, 10, 0}}}});
  }
  {  // one subset, 7-bit RGBA with p-bits, 4-bit indices: every weight once
    Bc7BlockLayout l;
    l.mode = 6;
    l.endpoints[1] = {127, 127, 127, 127};
    l.pbits = {0, 1};
    for (unsigned p = 0; p < 16; ++p) l.indices[p] = p;
    const int ramp[16] = {0, 16, 36, 52, 68, 84, 104, 120, 135, 151, 171, 187, 203, 219, 239, 255};
    std::vector<std::pair<unsigned, Px>> e;
    for (unsigned p = 0; p < 16; ++p) e.push_back({p, {ramp[p], ramp[p], ramp[p], ramp[p]}});
    out.push_back({"mode6", l, e});
  }
  {  // two subsets, 5-bit RGBA with p-bits
    Bc7BlockLayout l;
    l.mode = 7;
    l.partition = 13;
    l.anchors = {0, 15};
    l.endpoints[0] = {31, 0, 0, 31};
    l.endpoints[2] = {0, 0, 31, 15};
    l.pbits = {1, 0, 0, 1, 0, 0};
    l.indices[3] = 3;
    l.indices[15] = 1;
    out.push_back({"mode7", l,
                   {{0, {255, 4, 4, 255}}, {3, {0, 0, 0, 0}}, {8, {0, 0, 251, 121}},
                    {15, {1, 1, 170, 83}}}});
  }
  return out;
}

TEST(Bc7, EveryModeDecodesHandBuiltBlocks) {
  for (const Case& c : cases()) {
    const Bc7Pixels out = decode(c.layout);
    for (const auto& [p, want] : c.expect) {
      EXPECT_EQ(px(out, p), want) << c.name << " pixel " << p;
    }
  }
}

TEST(Bc7, FieldsSitInTheirStoredBits) {
  // Mode 6 with every endpoint bit and p-bit set and indices 0: bits 7-64
  // are ones, so the first byte is 0xC0 and byte 8 is 0x01.
  std::array<std::uint8_t, 16> block{0xC0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01};
  Bc7Pixels out{};
  decode_bc7_block(block, out);
  for (unsigned p = 0; p < 16; ++p) EXPECT_EQ(px(out, p), (Px{255, 255, 255, 255}));
  // Clear the first red bit of endpoint 0 (bit 7): red of endpoint 0 becomes 126 << 1 | 1.
  block[0] = 0x40;
  decode_bc7_block(block, out);
  EXPECT_EQ(px(out, 0), (Px{253, 255, 255, 255}));
}

TEST(Bc7, ReservedModeGivesTransparentBlack) {
  std::array<std::uint8_t, 16> block{};
  block.fill(0xA5);
  block[0] = 0;
  Bc7Pixels out;
  out.fill(7);
  decode_bc7_block(block, out);
  for (std::uint8_t b : out) ASSERT_EQ(b, 0);
}

TEST(Bc7, AnchorsLieInTheirSubsets) {
  using namespace kvq_platform::image;
  for (unsigned n = 0; n < 64; ++n) {
    const std::uint16_t mask = bc7_partition2_mask(n);
    EXPECT_EQ(mask & 1, 0) << n;
    EXPECT_TRUE((mask >> bc7_anchor(2, n, 1)) & 1) << n;
    EXPECT_EQ(bc7_partition3_subset(n, 0), 0) << n;
    EXPECT_EQ(bc7_partition3_subset(n, bc7_anchor(3, n, 1)), 1) << n;
    EXPECT_EQ(bc7_partition3_subset(n, bc7_anchor(3, n, 2)), 2) << n;
  }
}

}  // namespace
