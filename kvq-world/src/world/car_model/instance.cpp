/*
 * Loads a car for a race or for a room and stamps the model with a serial and a record of how it
 * was loaded. Both loaders end in load_with_instance and differ in the paint and context they
 * pass. The record, a TwinSource, is what live_twins later uses to repeat the load and to key its
 * cache.
 */
#include "kvq_world/world/car_model/instance.hpp"

#include <atomic>
#include <memory>
#include <utility>

namespace kvq_game::world::car_model {
namespace {

// One counter for the whole process; every model of either loader takes one.
std::atomic<std::uint64_t> g_next_serial{0};

kvq_assets::Result<CarModel> load_with_instance(kvq_renderer::front::RendererFront& front,
                                                const kvq_assets::car::CarFiles& files,
                                                const kvq_assets::GameDataRoot& root, std::uint8_t option,
                                                const CarPaint& paint, const CarContext& trim,
                                                CarLoadFlags flags) {
  auto model = load_car_model(front, files, root, option, paint, trim, flags);
  // A failed load returns before the counter is touched, so it uses up no serial.
  if (!model) return model;
  auto info = std::make_shared<CarInstanceInfo>();
  info->car = kvq_assets::car::car_files_request(files);
  info->trim = trim;
  // Relaxed order is enough: the atomic add alone makes serials unique, and no other data is
  // published through the counter.
  info->serial = g_next_serial.fetch_add(1, std::memory_order_relaxed);
  info->paint = paint;
  info->option = option;
  // Render copies share it; its key is the instance's unique serial, so only
  // this model's copies find its twins in the cache.
  auto source = std::make_shared<TwinSource>();
  source->car = info->car;
  source->key = info->serial;
  source->paint = paint;
  source->context = trim;
  source->detail_level = option;
  // Set, this stops a live build from taking HD pages; refined meshes can still be built.
  source->no_hd = files.no_hd || files.track_object;
  model->twin_source = std::move(source);
  model->instance = std::move(info);
  return model;
}

}  // namespace

// Reads the serial the next successful load would get without taking it; a load on another thread
// may claim it first.
std::uint64_t peek_car_instance_serial() noexcept { return g_next_serial.load(std::memory_order_relaxed); }

kvq_assets::Result<CarModel> load_race_car_model(kvq_renderer::front::RendererFront& front,
                                                 const kvq_assets::car::CarFiles& files,
                                                 const kvq_assets::GameDataRoot& root, std::uint8_t option,
                                                 const CarPaint& paint, const CarContext& trim,
                                                 CarLoadFlags flags) {
  return load_with_instance(front, files, root, option, paint, trim, flags);
}

CarPaint room_paint(std::uint32_t colour) noexcept {
  // The casts keep the low 8 bits after each shift: 0xFF8040 gives 255, 128, 64, and bits above
  // the lowest 24 are dropped.
  const kvq_assets::car::Rgb rgb{static_cast<std::uint8_t>(colour >> 16), static_cast<std::uint8_t>(colour >> 8),
                                 static_cast<std::uint8_t>(colour)};
  CarPaint paint;
  paint.package = 0;
  paint.body = paint.stripe1 = paint.stripe2 = paint.interior = rgb;
  return paint;
}

// These fixed settings also go into the twin source, so twins built later for a room car are
// loaded with the same context.
CarContext room_context() noexcept {
  CarContext context;
  context.common_textures = {};
  context.env_enabled = false;
  context.extras_enabled = false;
  context.in_race = 0;
  context.switch_flag = 0;
  context.night = false;
  context.testdrive = 2;
  return context;
}

kvq_assets::Result<CarModel> load_room_car_model(kvq_renderer::front::RendererFront& front,
                                                 const kvq_assets::car::CarFiles& files,
                                                 const kvq_assets::GameDataRoot& root, std::uint8_t option,
                                                 std::uint32_t colour, CarLoadFlags flags) {
  return load_with_instance(front, files, root, option, room_paint(colour), room_context(), flags);
}

}  // namespace kvq_game::world::car_model
