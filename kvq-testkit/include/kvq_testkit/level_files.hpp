#pragma once

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

// Synthetic .spl records and .key lists.
namespace kvq_testkit {

// Little-endian 32-bit words, as game.spl and engine .spl records hold them.
std::vector<std::uint8_t> spl_file(std::span<const std::uint32_t> values);

// A .key file: version, count, then (position, value) pairs. `count` may
// differ from the pairs written, to build damaged files.
std::vector<std::uint8_t> key_file(std::uint32_t version, std::uint32_t count,
                                   std::span<const std::pair<std::int32_t, float>> entries);

}  // namespace kvq_testkit
