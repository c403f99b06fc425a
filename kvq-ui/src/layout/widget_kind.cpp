/*
 * Maps a widget's class name to its kind by a linear search through a table whose positions are
 * the numeric kind values.
 */
#include "kvq_ui/layout/widget_kind.hpp"

#include <array>

namespace kvq_game::layout::widget_kind {
namespace {

// Index = kind value.
constexpr std::array<std::string_view, 56> kClassNames = {
    "REAL.BLACK",
    "KVQ5.GOURAUDBOX",
    "KVQ5.GouraudIndicatorBar",
    "KVQ5.GlintyRectangle",
    "KVQ5.PANEL",
    "KVQ5.3DCAR",
    "KVQ5.DEADZONE",
    "KVQ5.INPUTBOX",
    "KVQ5.CHATINPUTBOX",
    "KVQ5.CHATDISPLAYBOX",
    "KVQ5.CHARVECTACCESSORINPUTBOX",
    "KVQ5.CONTROLLERSETUP",
    "KVQ5.ListBox",
    "KVQ5.RADIOGROUP",
    "KVQ5.TrackSmall2dSpline",
    "KVQ5.PRIZERACEMAP",
    "KVQ5.FACTORYMAP",
    "KVQ5.PLAYERPICTURE",
    "KVQ5.MINIPLAYERPICTURE",
    "KVQ5.BADGE",
    "KVQ5.MINIBADGE",
    "KVQ5.FACTORYPIC",
    "KVQ5.HUD",
    "KVQ5.MOVIEBOX",
    "KVQ5.MOVIECIRCLE",
    "KVQ5.ACCOUNTTHING",
    "KVQ5.ANIMSHOWCASEPICTURE",
    "KVQ5.ChroniclePictureIcon",
    "KVQ5.ShowcasePicture",
    "KVQ5.ChroniclePicture",
    "KVQ5.CarLogo",
    "KVQ5.KNOCKOUTTRACKLIST",
    "KVQ5.ChronicleMainBoxControl",
    "KVQ5.AnimatingPicture",
    "KVQ5.HEADER",
    "KVQ5.SUBHEADER",
    "REAL.LABEL",
    "KVQ5.PICTURE",
    "KVQ5.NonLocalizedLabel",
    "KVQ5.ExtraCircle",
    "KVQ5.OutlineRectangle",
    "KVQ5.Rectangle",
    "KVQ5.BEVELEDOPTIONBOX",
    "KVQ5.GLINTYLINE",
    "KVQ5.CheckBox",
    "KVQ5.CarSettingSlider",
    "KVQ5.CHRONICLESLIDER",
    "KVQ5.ComboBoxSlider",
    "KVQ5.ColorBox",
    "KVQ5.GOTOBUTTON",
    "KVQ5.BOTTOMBARBUTTON",
    "KVQ5.GRAPHICTABBUTTON",
    "KVQ5.TABBUTTON",
    "KVQ5.CAMERASELECT",
    "KVQ5.CAMERAPICTURE",
    "KVQ5.CARSETTINGBUTTON",
};

// Matched as a prefix, so any name that merely begins with it is also BLACK; all other names must
// match in full, including case.
constexpr std::string_view kBlackPrefix = "REAL.BLACK";

}  // namespace

// The table position is cast straight to the enum, so the table and the enum must keep the same
// order: "KVQ5.DEADZONE" sits at index 6 and yields the kind with value 6. An empty or unlisted
// name gives Other.
WidgetKind classify_widget_class(std::string_view class_name) noexcept {
  if (class_name.starts_with(kBlackPrefix)) return WidgetKind::BLACK;
  // Starts at 1 because entry 0 is already covered by the prefix test.
  for (std::size_t i = 1; i < kClassNames.size(); ++i) {
    if (kClassNames[i].size() == class_name.size() && kClassNames[i] == class_name) {
      return static_cast<WidgetKind>(i);
    }
  }
  return WidgetKind::Other;
}

}  // namespace kvq_game::layout::widget_kind
