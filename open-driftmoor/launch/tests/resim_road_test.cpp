// The --resim road up to the launch plan: each refusal ends a child process
// (a death test's fork) with exit code 3 and the not-run line on standard
// error and in the report file.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "kvq_replay/resim/package.hpp"
#include "kvq_testkit/resim.hpp"
#include "kvq_testkit/temp_dir.hpp"
#include "open_driftmoor/app/replay.hpp"

namespace resim_road_test {

namespace fs = std::filesystem;
namespace tk = kvq_testkit::resim;
using open_driftmoor::app::replay::load_resim_setup;

std::string road_slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class ResimRoad : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_.write("title/FEData/Data/kvq5.car", tk::catalogue_file());
  }
  kvq_assets::GameDataRoot root() const { return {dir_.path() / "title"}; }
  fs::path report() const { return dir_.path() / "report.json"; }
  fs::path package(const std::string& text) const { return dir_.write("package.json", text); }
  std::string good() const {
    tk::Seat s;
    s.pads.assign(4, kvq_net::exchange::PadWord::pack(0, 0, 5, 126, 0));
    return tk::package_json(tk::package_of({s}));
  }

  // The reason of the not-run line the road ends with; the line must stand
  // alone at the end of standard error and be the report file's whole content.
  void expect_not_run(const fs::path& pkg, const std::string& reason_regex, const std::string& line) {
    fs::remove(report());
    EXPECT_EXIT(load_resim_setup(root(), pkg, report().string()), ::testing::ExitedWithCode(3),
                "\\{\"status\":\"not_run\",\"reason\":\"" + reason_regex + "\"\\}\n$");
    if (!line.empty()) {
      EXPECT_EQ(road_slurp(report()), line);
    }
  }

  kvq_testkit::TempDir dir_;
};

TEST_F(ResimRoad, EveryRefusalEndsInTheNotRunLine) {
  const std::string line = [](std::string reason) {
    return "{\"status\":\"not_run\",\"reason\":\"" + reason + "\"}\n";
  }("package unreadable: No such file or directory");
  expect_not_run(dir_.path() / "missing.json", "package unreadable: No such file or directory", line);

  expect_not_run(package("{\"format\":\"olresim1\xff\"}"), "package unreadable: not UTF-8 text",
                 "{\"status\":\"not_run\",\"reason\":\"package unreadable: not UTF-8 text\"}\n");

  // A sparse file one byte past the cap is refused before it is read.
  const fs::path big = dir_.write("big.json", "{");
  fs::resize_file(big, kvq_game::resim::package::kMaxResimPackageBytes + 1);
  expect_not_run(big, "package unreadable: File too large", "");

  expect_not_run(package("{} x"), "package: not JSON: .*", "");
  expect_not_run(package("{\"format\":\"olresim1\",\"roster\":[]}"), "package: no options",
                 "{\"status\":\"not_run\",\"reason\":\"package: no options\"}\n");

  // The run's own text, unchanged.
  tk::Seat away;
  away.in_race = false;
  expect_not_run(package(tk::package_json(tk::package_of({away}))), "no frames were recorded", "");
  tk::Seat seat;
  seat.pads.assign(2, {});
  seat.file = "nothing";
  expect_not_run(package(tk::package_json(tk::package_of({seat}))),
                 "race index 0: the car record names no car of this install", "");
}

TEST_F(ResimRoad, TheInstallsCatalogueIsFoundWithoutRegardToCase) {
  const fs::path pkg = package(good());
  fs::rename(dir_.path() / "title/FEData/Data/kvq5.car", dir_.path() / "title/FEData/Data/KVQ5.Car");
  const auto plan = load_resim_setup(root(), pkg, report().string());
  EXPECT_EQ(plan.replay.track_name, "alps");
  EXPECT_EQ(plan.replay.local_car_type, 12);
  EXPECT_EQ(plan.pad_words.at(0).size(), 5u);
  EXPECT_FALSE(fs::exists(report()));

  // None, or one that does not decode.
  fs::remove(dir_.path() / "title/FEData/Data/KVQ5.Car");
  const std::string none = "this install has no car catalogue \\(kvq5.car\\)";
  expect_not_run(pkg, none, "{\"status\":\"not_run\",\"reason\":\"this install has no car catalogue (kvq5.car)\"}\n");
  dir_.write("title/FEData/Data/kvq5.car", "not a catalogue");
  expect_not_run(pkg, none, "");
  // A bad package is reported before the catalogue is looked at.
  expect_not_run(package("[]"), "package: not a olresim1 package", "");
}

}  // namespace resim_road_test
