/*
 * Builds and prints format errors, and reads numbers, text and byte ranges out of a buffer in two
 * styles. ByteReader takes offsets that may come from the input: its sized reads go through window
 * and give back a truncated error when the range does not fit. Record and Records serve arrays of
 * fixed stride, where a wrong position or index counts as a caller's mistake and ends in a panic.
 * Both styles work on views, so the buffer must outlive the readers and the spans they return.
 */
#include "kvq_formats/bytes.hpp"

#include <algorithm>
#include <bit>
#include <fmt/format.h>

#include "kvq_base/panic.hpp"
#include "kvq_formats/text.hpp"

namespace kvq_formats::bytes {
namespace {

// Prints the bytes as decimal numbers: the bytes 1 and 255 give [1, 255], and an empty list gives
// [].
std::string byte_list(const std::vector<std::uint8_t>& bytes) {
  return fmt::format("[{}]", fmt::join(bytes, ", "));
}

// Adds the surrounding quotes only; the text itself goes in unescaped.
std::string quoted(std::string_view s) { return fmt::format("\"{}\"", s); }

}  // namespace

// Uses lower-case digits without padding, so 255 gives 0xff and 0 gives 0x0.
std::string hex(std::uint64_t value) { return fmt::format("0x{:x}", value); }

FormatError FormatError::unknown_magic(std::string_view what, std::uint64_t offset,
                                       std::span<const std::uint8_t> expected,
                                       std::span<const std::uint8_t> found) {
  // The name and both byte ranges are copied into the error, which can therefore be printed after
  // the input buffer is gone.
  return FormatError(UnknownMagic{std::string(what), offset, {expected.begin(), expected.end()},
                      {found.begin(), found.end()}});
}
FormatError FormatError::unsupported_version(std::string_view what, std::uint32_t found,
                                             std::string_view supported) {
  return FormatError(UnsupportedVersion{std::string(what), found, std::string(supported)});
}
FormatError FormatError::truncated(std::string_view what, std::uint64_t offset,
                                   std::uint64_t needed) {
  return FormatError(Truncated{std::string(what), offset, needed});
}
FormatError FormatError::invalid_offset(std::string_view what, std::uint64_t offset,
                                        std::uint64_t len) {
  return FormatError(InvalidOffset{std::string(what), offset, len});
}
// Expected and found arrive as finished text, so one kind of error serves numbers, ranges and
// phrases alike.
FormatError FormatError::unexpected_value(std::string_view what, std::uint64_t offset,
                                          std::string expected, std::string found) {
  return FormatError(UnexpectedValue{std::string(what), offset, std::move(expected), std::move(found)});
}
FormatError FormatError::unknown_record_type(std::string_view what, std::uint64_t offset,
                                             std::uint32_t code) {
  return FormatError(UnknownRecordType{std::string(what), offset, code});
}
FormatError FormatError::refpack(std::uint64_t offset, std::string_view reason) {
  return FormatError(RefPack{offset, std::string(reason)});
}
FormatError FormatError::size_mismatch(std::string_view what, std::uint64_t declared,
                                       std::uint64_t actual) {
  return FormatError(SizeMismatch{std::string(what), declared, actual});
}

// Chooses the wording by the kind held in kind_. std::visit needs an overload for every kind, so a
// new kind stops the build here and in debug until both handle it.
std::string FormatError::message() const {
  struct Visitor {
    std::string operator()(const UnknownMagic& e) const {
      return fmt::format("{}: unknown magic at offset {}: expected {}, found {}", e.what,
                         hex(e.offset), byte_list(e.expected), byte_list(e.found));
    }
    std::string operator()(const UnsupportedVersion& e) const {
      return fmt::format("{}: unsupported version {} (supported: {})", e.what, e.found,
                         e.supported);
    }
    // Mixes bases on purpose of reading: offset 16 with 4 bytes needed prints as offset 0x10 and 4
    // bytes.
    std::string operator()(const Truncated& e) const {
      return fmt::format("{}: file truncated at offset {} (needed {} bytes)", e.what,
                         hex(e.offset), e.needed);
    }
    std::string operator()(const InvalidOffset& e) const {
      return fmt::format("{}: invalid offset {} (file length {})", e.what, hex(e.offset),
                         hex(e.len));
    }
    std::string operator()(const UnexpectedValue& e) const {
      return fmt::format("{}: unexpected value at offset {}: expected {}, found {}", e.what,
                         hex(e.offset), e.expected, e.found);
    }
    // The code is in hexadecimal here but in decimal in debug: 527 reads 0x20f here and 527 there.
    std::string operator()(const UnknownRecordType& e) const {
      return fmt::format("{}: unknown record type {} at offset {}", e.what, hex(e.code),
                         hex(e.offset));
    }
    // This kind has no name field, so its prefix is fixed text.
    std::string operator()(const RefPack& e) const {
      return fmt::format("RefPack stream at offset {}: {}", hex(e.offset), e.reason);
    }
    std::string operator()(const SizeMismatch& e) const {
      return fmt::format("{}: declared size {} does not match actual {}", e.what, e.declared,
                         e.actual);
    }
  };
  return std::visit(Visitor{}, kind_);
}

// Prints the kind and its fields by name, with texts in quotes and numbers in decimal, so an
// offset of 16 stays 16. The doubled braces in the format strings print as single ones.
std::string FormatError::debug() const {
  struct Visitor {
    std::string operator()(const UnknownMagic& e) const {
      return fmt::format("UnknownMagic {{ what: {}, offset: {}, expected: {}, found: {} }}",
                         quoted(e.what), e.offset, byte_list(e.expected), byte_list(e.found));
    }
    std::string operator()(const UnsupportedVersion& e) const {
      return fmt::format("UnsupportedVersion {{ what: {}, found: {}, supported: {} }}",
                         quoted(e.what), e.found, quoted(e.supported));
    }
    std::string operator()(const Truncated& e) const {
      return fmt::format("Truncated {{ what: {}, offset: {}, needed: {} }}", quoted(e.what),
                         e.offset, e.needed);
    }
    std::string operator()(const InvalidOffset& e) const {
      return fmt::format("InvalidOffset {{ what: {}, offset: {}, len: {} }}", quoted(e.what),
                         e.offset, e.len);
    }
    std::string operator()(const UnexpectedValue& e) const {
      return fmt::format("UnexpectedValue {{ what: {}, offset: {}, expected: {}, found: {} }}",
                         quoted(e.what), e.offset, quoted(e.expected), quoted(e.found));
    }
    std::string operator()(const UnknownRecordType& e) const {
      return fmt::format("UnknownRecordType {{ what: {}, offset: {}, code: {} }}",
                         quoted(e.what), e.offset, e.code);
    }
    std::string operator()(const RefPack& e) const {
      return fmt::format("RefPack {{ offset: {}, reason: {} }}", e.offset, quoted(e.reason));
    }
    std::string operator()(const SizeMismatch& e) const {
      return fmt::format("SizeMismatch {{ what: {}, declared: {}, actual: {} }}",
                         quoted(e.what), e.declared, e.actual);
    }
  };
  return std::visit(Visitor{}, kind_);
}

// Reinterprets the bits of the integer instead of converting its value: 0x3F800000 becomes 1.0.
float le_f32(std::span<const std::uint8_t> d, std::size_t pos) {
  return std::bit_cast<float>(le_u32(d, pos));
}

void Record::check(std::size_t pos, std::size_t n) const {
  // Testing pos first keeps the subtraction from wrapping, and no sum pos + n is formed that could
  // overflow. In a record of 10 bytes, pos 8 with n 4 fails because 4 > 2, while pos 10 with n 0
  // passes.
  if (pos > bytes_.size() || n > bytes_.size() - pos) {
    kvq_base::panic(fmt::format("record field at {} (width {}) outside a record of {} bytes",
                                pos, n, bytes_.size()));
  }
}
std::uint8_t Record::u8(std::size_t pos) const { check(pos, 1); return bytes_[pos]; }
std::uint16_t Record::u16(std::size_t pos) const { check(pos, 2); return le_u16(bytes_, pos); }
// Leaves the bounds check to u16; the cast then takes the top bit as the sign, so 0xFFFF gives -1.
std::int16_t Record::i16(std::size_t pos) const {
  return static_cast<std::int16_t>(u16(pos));
}
std::uint32_t Record::u32(std::size_t pos) const { check(pos, 4); return le_u32(bytes_, pos); }
std::int32_t Record::i32(std::size_t pos) const {
  return static_cast<std::int32_t>(u32(pos));
}
float Record::f32(std::size_t pos) const { return std::bit_cast<float>(u32(pos)); }
// Returns a view into the record, not a copy.
std::span<const std::uint8_t> Record::sub(std::size_t pos, std::size_t n) const {
  check(pos, n);
  return bytes_.subspan(pos, n);
}

// Counts whole strides only: 100 bytes with start 10 and stride 40 give 90 / 40 = 2 records, and
// the last 10 bytes belong to none.
Records::Records(std::span<const std::uint8_t> data, std::uint64_t start, std::size_t stride)
    : data_(data), start_(start), stride_(stride), count_(0) {
  // Must come before the division below, which cannot take a zero stride.
  if (stride == 0) kvq_base::panic("record array with stride 0");
  // A start at or past the end keeps the count at 0; without the comparison the unsigned
  // subtraction would wrap to a huge count.
  if (start < data.size()) count_ = static_cast<std::size_t>((data.size() - start) / stride);
}

// With i below count_, the whole stride lies inside the data, so the cast of off loses nothing.
// The record is also given off, which lets its users report a position in the data and not just
// within the record. With start 0 and stride 40, record 2 begins at 80.
Record Records::operator[](std::size_t i) const {
  if (i >= count_) kvq_base::panic(fmt::format("record {} of {}", i, count_));
  const std::uint64_t off = start_ + static_cast<std::uint64_t>(i) * stride_;
  return Record(data_.subspan(static_cast<std::size_t>(off), stride_), off);
}

// The one range check behind the sized reads below. The casts to size_t come after fits has
// accepted the 64-bit values, and a refused range is reported with the offset and length that were
// asked for.
Result<std::span<const std::uint8_t>> ByteReader::window(std::uint64_t offset, std::uint64_t n,
                                                         std::string_view what) const {
  if (!fits(offset, n)) return fail(FormatError::truncated(what, offset, n));
  return data_.subspan(static_cast<std::size_t>(offset), static_cast<std::size_t>(n));
}

Result<std::uint8_t> ByteReader::u8_at(std::uint64_t offset, std::string_view what) const {
  auto w = window(offset, 1, what);
  // The error is wrapped anew because the two results hold different value types.
  if (!w) return fail(w.error());
  return (*w)[0];
}
Result<std::uint16_t> ByteReader::u16_at(std::uint64_t offset, std::string_view what) const {
  auto w = window(offset, 2, what);
  if (!w) return fail(w.error());
  return le_u16(*w, 0);
}
// Takes the range check and its error from u16_at and only reinterprets the sign.
Result<std::int16_t> ByteReader::i16_at(std::uint64_t offset, std::string_view what) const {
  auto v = u16_at(offset, what);
  if (!v) return fail(v.error());
  return static_cast<std::int16_t>(*v);
}
Result<std::uint32_t> ByteReader::u32_at(std::uint64_t offset, std::string_view what) const {
  auto w = window(offset, 4, what);
  if (!w) return fail(w.error());
  return le_u32(*w, 0);
}
Result<std::int32_t> ByteReader::i32_at(std::uint64_t offset, std::string_view what) const {
  auto v = u32_at(offset, what);
  if (!v) return fail(v.error());
  return static_cast<std::int32_t>(*v);
}
Result<float> ByteReader::f32_at(std::uint64_t offset, std::string_view what) const {
  auto v = u32_at(offset, what);
  if (!v) return fail(v.error());
  return std::bit_cast<float>(*v);
}
// Most significant byte first: the bytes 00 00 01 00 give 256 here, where u32_at gives 65536.
Result<std::uint32_t> ByteReader::u32_be_at(std::uint64_t offset, std::string_view what) const {
  auto w = window(offset, 4, what);
  if (!w) return fail(w.error());
  return be_u32(*w, 0);
}
Result<std::span<const std::uint8_t>> ByteReader::bytes_at(std::uint64_t offset, std::uint64_t n,
                                                           std::string_view what) const {
  return window(offset, n, what);
}

// The whole field must lie in the data, even when its text ends early. The text stops at the first
// NUL or, without one, at the end of the field, so bytes after the NUL never reach the result.
Result<std::string> ByteReader::read_name_field(std::uint64_t offset, std::uint64_t size,
                                                std::string_view what) const {
  auto field = window(offset, size, what);
  if (!field) return fail(field.error());
  std::span<const std::uint8_t> s = *field;
  std::size_t n = 0;
  while (n < s.size() && s[n] != 0) ++n;
  std::string out;
  out.reserve(n);
  text::decode_latin1(s.first(n), out);
  return out;
}

// Compares the start of the data with the magic; an empty magic matches any data.
Result<void> ByteReader::expect_magic(std::span<const std::uint8_t> magic,
                                      std::string_view what) const {
  // The size test must come first, since std::equal reads as many bytes from the data as the magic
  // holds.
  if (data_.size() >= magic.size() && std::equal(magic.begin(), magic.end(), data_.begin())) {
    return {};
  }
  // Data shorter than the magic is reported with the bytes it has: 2 bytes against a magic of 4
  // show 2 found bytes.
  const std::size_t n = std::min(data_.size(), magic.size());
  return fail(FormatError::unknown_magic(what, 0, magic, data_.first(n)));
}

Result<void> ByteReader::expect_magic(std::string_view magic, std::string_view what) const {
  return expect_magic(as_bytes(magic), what);
}

}  // namespace kvq_formats::bytes
