/*
 * Gives career operations one error type to return through std::expected. Each failure is a small
 * struct holding the values that describe it, and a CareerError holds exactly one of them in a
 * variant. message() turns the one held into text, while callers that must react to a particular
 * failure look at the kind.
 */
#pragma once

// The error of every career and shop operation. Its text is what the player
// and the log see; it converts into kvq_base::Error like any typed error.

#include <cstdint>
#include <string>
#include <variant>

#include "kvq_base/variant_kind.hpp"
#include "kvq_formats/bytes.hpp"

namespace kvq_game::career::errors {

// The highest version accepted: a career.json of version 2 is read, one of version 3 gives
// SaveVersionTooNew.
inline constexpr std::uint32_t kSupportedSaveVersion = 2;
// The file size cap in career_json.hpp is reckoned from a career of 80 cars, so look at it again
// when raising this.
inline constexpr std::size_t kGarageLimit = 80;

class CareerError : public kvq_base::VariantKind<CareerError> {
 public:
  // "<context>: <format error>", e.g. a catalogue file and its parser's fault.
  struct Format {
    std::string context;
    kvq_formats::bytes::FormatError error;
    friend bool operator==(const Format&, const Format&) = default;
  };
  struct CannotRead {
    std::string path;
    // Kept as text, so two errors for the same path are equal only if the file system worded them
    // alike.
    std::string io_error;  // the file system's text
    friend bool operator==(const CannotRead&, const CannotRead&) = default;
  };
  struct SaveFile {
    std::string path;
    std::string reader_error;
    friend bool operator==(const SaveFile&, const SaveFile&) = default;
  };
  struct SaveVersionTooNew {
    std::uint32_t found = 0;
    std::uint32_t supported = kSupportedSaveVersion;
    friend bool operator==(const SaveVersionTooNew&, const SaveVersionTooNew&) = default;
  };
  struct TournamentUnavailable {
    std::int16_t id = 0;
    friend bool operator==(const TournamentUnavailable&, const TournamentUnavailable&) = default;
  };
  struct NotEnoughMoney {
    // Signed and 64 bits wide because the balance can be below 0 after a quick repair, which pays
    // without a money check.
    std::int64_t need = 0;
    std::int64_t have = 0;
    friend bool operator==(const NotEnoughMoney&, const NotEnoughMoney&) = default;
  };
  struct NoEligibleCar {
    std::int16_t id = 0;
    friend bool operator==(const NoEligibleCar&, const NoEligibleCar&) = default;
  };
  struct UnknownCarId {
    // Unsigned like the ids find_car takes; part and tournament ids are signed.
    std::uint16_t id = 0;
    friend bool operator==(const UnknownCarId&, const UnknownCarId&) = default;
  };
  struct TournamentFinished {
    std::int16_t id = 0;
    friend bool operator==(const TournamentFinished&, const TournamentFinished&) = default;
  };
  struct UnknownPartId {
    std::int16_t id = 0;
    friend bool operator==(const UnknownPartId&, const UnknownPartId&) = default;
  };
  struct PartDoesNotFit {
    std::int16_t id = 0;
    friend bool operator==(const PartDoesNotFit&, const PartDoesNotFit&) = default;
  };
  struct LastCarCannotBeSold {
    // With no fields to compare, two of these are always equal.
    friend bool operator==(const LastCarCannotBeSold&, const LastCarCannotBeSold&) = default;
  };
  struct GarageFull {
    friend bool operator==(const GarageFull&, const GarageFull&) = default;
  };
  struct NoOfferForCar {
    friend bool operator==(const NoOfferForCar&, const NoOfferForCar&) = default;
  };
  using Kind = std::variant<Format, CannotRead, SaveFile, SaveVersionTooNew, TournamentUnavailable, NotEnoughMoney,
                            NoEligibleCar, UnknownCarId, TournamentFinished, UnknownPartId, PartDoesNotFit,
                            LastCarCannotBeSold, GarageFull, NoOfferForCar>;

  // Taking the variant by value lets any of the structs initialise it, as in
  // CareerError(GarageFull{}).
  CareerError(Kind kind) : kind_(std::move(kind)) {}  // NOLINT: implicit on purpose

  std::string message() const;
  friend bool operator==(const CareerError&, const CareerError&) = default;

 private:
  // kind_ is private, so the base needs this to reach it in the derived object.
  friend class kvq_base::VariantKind<CareerError>;
  Kind kind_;
};

}  // namespace kvq_game::career::errors
