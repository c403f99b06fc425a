#pragma once

// The two wrappers of the car-model loader that build every drawn car: the
// race cars (and the room car shown with its full paint and trim) and the
// room car known by one colour only. Each model gets a shared, immutable
// CarInstanceInfo that tells later stages which car, paint and trim it was
// built for, with a serial number unique in the process.

#include <cstdint>

#include "kvq_assets/car.hpp"
#include "kvq_assets/game_data.hpp"
#include "kvq_world/world/car_model.hpp"
#include "kvq_renderer/front.hpp"

namespace kvq_game::world::car_model {

struct CarInstanceInfo {
  // The car's identity: its name, folder and dressing (no_hd among them:
  // the file set's flag that rules out HD pages).
  kvq_assets::car::CarFilesRequest car;
  CarContext trim;  // the load context the model was built with
  std::uint64_t serial = 0;
  CarPaint paint;
  std::uint8_t option = 0;  // the caller's detail level
};

// The serial the next model built by either loader will get (the counter
// is shared by every thread).
std::uint64_t peek_car_instance_serial() noexcept;

// load_car_model, then the instance record with the next serial. A failed
// load returns the loader's error and uses no serial.
kvq_assets::Result<CarModel> load_race_car_model(kvq_renderer::front::RendererFront& front,
                                                 const kvq_assets::car::CarFiles& files,
                                                 const kvq_assets::GameDataRoot& root, std::uint8_t option,
                                                 const CarPaint& paint, const CarContext& trim,
                                                 CarLoadFlags flags);

// The same for the room with one colour (0xRRGGBB): package 0, the colour as
// body, both stripes and interior, and the room's all-zero context (showroom,
// either test-drive state).
kvq_assets::Result<CarModel> load_room_car_model(kvq_renderer::front::RendererFront& front,
                                                 const kvq_assets::car::CarFiles& files,
                                                 const kvq_assets::GameDataRoot& root, std::uint8_t option,
                                                 std::uint32_t colour, CarLoadFlags flags);

// The room's paint and context for one colour.
CarPaint room_paint(std::uint32_t colour) noexcept;
CarContext room_context() noexcept;

}  // namespace kvq_game::world::car_model
