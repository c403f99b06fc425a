/*
 * Turns one 16-byte block into 16 RGBA pixels, driven by a table of modes instead of code for each
 * mode. The decoder finds the mode, then reads partition, rotation, selection, endpoints, p-bits
 * and indices from one BitReader. That reader only moves forward, so a read added, dropped or
 * moved shifts every later field. Endpoints are widened to 8 bits, and each pixel blends the two
 * endpoints of its subset. The public lookup functions use the decoder's own partition and anchor
 * tables, so the two agree.
 */
#include "kvq_platform/image/bc7.hpp"

#include <string_view>
#include <utility>

namespace kvq_platform::image {
namespace {

// Per mode: subsets, partition bits, rotation bits, index-selection bits,
// colour bits, alpha bits, p-bits per endpoint, p-bits per subset, index
// bits, secondary index bits.
struct Mode {
  unsigned subsets, partition_bits, rotation_bits, selection_bits;
  unsigned colour_bits, alpha_bits, endpoint_pbits, shared_pbits;
  unsigned index_bits, index2_bits;
};

// The row number is the mode number. The widths of a row, with the mode prefix and the anchors'
// dropped bits, add up to 128: mode 6 has 7 + 56 endpoint bits + 2 p-bits + 63 index bits.
constexpr std::array<Mode, 8> kModes{{
    {3, 4, 0, 0, 4, 0, 1, 0, 3, 0},
    {2, 6, 0, 0, 6, 0, 0, 1, 3, 0},
    {3, 6, 0, 0, 5, 0, 0, 0, 2, 0},
    {2, 6, 0, 0, 7, 0, 1, 0, 2, 0},
    {1, 0, 2, 1, 5, 6, 0, 0, 2, 3},
    {1, 0, 2, 0, 7, 8, 0, 0, 2, 2},
    {1, 0, 0, 0, 7, 7, 1, 0, 4, 0},
    {2, 6, 0, 0, 5, 5, 1, 0, 2, 0},
}};

// Bit p set puts pixel p in subset 1: 0xCCCC gives it the two right-hand columns.
constexpr std::array<std::uint16_t, 64> kPartition2{
    0xCCCC, 0x8888, 0xEEEE, 0xECC8, 0xC880, 0xFEEC, 0xFEC8, 0xEC80, 0xC800, 0xFFEC, 0xFE80,
    0xE800, 0xFFE8, 0xFF00, 0xFFF0, 0xF000, 0xF710, 0x008E, 0x7100, 0x08CE, 0x008C, 0x7310,
    0x3100, 0x8CCE, 0x088C, 0x3110, 0x6666, 0x366C, 0x17E8, 0x0FF0, 0x718E, 0x399C, 0xAAAA,
    0xF0F0, 0x5A5A, 0x33CC, 0x3C3C, 0x55AA, 0x9696, 0xA55A, 0x73CE, 0x13C8, 0x324C, 0x3BDC,
    0x6996, 0xC33C, 0x9966, 0x0660, 0x0272, 0x04E4, 0x4E40, 0x2720, 0xC936, 0x936C, 0x39C6,
    0x639C, 0x9336, 0x9CC6, 0x817E, 0xE718, 0xCCF0, 0x0FCC, 0x7744, 0xEE22};

// Character p is the subset of pixel p: in entry 0, pixel 3 is in subset 1 and pixel 9 in subset
// 2.
constexpr std::array<std::string_view, 64> kPartition3{
    "0011001102212222", "0001001122112221", "0000200122112211", "0222002200110111",
    "0000000011221122", "0011001100220022", "0022002211111111", "0011001122112211",
    "0000000011112222", "0000111111112222", "0000111122222222", "0012001200120012",
    "0112011201120112", "0122012201220122", "0011011211221222", "0011200122002220",
    "0001001101121122", "0111001120012200", "0000112211221122", "0022002200221111",
    "0111011102220222", "0001000122212221", "0000001101220122", "0000110022102210",
    "0122012200110000", "0012001211222222", "0110122112210110", "0000011012211221",
    "0022110211020022", "0110011020022222", "0011012201220011", "0000200022112221",
    "0000000211221222", "0222002200120011", "0011001200220222", "0120012001200120",
    "0000111122220000", "0120120120120120", "0120201212010120", "0011220011220011",
    "0011112222000011", "0101010122222222", "0000000021212121", "0022112200221122",
    "0022001100220011", "0220122102201221", "0101222222220101", "0000212121212121",
    "0101010101012222", "0222011102220111", "0002111200021112", "0000211221122112",
    "0222011101110222", "0002111211120002", "0110011001102222", "0000000021122112",
    "0110011022222222", "0022001100110022", "0022112211220022", "0000000000002112",
    "0002000100020001", "0222122202221222", "0101222222222222", "0111201122012220"};

constexpr std::array<std::uint8_t, 64> kAnchor2{
    15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15,
    15, 2,  8,  2,  2,  8,  8,  15, 2,  8,  2,  2,  8,  8,  2,  2,
    15, 15, 6,  8,  2,  8,  15, 15, 2,  8,  2,  2,  2,  15, 15, 6,
    6,  2,  6,  8,  15, 15, 2,  2,  15, 15, 15, 15, 15, 2,  2,  15};

// Anchors of subset 1 in the 3-subset partitions; the table after this one holds those of subset
// 2.
constexpr std::array<std::uint8_t, 64> kAnchor3a{
    3,  3,  15, 15, 8,  3,  15, 15, 8,  8,  6,  6,  6,  5,  3,  3,
    3,  3,  8,  15, 3,  3,  6,  10, 5,  8,  8,  6,  8,  5,  15, 15,
    8,  15, 3,  5,  6,  10, 8,  15, 15, 3,  15, 5,  15, 15, 15, 15,
    3,  15, 5,  5,  5,  8,  5,  10, 5,  10, 8,  13, 15, 12, 3,  3};

constexpr std::array<std::uint8_t, 64> kAnchor3b{
    15, 8,  8,  3,  15, 15, 3,  8,  15, 15, 15, 15, 15, 15, 15, 8,
    15, 8,  15, 3,  15, 8,  15, 8,  3,  15, 6,  10, 15, 15, 10, 8,
    15, 3,  15, 10, 10, 8,  9,  10, 6,  15, 8,  15, 3,  6,  6,  8,
    15, 3,  15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 3,  15, 15, 8};

// Blend weights out of 64 for 2-, 3- and 4-bit indices; the first and last give the endpoints
// themselves.
constexpr std::array<std::uint8_t, 4> kWeights2{0, 21, 43, 64};
constexpr std::array<std::uint8_t, 8> kWeights3{0, 9, 18, 27, 37, 46, 55, 64};
constexpr std::array<std::uint8_t, 16> kWeights4{0,  4,  9,  13, 17, 21, 26, 30,
                                                 34, 38, 43, 47, 51, 55, 60, 64};

// Reads the block's 128 bits from the least significant bit of byte 0 up.
class BitReader {
 public:
  explicit BitReader(std::span<const std::uint8_t, kBc7BlockBytes> block) {
    for (unsigned i = 0; i < 8; ++i) {
      lo_ |= static_cast<std::uint64_t>(block[i]) << (8 * i);
      hi_ |= static_cast<std::uint64_t>(block[8 + i]) << (8 * i);
    }
  }
  unsigned read(unsigned n) {
    // Fields a mode lacks have width 0. Returning early also avoids the shift by 64 below, which
    // is undefined for a 64-bit value.
    if (n == 0) return 0;
    const unsigned v = static_cast<unsigned>(lo_ & ((std::uint64_t{1} << n) - 1));
    // The low n bits of hi_ move into the top of lo_, so a field may straddle the two halves.
    lo_ = (lo_ >> n) | (n == 64 ? 0 : hi_ << (64 - n));
    hi_ >>= n;
    return v;
  }

 private:
  std::uint64_t lo_ = 0;
  std::uint64_t hi_ = 0;
};

// Widens to 8 bits by repeating the top bits at the bottom, so that the largest value becomes 255.
// With 5 bits, 17 becomes 136, then 136 | 4 = 140. One repeat is enough because the modes give at
// least 5 bits here.
std::uint8_t expand(unsigned v, unsigned bits) {
  v <<= 8 - bits;
  return static_cast<std::uint8_t>(v | (v >> bits));
}

std::uint8_t interpolate(std::uint8_t e0, std::uint8_t e1, unsigned index, unsigned bits) {
  const unsigned w = bits == 2 ? kWeights2[index] : bits == 3 ? kWeights3[index] : kWeights4[index];
  // Adding 32 rounds to nearest: between 0 and 255 with weight 21 this is (5355 + 32) >> 6 = 84.
  return static_cast<std::uint8_t>(((64 - w) * e0 + w * e1 + 32) >> 6);
}

// `partition` is not checked here: it must be below 64, which a field of at most 6 bits or the
// callers' masking ensures.
unsigned subset_of(unsigned subsets, unsigned partition, unsigned pixel) {
  if (subsets == 2) return (kPartition2[partition] >> pixel) & 1;
  if (subsets == 3) return static_cast<unsigned>(kPartition3[partition][pixel] - '0');
  return 0;
}

bool is_anchor(unsigned subsets, unsigned partition, unsigned pixel) {
  if (pixel == 0) return true;
  if (subsets == 2) return pixel == kAnchor2[partition];
  if (subsets == 3) return pixel == kAnchor3a[partition] || pixel == kAnchor3b[partition];
  return false;
}

}  // namespace

// Out-of-range numbers wrap: 64 reads partition 0.
std::uint16_t bc7_partition2_mask(unsigned partition) { return kPartition2[partition & 63]; }

std::uint8_t bc7_partition3_subset(unsigned partition, unsigned pixel) {
  return static_cast<std::uint8_t>(subset_of(3, partition & 63, pixel & 15));
}

std::uint8_t bc7_anchor(unsigned subsets, unsigned partition, unsigned subset) {
  if (subset == 0) return 0;
  partition &= 63;
  if (subsets == 2) return kAnchor2[partition];
  // Any subset count other than 2 uses the 3-subset tables, and any subset above 1 counts as
  // subset 2.
  return subset == 1 ? kAnchor3a[partition] : kAnchor3b[partition];
}

void decode_bc7_block(std::span<const std::uint8_t, kBc7BlockBytes> block, Bc7Pixels& out) {
  out.fill(0);
  // The mode is the number of zero bits below the lowest set bit: a first byte of 0x50 is mode 4.
  unsigned mode_number = 0;
  while (mode_number < 8 && (block[0] & (1u << mode_number)) == 0) ++mode_number;
  if (mode_number == 8) return;  // reserved mode
  const Mode& m = kModes[mode_number];

  BitReader bits(block);
  // Skips the mode prefix, its zeros and the closing 1 bit.
  bits.read(mode_number + 1);
  const unsigned partition = bits.read(m.partition_bits);
  const unsigned rotation = bits.read(m.rotation_bits);
  const unsigned selection = bits.read(m.selection_bits);

  // endpoints[subset * 2 + end][channel]
  const unsigned ends = 2 * m.subsets;
  std::array<std::array<unsigned, 4>, 6> raw{};
  // Endpoints are stored channel by channel: the red of every endpoint, then green, then blue,
  // then alpha.
  for (unsigned c = 0; c < 3; ++c) {
    for (unsigned e = 0; e < ends; ++e) raw[e][c] = bits.read(m.colour_bits);
  }
  for (unsigned e = 0; e < ends; ++e) raw[e][3] = bits.read(m.alpha_bits);

  unsigned colour_bits = m.colour_bits;
  unsigned alpha_bits = m.alpha_bits;
  if (m.endpoint_pbits != 0 || m.shared_pbits != 0) {
    std::array<unsigned, 6> p{};
    if (m.endpoint_pbits != 0) {
      for (unsigned e = 0; e < ends; ++e) p[e] = bits.read(1);
    } else {
      // One bit serves both endpoints of a subset.
      for (unsigned s = 0; s < m.subsets; ++s) p[2 * s] = p[2 * s + 1] = bits.read(1);
    }
    for (unsigned e = 0; e < ends; ++e) {
      // The p-bit becomes the new lowest bit, so the widths used by expand() grow by one below.
      for (unsigned c = 0; c < 3; ++c) raw[e][c] = (raw[e][c] << 1) | p[e];
      if (alpha_bits != 0) raw[e][3] = (raw[e][3] << 1) | p[e];
    }
    ++colour_bits;
    if (alpha_bits != 0) ++alpha_bits;
  }

  std::array<std::array<std::uint8_t, 4>, 6> endpoint{};
  for (unsigned e = 0; e < ends; ++e) {
    for (unsigned c = 0; c < 3; ++c) endpoint[e][c] = expand(raw[e][c], colour_bits);
    // Modes without alpha bits get 255 at both ends, which interpolates to 255 at any index.
    endpoint[e][3] = alpha_bits != 0 ? expand(raw[e][3], alpha_bits) : 255;
  }

  std::array<unsigned, 16> index{};
  std::array<unsigned, 16> index2{};
  for (unsigned p = 0; p < 16; ++p) {
    // An anchor's index is stored without its top bit, which is 0. Reading it at full width would
    // shift every index after it.
    index[p] = bits.read(m.index_bits - (is_anchor(m.subsets, partition, p) ? 1 : 0));
  }
  if (m.index2_bits != 0) {
    // Modes with a second index set have one subset, so pixel 0 is the only anchor.
    for (unsigned p = 0; p < 16; ++p) index2[p] = bits.read(m.index2_bits - (p == 0 ? 1 : 0));
  }

  for (unsigned p = 0; p < 16; ++p) {
    const unsigned s = subset_of(m.subsets, partition, p);
    const auto& e0 = endpoint[2 * s];
    const auto& e1 = endpoint[2 * s + 1];
    std::array<std::uint8_t, 4> px{};
    if (m.index2_bits == 0) {
      for (unsigned c = 0; c < 4; ++c) px[c] = interpolate(e0[c], e1[c], index[p], m.index_bits);
    } else {
      // Mode 4's selection bit swaps which index set drives colour and alpha.
      const bool swap = selection != 0;
      // Each index keeps its own width when swapped: in mode 4 colour then uses 3 bits and alpha
      // 2. Mode 5 has no selection bit, so it never swaps.
      const unsigned ci = swap ? index2[p] : index[p];
      const unsigned cb = swap ? m.index2_bits : m.index_bits;
      const unsigned ai = swap ? index[p] : index2[p];
      const unsigned ab = swap ? m.index_bits : m.index2_bits;
      for (unsigned c = 0; c < 3; ++c) px[c] = interpolate(e0[c], e1[c], ci, cb);
      px[3] = interpolate(e0[3], e1[3], ai, ab);
    }
    // Rotation 1, 2 or 3 exchanges alpha with red, green or blue. It comes after blending, because
    // the stored alpha endpoints and indices belong to the channel exchanged.
    if (rotation != 0) std::swap(px[3], px[rotation - 1]);
    for (unsigned c = 0; c < 4; ++c) out[4 * p + c] = px[c];
  }
}

}  // namespace kvq_platform::image
