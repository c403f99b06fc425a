// The front-end frame's screen stack: the base screen's fade shared with
// the screens above it and the bottom bar, the career panel's pages, the
// screens marked as drawn over the 3-D room and a pending loading picture
// in the menus' place.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "kvq_ui/layout/transition.hpp"
#include "kvq_ui/loading.hpp"
#include "open_driftmoor/app/fe_room/draw.hpp"
#include "open_driftmoor/app/fe_room/screens.hpp"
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
  app.scene_state.frame_counter = 41;
  kvq_game::loading::LoadingArt art;
  art.tiles = {{5, 256, 256, 0, 0}, {6, 256, 256, 256, 0}};
  const auto expected = kvq_game::loading::tiled_screen_sprites(art.tiles, 16.0f / 9.0f);
  ASSERT_FALSE(expected.empty());
  room::draw_fe_sprites(app);
  EXPECT_NE(app.scene_state.scene.sprites, expected);  // the menus, with their side bars
  EXPECT_EQ(app.scene_state.frame_counter, 41u);

  app.fe.loading_screen = art;
  app.scene_state.scene.sprites.clear();
  room::draw_fe_sprites(app);
  EXPECT_EQ(app.scene_state.scene.sprites, expected);
  EXPECT_EQ(app.scene_state.frame_counter, 0u);
}

}  // namespace
}  // namespace fe_room_screens_test
