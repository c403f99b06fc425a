#pragma once

// The plain test car's folder in a temporary game data root and its files
// read back, for the benches that put its model on every car.

#include "kvq_assets/car.hpp"
#include "kvq_testkit/car.hpp"
#include "kvq_testkit/temp_dir.hpp"

namespace open_driftmoor_bench {

struct PlainCarFolder {
  kvq_testkit::TempDir dir;
  kvq_assets::GameDataRoot root{dir.path()};
  kvq_assets::Result<kvq_assets::car::CarFiles> files = load();

 private:
  kvq_assets::Result<kvq_assets::car::CarFiles> load() const {
    auto plan = kvq_testkit::car::plain_car_plan();
    plan.name = "plain";
    kvq_testkit::car::write_car_folder(dir.path(), plan);
    return kvq_assets::car::load_car_files(kvq_assets::car_model_dir(root), "plain");
  }
};

}  // namespace open_driftmoor_bench
