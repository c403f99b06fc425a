// The front-end frame's screen stack: the base screen's fade shared with
// the screens above it and the bottom bar, the veil of that fade, the
// information box, the career panel's pages, the screens marked as drawn
// over the 3-D room and a pending loading picture in the menus' place.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "kvq_formats/fnt.hpp"
#include "kvq_renderer/images.hpp"
#include "kvq_testkit/fnt.hpp"
#include "kvq_ui/layout/transition.hpp"
#include "kvq_ui/loading.hpp"
#include "open_driftmoor/app/fe_room/draw.hpp"
#include "open_driftmoor/app/fe_room/loads.hpp"
#include "open_driftmoor/app/fe_room/screens.hpp"
#include "open_driftmoor/app/fe_room/sprites.hpp"
#include "open_driftmoor/app/render_scene.hpp"
#include "open_driftmoor/app/state.hpp"
#include "open_driftmoor/career_ui/program.hpp"

namespace fe_room_screens_test {
namespace {

namespace room = open_driftmoor::app::fe_room;
namespace transition = kvq_game::layout::transition;
using kvq_game::layout::screen::Screen;
using open_driftmoor::app::state::AppState;

Screen page(std::string hook = "ID_NONE") {
  Screen s;
  kvq_formats::lc::LcElement root{"KVQ5.HEADER", "root", {}};
  if (!hook.empty()) root.props.emplace("callbacklist", std::move(hook));
  s.elements.push_back(std::move(root));
  return s;
}

// The stack keeps its storage, so that the references stay good.
Screen& push_covered(AppState& app, std::string hook = "ID_NONE") {
  app.fe.layout_stack.reserve(4);
  app.fe.layout_stack.push_back({"covered", page(std::move(hook))});
  return app.fe.layout_stack.back().screen;
}

TEST(FeRoomScreens, TheBaseScreensFadeIsSharedAboveIt) {
  AppState app;
  app.fe.fe_screen = page();
  app.fe.bottom_bar = page();
  Screen& base = push_covered(app);
  push_covered(app);
  // The base slides out halfway; its copy from an earlier frame is stale.
  base.transition_phase = 2;
  base.transition_ms = 250;
  base.panel_level = 400;
  const auto fade = room::share_base_fade(app.fe);
  EXPECT_EQ(fade.level, 256u);
  EXPECT_TRUE(fade.closing);
  EXPECT_EQ(base.panel_level, 0u);
  for (const Screen* s : {&app.fe.layout_stack[1].screen, &*app.fe.fe_screen, &*app.fe.bottom_bar}) {
    EXPECT_EQ(s->panel_level, 256u);
    EXPECT_EQ(s->panel_closing, 1);
    // A screen above keeps its own slide and takes the larger of the two.
    EXPECT_EQ(transition::screen_transition_level(*s).level, 256u);
  }

  // Alone, the current screen is the base: its own copy goes, the bar follows it.
  app.fe.layout_stack.clear();
  app.fe.fe_screen->panel_level = 300;
  app.fe.fe_screen->transition_phase = 1;
  app.fe.fe_screen->transition_ms = 500;  // slid in
  room::share_base_fade(app.fe);
  EXPECT_EQ(app.fe.fe_screen->panel_level, 0u);
  EXPECT_EQ(app.fe.bottom_bar->panel_level, 0u);
  EXPECT_EQ(app.fe.bottom_bar->panel_closing, 0);

  // No current screen: the bar's copy is cleared.
  app.fe.bottom_bar->panel_level = 128;
  app.fe.bottom_bar->panel_closing = 1;
  app.fe.fe_screen.reset();
  room::share_base_fade(app.fe);
  EXPECT_EQ(app.fe.bottom_bar->panel_level, 0u);
  EXPECT_EQ(app.fe.bottom_bar->panel_closing, 0);
}

// The veil drawn before the bottom bar: its sprites of the bar's plain-quad
// texture spanning the whole frame.
constexpr kvq_renderer::scene::TextureId kBarWhite = 77;
std::vector<room::Sprite> veils(AppState& app, float aspect) {
  std::vector<room::Sprite> out, found;
  room::draw_fe_screen_stack(app, aspect, out);
  for (const auto& s : out)
    if (s.texture == kBarWhite && s.pos == room::Sprite{}.pos && s.size[0] == aspect && s.size[1] == 1.0f)
      found.push_back(s);
  return found;
}

TEST(FeRoomScreens, TheBasesFadeVeilsTheFrameUnderTheBottomBar) {
  struct Case {
    const char* name;
    std::uint8_t phase;  // 1 coming in, 2 going out
    std::uint32_t ms;
    std::uint32_t delay;  // frames before the clock runs
    bool pop_up;          // the transition is a pop-up's over a settled base
    float alpha;          // 0: no veil
  };
  const Case cases[] = {
      {"coming in, waiting for its first frames", 1, 0, 3, false, 1.0f},
      {"coming in at 0 ms", 1, 0, 0, false, 1.0f},
      {"coming in at 250 ms", 1, 250, 0, false, 0.5f},
      {"coming in at 500 ms", 1, 500, 0, false, 0.0f},
      {"coming in past 500 ms", 1, 900, 0, false, 0.0f},
      {"going out at 0 ms", 2, 0, 0, false, 0.0f},
      {"going out at 250 ms", 2, 250, 0, false, 0.5f},
      {"going out at 500 ms", 2, 500, 0, false, 1.0f},
      {"going out past 500 ms", 2, 900, 0, false, 1.0f},
      {"in place", 0, 0, 0, false, 0.0f},
      {"a pop-up coming in over a settled base", 1, 0, 0, true, 0.0f},
  };
  for (const float aspect : {4.0f / 3.0f, 16.0f / 9.0f}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      AppState app;
      app.fe.bottom_bar = page();
      app.fe.bottom_bar->white_texture = kBarWhite;
      app.fe.fe_screen = page();
      if (c.pop_up) push_covered(app);
      app.fe.fe_screen->transition_phase = c.phase;
      app.fe.fe_screen->transition_ms = c.ms;
      app.fe.fe_screen->transition_delay = c.delay;
      const auto found = veils(app, aspect);
      if (c.alpha == 0.0f) {
        EXPECT_TRUE(found.empty());
        continue;
      }
      ASSERT_EQ(found.size(), 1u);
      EXPECT_EQ(found[0].colour, (kvq_renderer::sprite::Rgba{0.0f, 0.0f, 0.0f, c.alpha}));
    }
  }
  // Without a bottom bar there is no veil; without a screen neither.
  AppState app;
  app.fe.fe_screen = page();
  app.fe.fe_screen->transition_phase = 1;
  std::vector<room::Sprite> out;
  room::draw_fe_screen_stack(app, 4.0f / 3.0f, out);
  for (const auto& s : out) EXPECT_NE(s.colour, (kvq_renderer::sprite::Rgba{0.0f, 0.0f, 0.0f, 1.0f}));
  app.fe.fe_screen.reset();
  app.fe.bottom_bar = page();
  app.fe.bottom_bar->white_texture = kBarWhite;
  app.fe.bottom_bar->transition_phase = 1;
  EXPECT_TRUE(veils(app, 4.0f / 3.0f).empty());
}

// A font whose glyphs are 12 high, on texture 91.
kvq_game::text::FeFont box_font() {
  kvq_testkit::FntAtlas atlas;
  atlas.width = 8;
  atlas.height = 12;
  atlas.pixels = kvq_testkit::pack_nibbles(std::vector<std::uint8_t>(96, 15));
  const kvq_testkit::FntGlyph glyphs[] = {{'A', 6, 12, 0, 0, 7, 0, 0}, {'K', 6, 12, 0, 0, 7, 0, 0},
                                          {'O', 6, 12, 0, 0, 7, 0, 0}, {' ', 1, 1, 7, 11, 4, 0, 0}};
  kvq_renderer::images::HeadlessImageUpload upload;
  auto font =
      kvq_game::text::load_fe_font(upload, kvq_formats::fnt::parse_fntf_font(kvq_testkit::fntf_font(glyphs, atlas)).value());
  font.texture = 91;
  return font;
}

Screen box_screen(bool with_texts) {
  Screen s = page();
  s.fonts.insert_or_assign("univers10b.ffn", box_font());
  s.fonts.insert_or_assign("universc11m.ffn", box_font());
  if (with_texts) {
    auto strings = std::make_shared<kvq_formats::fe_strings::FeStringTables>();
    strings->fe_texts = {{702, "OK"}};
    s.strings = std::move(strings);
  }
  return s;
}

// Glyphs of the 12-high font: (layout x, layout y, alpha) of each.
struct Glyph {
  float x, y, alpha;
};
std::vector<Glyph> box_glyphs(const std::vector<room::Sprite>& out) {
  std::vector<Glyph> found;
  for (const auto& s : out)
    if (s.texture == 91) found.push_back({s.pos[0] * 640.0f, s.pos[1] * 480.0f, s.colour[3]});
  return found;
}

TEST(FeRoomScreens, TheInformationBoxIsDrawnOverItsScreenWithItsTexts) {
  struct Case {
    const char* name;
    bool current_screen;  // else the box goes over the bottom bar
    bool visible;
    std::uint8_t fade;
    bool texts;
    std::size_t label_glyphs;  // "OK" on the button row
    float alpha;
  };
  const Case cases[] = {
      {"over the current screen", true, true, 255, true, 2, 1.0f},
      {"over the bottom bar without a screen", false, true, 255, true, 2, 1.0f},
      {"fading out after its answer", true, false, 102, true, 2, 0.4f},
      {"a label the texts lack is left out", true, true, 255, false, 0, 1.0f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AppState app;
    app.fe.bottom_bar = box_screen(c.texts);
    if (c.current_screen) app.fe.fe_screen = box_screen(c.texts);
    kvq_game::layout::overlays::FeDialog d;
    d.message = "AA";
    d.buttons = {{702, true}};
    d.visible = c.visible;
    d.fade = c.fade;
    app.fe.dialog = d;
    ASSERT_TRUE(room::info_box_shown(app.fe));
    std::vector<room::Sprite> out;
    room::draw_fe_screen_stack(app, 4.0f / 3.0f, out);
    const auto glyphs = box_glyphs(out);
    // The message's two glyphs at the box's top + 10 (the box 213..268 at the
    // frame's middle), then the label's on the button row at 247.
    ASSERT_EQ(glyphs.size(), 2 + c.label_glyphs);
    std::size_t message = 0, label = 0;
    for (const auto& g : glyphs) {
      EXPECT_NEAR(g.alpha, c.alpha, 1e-3f);
      EXPECT_GT(g.x, 155.0f);
      EXPECT_LT(g.x, 485.0f);
      if (g.y >= 223.0f && g.y < 235.0f) ++message;
      if (g.y >= 247.0f && g.y < 265.0f && g.x >= 280.0f && g.x < 360.0f) ++label;
    }
    EXPECT_EQ(message, 2u);
    EXPECT_EQ(label, c.label_glyphs);
  }
  // Gone once faded out; none without a dialog.
  AppState app;
  app.fe.fe_screen = box_screen(true);
  EXPECT_FALSE(room::info_box_shown(app.fe));
  app.fe.dialog.emplace();
  app.fe.dialog->visible = false;
  app.fe.dialog->fade = 0;
  EXPECT_FALSE(room::info_box_shown(app.fe));
  std::vector<room::Sprite> out;
  room::draw_fe_screen_stack(app, 4.0f / 3.0f, out);
  EXPECT_TRUE(box_glyphs(out).empty());
}

TEST(FeRoomScreens, TheCareerPanelShowsInCareerModeOnTheBasesPages) {
  struct Case {
    const char* name;
    std::uint8_t game_type;
    std::string base_hook;
    bool bottom_bar;
    bool shown;
  };
  const Case cases[] = {
      {"a career page", 4, "ID_GARAGE", true, true},
      {"no hook reads as ID_NONE", 4, "", true, true},
      {"the main screen hides it", 4, "ID_MAINSCREEN", true, false},
      {"upper-cased first", 4, "id_fdvictoryscreen", true, false},
      {"a longer id is no listed page", 4, "ID_CREDITS_AND_MORE_AND_MORE_AND_MORE", true, true},
      {"not in career mode", 3, "ID_GARAGE", true, false},
      {"no bottom bar", 4, "ID_GARAGE", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AppState app;
    app.fe.fe_game_type = c.game_type;
    if (c.bottom_bar) app.fe.bottom_bar = page();
    // The oldest covered screen decides, not the current one.
    app.fe.fe_screen = page("ID_CREDITS");
    push_covered(app, c.base_hook);
    push_covered(app, "ID_CREDITS");
    EXPECT_EQ(room::shows_career_panel(app.fe), c.shown);
  }
}

TEST(FeRoomScreens, TheCareerPanelMarksTheCareersEraAtTheBasesFade) {
  AppState app;
  app.fe.fe_game_type = 4;
  app.fe.fe_screen = page("ID_GARAGE");
  app.fe.bottom_bar = page();
  kvq_game::layout::records::CareerTabs tabs;
  tabs.tab1 = kvq_game::layout::records::ArtPicture{61, 10, 10, 0, 0};
  tabs.tab2 = kvq_game::layout::records::ArtPicture{62, 10, 10, 0, 0};
  tabs.tab3 = kvq_game::layout::records::ArtPicture{63, 10, 10, 0, 0};
  app.fe.bottom_bar->career_tabs = std::move(tabs);
  const auto tab_sprites = [&app] {
    std::vector<room::Sprite> out;
    room::draw_fe_screen_stack(app, 4.0f / 3.0f, out);
    std::vector<room::Sprite> found;
    for (const auto& s : out)
      if (s.texture >= 61 && s.texture <= 63) found.push_back(s);
    return found;
  };
  // Without a career no tab is lit.
  EXPECT_TRUE(tab_sprites().empty());

  auto session = std::make_shared<open_driftmoor::career_ui::CareerSession>();
  session->career.era = kvq_game::career::record::CareerEra::Golden;
  app.career = std::make_unique<open_driftmoor::career_ui::SessionCareer>(session);
  auto found = tab_sprites();
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].texture, 62u);
  EXPECT_FLOAT_EQ(found[0].colour[3], 1.0f);
  // Halfway through the base's slide the panel is half faded.
  app.fe.fe_screen->transition_phase = 2;
  app.fe.fe_screen->transition_ms = 250;
  found = tab_sprites();
  ASSERT_EQ(found.size(), 1u);
  EXPECT_FLOAT_EQ(found[0].colour[3], 128.0f / 255.0f);
}

TEST(FeRoomScreens, TheCurrentAndTheOldestScreenChainsAreMarkedOverTheRoom) {
  AppState app;
  app.fe.fe_screen = page();
  app.fe.fe_screen->next = std::make_unique<Screen>(page());
  app.fe.bottom_bar = page();
  Screen& base = push_covered(app);
  base.next = std::make_unique<Screen>(page());
  Screen& middle = push_covered(app);
  room::mark_screens_over_room(app.fe, true);
  for (const Screen* s : {&*app.fe.fe_screen, app.fe.fe_screen->next.get(), &base, base.next.get()})
    EXPECT_TRUE(s->over_room);
  EXPECT_FALSE(middle.over_room);
  EXPECT_FALSE(app.fe.bottom_bar->over_room);
  room::mark_screens_over_room(app.fe, false);
  for (const Screen* s : {&*app.fe.fe_screen, app.fe.fe_screen->next.get(), &base, base.next.get()})
    EXPECT_FALSE(s->over_room);
}

TEST(FeRoomScreens, APendingLoadingPictureTakesTheMenusPlace) {
  AppState app;
  app.fe.fe_screen = page();
  app.scene_state.aspect = 16.0f / 9.0f;
  auto& frames = room::room_loads(app).sprite_frames;
  frames = 41;
  kvq_game::loading::LoadingArt art;
  art.tiles = {{5, 256, 256, 0, 0}, {6, 256, 256, 256, 0}};
  const auto expected = kvq_game::loading::tiled_screen_sprites(art.tiles, 16.0f / 9.0f);
  ASSERT_FALSE(expected.empty());
  room::draw_fe_sprites(app);
  EXPECT_NE(app.scene_state.scene.sprites, expected);  // the menus, with their side bars
  EXPECT_EQ(frames, 41u);

  app.fe.loading_screen = art;
  app.scene_state.scene.sprites.clear();
  room::draw_fe_sprites(app);
  EXPECT_EQ(app.scene_state.scene.sprites, expected);
  EXPECT_EQ(frames, 0u);
}

// The frame without a room phase draws the same information box.
TEST(FeRoomScreens, TheFallbackFrameDrawsTheDialogWithItsTexts) {
  const struct {
    const char* name;
    bool visible;
    std::uint8_t fade;
    std::size_t glyphs;  // "AA" and "OK"
  } cases[] = {{"shown", true, 255, 4}, {"fading out", false, 102, 4}, {"faded out", false, 0, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AppState app;
    app.scene_state.aspect = 4.0f / 3.0f;
    app.fe.fe_screen = box_screen(true);
    kvq_game::layout::overlays::FeDialog d;
    d.message = "AA";
    d.buttons = {{702, true}};
    d.visible = c.visible;
    d.fade = c.fade;
    app.fe.dialog = d;
    open_driftmoor::app::render_scene::draw_fe_screens(app);
    EXPECT_EQ(box_glyphs(app.scene_state.scene.sprites).size(), c.glyphs);
  }
}

}  // namespace
}  // namespace fe_room_screens_test
