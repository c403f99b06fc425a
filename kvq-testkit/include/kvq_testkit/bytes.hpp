#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

// The byte builder every synthetic-file writer of the testkit starts from.
namespace kvq_testkit {

class ByteBuilder {
 public:
  ByteBuilder() = default;

  ByteBuilder& u8(std::uint8_t v);
  ByteBuilder& i8(std::int8_t v) { return u8(static_cast<std::uint8_t>(v)); }
  ByteBuilder& u16(std::uint16_t v);
  ByteBuilder& i16(std::int16_t v) { return u16(static_cast<std::uint16_t>(v)); }
  ByteBuilder& u24(std::uint32_t v);  // little-endian, low 24 bits
  ByteBuilder& u32(std::uint32_t v);
  ByteBuilder& i32(std::int32_t v) { return u32(static_cast<std::uint32_t>(v)); }
  ByteBuilder& f32(float v);
  ByteBuilder& u16_be(std::uint16_t v);
  ByteBuilder& u24_be(std::uint32_t v);
  ByteBuilder& u32_be(std::uint32_t v);

  ByteBuilder& bytes(std::span<const std::uint8_t> b);
  ByteBuilder& bytes(std::initializer_list<std::uint8_t> b);
  // The text's bytes as they stand, without a terminator.
  ByteBuilder& str(std::string_view s);
  // The text's bytes and a NUL.
  ByteBuilder& cstr(std::string_view s);
  // A fixed-width field: the text's bytes (cut at `width`), padded with NULs.
  ByteBuilder& name(std::string_view s, std::size_t width);
  // A four-character code written as the title stores it: letters reversed.
  ByteBuilder& fourcc(std::string_view code);
  ByteBuilder& zeros(std::size_t n);
  ByteBuilder& fill(std::size_t n, std::uint8_t v);
  // Pads with NULs until the size is a multiple of `n`.
  ByteBuilder& align(std::size_t n);

  // Overwrites already written bytes (the builder grows when needed).
  ByteBuilder& poke_u8(std::size_t at, std::uint8_t v);
  ByteBuilder& poke_u16(std::size_t at, std::uint16_t v);
  ByteBuilder& poke_u32(std::size_t at, std::uint32_t v);
  ByteBuilder& poke_u32_be(std::size_t at, std::uint32_t v);
  ByteBuilder& poke_f32(std::size_t at, float v);
  ByteBuilder& poke_bytes(std::size_t at, std::span<const std::uint8_t> b);

  std::size_t size() const noexcept { return data_.size(); }
  const std::vector<std::uint8_t>& data() const noexcept { return data_; }
  std::span<const std::uint8_t> span() const noexcept { return data_; }
  std::vector<std::uint8_t> take() { return std::move(data_); }

 private:
  void ensure(std::size_t end);
  std::vector<std::uint8_t> data_;
};

// The bytes of a text, for comparing decoded payloads.
std::vector<std::uint8_t> bytes_of(std::string_view s);

}  // namespace kvq_testkit
