#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "kvq_testkit/fsh.hpp"

// Synthetic car folders: a car's .crp, .tpg, D.fsh and L.fsh in CarModel,
// its .sim and .ais records in the simulation folders, packages.ini and
// fonts beside the cars, all below a GameData folder.
namespace kvq_testkit::car {

// One page image of a car's page file: a 32-bit entry of one colour.
struct PageEntry {
  std::string name = "0000";
  std::uint16_t width = 4;
  std::uint16_t height = 4;
  std::uint16_t centre_x = 0;
  std::uint16_t centre_y = 0;
  std::uint16_t x = 0;  // position words
  std::uint16_t y = 0;
  fsh::Rgba fill{10, 20, 30, 255};
};

// A page file of 32-bit entries in the given order.
std::vector<std::uint8_t> page_fsh(std::span<const PageEntry> entries);

// A minimal valid car geometry file (magic " raC", one "Name" level entry, no articles).
std::vector<std::uint8_t> minimal_car_crp();

struct CarFolderPlan {
  std::string name = "car";
  // Each file is written only when present; names are used as given, so a
  // test can vary their case.
  std::optional<std::vector<std::uint8_t>> crp = minimal_car_crp();
  std::string crp_file;  // default: name + ".crp"
  bool pack_crp = false;  // RefPack-compress the .crp
  std::optional<std::string> tpg = std::string("[style1]\nname=Plain\n");
  std::string tpg_file;  // default: name + ".tpg"
  std::optional<std::vector<std::uint8_t>> d_fsh;
  std::optional<std::vector<std::uint8_t>> l_fsh;
  std::optional<std::vector<std::uint8_t>> sim;  // Simulation/CarData/<name>.sim
  std::optional<std::vector<std::uint8_t>> ais;  // Simulation/AICarData/<name>.ais
  std::optional<std::vector<std::uint8_t>> default_sim;
  std::optional<std::vector<std::uint8_t>> default_ais;
  std::optional<std::string> packages_ini;
  // Fonts and other files beside the cars, by name.
  std::vector<std::pair<std::string, std::vector<std::uint8_t>>> extra;
};

// Writes the plan below `root` (root/GameData/...), creating folders, and
// returns the CarModel folder.
std::filesystem::path write_car_folder(const std::filesystem::path& root, const CarFolderPlan& plan);

// Writes bytes to a file, creating its folders.
void write_bytes(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);

}  // namespace kvq_testkit::car
