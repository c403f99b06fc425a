#include "kvq_game/world/hd_twins.hpp"

#include <gtest/gtest.h>

#include "kvq_platform/env.hpp"
#include "kvq_testkit/hdpack.hpp"
#include "kvq_testkit/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using kvq_game::world::shared_hd_pack;
using kvq_testkit::TempDir;

std::vector<std::uint8_t> small_png() { return kvq_testkit::hdpack::png_file(4, 4); }

// Off, and paths without a grandparent folder, never open the pack; the first
// path that can opens it, and a later path in another folder gets that pack.
// (Each test runs in its own process, so the once-only pack starts unopened.)
TEST(SharedHdPack, OffAndShallowPathsGiveNoneThenOnePackForAll) {
  if (kvq_platform::env::Environment::process().get_nonempty("KVQ_HD_TEX_DIR")) GTEST_SKIP() << "KVQ_HD_TEX_DIR is set";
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
}

}  // namespace
