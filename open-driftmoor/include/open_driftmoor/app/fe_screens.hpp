#pragma once

// Loading a front-end screen by name and what opening one sets in motion:
// the bottom bar on first use, the screen's own preparations, the rows, the
// room, the callback list and the entry pop-up. Main thread only.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "kvq_base/error.hpp"
#include "kvq_renderer/front.hpp"
#include "kvq_renderer/images.hpp"
#include "open_driftmoor/app/fe.hpp"

namespace open_driftmoor::app::fe_screens {

using fe::Screen;

// The front end's uploads: through the renderer front while it is there,
// else nowhere (handles only).
class FeUpload final : public kvq_renderer::images::ImageUpload {
 public:
  explicit FeUpload(std::optional<kvq_renderer::front::RendererFront>& front);
  // The menus upload the same fonts and pictures on every visit: one texture
  // serves every upload of the same image.
  kvq_renderer::scene::TextureId upload_image(const kvq_renderer::images::Image& image) override;
  kvq_renderer::scene::TextureId upload_own_image(const kvq_renderer::images::Image& image) override;
  void update_image_levels(kvq_renderer::scene::TextureId handle, const kvq_renderer::images::Image& image) override;

 private:
  std::optional<kvq_renderer::front::RendererFront>& front_;
  kvq_renderer::images::HeadlessImageUpload headless_;
};

// One layout with its panels and background, its pictures uploaded through
// the renderer front when there is one.
std::expected<Screen, kvq_base::Error> set_background_screen(state::AppState& app, std::string_view name);
// Loads "bottombar" into the bottom bar slot and marks it an overlay; false
// when it is missing.
bool load_bottom_bar(state::AppState& app, std::string& error);

// Loads and shows the named screen; a screen that cannot load changes nothing.
void load_fe_screen(state::AppState& app, std::string_view name);
// Moves the current screen and its name onto the layout stack.
void push_layout_stack(state::AppState& app);
void on_screen_opened(state::AppState& app, std::string_view name);
// Leaving the options screen stores the HUD options when they changed.
void commit_options_screen(state::AppState& app, const Screen& left);
std::optional<std::string> screen_entry_popup(state::AppState& app);
// The row refreshers of a loaded screen: its lists and buttons, then its
// pictures; `init_screen_rows` runs both with the screen's own extras.
void refresh_screen_lists(state::AppState& app);
void refresh_screen_pictures(state::AppState& app);
void init_screen_rows(state::AppState& app);
// The resets of every screen load and restore.
void screen_load_resets(fe::FeState& fe);
// The pads' states as the screen's controller list, with the selection;
// KVQ_FE_DZ's bounds, when valid, as its first controller's dead zones.
void give_fe_pads(state::AppState& app, Screen& screen, std::uint64_t selection);

}  // namespace open_driftmoor::app::fe_screens
