#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string_view>
#include <vector>

#include "kvq_testkit/bytes.hpp"

// Synthetic records of the game databases: zero-filled records of the right
// size on which a test pokes the fields it needs, and files made of them.
namespace kvq_testkit {

ByteBuilder car_db_record();  // kvq5.car, 1648 bytes
ByteBuilder prt_db_record();  // kvq5.prt, 360 bytes

// The text's bytes at `at` as they stand (ISO 8859-1), without a terminator.
ByteBuilder& poke_text(ByteBuilder& b, std::size_t at, std::string_view bytes);

// The records one after another, as the catalogues store them.
std::vector<std::uint8_t> db_file(std::initializer_list<const ByteBuilder*> records);
std::vector<std::uint8_t> db_file(std::span<const ByteBuilder> records);

}  // namespace kvq_testkit
