/*
 * Checks that input_option_bytes packs one kind byte for each of the codes 337, 338 and 339, with
 * 337 lowest.
 */
#include <gtest/gtest.h>

#include "kvq_input/actions.hpp"

namespace option_bytes_test {
namespace {

namespace b = kvq_input::bindings;

TEST(InputOptionBytes, KindsOfTheThreeCodesLowByteFirst) {
  b::ActionInput input;
  EXPECT_EQ(kvq_input::actions::input_option_bytes(input), 0x010101u);  // nothing bound
  input.binding_map[337] = b::key_binding(0x1E);
  input.binding_map[339] = b::button_binding(0, 3);
  // Key 337 gives 3, unbound 338 gives 1, button 339 gives 2. An axis, below, also gives 1.
  EXPECT_EQ(kvq_input::actions::input_option_bytes(input), 0x020103u);
  input.binding_map[338] = b::axis_binding(0, 1, +1);
  input.binding_map[337] = b::Binding{};  // an unbound entry counts as unbound
  EXPECT_EQ(kvq_input::actions::input_option_bytes(input), 0x020101u);
}

}  // namespace
}  // namespace option_bytes_test
