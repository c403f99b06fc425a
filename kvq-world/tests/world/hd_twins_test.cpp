#include "kvq_world/world/hd_twins.hpp"

#include <gtest/gtest.h>

#include "kvq_platform/env.hpp"
#include "kvq_testkit/hdpack.hpp"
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

}  // namespace

}  // namespace world_hd_twins_test
