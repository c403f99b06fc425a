/*
 * Checks how key names in fe.txt become bindings, and when a profile's options are applied at
 * start.
 */
#include "open_driftmoor/main/handoff.hpp"

#include <gtest/gtest.h>

namespace {

namespace ho = open_driftmoor::main::handoff;

TEST(Handoff, ControllerBindingNamesFromFeTxt) {
  // fe.txt tables hold their keys folded to lower case.
  const kvq_formats::fetxt::FeTextTable fe = {
      {"c1_gas", "KEY, SC_UP"}, {"c1_brake", "key SC_DOWN"}, {"i_screenshot", "key, SC_F1"}};
  // The brake entry lacks the comma after "key", so it drops out while its neighbours still load.
  const auto map = ho::controller_binding_names(fe);
  ASSERT_EQ(map.size(), 2u);
  EXPECT_EQ(map.at(338), kvq_input::bindings::key_binding(72));
  EXPECT_FALSE(map.contains(339));  // a bad C1_BRAKE is skipped
  EXPECT_EQ(map.at(507), kvq_input::bindings::key_binding(59));
}

// Skipping takes both a true flag and the whole name, here matched in upper case.
TEST(Handoff, ProfileOptionsSkippedOnlyForAGameSetupFrontEnd) {
  EXPECT_FALSE(ho::applies_profile_options(true, std::string("GAMESETUP")));
  EXPECT_TRUE(ho::applies_profile_options(false, std::string("gamesetup")));
  EXPECT_TRUE(ho::applies_profile_options(true, std::string("gamesetup2")));
  EXPECT_TRUE(ho::applies_profile_options(true, std::nullopt));
}

}  // namespace
