/*
 * Checks the rule for showing a box on made-up environments, then that a suppressed box returns
 * without opening a window, so no display is needed.
 */
#include "kvq_platform/msgbox.hpp"

#include <gtest/gtest.h>

namespace {

using kvq_platform::env::Environment;
using kvq_platform::msgbox::box_allowed;

TEST(MessageBox, ShownOnlyWithADisplayAndWithoutNoFocus) {
  EXPECT_FALSE(box_allowed(Environment::from_map({})));
  EXPECT_TRUE(box_allowed(Environment::from_map({{"DISPLAY", ":0"}})));
  EXPECT_TRUE(box_allowed(Environment::from_map({{"WAYLAND_DISPLAY", "wayland-0"}})));
  EXPECT_FALSE(box_allowed(Environment::from_map({{"DISPLAY", ""}})));
  // Presence is what counts, an empty value too.
  EXPECT_FALSE(box_allowed(Environment::from_map({{"DISPLAY", ":0"}, {"KVQ_NO_FOCUS", ""}})));
}

TEST(MessageBox, SkippedBoxReturnsAtOnce) {
  // The box keeps a reference to this environment, so it must be a named variable that outlives
  // the box.
  const auto env = Environment::from_map({{"DISPLAY", ":0"}, {"KVQ_NO_FOCUS", "1"}});
  kvq_platform::msgbox::SdlMessageBox box(env);
  box.show_error("caption", "body");  // must not block or open anything
}

}  // namespace
