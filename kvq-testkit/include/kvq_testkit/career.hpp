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
ByteBuilder fac_db_record();  // kvq5.fac, 240 bytes
// kvq5.trn, 3392 bytes, with a valid type code (521) so that it reads.
ByteBuilder trn_db_record();
ByteBuilder per_db_record();  // kvq5.per, 44 bytes
// kvq5.trk, 1192 bytes: the track id at 0 and the name at 8.
ByteBuilder trk_db_record(std::uint16_t track_id, std::string_view name);
ByteBuilder ais_record();  // .ais, 304 bytes
// An .ais record an AI driver races with: look-ahead steps 6 + k (the 24
// floats from byte 32) and bend speeds 45 - k (the 40 floats from byte 128).
ByteBuilder driving_ais_record();
ByteBuilder sim_record();  // .sim, 328 bytes

// A holder slot of a kvq5.trk record: name, car and time.
ByteBuilder& poke_trk_holder(ByteBuilder& b, std::size_t slot, std::string_view name,
                             std::string_view car, std::int32_t time);

// The text's bytes at `at` as they stand (ISO 8859-1), without a terminator.
ByteBuilder& poke_text(ByteBuilder& b, std::size_t at, std::string_view bytes);

// The records one after another, as the catalogues store them.
std::vector<std::uint8_t> db_file(std::initializer_list<const ByteBuilder*> records);
std::vector<std::uint8_t> db_file(std::span<const ByteBuilder> records);

}  // namespace kvq_testkit
