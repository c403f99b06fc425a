/*
 * Pins the exact text of the career errors and checks that the text survives conversion to the
 * general error type. Other tests compare these messages word for word, so a change of wording
 * here reaches them too.
 */
#include "kvq_game/career/errors.hpp"

#include <gtest/gtest.h>

#include "kvq_base/error.hpp"

namespace career_errors_test {

using kvq_game::career::errors::CareerError;

TEST(CareerErrors, EveryVariantShowsItsText) {
  // Its own message is reused in the expected text, so that row checks the file name put in front
  // and not the parser's wording.
  const auto format = kvq_formats::bytes::FormatError::size_mismatch("kvq5.prt", 360, 10);
  struct Case {
    CareerError error;
    std::string text;
  };
  // Negative ids and amounts keep their sign, with the minus after the dollar sign, and 65535 must
  // not turn into -1.
  const Case cases[] = {
      {CareerError(CareerError::Format{"kvq5.prt", format}), "kvq5.prt: " + format.message()},
      {CareerError(CareerError::CannotRead{"/d/kvq5.car", "No such file or directory"}), "cannot read /d/kvq5.car: No such file or directory"},
      {CareerError(CareerError::SaveFile{"c.json", "missing field `era`"}), "save file c.json: missing field `era`"},
      {CareerError(CareerError::SaveVersionTooNew{3, 2}), "save version 3 is newer than supported 2"},
      {CareerError(CareerError::TournamentUnavailable{-1}), "tournament -1 is not available in the current era"},
      {CareerError(CareerError::NotEnoughMoney{1500, -20}), "not enough money: need $1500, have $-20"},
      {CareerError(CareerError::NoEligibleCar{7}), "no eligible car in the garage for tournament 7"},
      {CareerError(CareerError::UnknownCarId{65535}), "unknown car id 65535"},
      {CareerError(CareerError::TournamentFinished{4}), "tournament 4 has no remaining events"},
      {CareerError(CareerError::UnknownPartId{-2}), "unknown part id -2"},
      {CareerError(CareerError::PartDoesNotFit{9}), "part 9 does not fit this car"},
      {CareerError(CareerError::LastCarCannotBeSold{}), "the last car cannot be sold"},
      {CareerError(CareerError::GarageFull{}), "no more than 80 cars can be owned"},
      {CareerError(CareerError::NoOfferForCar{}), "no offer has been made for this car"},
  };
  for (const auto& [error, text] : cases) {
    EXPECT_EQ(error.message(), text);
    const kvq_base::Error e = error;
    // Added context goes in front, separated by a colon, and leaves the original text whole.
    EXPECT_EQ(e.context("buying").full_message(), "buying: " + text);
  }
}

}  // namespace career_errors_test
