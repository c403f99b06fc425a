// The car set-up sliders: positions, the snap and the knob's drag.
#include "open_driftmoor/app/carsetup/sliders.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

#include "kvq_base/panic.hpp"
#include "kvq_formats/lc.hpp"
#include "kvq_testkit/layout_text.hpp"
#include "kvq_ui/layout/records.hpp"
#include "kvq_ui/layout/screen.hpp"
#include "open_driftmoor/app/input/pointer.hpp"
#include "open_driftmoor/app/pad/menu_ops.hpp"
#include "open_driftmoor/app/pointer.hpp"
#include "open_driftmoor/app/state.hpp"
#include "open_driftmoor/career_ui/program.hpp"
#include "open_driftmoor/career_ui/session.hpp"

namespace car_setup_sliders_test {
namespace {

namespace od = open_driftmoor;
namespace cs = od::app::carsetup;
using od::app::state::AppState;

// A career with one garage car, number 4. The test and the app's career share the session, so a
// value written through the test is what the slider code reads.
struct Car {
  AppState app;
  std::shared_ptr<od::career_ui::CareerSession> session = std::make_shared<od::career_ui::CareerSession>();
  explicit Car(bool with_record = true) {
    kvq_formats::career::CarDbEntry e;
    e.car_id = 4;
    // Without this catalogue record the garage car still exists, which separates the functions
    // that need the record from those that do not.
    if (with_record) session->catalogues.cars = {e};
    session->career.garage.emplace_back();
    session->career.garage[0].car_id = 4;
    app.career = std::make_unique<od::career_ui::SessionCareer>(session);
  }
  float& value(std::size_t i) { return session->career.garage[0].setup[i]; }
};

// Each case gives a raw value, the slider state read from it and the value after the snap. Setting
// 6 moves in steps of 0.01 from 0.70: position 30 is 1.00, and 1.5 is held to the last position,
// 79, which is 1.49.
TEST(CarSetupSliders, PositionsAndSnap) {
  Car c;
  struct Case {
    std::size_t index;
    float value;
    cs::SliderState state;
    float snapped;
  };
  const Case cases[] = {
      {6, 1.0f, {30, 80}, 1.0f},   {6, 1.004f, {30, 80}, 1.0f}, {6, 1.5f, {79, 80}, 1.49f},
      {5, -0.00003f, {50, 100}, 0.0f}, {2, 70.0f, {39, 40}, 69.0f}, {0, -5.0f, {0, 100}, 0.0f},
  };
  for (const auto& k : cases) {
    c.value(k.index) = k.value;
    // The position is read before the snap, so it must already round and clamp the raw value.
    EXPECT_EQ(cs::car_setting_slider_position(c.app, k.index), k.state) << k.index << " " << k.value;
    cs::snap_car_setup(c.app);
    EXPECT_FLOAT_EQ(c.value(k.index), k.snapped) << k.index << " " << k.value;
  }
  // A plain comparison treats -0.0 and 0.0 as equal, so the sign bit is checked separately after
  // the snap of -0.00003.
  EXPECT_FALSE(std::signbit(c.value(5)));
}

TEST(CarSetupSliders, NoCarOrRecord) {
  AppState app;
  EXPECT_FALSE(cs::car_setting_slider_position(app, 0));
  cs::snap_car_setup(app);  // nothing to snap
  Car c(false);
  EXPECT_FALSE(cs::car_setting_slider_position(c.app, 0));
  c.value(0) = 12.4f;
  cs::snap_car_setup(c.app);  // the snap needs no record
  // The snap still rounds 12.4 to the step without a catalogue record, while the position above is
  // empty.
  EXPECT_EQ(c.value(0), 12.0f);
}

TEST(CarSetupSliders, IndexPastTheTablePanics) {
  Car c;
  // A bad index is a programming error and panics, unlike a missing car or record, which gives an
  // empty result.
  EXPECT_THROW((void)cs::car_setting_slider_position(c.app, 17), kvq_base::Panic);
}

TEST(CarSetupSliders, DraggedPosition) {
  // A whole track of a 0 to 100 slider moves the value by at most 99.
  EXPECT_EQ(cs::dragged_position(0, 100, 200, 0, 200), 99);
  // The pointer moved by -10, and 99 x -10 / 200 = -4.95 is cut to -4, giving 46. Rounding down
  // would give 45.
  EXPECT_EQ(cs::dragged_position(50, 100, -7, 3, 200), 46);  // toward zero
  // A track length of 0 would divide by zero, so the start position comes back unchanged.
  EXPECT_EQ(cs::dragged_position(5, 100, 900, 0, 0), 5);     // no track
  // Far pointers cannot overflow the product.
  EXPECT_EQ(cs::dragged_position(0, std::numeric_limits<std::int32_t>::max(), std::numeric_limits<std::int64_t>::max(),
                                 std::numeric_limits<std::int64_t>::min(), 1),
            std::numeric_limits<std::int32_t>::max());
}

TEST(CarSetupSliders, DragWithoutScreenChangesNothing) {
  Car c;
  c.value(0) = 10.0f;
  // A drag is under way and the pointer is far off, but no front-end screen is loaded, so there is
  // no slider to measure against.
  c.app.fe.menu.setup_slider_drag = od::app::input::SetupSliderDrag{0, 0, 0, 10};
  c.app.fe.fe_pointer = std::make_pair(500.0f, 500.0f);
  cs::drag_car_setting_slider(c.app);
  EXPECT_EQ(c.value(0), 10.0f);
}

// A press on the knob grabs it and a move drags it; a press beside the knob
// moves it at once from where it stood.
TEST(CarSetupSliders, PointerPressAndDrag) {
  namespace lt = kvq_testkit::layout_text;
  namespace lc = kvq_formats::lc;
  Car c;
  c.value(6) = 1.0f;  // position 30 of 80
  auto templates = std::make_shared<lc::ControlTemplates>();
  lt::TemplateText knob{"KVQ5.CarSettingSlider", {"thumb"}, {}, {},
                        {{"thumb", "shape", {{"shapepathname.value", "slider.fsh"}, {"shapeindex.value", "2"}}}}};
  // The template is stored under its name in lower case, while the layout element below spells it
  // with capitals.
  templates->insert_or_assign("kvq5.carsettingslider", lc::parse_lc_templates(lt::control_template_text(knob)));
  const std::string accessor(kvq_game::career::record::car_setup_sliders[6].name);
  const std::vector<lt::LayElement> elements{
      {"KVQ5.CarSettingSlider", {{"pos", "100,100"}, {"width", "158"}, {"height", "10"}, {"accessor", accessor}}}};
  c.app.fe.fe_screen = kvq_game::layout::screen::make_screen(lc::parse_lc_layout(lt::lay_script(elements)), templates, nullptr);
  // The picture gives the knob its width of 16, which is taken off the slider's 158 to get the
  // travel.
  c.app.fe.fe_screen->pictures.insert_or_assign(kvq_game::layout::records::PictureKey{"slider.fsh", 2},
                                                kvq_game::layout::records::Picture{5, 16.0f, 10.0f});
  // Moves the pointer and runs the handler as a frame would. The height 105 is the middle of the
  // slider, which spans 100 to 110.
  const auto point = [&](float x) {
    c.app.window_loop.pointer = {true, x, 105.0f};
    od::app::pointer::handle_fe_pointer(c.app);
  };
  // Travel 158 - 16 = 142: the knob of 30 of 80 sits at 100 + 142 x 30 div 79 = 153.
  point(158.0f);
  // The knob covers 153 to 169, so a press at 158 grabs it and leaves the value alone.
  od::app::input::handle_pointer_button(c.app, nullptr, true);
  ASSERT_TRUE(c.app.fe.menu.setup_slider_drag);
  // The drag remembers the setting, the pointer's x at the press and the position at that time.
  // Later moves are measured from these and not from the previous move, so rounding does not add
  // up.
  EXPECT_EQ(*c.app.fe.menu.setup_slider_drag, (od::app::input::SetupSliderDrag{0, 6, 158, 30}));
  point(229.0f);  // 30 + 79 x 71 / 142
  EXPECT_EQ(cs::car_setting_slider_position(c.app, 6), (cs::SliderState{69, 80}));
  od::app::input::handle_pointer_button(c.app, nullptr, false);
  EXPECT_FALSE(c.app.fe.menu.setup_slider_drag);
  point(300.0f);
  EXPECT_EQ(cs::car_setting_slider_position(c.app, 6), (cs::SliderState{69, 80})) << "no drag after the release";
  // Beside the knob (now at 224): from the knob to the pointer at once, toward zero.
  point(110.0f);
  od::app::input::handle_pointer_button(c.app, nullptr, true);
  // The pointer is 114 left of the knob: 79 x -114 / 142 = -63.4 is cut to -63, and 69 - 63 = 6.
  EXPECT_EQ(cs::car_setting_slider_position(c.app, 6), (cs::SliderState{6, 80}));
}

}  // namespace
}  // namespace car_setup_sliders_test
