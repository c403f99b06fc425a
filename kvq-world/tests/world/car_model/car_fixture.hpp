/*
 * Gives the car model tests a complete car on disk and one call to load it. A plan is written out
 * and read back into CarFiles, and load() hands those files, the data root and a renderer front to
 * the model loader. The front is either headless or comes from RecordedFront, whose core stays
 * readable after the load.
 */
#pragma once
// A synthetic car folder written to a temporary folder and loaded as the
// race car loader loads it.

#include <memory>
#include <optional>
#include <string>

#include "kvq_assets/car.hpp"
#include "kvq_world/world/car_model.hpp"
#include "kvq_renderer/front.hpp"
#include "kvq_testkit/car.hpp"
#include "kvq_testkit/recording_core.hpp"
#include "kvq_testkit/temp_dir.hpp"

namespace car_fixture {

namespace cm = kvq_game::world::car_model;
namespace tkc = kvq_testkit::car;

struct CarDir {
  // Declared first, so it is destroyed last: root and files are built from this folder's path.
  kvq_testkit::TempDir dir;
  kvq_assets::GameDataRoot root;
  kvq_assets::car::CarFiles files;

  explicit CarDir(const tkc::CarFolderPlan& plan) {
    const auto models = tkc::write_car_folder(dir.path(), plan);
    root.path = dir.path();
    files = kvq_assets::car::load_car_files(models, plan.name).value();
  }
};

inline kvq_assets::car::CarColours paint(std::uint8_t r = 50, std::uint8_t g = 60, std::uint8_t b = 70) {
  kvq_assets::car::CarColours c;
  c.body = {r, g, b};
  return c;
}

inline cm::CarLoadFlags headless_flags() { return cm::CarLoadFlags{true, 0, 0}; }

// A front over a recording core, with the core kept reachable.
struct RecordedFront {
  kvq_renderer::front::RendererFront front;
  kvq_testkit::RecordingCore* core = nullptr;
  RecordedFront() {
    auto c = std::make_unique<kvq_testkit::RecordingCore>();
    // Taken before the move below, which leaves c null. The front then owns the core, so this
    // pointer holds only while the front lives.
    core = c.get();
    front = kvq_renderer::front::front_with_core(std::move(c), 64, 64);
  }
};

inline kvq_assets::Result<cm::CarModel> load(kvq_renderer::front::RendererFront& front, const CarDir& car,
                                             cm::CarLoadFlags flags, cm::CarContext context = {},
                                             const kvq_assets::car::CarColours& colours = paint(),
                                             const kvq_assets::hdpack::HdPack* pack = nullptr) {
  return cm::load_car_model_with_pack(front, car.files, car.root, 1, colours, context, flags, pack);
}

}  // namespace car_fixture
