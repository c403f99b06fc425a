#include "kvq_world/world/hd_twins.hpp"

#include <gtest/gtest.h>

#include "kvq_platform/env.hpp"
#include "kvq_testkit/hdpack.hpp"
#include "kvq_testkit/log_capture.hpp"
#include "kvq_testkit/recording_core.hpp"
#include "kvq_testkit/temp_dir.hpp"

namespace world_hd_twins_test {

namespace {

namespace fs = std::filesystem;
using kvq_testkit::TempDir;

std::vector<std::uint8_t> small_png() { return kvq_testkit::hdpack::png_file(4, 4); }

// Off, and paths without a grandparent folder, never open the pack; the first
// path that can opens it, and a later path in another folder gets that pack.
// The opener is the test's own once-only search, so other tests of the
// program that opened the process's pack first do not count.
TEST(SharedHdPack, OffAndShallowPathsGiveNoneThenOnePackForAll) {
  if (kvq_platform::env::Environment::process().get_nonempty("KVQ_HD_TEX_DIR")) GTEST_SKIP() << "KVQ_HD_TEX_DIR is set";
  using Found = std::optional<kvq_assets::hdpack::HdPack>;
  std::optional<Found> opened;
  std::vector<fs::path> searched;
  const kvq_game::world::HdPackOpener open = [&](const fs::path& folder) -> const Found& {
    searched.push_back(folder);
    if (!opened) opened = kvq_assets::hdpack::find_hd_pack(folder);
    return *opened;
  };
  const auto shared_hd_pack = [&](const kvq_renderer::front::RendererFront& front, const fs::path& path) {
    return kvq_game::world::shared_hd_pack(front, path, open);
  };
  TempDir d;
  kvq_testkit::hdpack::write_hd_pack(d.path() / "hd_textures", {.files = {{"a.png", small_png()}}});
  const fs::path track = d.path() / "tracks" / "t01.crp";

  auto front = kvq_renderer::front::new_headless_front(640, 480);
  front.hd_level = 0;
  EXPECT_EQ(shared_hd_pack(front, track), nullptr);

  front.hd_level = 4;
  EXPECT_EQ(shared_hd_pack(front, "t01.crp"), nullptr);
  EXPECT_EQ(shared_hd_pack(front, fs::path("tracks") / "t01.crp"), nullptr);

  const auto* first = shared_hd_pack(front, track);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->dir, d.path() / "hd_textures");

  TempDir other;
  EXPECT_EQ(shared_hd_pack(front, other.path() / "cars" / "c.crp"), first);
  // Off and shallow paths never asked the opener.
  EXPECT_EQ(searched, (std::vector<fs::path>{d.path(), other.path()}));
}


namespace hd = kvq_game::world::hd_twins;
namespace rf = kvq_renderer::front;
using kvq_assets::texture::DecodedTexture;

DecodedTexture texture(std::string name, std::uint32_t size = 4, bool levels = true) {
  DecodedTexture t;
  t.name = std::move(name);
  t.width = t.height = size;
  if (levels) t.levels = {std::vector<std::uint8_t>(std::size_t{size} * size * 4, 200)};
  return t;
}

// A pack of 4x twins below a temp folder, opened.
struct Pack {
  TempDir dir;
  kvq_assets::hdpack::HdPack pack;
  explicit Pack(std::vector<std::pair<std::string, std::vector<std::uint8_t>>> files) {
    const auto folder = kvq_testkit::hdpack::write_hd_pack(dir.path() / "hd", {.files = std::move(files)});
    pack = *kvq_assets::hdpack::scan_hd_pack_dir(folder);
  }
};

// Case and outer blanks share a key (the later wins); geometry names, missing
// levels, slots and files give no job.
TEST(HdTwinJobs, CollectKeepsOnlyTexturesThePackTwins) {
  Pack p({{"track/t01/road.png", kvq_testkit::hdpack::png_file(16, 16)},
          {"track/t01/sign.png", kvq_testkit::hdpack::png_file(16, 16)},
          {"track/t01/bare.png", kvq_testkit::hdpack::png_file(16, 16)},
          {"track/t01/loose.png", kvq_testkit::hdpack::png_file(16, 16)},
          {"track/t01/lamp.png", kvq_testkit::hdpack::png_file(16, 16)}});
  const std::vector<DecodedTexture> textures{texture("Road"), texture("lamp"),       texture(" ROAD "),
                                             texture("Sign"), texture("bare", 4, false), texture("loose"),
                                             texture("nofile")};
  const hd::TextureSlots slots{{"Road", {1, 0}},  {"lamp", {2, 1}}, {" ROAD ", {3, 0}},
                               {"Sign", {4, 0}},  {"bare", {5, 0}}, {"nofile", {7, 0}}};
  const std::vector<std::string> geometry{"SIGN"};
  const auto jobs = hd::collect_track_hd_jobs(p.pack, "t01", geometry, textures, slots);
  ASSERT_EQ(jobs.size(), 2u);
  EXPECT_EQ(jobs[0].texture, &textures[1]);
  EXPECT_EQ(jobs[0].slot, 2u);
  EXPECT_EQ(jobs[0].alpha, 1);
  EXPECT_EQ(jobs[0].alpha_threshold, 10);
  EXPECT_EQ(jobs[1].texture, &textures[2]);
  EXPECT_EQ(jobs[1].slot, 3u);
}

// PNG twins get their own mip chain; KTX2 keeps its BC7 levels only when
// allowed and block-aligned; an unreadable file gives nothing.
TEST(HdTwinJobs, DecodeByFormatAndFlag) {
  Pack p({{"track/t/a.png", kvq_testkit::hdpack::png_file(16, 16)},
          {"track/t/b.ktx2", kvq_testkit::hdpack::ktx2_file(16, 16, 2)},
          {"track/t/c.png", {1, 2, 3, 4}}});
  const std::vector<DecodedTexture> textures{texture("a"), texture("b"), texture("c")};
  const hd::TextureSlots slots{{"a", {0, 0}}, {"b", {1, 0}}, {"c", {2, 0}}};
  const auto jobs = hd::collect_track_hd_jobs(p.pack, "t", {}, textures, slots);
  ASSERT_EQ(jobs.size(), 3u);

  const auto plain = hd::decode_hd_jobs(jobs, {&p.pack, false});
  ASSERT_EQ(plain.size(), 3u);
  ASSERT_TRUE(plain[0]);
  EXPECT_FALSE(plain[0]->bc7);
  EXPECT_EQ(plain[0]->width, 16u);
  EXPECT_EQ(plain[0]->levels.size(), 5u);  // 16 down to 1
  EXPECT_EQ(plain[0]->levels[0].size(), 16u * 16 * 4);
  ASSERT_TRUE(plain[1]);
  EXPECT_FALSE(plain[1]->bc7);
  EXPECT_EQ(plain[1]->levels[0].size(), 16u * 16 * 4);
  EXPECT_FALSE(plain[2]);

  const auto kept = hd::decode_hd_job(jobs[1], {&p.pack, true});
  ASSERT_TRUE(kept);
  EXPECT_TRUE(kept->bc7);
  EXPECT_EQ(kept->levels.size(), 2u);
  EXPECT_EQ(kept->levels[0].size(), 4u * 4 * 16);
}

TEST(HdTwinUpload, WorkerRuns) {
  using Runs = std::vector<std::size_t>;
  const struct {
    std::size_t jobs, processors;
    Runs runs;
  } cases[] = {{5, 16, {1, 1, 1, 1, 1}}, {24, 8, Runs(8, 3)}, {0, 4, {}}, {7, 0, {7}}, {10, 4, {3, 3, 3, 1}}};
  for (const auto& c : cases) EXPECT_EQ(hd::hd_worker_runs(c.jobs, c.processors), c.runs) << c.jobs << " " << c.processors;
}

std::vector<rf::RenderCommand> take(rf::RendererFront& front) { return std::exchange(front.commands, {}); }

// On a GPU front every twin is uploaded and registered with its slot, over
// more than one batch; a file that does not decode leaves its slot alone.
TEST(HdTwinUpload, UploadsRegistersAndLogs) {
  std::vector<std::pair<std::string, std::vector<std::uint8_t>>> files;
  std::vector<DecodedTexture> textures;
  hd::TextureSlots slots;
  for (std::uint32_t i = 0; i < 26; ++i) {
    const std::string name = "t" + std::to_string(i);
    files.push_back({"track/x/" + name + ".png", i == 3 ? std::vector<std::uint8_t>{9, 9} : kvq_testkit::hdpack::png_file(16, 16)});
    textures.push_back(texture(name));
    slots[name] = {100 + i, 0};
  }
  Pack p(std::move(files));
  const auto jobs = hd::collect_track_hd_jobs(p.pack, "x", {}, textures, slots);
  ASSERT_EQ(jobs.size(), 26u);

  auto owned = std::make_unique<kvq_testkit::RecordingCore>();
  auto* core = owned.get();
  auto front = rf::front_with_core(std::move(owned), 1, 1);
  take(front);
  const std::size_t before = core->textures.size();
  kvq_testkit::LogCapture log;
  const auto set = hd::upload_hd_twins(front, p.pack, jobs, "track", 3);
  EXPECT_EQ(set.scale, 4u);
  ASSERT_EQ(set.slots.size(), 25u);
  EXPECT_EQ(set.slots[3], 104u);  // slot 103 got none
  EXPECT_EQ(core->textures.size(), before + 25);
  rf::flush_to_core(front);  // the second batch's commands are still queued
  std::vector<std::uint32_t> overridden;
  for (const auto& e : core->executed) {
    if (const auto* o = std::get_if<rf::TextureOverride>(&e.command)) {
      EXPECT_EQ(o->replacement, set.twins[overridden.size()]);
      overridden.push_back(o->texture);
    }
  }
  EXPECT_EQ(overridden, set.slots);
  EXPECT_EQ(log.count({"HD textures uploaded next to the originals (ENHANCEMENT E41)", "what=\"track\"", "scale=4",
                       "twins=25", "bc7=0", "total=26", "hd_mib=0", "original_mib_resident_next_to_it=0", "ms="}),
            1u);
}

// A headless front gets no commands, yet the set is built; an empty list
// still logs.
TEST(HdTwinUpload, HeadlessAndEmpty) {
  Pack p({{"track/x/a.png", kvq_testkit::hdpack::png_file(16, 16)}});
  const std::vector<DecodedTexture> textures{texture("a")};
  const auto jobs = hd::collect_track_hd_jobs(p.pack, "x", {}, textures, {{"a", {5, 0}}});
  auto front = rf::new_headless_front(8, 8);
  kvq_testkit::LogCapture log;
  const auto set = hd::upload_hd_twins(front, p.pack, jobs, "sky");
  EXPECT_EQ(set.slots, (std::vector<std::uint32_t>{5}));
  EXPECT_EQ(set.twins.size(), 1u);
  EXPECT_TRUE(front.commands.empty());
  const auto empty = hd::upload_hd_twins(front, p.pack, {}, "sky");
  EXPECT_TRUE(empty.slots.empty());
  EXPECT_EQ(log.count({"ENHANCEMENT E41", "what=\"sky\"", "twins=0", "total=0"}), 1u);
}

TEST(HdTwinSwap, FreesOnlyWhatTheNewSetDropped) {
  auto front = rf::front_with_core(std::make_unique<kvq_testkit::RecordingCore>(), 1, 1);
  take(front);
  using Commands = std::vector<rf::RenderCommand>;
  std::optional<hd::HdTwinSet> current;
  hd::swap_hd_twin_set(front, current, {{1, 2}, {10, 11}, 4});
  EXPECT_EQ(take(front), Commands{});  // nothing to replace
  EXPECT_EQ(current->twins, (std::vector<std::uint32_t>{10, 11}));

  hd::swap_hd_twin_set(front, current, {{1, 2}, {20, 21}, 4});
  EXPECT_EQ(take(front), (Commands{rf::FreeTexture{10}, rf::FreeTexture{11}}));
  EXPECT_EQ(current->twins, (std::vector<std::uint32_t>{20, 21}));

  // Twin 21 is still held by the new set; slot 1 loses its twin.
  hd::swap_hd_twin_set(front, current, {{2, 3}, {21, 30}, 4});
  EXPECT_EQ(take(front), (Commands{rf::TextureOverride{1, std::nullopt}, rf::FreeTexture{20}}));
  EXPECT_EQ(current->slots, (std::vector<std::uint32_t>{2, 3}));
}

}  // namespace

}  // namespace world_hd_twins_test
