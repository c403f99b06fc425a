// The car set-up sliders: positions, the snap and the knob's drag.
#include "open_driftmoor/app/carsetup/sliders.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

#include "kvq_base/panic.hpp"
#include "open_driftmoor/app/state.hpp"
#include "open_driftmoor/career_ui/program.hpp"
#include "open_driftmoor/career_ui/session.hpp"

namespace car_setup_sliders_test {
namespace {

namespace od = open_driftmoor;
namespace cs = od::app::carsetup;
using od::app::state::AppState;

struct Car {
  AppState app;
  std::shared_ptr<od::career_ui::CareerSession> session = std::make_shared<od::career_ui::CareerSession>();
  explicit Car(bool with_record = true) {
    kvq_formats::career::CarDbEntry e;
    e.car_id = 4;
    if (with_record) session->catalogues.cars = {e};
    session->career.garage.emplace_back();
    session->career.garage[0].car_id = 4;
    app.career = std::make_unique<od::career_ui::SessionCareer>(session);
  }
  float& value(std::size_t i) { return session->career.garage[0].setup[i]; }
};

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
    EXPECT_EQ(cs::car_setting_slider_position(c.app, k.index), k.state) << k.index << " " << k.value;
    cs::snap_car_setup(c.app);
    EXPECT_FLOAT_EQ(c.value(k.index), k.snapped) << k.index << " " << k.value;
  }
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
  EXPECT_EQ(c.value(0), 12.0f);
}

TEST(CarSetupSliders, IndexPastTheTablePanics) {
  Car c;
  EXPECT_THROW((void)cs::car_setting_slider_position(c.app, 17), kvq_base::Panic);
}

TEST(CarSetupSliders, DraggedPosition) {
  // A whole track of a 0 to 100 slider moves the value by at most 99.
  EXPECT_EQ(cs::dragged_position(0, 100, 200, 0, 200), 99);
  EXPECT_EQ(cs::dragged_position(50, 100, -7, 3, 200), 46);  // toward zero
  EXPECT_EQ(cs::dragged_position(5, 100, 900, 0, 0), 5);     // no track
  // Far pointers cannot overflow the product.
  EXPECT_EQ(cs::dragged_position(0, std::numeric_limits<std::int32_t>::max(), std::numeric_limits<std::int64_t>::max(),
                                 std::numeric_limits<std::int64_t>::min(), 1),
            std::numeric_limits<std::int32_t>::max());
}

TEST(CarSetupSliders, DragWithoutScreenChangesNothing) {
  Car c;
  c.value(0) = 10.0f;
  c.app.fe.menu.setup_slider_drag = od::app::input::SetupSliderDrag{0, 0, 0, 10};
  c.app.fe.fe_pointer = std::make_pair(500.0f, 500.0f);
  cs::drag_car_setting_slider(c.app);
  EXPECT_EQ(c.value(0), 10.0f);
}

}  // namespace
}  // namespace car_setup_sliders_test
