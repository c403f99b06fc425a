// End to end on the demo tree's own front end: every layout it writes loads
// and the layout sweep finds no widget, combo or bar without an answer; the
// stills of the start screens and the main menu show their labels (the
// strings' glyphs drawn inside the button boxes).

#include <gtest/gtest.h>

#include <charconv>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "demo_child_env.hpp"
#include "kvq_platform/image/png.hpp"
#include "kvq_testkit/demo.hpp"
#include "kvq_testkit/demo_profile.hpp"
#include "kvq_testkit/process.hpp"
#include "kvq_testkit/temp_dir.hpp"

namespace demo_fe_end_to_end_test {
namespace {

namespace fs = std::filesystem;

constexpr std::uint32_t kWidth = 640;
constexpr std::uint32_t kHeight = 480;

struct Tree {
  kvq_testkit::TempDir dir;
  fs::path data = dir.path() / "title";
  Tree() {
    kvq_testkit::demo::write_demo_data(data);
    fs::create_directories(dir.path() / "run");
    fs::permissions(dir.path() / "run", fs::perms::owner_all, fs::perm_options::replace);
    // The tree's profile, in a save folder of the test's own.
    kvq_testkit::demo::write_demo_profile(data);
    fs::copy(kvq_testkit::demo::demo_save_folder(data), dir.path() / "save", fs::copy_options::recursive);
  }
  kvq_testkit::EnvChanges env() const {
    auto e = open_driftmoor::testing::demo_child_env(dir.path(), data);
    e["KVQ_FE_KEYS"] = std::nullopt;
    return e;
  }
};

std::string line_after(const std::string& text, std::string_view head) {
  const auto at = text.find(head);
  if (at == std::string::npos) return "(missing)";
  const auto from = at + head.size();
  const auto end = text.find('\n', from);
  return text.substr(from, end == std::string::npos ? std::string::npos : end - from);
}

TEST(DemoFeEndToEnd, EveryLayoutLoadsAndTheSweepFindsNothingUnanswered) {
  const Tree t;
  // One race first, as the demo script runs: its replay fills the replay list.
  const auto race = kvq_testkit::run_child(
      KVQ_EXE_PATH, {"--autotest", "2", kvq_testkit::demo::kDemoTrack, kvq_testkit::demo::kDemoCar}, t.env());
  ASSERT_EQ(race.exit_code, 0) << race.err;
  ASSERT_TRUE(fs::exists(t.dir.path() / "save" / "replay.prpl"));
  const auto r = kvq_testkit::run_child(KVQ_EXE_PATH, {"--layout-sweep"}, t.env());
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const std::size_t n = kvq_testkit::demo::demo_fe_layout_names().size();
  EXPECT_EQ(line_after(r.out, "layouts swept: "), std::to_string(n) + " of " + std::to_string(n)) << r.out;
  EXPECT_EQ(line_after(r.out, "\ntotal: "), "0") << r.out;
  EXPECT_EQ(line_after(r.out, "combos with an empty drop-down: "), "0") << r.out;
  EXPECT_EQ(line_after(r.out, "combos whose caption answers nothing: "), "0") << r.out;
  EXPECT_EQ(line_after(r.out, "indicator bars whose accessor answers nothing: "), "0") << r.out;
}

struct Box {
  std::string name;
  int x = 0, y = 0;
};

// The buttons of a written layout, with their places.
std::vector<Box> buttons_of(const fs::path& lay) {
  std::ifstream in(lay);
  std::vector<Box> out;
  bool button = false;
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with("[element.")) button = false;
    if (line == "id=KVQ5.GOTOBUTTON") {
      button = true;
      out.emplace_back();
    }
    if (!button) continue;
    if (line.starts_with("name=")) out.back().name = line.substr(5);
    if (line.starts_with("pos=")) {
      const auto comma = line.find(',');
      std::from_chars(line.data() + 4, line.data() + comma, out.back().x);
      std::from_chars(line.data() + comma + 1, line.data() + line.size(), out.back().y);
    }
  }
  return out;
}

struct Still {
  std::uint32_t width = 0, height = 0;
  std::vector<std::uint8_t> px;
  // Near-white pixels: the labels' glyphs.
  int lit(int x0, int y0, int w, int h) const {
    int n = 0;
    for (int y = y0; y < y0 + h; ++y)
      for (int x = x0; x < x0 + w; ++x) {
        const auto* p = &px[(static_cast<std::size_t>(y) * width + static_cast<std::size_t>(x)) * 4];
        if (p[0] >= 0xE0 && p[1] >= 0xE0 && p[2] >= 0xE0) ++n;
      }
    return n;
  }
};

Still read_still(const fs::path& png) {
  std::ifstream in(png, std::ios::binary);
  const std::vector<std::uint8_t> file((std::istreambuf_iterator<char>(in)), {});
  const auto image = kvq_platform::image::decode_png_rgba(file);
  if (!image) return {};
  return {image->width, image->height, image->pixels};
}

// Each enabled button of `layout` holds its label's glyphs: lit pixels, but
// far fewer than the box has (a white box is no label).
void expect_labels(const Tree& t, const std::string& layout, const std::vector<std::string>& keys) {
  auto env = t.env();
  if (!keys.empty()) {
    std::string script;
    for (const auto& k : keys) script += (script.empty() ? "" : ",") + k;
    env["KVQ_FE_KEYS"] = script;
  }
  const fs::path out = t.dir.path() / (layout + ".png");
  const auto r = kvq_testkit::run_child(KVQ_EXE_PATH, {"--screenshot", out.string()}, env);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const Still still = read_still(out);
  ASSERT_EQ(still.width, kWidth);
  ASSERT_EQ(still.height, kHeight);
  const auto boxes = buttons_of(t.data / "FEData" / "Layouts" / (layout + ".lay"));
  ASSERT_GE(boxes.size(), 3u);
  for (const Box& b : boxes) {
    // Disabled until a name is typed or a player exists.
    if (b.name == "ID_REMOVEBUTTON" || b.name == "ID_CREATEPLAYEROKBUTTON") continue;
    const int lit = still.lit(b.x + 2, b.y + 2, 196, 22);
    EXPECT_GE(lit, 20) << layout << " button at " << b.x << "," << b.y;
    EXPECT_LT(lit, 196 * 22 / 2) << layout << " button at " << b.x << "," << b.y;
  }
  // The title in the header bar.
  EXPECT_GE(still.lit(24, 18, 400, 26), 20) << layout;
}

TEST(DemoFeEndToEnd, TheStartScreensShowTheirLabels) {
  const Tree t;
  expect_labels(t, "selectname", {});
  expect_labels(t, "gamesetup", {"cb:CANCELCREATEPLAYER"});
}

}  // namespace
}  // namespace demo_fe_end_to_end_test
