#include "kvq_testkit/demo_profile.hpp"

#include <stdexcept>

#include "kvq_game/career/catalogues.hpp"
#include "kvq_game/career/economy.hpp"
#include "kvq_game/career/sav_settings.hpp"
#include "kvq_game/career/save_folder.hpp"
#include "kvq_testkit/demo.hpp"

namespace kvq_testkit::demo {

std::filesystem::path demo_save_folder(const std::filesystem::path& root) { return root / "SaveData"; }

void write_demo_profile(const std::filesystem::path& root) {
  namespace kc = kvq_game::career;
  auto catalogues = kc::catalogues::load_game_catalogues(kvq_assets::GameDataRoot{root});
  if (!catalogues) throw std::runtime_error("demo catalogues: " + catalogues.error().message());
  kc::record::Career career;
  kc::record::OwnedCar car;
  car.car_id = static_cast<std::uint16_t>(kDemoCarId);
  kc::economy::new_car_parts(car, *catalogues);
  career.garage.push_back(car);
  // One car on the used-car market: the first opponent's, worn, with its
  // exhaust damaged (a repair costs $400 in the first year).
  kc::record::OwnedCar used;
  used.car_id = static_cast<std::uint16_t>(kDemoCarId + 1);
  used.parts = {1};
  used.stock = {{1, 0.0f}};
  used.part_state = {{1, 20.0f}};
  used.mileage = 20000;
  used.asking_price = 3000;
  career.market.push_back(used);
  const kc::save_folder::ProfileId id{kDemoProfile, 0};
  // Saved once more as the game saves a loaded profile: the kept set-up rows
  // then stand before the fresh ones, and loading and saving changes no byte.
  const auto first = kvq_formats::sav::parse_sav(
      kvq_formats::sav::serialize_sav(kc::sav_settings::build_default_sav_rows(career, *catalogues, id)));
  if (!first) throw std::runtime_error("demo profile: " + first.error().message());
  const auto file = kc::sav_settings::build_sav_rows(kc::sav_career::sav_career_mapping(*first, *catalogues),
                                                     *catalogues, id, kc::sav_settings::read_settings_rows(*first));
  if (auto written = kc::save_folder::write_sav_profile(demo_save_folder(root), id, file); !written)
    throw std::runtime_error(written.error().message);
}

}  // namespace kvq_testkit::demo
