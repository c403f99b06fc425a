/*
 * Checks how widget class names from layout scripts are mapped to kinds, and that the kinds keep
 * their numbers. Names without a match become Other.
 */
#include "kvq_ui/layout/widget_kind.hpp"

#include <gtest/gtest.h>

#include <string>

namespace layout_widget_kind_test {

using namespace kvq_game::layout::widget_kind;

namespace {

TEST(WidgetKind, ClassNames) {
  struct Case {
    std::string name;
    WidgetKind kind;
  };
  // Matching respects case, so ListBox is known but LISTBOX is not, and trailing blanks or line
  // feeds are not trimmed away. BLACK is matched as a prefix, which lets BLACKBOX through, whereas
  // LABEL2 shows that LABEL must match in full.
  const Case cases[] = {
      {"REAL.BLACK", WidgetKind::BLACK},
      {"REAL.BLACKBOX", WidgetKind::BLACK},
      {"REAL.BLAC", WidgetKind::Other},
      {"REAL.LABEL", WidgetKind::LABEL},
      {"REAL.LABEL2", WidgetKind::Other},
      {"KVQ5.GOURAUDBOX", WidgetKind::GOURAUDBOX},
      {"KVQ5.3DCAR", WidgetKind::CAR3D},
      {"KVQ5.ListBox", WidgetKind::ListBox},
      {"KVQ5.LISTBOX", WidgetKind::Other},
      {"KVQ5.Listbox", WidgetKind::Other},
      {"KVQ5.GOTOBUTTON", WidgetKind::GOTOBUTTON},
      {"kvq5.gotobutton", WidgetKind::Other},
      {"KVQ5.GOTOBUTTON ", WidgetKind::Other},
      {"KVQ5.GOTOBUTTON\n", WidgetKind::Other},
      {"KVQ5.CAMERAPICTURE", WidgetKind::CAMERAPICTURE},
      {"KVQ5.CARSETTINGBUTTON", WidgetKind::CARSETTINGBUTTON},
      {"KVQ5.AccessorWatch", WidgetKind::Other},
      {"KVQ5.WORDWRAPCONTROL", WidgetKind::Other},
      {"", WidgetKind::Other},
  };
  for (const Case& c : cases) EXPECT_EQ(classify_widget_class(c.name), c.kind) << c.name;
  // These numbers are fixed by position, so a kind inserted in the middle would shift the later
  // ones and fail here.
  EXPECT_EQ(static_cast<int>(WidgetKind::CARSETTINGBUTTON), 55);
  EXPECT_EQ(static_cast<int>(WidgetKind::Other), 56);
  EXPECT_EQ(static_cast<int>(classify_widget_class("KVQ5.CheckBox")), 44);
}

}  // namespace

}  // namespace layout_widget_kind_test
