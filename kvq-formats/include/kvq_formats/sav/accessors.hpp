#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "kvq_formats/bytes.hpp"

// The accessors a profile stores: the table giving each accessor name the
// shape of its value, the car records of a profile, and the rows of the
// "accessor" section.
namespace kvq_formats::sav {

enum class AccessorKind : std::uint8_t {
  Value = 0,
  TextInput = 1,
  TextList = 2,
  Colour = 3,
  CarList = 4,
  OpponentCarList = 5,
  AxisBound = 6,
  ControllerBinding = 7,
  Data = 8,
};

struct AccessorDef {
  std::string_view name;
  AccessorKind kind;
};

// The 223 registered accessors, sorted by the bytes of their names.
std::span<const AccessorDef> accessor_table();

// The kind under which a name's value is stored; none for an unregistered name.
std::optional<AccessorKind> sav_accessor_kind(std::string_view name);

// A car as a profile stores it.
struct SavCarRecord {
  std::vector<std::uint8_t> block;  // 1880 bytes when read; written cut or padded to 1880
  std::vector<std::pair<std::uint32_t, std::uint32_t>> first_pairs;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> second_pairs;
  friend bool operator==(const SavCarRecord&, const SavCarRecord&) = default;
};

inline constexpr std::size_t kSavCarBlockSize = 1880;

// A position moving forward through a profile's bytes; faults carry the
// label "sav" and the offset of the field whose read failed.
class SavReading {
 public:
  explicit SavReading(std::span<const std::uint8_t> data) : reader_(data) {}
  std::uint64_t pos() const noexcept { return pos_; }
  bool at_end() const noexcept { return pos_ >= reader_.len(); }

  Result<std::uint8_t> u8();
  Result<std::uint16_t> u16();
  Result<std::uint32_t> u32();
  Result<std::span<const std::uint8_t>> bytes(std::uint64_t n);
  // Bytes up to the next 0 (ISO 8859-1), the 0 skipped.
  Result<std::string> text();

 private:
  ByteReader reader_;
  std::uint64_t pos_ = 0;
};

Result<SavCarRecord> read_sav_blob_record(SavReading& reading);
void write_sav_blob_record(const SavCarRecord& car, std::vector<std::uint8_t>& out);

// The value of each accessor kind.
namespace accessor {
struct Value {
  std::uint32_t value = 0;
  friend bool operator==(const Value&, const Value&) = default;
};
struct TextInput {
  std::string text;
  friend bool operator==(const TextInput&, const TextInput&) = default;
};
struct TextList {
  // Present only for "Comms.PhoneList" and "Comms.IPList".
  std::optional<std::vector<std::string>> items;
  std::uint32_t value = 0;
  friend bool operator==(const TextList&, const TextList&) = default;
};
struct Colour {
  std::uint32_t first = 0;
  std::uint32_t second = 0;
  friend bool operator==(const Colour&, const Colour&) = default;
};
struct CarList {
  std::uint32_t first = 0;
  std::uint32_t second = 0;
  friend bool operator==(const CarList&, const CarList&) = default;
};
struct OpponentCarList {
  std::uint32_t value = 0;
  std::vector<SavCarRecord> cars;  // 7 when read; written as exactly 7
  friend bool operator==(const OpponentCarList&, const OpponentCarList&) = default;
};
struct AxisBound {
  std::array<std::uint32_t, 17> values{};
  friend bool operator==(const AxisBound&, const AxisBound&) = default;
};
struct ControllerBinding {
  std::array<std::uint32_t, 6> values{};
  friend bool operator==(const ControllerBinding&, const ControllerBinding&) = default;
};
struct Data {
  friend bool operator==(const Data&, const Data&) = default;
};
}  // namespace accessor

// In AccessorKind order: the alternative's index is the row's kind.
using AccessorValue =
    std::variant<accessor::Value, accessor::TextInput, accessor::TextList, accessor::Colour,
                 accessor::CarList, accessor::OpponentCarList, accessor::AxisBound,
                 accessor::ControllerBinding, accessor::Data>;

struct SavAccessorRow {
  std::string name;
  AccessorValue value;
  // The kind under which the row was read or built.
  AccessorKind kind() const noexcept { return static_cast<AccessorKind>(value.index()); }
  friend bool operator==(const SavAccessorRow&, const SavAccessorRow&) = default;
};

// Offsets of faults count from the block's first byte.
Result<std::vector<SavAccessorRow>> parse_sav_accessors(std::span<const std::uint8_t> block);

struct SavAccessorBlock {
  std::vector<std::uint8_t> bytes;
  // Rows not written because their name has no kind or another kind than
  // the row's; the career logs how many.
  std::size_t rows_left_out = 0;
};

// Rows sorted by name (stable). The "COMMS.PASSWORD" row is always written
// with an empty text, so that no profile keeps a password in the clear.
SavAccessorBlock serialize_sav_accessors(std::span<const SavAccessorRow> rows);

// The rows whose kind is their name's kind, in their order.
std::vector<std::reference_wrapper<const SavAccessorRow>> filter_sav_rows_by_kind(
    std::span<const SavAccessorRow> rows);

}  // namespace kvq_formats::sav
