/*
 * Builds byte strings for test files. The append methods write at the end, low byte first unless
 * the name ends in _be, and the poke methods overwrite at a given offset. Both return the builder,
 * so calls can be chained. A poke past the end grows the buffer, and later appends then follow the
 * grown end.
 */
#include "kvq_testkit/bytes.hpp"

#include <algorithm>
#include <bit>
#include <string>

namespace kvq_testkit {

ByteBuilder& ByteBuilder::u8(std::uint8_t v) { data_.push_back(v); return *this; }
// 0x1234 is stored as 34 12.
ByteBuilder& ByteBuilder::u16(std::uint16_t v) { return u8(v & 0xFF).u8(v >> 8); }
ByteBuilder& ByteBuilder::u24(std::uint32_t v) {
  return u8(v & 0xFF).u8((v >> 8) & 0xFF).u8((v >> 16) & 0xFF);
}
ByteBuilder& ByteBuilder::u32(std::uint32_t v) { return u16(v & 0xFFFF).u16(v >> 16); }
// Stores the float's bit pattern: 1.0f is 0x3F800000, so 00 00 80 3F.
ByteBuilder& ByteBuilder::f32(float v) { return u32(std::bit_cast<std::uint32_t>(v)); }
ByteBuilder& ByteBuilder::u16_be(std::uint16_t v) { return u8(v >> 8).u8(v & 0xFF); }
ByteBuilder& ByteBuilder::u24_be(std::uint32_t v) {
  return u8((v >> 16) & 0xFF).u8((v >> 8) & 0xFF).u8(v & 0xFF);
}
ByteBuilder& ByteBuilder::u32_be(std::uint32_t v) { return u16_be(v >> 16).u16_be(v & 0xFFFF); }

ByteBuilder& ByteBuilder::bytes(std::span<const std::uint8_t> b) {
  data_.insert(data_.end(), b.begin(), b.end());
  return *this;
}
ByteBuilder& ByteBuilder::bytes(std::initializer_list<std::uint8_t> b) {
  data_.insert(data_.end(), b.begin(), b.end());
  return *this;
}
ByteBuilder& ByteBuilder::str(std::string_view s) {
  for (char c : s) u8(static_cast<std::uint8_t>(c));
  return *this;
}
ByteBuilder& ByteBuilder::cstr(std::string_view s) { return str(s).u8(0); }
// Takes up exactly width bytes: "abc" in 5 gets two zeros, and a name that is too long is cut. A
// name that fills the width has no closing zero.
ByteBuilder& ByteBuilder::name(std::string_view s, std::size_t width) {
  const std::size_t n = std::min(s.size(), width);
  str(s.substr(0, n));
  return zeros(width - n);
}
// The code is written back to front: "abcd" is stored as d, c, b, a. A short code is padded first,
// so "ab" becomes two zeros, b, a.
ByteBuilder& ByteBuilder::fourcc(std::string_view code) {
  std::string c(code.substr(0, 4));
  c.resize(4, '\0');
  for (std::size_t i = 4; i-- > 0;) u8(static_cast<std::uint8_t>(c[i]));
  return *this;
}
ByteBuilder& ByteBuilder::zeros(std::size_t n) { return fill(n, 0); }
ByteBuilder& ByteBuilder::fill(std::size_t n, std::uint8_t v) {
  data_.insert(data_.end(), n, v);
  return *this;
}
// Counts from the start of the buffer: 5 bytes aligned to 4 become 8. Zero for n does nothing,
// which also keeps the remainder from dividing by zero.
ByteBuilder& ByteBuilder::align(std::size_t n) {
  while (n != 0 && data_.size() % n != 0) data_.push_back(0);
  return *this;
}

// Only ever grows. Poking offset 10 of an empty buffer leaves 11 bytes, the first ten zero.
void ByteBuilder::ensure(std::size_t end) {
  if (data_.size() < end) data_.resize(end, 0);
}
ByteBuilder& ByteBuilder::poke_u8(std::size_t at, std::uint8_t v) {
  ensure(at + 1);
  data_[at] = v;
  return *this;
}
ByteBuilder& ByteBuilder::poke_u16(std::size_t at, std::uint16_t v) {
  return poke_u8(at, v & 0xFF).poke_u8(at + 1, v >> 8);
}
ByteBuilder& ByteBuilder::poke_u32(std::size_t at, std::uint32_t v) {
  return poke_u16(at, v & 0xFFFF).poke_u16(at + 2, v >> 16);
}
ByteBuilder& ByteBuilder::poke_u32_be(std::size_t at, std::uint32_t v) {
  return poke_u8(at, v >> 24).poke_u8(at + 1, (v >> 16) & 0xFF).poke_u8(at + 2, (v >> 8) & 0xFF)
      .poke_u8(at + 3, v & 0xFF);
}
ByteBuilder& ByteBuilder::poke_f32(std::size_t at, float v) {
  return poke_u32(at, std::bit_cast<std::uint32_t>(v));
}
ByteBuilder& ByteBuilder::poke_bytes(std::size_t at, std::span<const std::uint8_t> b) {
  ensure(at + b.size());
  std::copy(b.begin(), b.end(), data_.begin() + static_cast<std::ptrdiff_t>(at));
  return *this;
}

std::vector<std::uint8_t> bytes_of(std::string_view s) {
  return {s.begin(), s.end()};
}

}  // namespace kvq_testkit
