// End to end: a menu screen from a synthetic FEData tree, with one element
// of every kind the draw pass draws itself, drawn through the GPU core on
// lavapipe and read back at 320 x 240 against a reference picture.
#include <gtest/gtest.h>

#include <filesystem>

#include "fe_image.hpp"
#include "gpu_front.hpp"
#include "kvq_renderer/front.hpp"
#include "kvq_renderer/images.hpp"
#include "kvq_testkit/fedata.hpp"
#include "kvq_testkit/layout_text.hpp"
#include "kvq_ui/layout/draw.hpp"
#include "kvq_ui/layout/panels.hpp"
#include "kvq_ui/layout/pointer.hpp"
#include "kvq_ui/layout/text_draw.hpp"
#include "kvq_ui/layout/units.hpp"

namespace fe_draw_image_test {
namespace {

namespace lt = kvq_testkit::layout_text;
namespace rf = kvq_renderer::front;
namespace odt = open_driftmoor::testing;
using odt::FrontUpload;
using namespace kvq_game::layout;

// 320 by 240 has the same 4:3 shape as the ratio that draw passes to the draw pass.
constexpr std::uint32_t kWidth = 320, kHeight = 240;
// Lavapipe against the committed picture: blending and filtering may round
// a step differently.
constexpr std::uint8_t kTolerance = 3;

// Builds w * h RGBA pixels of one colour, so filtering inside the picture cannot change it; alpha
// is opaque unless given.
kvq_renderer::images::Image solid(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint32_t w, std::uint32_t h,
                                  std::uint8_t a = 255) {
  std::vector<std::uint8_t> px;
  for (std::uint32_t i = 0; i < w * h; ++i) px.insert(px.end(), {r, g, b, a});
  return kvq_renderer::images::single_level_image(std::move(px), w, h);
}

// Lays 44 classes out on a grid of six columns, after a REAL.BLACK element at index 0. The place
// in this list is the key that draw uses for its state: class i becomes element i + 1, so PANEL is
// 4, 3DCAR is 5 and TrackSmall2dSpline is 7. Inserting or moving a class shifts those keys, and
// the reference picture with them.
std::vector<lt::LayElement> menu() {
  const char* classes[] = {"KVQ5.GOURAUDBOX",     "KVQ5.GouraudIndicatorBar", "KVQ5.GlintyRectangle",
                           "KVQ5.PANEL",          "KVQ5.3DCAR",               "KVQ5.RADIOGROUP",
                           "KVQ5.TrackSmall2dSpline", "KVQ5.PRIZERACEMAP",    "KVQ5.FACTORYMAP",
                           "KVQ5.PLAYERPICTURE",  "KVQ5.MINIPLAYERPICTURE",   "KVQ5.BADGE",
                           "KVQ5.MINIBADGE",      "KVQ5.FACTORYPIC",          "KVQ5.HUD",
                           "KVQ5.ACCOUNTTHING",   "KVQ5.ChroniclePictureIcon", "KVQ5.ShowcasePicture",
                           "KVQ5.ChroniclePicture", "KVQ5.CarLogo",           "KVQ5.KNOCKOUTTRACKLIST",
                           "KVQ5.ChronicleMainBoxControl", "KVQ5.AnimatingPicture", "KVQ5.HEADER",
                           "KVQ5.SUBHEADER",      "REAL.LABEL",               "KVQ5.PICTURE",
                           "KVQ5.NonLocalizedLabel", "KVQ5.ExtraCircle",      "KVQ5.OutlineRectangle",
                           "KVQ5.Rectangle",      "KVQ5.BEVELEDOPTIONBOX",    "KVQ5.GLINTYLINE",
                           "KVQ5.CheckBox",       "KVQ5.CarSettingSlider",    "KVQ5.CHRONICLESLIDER",
                           "KVQ5.GOTOBUTTON",     "KVQ5.BOTTOMBARBUTTON",     "KVQ5.GRAPHICTABBUTTON",
                           "KVQ5.TABBUTTON",      "KVQ5.CAMERASELECT",        "KVQ5.CAMERAPICTURE",
                           "KVQ5.CARSETTINGBUTTON", "KVQ5.LABEL"};
  std::vector<lt::LayElement> v = {{"REAL.BLACK", {}}};
  std::size_t i = 0;
  for (const char* c : classes) {
    // Cells are 104 by 58 apart and elements 90 by 40, so they do not overlap. The last column
    // ends at 10 + 5 * 104 + 90 = 620 and the last row at 12 + 7 * 58 + 40 = 458.
    const std::size_t col = i % 6, row = i / 6;
    // From here on i is the element's own index, one more than its grid cell. The dropshadow value
    // below therefore starts at 1 for the first class and is 0 for the third.
    ++i;
    // All classes get the same set of properties, whether or not a class has a use for each of
    // them.
    v.push_back({c,
                 {{"pos", std::to_string(10 + col * 104) + "," + std::to_string(12 + row * 58)},
                  {"size", "90,40"},
                  {"width", "90"},
                  {"height", "40"},
                  {"col", "0xFF30C0FF"},
                  {"cUL", "0xFFFF0000"},
                  {"cBR", "0xFF0000FF"},
                  {"c0", "0xFFFF4000"},
                  {"c100", "0xFF00FF40"},
                  {"hasshadow", "1"},
                  {"shapePathName", "art.fsh"},
                  {"onIndex", "1"},
                  {"offIndex", "0"},
                  {"text", "AA A"},
                  {"foreColor", "0xFFFFFF80"},
                  {"dropshadow", std::to_string(i % 3)},
                  {"glintybox", "1"},
                  {"picturenum", "2"}}});
  }
  return v;
}

// Holds the GPU front and the layout files on disk for one drawing. If no front can be made, front
// stays empty and failure says why, so a caller must check front before calling draw, which
// dereferences it.
struct MenuOnGpu {
  std::optional<rf::RendererFront> front;
  std::string failure;
  kvq_testkit::FeDataTree tree;

  MenuOnGpu() {
    auto f = open_driftmoor::testing::headless_gpu_front(kWidth, kHeight);
    if (!f) {
      failure = f.error().full_message();
      return;
    }
    front = std::move(*f);
    // The layouts have to be on disk before draw runs, because it loads them by name, without the
    // extension, from this tree.
    tree.write_layout("Menu.lay", lt::lay_script(menu()));
    tree.write_layout("inner.lay", lt::lay_script(std::vector<lt::LayElement>{
                                       {"KVQ5.LABEL", {{"pos", "0,0"}, {"text", "A"}, {"foreColor", "0xFF00FF00"}}}}));
  }

  // Loads the menu, fills in by hand the state its elements show, draws it to sprites and reads
  // the frame back. On a failed load or read it records a test failure and returns no pixels.
  std::vector<std::uint8_t> draw() {
    FrontUpload upload(*front);
    const kvq_assets::GameDataRoot root{tree.root()};
    auto loaded = panels::load_fe_screen(upload, root, "Menu", {});
    if (!loaded) {
      ADD_FAILURE() << loaded.error().full_message();
      return {};
    }
    screen::Screen& s = *loaded;
    // The texts set in the layouts use only 'A' and the space; the comma and '1' are there
    // besides.
    const kvq_testkit::FntGlyph glyphs[] = {{'A', 6, 8, 0, 0, 7, 0, 0}, {' ', 1, 1, 7, 7, 4, 0, 0},
                                            {',', 2, 3, 0, 5, 3, 0, 0}, {'1', 3, 8, 0, 0, 9, 0, 0}};
    // Fonts come before the inner panel is set up below, since that panel takes its fonts from
    // this screen.
    odt::load_solid_fonts(upload, s, glyphs, {"univers8b.ffn", "univers7b.ffn", "univers10b.ffn", "univers14b.ffn"});
    // Registers a 4 by 4 picture of one colour under its file and entry number. The size w by h is
    // stored apart from the pixel size, so the drawn size does not depend on the small image.
    const auto pic = [&](std::string file, std::uint64_t entry, std::uint8_t r, std::uint8_t g, std::uint8_t b, float w,
                         float h) {
      s.pictures.insert_or_assign(records::PictureKey{std::move(file), entry},
                                  records::Picture{upload.upload_image(solid(r, g, b, 4, 4)), w, h});
    };
    // Entries 0 and 1 are the ones named by offIndex and onIndex in the menu. Red, green and blue
    // make a mixed-up entry visible as a wrong colour.
    pic("art.fsh", 0, 200, 40, 40, 30, 20);
    pic("art.fsh", 1, 40, 200, 40, 30, 20);
    pic("art.fsh", 2, 40, 40, 200, 20, 20);
    pic("optart.fsh", 2, 200, 200, 40, 20, 12);
    pic("hud.fsh", 1, 120, 120, 120, 10, 10);
    // Starts at 1 to leave out the REAL.BLACK element, then gives the same state to each element
    // whatever its class.
    for (std::uint64_t i = 1; i < s.elements.size(); ++i) {
      s.element_pictures[i] = {"art.fsh", 0};
      s.indicator_levels[i] = 60;
      s.checkbox_states[i] = true;
      s.slider_states[i] = {2, 4};
      s.knockout_tracks[i] = {3, 1};
    }
    // The car view covers the whole 4:3 area: faint, so the elements under it show.
    s.car_view_images[5] = upload.upload_image(solid(30, 30, 90, 4, 4, 40));
    records::TrackArtRecord track;
    track.label = "A";
    track.base = records::TrackArtPicture{upload.upload_image(solid(250, 250, 250, 4, 4)), 40, 30, 250, 300};
    // Element 7 is the TrackSmall2dSpline of the menu.
    s.track_art[7] = {track, track};
    s.hud_pieces = {{1, 5, 5}};
    s.chronicle_entries = {{70}, {81}};
    auto inner = panels::load_fe_screen(upload, root, "inner", {});
    if (inner) {
      // The second layout becomes the content of element 4, the KVQ5.PANEL, and the outer screen
      // owns it from here on.
      inner->is_panel = true;
      inner->fonts = s.fonts;
      s.panels[4] = std::make_unique<screen::Screen>(std::move(*inner));
    }
    s.hidden_panels.clear();
    // Clock, random seed and glint state are all fixed before drawing, because animated elements
    // would otherwise differ from run to run. The glint state is kept outside the screen, so
    // loading a new screen is not enough to reset it.
    s.clock_ms = 1000;
    s.clock_ticks = 0;
    units::fe_random_seed(1);
    text_draw::reset_glint_state();
    auto sprites = draw::draw_screen_simple(s, 4.0f / 3.0f, nullptr, std::nullopt, nullptr);
    // A coarse lower bound that tells a nearly empty sprite list apart from a mere difference in
    // pixels; drawing continues either way.
    EXPECT_GT(sprites.size(), 100u);
    auto px = odt::read_sprite_frame(*front, std::move(sprites), kWidth, kHeight);
    if (!px) {
      ADD_FAILURE() << px.error().full_message();
      return {};
    }
    return *px;
  }
};

// The reference picture is looked up beside this source file through __FILE__, so the test does
// not depend on the working directory.
TEST(FeDrawEndToEnd, MenuWithEveryPassKindMatchesItsReferenceOnLavapipe) {
  MenuOnGpu m;
  ASSERT_TRUE(m.front) << m.failure;
  const auto pixels = m.draw();
  odt::expect_matches_reference(pixels, kWidth, kHeight,
                                std::filesystem::path(__FILE__).parent_path() / "data" / "fe_draw_menu_320x240.png",
                                "fe_draw_menu", kTolerance);
}

}  // namespace
}  // namespace fe_draw_image_test
