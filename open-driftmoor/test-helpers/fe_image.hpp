#pragma once

// Front-end image tests on the headless GPU core: uploads, test fonts, one
// frame of sprites read back, and the check against a committed picture.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <expected>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "kvq_base/error.hpp"
#include "kvq_formats/fnt.hpp"
#include "kvq_platform/image/png.hpp"
#include "kvq_renderer/front.hpp"
#include "kvq_renderer/images.hpp"
#include "kvq_renderer/scene.hpp"
#include "kvq_testkit/fnt.hpp"
#include "kvq_testkit/image_compare.hpp"
#include "kvq_ui/layout/screen.hpp"
#include "kvq_ui/text.hpp"

namespace open_driftmoor::testing {

// The screen's pictures and fonts go straight to the GPU core.
class FrontUpload final : public kvq_renderer::images::ImageUpload {
 public:
  explicit FrontUpload(kvq_renderer::front::RendererFront& front) : front_(front) {}
  kvq_renderer::scene::TextureId upload_image(const kvq_renderer::images::Image& image) override {
    return kvq_renderer::front::upload_image_levels(front_, image.width, image.height, image.levels);
  }
  void update_image_levels(kvq_renderer::scene::TextureId, const kvq_renderer::images::Image&) override {}

 private:
  kvq_renderer::front::RendererFront& front_;
};

// One 8 x 8 all-lit atlas with `glyphs` on it, loaded under each of `names`.
inline void load_solid_fonts(kvq_renderer::images::ImageUpload& upload, kvq_game::layout::screen::Screen& s,
                             std::span<const kvq_testkit::FntGlyph> glyphs, std::initializer_list<const char*> names) {
  kvq_testkit::FntAtlas atlas;
  atlas.width = 8;
  atlas.height = 8;
  atlas.pixels = kvq_testkit::pack_nibbles(std::vector<std::uint8_t>(64, 15));
  for (const char* name : names)
    s.fonts.insert_or_assign(name, kvq_game::text::load_fe_font(
                                       upload, kvq_formats::fnt::parse_fntf_font(kvq_testkit::fntf_font(glyphs, atlas)).value()));
}

// The sprites over a black clear, seen by the default front-on camera.
inline std::expected<std::vector<std::uint8_t>, kvq_base::Error> read_sprite_frame(
    kvq_renderer::front::RendererFront& front, std::vector<kvq_renderer::sprite::Sprite> sprites, std::uint32_t width,
    std::uint32_t height) {
  auto scene = kvq_renderer::scene::default_scene();
  scene.clear_colour = {0.0, 0.0, 0.0, 1.0};
  scene.sprites = std::move(sprites);
  kvq_renderer::camera::Camera view;
  view.eye = {0, 0, -1};
  view.up = {0, 1, 0};
  return kvq_renderer::front::read_frame_pixels(front, scene, view, width, height);
}

// Compares against `reference`; with KVQ_UPDATE_REFERENCE set it first
// writes the pixels there. Fatal failures end only this call: call it last
// (or under ASSERT_NO_FATAL_FAILURE).
inline void expect_matches_reference(const std::vector<std::uint8_t>& pixels, std::uint32_t width,
                                     std::uint32_t height, const std::filesystem::path& reference,
                                     const std::string& label, std::uint8_t tolerance) {
  ASSERT_EQ(pixels.size(), std::size_t{width} * height * 4);
  if (std::getenv("KVQ_UPDATE_REFERENCE") != nullptr) {
    const auto png = kvq_platform::image::encode_png_rgba(pixels, width, height);
    ASSERT_TRUE(png);
    std::filesystem::create_directories(reference.parent_path());
    std::ofstream(reference, std::ios::binary)
        .write(reinterpret_cast<const char*>(png->data()), static_cast<std::streamsize>(png->size()));
  }
  std::ifstream in(reference, std::ios::binary);
  ASSERT_TRUE(in) << reference;
  const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto want = kvq_platform::image::decode_png_rgba(bytes);
  ASSERT_TRUE(want);
  ASSERT_EQ(want->width, width);
  ASSERT_EQ(want->height, height);
  const auto outcome = kvq_testkit::image_compare::compare_images(label, {width, height, pixels},
                                                                  {width, height, want->pixels}, tolerance);
  EXPECT_TRUE(outcome.same) << outcome.message;
}

}  // namespace open_driftmoor::testing
