#pragma once

#include <cstdint>
#include <string_view>

// The widget kind of a layout element's class name, worked out once when a
// screen loads so that drawing and input branch on a byte.
namespace kvq_game::layout::widget_kind {

// Named after the class without its prefix; KVQ5.3DCAR is CAR3D.
enum class WidgetKind : std::uint8_t {
  BLACK = 0, GOURAUDBOX, GouraudIndicatorBar, GlintyRectangle, PANEL, CAR3D, DEADZONE, INPUTBOX,
  CHATINPUTBOX, CHATDISPLAYBOX, CHARVECTACCESSORINPUTBOX, CONTROLLERSETUP, ListBox, RADIOGROUP,
  TrackSmall2dSpline, PRIZERACEMAP, FACTORYMAP, PLAYERPICTURE, MINIPLAYERPICTURE, BADGE, MINIBADGE,
  FACTORYPIC, HUD, MOVIEBOX, MOVIECIRCLE, ACCOUNTTHING, ANIMSHOWCASEPICTURE, ChroniclePictureIcon,
  ShowcasePicture, ChroniclePicture, CarLogo, KNOCKOUTTRACKLIST, ChronicleMainBoxControl,
  AnimatingPicture, HEADER, SUBHEADER, LABEL, PICTURE, NonLocalizedLabel, ExtraCircle,
  OutlineRectangle, Rectangle, BEVELEDOPTIONBOX, GLINTYLINE, CheckBox, CarSettingSlider,
  CHRONICLESLIDER, ComboBoxSlider, ColorBox, GOTOBUTTON, BOTTOMBARBUTTON, GRAPHICTABBUTTON,
  TABBUTTON, CAMERASELECT, CAMERAPICTURE, CARSETTINGBUTTON, Other,
};

// The class name as written in the script, bytes compared exactly; names
// beginning "REAL.BLACK" are BLACK, unknown names Other.
WidgetKind classify_widget_class(std::string_view class_name) noexcept;

}  // namespace kvq_game::layout::widget_kind
