/*
 * Builds the one-line English text of a career error. The error holds one of several small structs
 * in a variant, and the message comes from visiting it with one lambda per struct. The text uses
 * the values stored when the error was made, such as an id, a path or an amount; no catalogue or
 * career is looked up here.
 */
#include "kvq_game/career/errors.hpp"

#include <fmt/format.h>

namespace kvq_game::career::errors {
namespace {

// Inherits from the lambdas passed in and joins their call operators into one overload set, so
// std::visit picks the lambda by the type held. There is no generic catch-all among them: a new
// error struct without its own lambda stops the build instead of getting a wrong text.
template <class... F>
struct Overload : F... {
  using F::operator()...;
};

}  // namespace

std::string CareerError::message() const {
  using E = CareerError;
  return std::visit(
      Overload{
          [](const E::Format& e) { return fmt::format("{}: {}", e.context, e.error.message()); },
          [](const E::CannotRead& e) { return fmt::format("cannot read {}: {}", e.path, e.io_error); },
          [](const E::SaveFile& e) { return fmt::format("save file {}: {}", e.path, e.reader_error); },
          [](const E::SaveVersionTooNew& e) {
            return fmt::format("save version {} is newer than supported {}", e.found, e.supported);
          },
          [](const E::TournamentUnavailable& e) {
            return fmt::format("tournament {} is not available in the current era", e.id);
          },
          [](const E::NotEnoughMoney& e) { return fmt::format("not enough money: need ${}, have ${}", e.need, e.have); },
          [](const E::NoEligibleCar& e) { return fmt::format("no eligible car in the garage for tournament {}", e.id); },
          [](const E::UnknownCarId& e) { return fmt::format("unknown car id {}", e.id); },
          [](const E::TournamentFinished& e) { return fmt::format("tournament {} has no remaining events", e.id); },
          [](const E::UnknownPartId& e) { return fmt::format("unknown part id {}", e.id); },
          [](const E::PartDoesNotFit& e) { return fmt::format("part {} does not fit this car", e.id); },
          [](const E::LastCarCannotBeSold&) { return std::string("the last car cannot be sold"); },
          [](const E::GarageFull&) { return fmt::format("no more than {} cars can be owned", kGarageLimit); },
          [](const E::NoOfferForCar&) { return std::string("no offer has been made for this car"); },
      },
      kind_);
}

}  // namespace kvq_game::career::errors
