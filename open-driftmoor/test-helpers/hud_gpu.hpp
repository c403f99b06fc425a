#pragma once

// The demo HUD art on the surfaceless GPU core, drawn over a plain clear
// colour, for the HUD's image tests.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "gpu_front.hpp"
#include "hud_fixture.hpp"
#include "kvq_renderer/camera.hpp"
#include "kvq_renderer/front.hpp"
#include "kvq_renderer/scene.hpp"
#include "open_driftmoor/app/loading.hpp"
#include "open_driftmoor/hud/geometry.hpp"
#include "open_driftmoor/hud/placement.hpp"

namespace open_driftmoor::testing::hud {

// `failure` says why when there is no GPU core; the placements are the
// first layout's.
struct GpuHud {
  std::optional<kvq_renderer::front::RendererFront> front;
  std::optional<open_driftmoor::hud::art::HudArt> art;
  std::string failure;
  std::uint32_t w, h;
  HudScreen screen;
  GpuHud(std::uint32_t width, std::uint32_t height) : w(width), h(height), screen(width, height) {
    auto made = headless_gpu_front(w, h);
    if (!made) {
      failure = made.error().full_message();
      return;
    }
    front = std::move(*made);
    art = demo_art(*front);
    open_driftmoor::hud::geometry::set_hud_placements(0, std::nullopt);
  }
  // The sprites over a (0, 0.5, 0) clear, read back as RGBA.
  std::vector<std::uint8_t> draw(const open_driftmoor::hud::geometry::Sprites& sprites) {
    auto scene = kvq_renderer::scene::default_scene();
    scene.clear_colour = {0.0, 0.5, 0.0, 1.0};
    scene.sprites = sprites;
    const kvq_renderer::camera::Camera camera{{0, 1, -5}, {0, 0, 0}, {0, 1, 0}, 1.0f, 0.5f, 100.0f};
    auto pixels = open_driftmoor::app::loading::render_still_pixels(*front, scene, camera, w, h);
    if (!pixels) {
      ADD_FAILURE() << pixels.error().full_message();
      return {};
    }
    return std::move(*pixels);
  }
  std::array<int, 3> at(const std::vector<std::uint8_t>& p, std::uint32_t x, std::uint32_t y) const {
    const std::size_t i = (std::size_t{y} * w + x) * 4;
    return {p[i], p[i + 1], p[i + 2]};
  }
};

}  // namespace open_driftmoor::testing::hud
