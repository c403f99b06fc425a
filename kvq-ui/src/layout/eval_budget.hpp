#pragma once

#include <cstdint>

#include "kvq_ui/layout/props.hpp"

// The evaluation budget of one outer property read: the first entry on the
// thread opens a read with a full budget, nested entries share it.
namespace kvq_game::layout::budget {

struct EvalBudget {
  std::uint32_t nesting = 0;
  std::uint32_t remaining = props::kMaxNestedEvaluations;
};
inline thread_local EvalBudget state;

class EvalScope {
 public:
  EvalScope() noexcept {
    if (state.nesting++ == 0) state.remaining = props::kMaxNestedEvaluations;
  }
  ~EvalScope() { --state.nesting; }
  EvalScope(const EvalScope&) = delete;
  EvalScope& operator=(const EvalScope&) = delete;
};

// Takes one evaluation from the budget; false once it is spent.
inline bool take_evaluation() noexcept {
  if (state.remaining == 0) return false;
  --state.remaining;
  return true;
}
inline bool budget_spent() noexcept { return state.remaining == 0; }

}  // namespace kvq_game::layout::budget
