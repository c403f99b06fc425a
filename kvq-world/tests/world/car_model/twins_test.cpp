/*
 * Loads a sample car with small HD packs written to a temporary folder and checks which HD twins
 * of its pages are kept, uploaded and bound. An image goes from the pack into a twin in
 * model->hd_set, then to a texture id, and at last to a TextureOverride that ties the twin to its
 * page. Recorded fronts show the textures and commands, while headless fronts only count ids. The
 * last test leaves out the load and asks entry_hd_image directly.
 */
#include "kvq_world/world/car_model/twins.hpp"

#include <gtest/gtest.h>

#include <string>
#include <variant>

#include "car_fixture.hpp"
#include "kvq_testkit/hdpack.hpp"
#include "kvq_testkit/log_capture.hpp"

namespace world_car_model_twins_test {

namespace {

using namespace car_fixture;
namespace front_ns = kvq_renderer::front;
namespace hd = kvq_assets::hdpack;
namespace tkh = kvq_testkit::hdpack;

// Has to equal the logged text, since the tests both count lines by it and check its place in the
// load order.
constexpr const char* kE41 = "car HD pages next to the originals (ENHANCEMENT E41)";

// Writes the files as a pack in a folder under dir and scans that folder, so the tests go through
// the real scan and not a pack put together in memory.
hd::HdPack pack_of(const kvq_testkit::TempDir& dir, std::vector<std::pair<std::string, std::vector<std::uint8_t>>> files) {
  tkh::HdPackPlan plan;
  plan.files = std::move(files);
  const auto folder = tkh::write_hd_pack(dir.path() / "hd", plan);
  return hd::scan_hd_pack_dir(folder).value();
}

// Sees only commands still in the queue, not those the core has already run.
std::size_t count_overrides(const front_ns::RendererFront& f) {
  std::size_t n = 0;
  for (const auto& c : f.commands) n += std::holds_alternative<front_ns::TextureOverride>(c) ? 1 : 0;
  return n;
}

TEST(CarTwins, APackWithoutTheCarsFolderMakesNoTwins) {
  CarDir car(tkc::sample_car_plan(2));
  // The pack holds an image for the car "other", while the car loaded is "sample", so nothing in
  // it applies.
  const auto pack = pack_of(car.dir, {{"car/other/f1/body.png", tkh::png_file(64, 64)}});
  RecordedFront rf;
  kvq_testkit::LogCapture log;
  auto model = load(rf.front, car, cm::CarLoadFlags{false, 1, 0}, {}, paint(), &pack);
  ASSERT_TRUE(model.has_value());
  EXPECT_FALSE(model->hd_set.has_value());
  EXPECT_EQ(count_overrides(rf.front), 0u);
  EXPECT_EQ(log.count(kE41), 0u);
  // The scale is set even when no twin is made, so it does not tell whether the car has any.
  EXPECT_EQ(model->texture_scale, 4u);
}

TEST(CarTwins, AKeyFolderWithoutAnyImageKeepsNoTwin) {
  CarDir car(tkc::sample_car_plan(2));
  // Here the car's own folder exists, unlike in the test before, but it has no image for an entry
  // of the car. The outcome is the same: no hd_set and no log line.
  const auto pack = pack_of(car.dir, {{"car/sample/f7/none.png", tkh::png_file(4, 4)}});
  auto front = front_ns::new_headless_front(64, 64);
  kvq_testkit::LogCapture log;
  auto model = load(front, car, cm::CarLoadFlags{true, 1, 0}, {}, paint(), &pack);
  ASSERT_TRUE(model.has_value());
  EXPECT_FALSE(model->hd_set.has_value());
  EXPECT_EQ(log.count(kE41), 0u);
}

TEST(CarTwins, KeptTwinsAreUploadedAndBoundToTheirPages) {
  CarDir car(tkc::sample_car_plan(2));
  const auto pack = pack_of(car.dir, {{"car/sample/f1/body.png", tkh::png_file(64, 64)}});
  RecordedFront rf;
  kvq_testkit::LogCapture log;
  cm::CarContext showroom;
  // The pixel check below expects a showroom car to keep its twins' pixels after the upload; the
  // race car without patches further down loses them.
  showroom.in_race = 0;
  auto model = load(rf.front, car, cm::CarLoadFlags{false, 1, 0}, showroom, paint(), &pack);
  ASSERT_TRUE(model.has_value());
  ASSERT_TRUE(model->hd_set.has_value());
  const auto& set = *model->hd_set;
  // File 1 is on page 1 and borrowed by page 4: both twins got the image.
  ASSERT_EQ(set.twin_ids.size(), 4u);
  // One pair per page, counted from zero, so pages 1 and 4 are entries 0 and 3. Page 2 has no twin
  // and shows 0. The second half of a pair is the id of the twin's texture.
  EXPECT_EQ(set.twin_ids[0].first, 1u);
  EXPECT_EQ(set.twin_ids[1].first, 0u);
  EXPECT_EQ(set.twin_ids[3].first, 1u);
  EXPECT_TRUE(set.twins[0].has_value());
  EXPECT_EQ(set.twins[0]->width, 256u);
  EXPECT_FALSE(set.twins[0]->pixels->empty());
  // Textures: default, 4 pages, 2 twins.
  EXPECT_EQ(rf.core->textures.size(), 7u);
  // An override may still be queued or may have run already, so both places are gathered before
  // counting.
  std::vector<front_ns::TextureOverride> overrides;
  for (const auto& c : rf.front.commands) {
    if (auto* o = std::get_if<front_ns::TextureOverride>(&c)) overrides.push_back(*o);
  }
  for (const auto& e : rf.core->executed) {
    if (auto* o = std::get_if<front_ns::TextureOverride>(&e.command)) overrides.push_back(*o);
  }
  ASSERT_EQ(overrides.size(), 2u);
  // The override names the page's original texture and the twin that stands in for it; the model's
  // page_textures keep the original ids.
  EXPECT_EQ(overrides[0].texture, model->page_textures[0]);
  EXPECT_EQ(overrides[0].replacement, set.twin_ids[0].second);
  EXPECT_EQ(log.count({kE41, "model=\"sample\"", "pages=2", "of=4", "scale=4"}), 1u);
}

TEST(CarTwins, TheSixLoadLinesComeInOrder) {
  CarDir car(tkc::sample_car_plan(4));
  const auto pack = pack_of(car.dir, {{"car/sample/f1/body.png", tkh::png_file(64, 64)}});
  // The third load flag asks for round level 1, which brings the E42 line. The other loads here
  // pass 0.
  auto front = front_ns::new_headless_front(64, 64);
  kvq_testkit::LogCapture log;
  auto model = load(front, car, cm::CarLoadFlags{true, 1, 1}, {}, paint(), &pack);
  ASSERT_TRUE(model.has_value());
  const std::vector<std::string> events = {"car style", kE41, "round parts refined (ENHANCEMENT E42)",
                                           "car part order", "car uploaded", "damage decals"};
  std::vector<std::string> seen;
  for (const auto& line : log.lines()) {
    // Lines of other loggers or levels are passed over, so they cannot disturb the order.
    if (line.find(" INFO kvq_game::world::car_model: ") == std::string::npos) continue;
    for (const auto& e : events) {
      // The leading ": " ties the match to the start of the message, so the same words inside a
      // field do not count.
      if (line.find(": " + e) != std::string::npos) seen.push_back(e);
    }
  }
  // Comparing whole lists catches a missing or repeated line as well as a wrong order.
  EXPECT_EQ(seen, events);
  EXPECT_EQ(log.count({"round parts refined (ENHANCEMENT E42)", "level=1", "tris_before=", "ms="}), 1u);
  EXPECT_EQ(model->round_level, 1);
}

TEST(CarTwins, HeadlessLoadUploadsKeptTwinsButQueuesNothing) {
  CarDir car(tkc::sample_car_plan(2));
  const auto pack = pack_of(car.dir, {{"car/sample/f1/body.png", tkh::png_file(64, 64)}});
  auto front = front_ns::new_headless_front(64, 64);
  // Read before the load because the twins take the next two ids: before for the first page and
  // before + 1 for the fourth.
  const auto before = front.next_texture_id;
  auto model = load(front, car, cm::CarLoadFlags{true, 1, 0}, {}, paint(), &pack);
  ASSERT_TRUE(model.has_value());
  EXPECT_TRUE(front.commands.empty());
  // The ordinary pages get no ids in a headless load and stay 0, although the twins do take
  // theirs.
  EXPECT_EQ(model->page_textures, (std::vector<std::uint32_t>(4, 0)));
  ASSERT_TRUE(model->hd_set.has_value());
  EXPECT_EQ(model->hd_set->twin_ids[0], (std::pair<std::uint32_t, std::uint32_t>{1, before}));
  EXPECT_EQ(front.next_texture_id, before + 2);
}

TEST(CarTwins, WithoutDamagePatchesARaceCarsTwinsDropTheirPixels) {
  auto plan = tkc::sample_car_plan(2);
  // With both of these files gone the car has no damage patches. Nothing will repaint its twins
  // later, so in a race their pixels need not be kept.
  plan.d_fsh.reset();
  plan.l_fsh.reset();
  CarDir car(plan);
  const auto pack = pack_of(car.dir, {{"car/sample/f1/body.png", tkh::png_file(64, 64)}});
  auto front = front_ns::new_headless_front(64, 64);
  kvq_testkit::LogCapture log;
  auto model = load(front, car, cm::CarLoadFlags{true, 1, 0}, {}, paint(), &pack);
  ASSERT_TRUE(model.has_value());
  ASSERT_TRUE(model->hd_set.has_value());
  EXPECT_TRUE(model->hd_set->patches.empty());
  // The pixel buffer is emptied, not removed: it can still be dereferenced, and the twin keeps its
  // width.
  EXPECT_TRUE(model->hd_set->twins[0]->pixels->empty());
  EXPECT_EQ(model->hd_set->twins[0]->width, 256u);
  EXPECT_EQ(log.count(kE41), 1u);
}

TEST(CarTwins, AnAmbiguousEntryNameTakesNoImageButItsLastNamesakeMay) {
  // The names differ only in letter case and so clash. The fills 10 and 20 show which entry the
  // pixels passed below belong to.
  const std::vector<tkc::CarFshEntry> entries = {
      tkc::CarFshEntry{"same", 4, 4, 0, 0, false, {10, 10, 10, 255}, 1, {}},
      tkc::CarFshEntry{"SAME", 4, 4, 8, 0, false, {20, 20, 20, 255}, 1, {}}};
  const auto bytes = tkc::car_fsh(entries);
  auto dir = kvq_formats::fsh::parse_shpi_directory(bytes).value();
  kvq_testkit::TempDir tmp;
  const auto pack = pack_of(tmp, {{"car/c/f1/same.png", tkh::png_file(16, 16)}});
  kvq_formats::fsh::ShpiFileBudget budget(bytes.size());
  // The one key serves both calls, so the different results come from the entry asked for and not
  // from the lookup name.
  const auto key = hd::hd_key_car("c", 1, "same");
  std::vector<std::uint8_t> px;
  // 16 pixels of 4 bytes in entry 0's colour, the 64 bytes of a 4 x 4 image.
  for (int i = 0; i < 16; ++i) px.insert(px.end(), {10, 10, 10, 255});
  EXPECT_FALSE(cm::twins::entry_hd_image(pack, key, dir, bytes, 0, "same", px, 4, 4, budget).has_value());
  std::vector<std::uint8_t> px2;
  for (int i = 0; i < 16; ++i) px2.insert(px2.end(), {20, 20, 20, 255});
  // Entry 1 is the last of that name and comes with its own pixels, so it may take the image that
  // entry 0 was refused.
  EXPECT_TRUE(cm::twins::entry_hd_image(pack, key, dir, bytes, 1, "SAME", px2, 4, 4, budget).has_value());
}

}  // namespace

}  // namespace world_car_model_twins_test
