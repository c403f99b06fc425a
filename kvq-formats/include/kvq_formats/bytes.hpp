#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "kvq_base/variant_kind.hpp"

// Bounded little-endian reads over a file's bytes, and the one error type of
// every binary reader of the title's files.
namespace kvq_formats::bytes {

// One fault of a file: the field's label (`what`), the kind of fault and,
// where it has one, the offset. It never holds a file name and has no cause.
class FormatError : public kvq_base::VariantKind<FormatError> {
 public:
  struct UnknownMagic {
    std::string what;
    std::uint64_t offset;
    std::vector<std::uint8_t> expected;
    std::vector<std::uint8_t> found;
    friend bool operator==(const UnknownMagic&, const UnknownMagic&) = default;
  };
  struct UnsupportedVersion {
    std::string what;
    std::uint32_t found;
    std::string supported;
    friend bool operator==(const UnsupportedVersion&, const UnsupportedVersion&) = default;
  };
  struct Truncated {
    std::string what;
    std::uint64_t offset;
    std::uint64_t needed;
    friend bool operator==(const Truncated&, const Truncated&) = default;
  };
  struct InvalidOffset {
    std::string what;
    std::uint64_t offset;
    std::uint64_t len;
    friend bool operator==(const InvalidOffset&, const InvalidOffset&) = default;
  };
  struct UnexpectedValue {
    std::string what;
    std::uint64_t offset;
    std::string expected;
    std::string found;
    friend bool operator==(const UnexpectedValue&, const UnexpectedValue&) = default;
  };
  struct UnknownRecordType {
    std::string what;
    std::uint64_t offset;
    std::uint32_t code;
    friend bool operator==(const UnknownRecordType&, const UnknownRecordType&) = default;
  };
  struct RefPack {
    std::uint64_t offset;
    std::string reason;
    friend bool operator==(const RefPack&, const RefPack&) = default;
  };
  struct SizeMismatch {
    std::string what;
    std::uint64_t declared;
    std::uint64_t actual;
    friend bool operator==(const SizeMismatch&, const SizeMismatch&) = default;
  };
  using Kind = std::variant<UnknownMagic, UnsupportedVersion, Truncated, InvalidOffset,
                            UnexpectedValue, UnknownRecordType, RefPack, SizeMismatch>;

  FormatError(Kind kind) : kind_(std::move(kind)) {}  // NOLINT: implicit on purpose

  static FormatError unknown_magic(std::string_view what, std::uint64_t offset,
                                   std::span<const std::uint8_t> expected,
                                   std::span<const std::uint8_t> found);
  static FormatError unsupported_version(std::string_view what, std::uint32_t found,
                                         std::string_view supported);
  static FormatError truncated(std::string_view what, std::uint64_t offset,
                               std::uint64_t needed);
  static FormatError invalid_offset(std::string_view what, std::uint64_t offset,
                                    std::uint64_t len);
  static FormatError unexpected_value(std::string_view what, std::uint64_t offset,
                                      std::string expected, std::string found);
  static FormatError unknown_record_type(std::string_view what, std::uint64_t offset,
                                         std::uint32_t code);
  static FormatError refpack(std::uint64_t offset, std::string_view reason);
  static FormatError size_mismatch(std::string_view what, std::uint64_t declared,
                                   std::uint64_t actual);

  // The message text, as in "BIGF count: file truncated at offset 0x8 (needed 4 bytes)".
  std::string message() const;
  // The variant's name, then each field with its value in declaration order.
  std::string debug() const;

  friend bool operator==(const FormatError&, const FormatError&) = default;

 private:
  friend class kvq_base::VariantKind<FormatError>;  // kind(), as<V>(), is<V>()
  Kind kind_;
};

template <class T>
using Result = std::expected<T, FormatError>;

inline std::unexpected<FormatError> fail(FormatError e) { return std::unexpected(std::move(e)); }

// Offsets and codes as the messages write them: "0x" and lower-case hex.
std::string hex(std::uint64_t value);

// Little-endian (and big-endian) values from a span the caller has already
// bounded; `pos + width` must lie inside `data`.
inline std::uint16_t le_u16(std::span<const std::uint8_t> d, std::size_t pos) {
  return static_cast<std::uint16_t>(d[pos] | (d[pos + 1] << 8));
}
inline std::uint32_t le_u32(std::span<const std::uint8_t> d, std::size_t pos) {
  return static_cast<std::uint32_t>(d[pos]) | (static_cast<std::uint32_t>(d[pos + 1]) << 8) |
         (static_cast<std::uint32_t>(d[pos + 2]) << 16) |
         (static_cast<std::uint32_t>(d[pos + 3]) << 24);
}
inline std::uint32_t be_u32(std::span<const std::uint8_t> d, std::size_t pos) {
  return (static_cast<std::uint32_t>(d[pos]) << 24) | (static_cast<std::uint32_t>(d[pos + 1]) << 16) |
         (static_cast<std::uint32_t>(d[pos + 2]) << 8) | static_cast<std::uint32_t>(d[pos + 3]);
}
float le_f32(std::span<const std::uint8_t> d, std::size_t pos);

// One whole record of a record array; fields are taken at fixed positions.
// A position outside the record is a broken invariant of the reader (panic).
class Record {
 public:
  explicit Record(std::span<const std::uint8_t> bytes, std::uint64_t offset)
      : bytes_(bytes), offset_(offset) {}
  std::span<const std::uint8_t> bytes() const noexcept { return bytes_; }
  // File offset of the record's first byte.
  std::uint64_t offset() const noexcept { return offset_; }
  std::uint8_t u8(std::size_t pos) const;
  std::uint16_t u16(std::size_t pos) const;
  std::int16_t i16(std::size_t pos) const;
  std::uint32_t u32(std::size_t pos) const;
  std::int32_t i32(std::size_t pos) const;
  float f32(std::size_t pos) const;
  std::span<const std::uint8_t> sub(std::size_t pos, std::size_t n) const;

 private:
  void check(std::size_t pos, std::size_t n) const;
  std::span<const std::uint8_t> bytes_;
  std::uint64_t offset_;
};

// The consecutive whole records of `stride` bytes from `start` to the end.
class Records {
 public:
  Records(std::span<const std::uint8_t> data, std::uint64_t start, std::size_t stride);
  std::size_t size() const noexcept { return count_; }
  bool empty() const noexcept { return count_ == 0; }
  Record operator[](std::size_t i) const;

  class iterator {
   public:
    using value_type = Record;
    using difference_type = std::ptrdiff_t;
    iterator() = default;
    iterator(const Records* owner, std::size_t i) : owner_(owner), i_(i) {}
    Record operator*() const { return (*owner_)[i_]; }
    iterator& operator++() { ++i_; return *this; }
    iterator operator++(int) { auto t = *this; ++i_; return t; }
    bool operator==(const iterator& o) const { return i_ == o.i_; }

   private:
    const Records* owner_ = nullptr;
    std::size_t i_ = 0;
  };
  iterator begin() const { return {this, 0}; }
  iterator end() const { return {this, count_}; }

 private:
  std::span<const std::uint8_t> data_;
  std::uint64_t start_;
  std::size_t stride_;
  std::size_t count_;
};

// A view over immutable bytes with no cursor: every read names its absolute
// offset and is bounds-checked before it touches the data.
class ByteReader {
 public:
  explicit ByteReader(std::span<const std::uint8_t> data) : data_(data) {}
  std::span<const std::uint8_t> data() const noexcept { return data_; }
  std::uint64_t len() const noexcept { return data_.size(); }

  // True when `n` bytes at `offset` lie inside the data (no wrap-around).
  bool fits(std::uint64_t offset, std::uint64_t n) const noexcept {
    return offset <= data_.size() && n <= data_.size() - offset;
  }

  Result<std::uint8_t> u8_at(std::uint64_t offset, std::string_view what) const;
  Result<std::uint16_t> u16_at(std::uint64_t offset, std::string_view what) const;
  Result<std::int16_t> i16_at(std::uint64_t offset, std::string_view what) const;
  Result<std::uint32_t> u32_at(std::uint64_t offset, std::string_view what) const;
  Result<std::int32_t> i32_at(std::uint64_t offset, std::string_view what) const;
  Result<float> f32_at(std::uint64_t offset, std::string_view what) const;
  Result<std::uint32_t> u32_be_at(std::uint64_t offset, std::string_view what) const;
  Result<std::span<const std::uint8_t>> bytes_at(std::uint64_t offset, std::uint64_t n,
                                                 std::string_view what) const;
  // A fixed-size name field: its bytes up to the first NUL (or all of them),
  // each byte taken as the character of the same code point.
  Result<std::string> read_name_field(std::uint64_t offset, std::uint64_t size,
                                      std::string_view what) const;
  Result<void> expect_magic(std::span<const std::uint8_t> magic, std::string_view what) const;
  Result<void> expect_magic(std::string_view magic, std::string_view what) const;

  Records records(std::uint64_t start, std::size_t stride) const {
    return Records(data_, start, stride);
  }

 private:
  Result<std::span<const std::uint8_t>> window(std::uint64_t offset, std::uint64_t n,
                                               std::string_view what) const;
  std::span<const std::uint8_t> data_;
};

// Bytes of a string literal, for magics and four-character codes.
inline std::span<const std::uint8_t> as_bytes(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

}  // namespace kvq_formats::bytes

namespace kvq_formats {
using bytes::ByteReader;
using bytes::FormatError;
using bytes::Result;
}  // namespace kvq_formats
