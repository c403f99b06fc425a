#pragma once

// The GPU side's reading of the enhancement levels: one byte per row of the
// enhancement table, in table order, and the sample count every multisampled
// target takes from them.

#include <array>
#include <cstddef>
#include <cstdint>

namespace kvq_renderer::gpu::levels {

// Rows of the enhancement table the GPU side reads, by byte index.
inline constexpr std::size_t kE1 = 0, kE2 = 1, kE3 = 2, kE6 = 5, kE7 = 6, kE8 = 7, kE9 = 8, kE12 = 9, kE10 = 10,
                             kE11 = 11, kE16 = 12, kE15 = 13, kE13 = 14, kE17 = 15, kE14 = 16, kE18 = 17, kE19 = 18,
                             kE23 = 20, kE26 = 26, kE34 = 31, kE37 = 33, kE38 = 34, kE41 = 37, kE42 = 38, kE43 = 39,
                             kE47 = 41, kE49 = 43, kE50 = 44, kE51 = 45, kE27 = 23, kE35 = 29, kE36 = 30, kE40 = 36,
                             kE44 = 40;
inline constexpr std::size_t kE21 = 19, kE28 = 24;
inline constexpr std::size_t kE39 = 35;
// Rows of the table; the bytes after them belong to no row.
inline constexpr std::size_t kTableRows = 47;

// The count E1 asks for: 1, 2, 4, else 8.
std::uint32_t wanted_sample_count(std::uint8_t e1);

// The largest of 8, 4 and 2 that is at most the wanted count and in the
// allowed set (bit 1: 2, bit 2: 4, bit 3: 8), else 1.
std::uint32_t sample_count(std::uint8_t e1, std::uint32_t allowed);

}  // namespace kvq_renderer::gpu::levels
