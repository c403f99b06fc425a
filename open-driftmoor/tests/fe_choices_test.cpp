// The option choices: the built-in defaults, the KVQ_CHOICE override, the
// values changed on screens, fe.txt, the HUD configuration and the
// enhancement options.
#include "open_driftmoor/app/fe_choices.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "kvq_settings/enhanced/settings.hpp"
#include "open_driftmoor/app/hud_config.hpp"
#include "open_driftmoor/app/state.hpp"

namespace fe_choices_test {
namespace {

namespace od = open_driftmoor;
namespace fc = od::app::fe_choices;
namespace es = kvq_game::enhanced::settings;
using od::app::state::AppState;

std::vector<std::uint32_t> ids(std::span<const std::uint32_t> s) { return {s.begin(), s.end()}; }

std::uint32_t index_of(AppState& app, std::string_view name) {
  const auto c = fc::option_choice(app, name);
  EXPECT_TRUE(c.has_value()) << name;
  return c ? c->index : 999;
}

void set_choice_switch(AppState& app, std::string value) {
  app.fe.layout_env.switches = kvq_game::enhanced::EnvSwitches::from_map({{"KVQ_CHOICE", std::move(value)}});
}

// A career that reports its open tournament event types.
class EventCareer final : public od::career_ui::ProgramCareer {
 public:
  std::pair<bool, std::int32_t> open{false, -1};
  std::pair<bool, bool> play_mode() const override { return {}; }
  void set_play_mode(bool, bool) override {}
  void clear_current_event() override {}
  std::expected<od::career_ui::CareerEventLaunch, std::string> start_career_mission() override {
    return std::unexpected("none");
  }
  std::vector<std::uint16_t> tournament_list() const override { return {}; }
  void select_current_tournament(std::size_t) override {}
  std::expected<od::career_ui::CareerEventLaunch, std::string> check_car_for_action() override {
    return std::unexpected("none");
  }
  const od::career_ui::RacedGarageCar* garage_car() const override { return nullptr; }
  std::pair<bool, std::int32_t> event_types_open() const override { return open; }
};

TEST(OptionChoice, TableAndDefaults) {
  AppState app;
  EXPECT_EQ(fc::OPTION_TABLE.size(), 39u);
  EXPECT_EQ(fc::OPTION_TABLE[8].accessor, "Tournament.EventType");
  EXPECT_FALSE(fc::option_choice(app, "Display.Nothing"));
  EXPECT_FALSE(fc::option_choice(app, "display.map"));  // names are case-sensitive
  EXPECT_EQ(index_of(app, "Display.Gear"), 1u);
  EXPECT_EQ(index_of(app, "Display.Map"), 0u);
  EXPECT_EQ(index_of(app, "Graphics.SkyRendering"), 2u);
  EXPECT_EQ(index_of(app, "Comms.Collision"), 1u);
  EXPECT_EQ(ids(fc::option_choice(app, "Graphics.CarDetail")->choices),
            (std::vector<std::uint32_t>{1506, 1502, 401, 1504, 1507}));
  app.bare_option_defaults = true;
  EXPECT_EQ(index_of(app, "Comms.Collision"), 0u);
  EXPECT_EQ(index_of(app, "Display.Gear"), 0u);
}

TEST(OptionChoice, SourcesInOrder) {
  AppState app;
  // fe.txt, then the values changed on screens over it.
  app.fe_text["map"] = "2";
  EXPECT_EQ(index_of(app, "Display.Map"), 2u);
  app.fe_text["map"] = "2x";
  EXPECT_EQ(index_of(app, "Display.Map"), 0u);
  app.fe_text["map"] = "+7";  // clamped to the four choices
  EXPECT_EQ(index_of(app, "Display.Map"), 3u);
  app.fe_settings["map"] = 1;
  EXPECT_EQ(index_of(app, "Display.Map"), 1u);
  // A row without a profile key keeps its value under its accessor name.
  app.fe_settings["Car.Roof"] = 1;
  EXPECT_EQ(index_of(app, "Car.Roof"), 1u);
  // The live audio quality byte ends the search.
  app.audio_levels.audio_quality = 2;
  app.fe_settings["audioquality"] = 0;
  EXPECT_EQ(index_of(app, "Audio.Quality"), 2u);
}

TEST(OptionChoice, ChoiceOverride) {
  struct Case {
    std::string value;
    std::uint32_t want;
  } cases[] = {
      {"Display.Map=9", 3},                       // clamped to four choices
      {"Display.Gear=0,Display.Map= 2 ", 2},      // the value is trimmed
      {"Display.Map=x,Display.Map=2", 0},         // the first item decides nothing: the ordinary sources
      {" Display.Map=2", 0},                      // a leading blank matches nothing
      {"Display.Map,Display.Map=+1", 1},          // an item without "=" is skipped
      {"Display.Map=99999999999999999999999", 0},  // overflow
  };
  for (const auto& c : cases) {
    AppState app;
    set_choice_switch(app, c.value);
    EXPECT_EQ(index_of(app, "Display.Map"), c.want) << c.value;
  }
  EXPECT_EQ(fc::override_choice("A=1", "A", 0), 0u);
}

TEST(OptionChoice, TournamentEventTypeUnderACareer) {
  AppState app;
  EXPECT_EQ(ids(fc::option_choice(app, "Tournament.EventType")->choices),
            (std::vector<std::uint32_t>{470, 471, 472, 473}));
  auto career = std::make_unique<EventCareer>();
  auto* c = career.get();
  app.career = std::move(career);
  // None open still offers the first type, and the index stays inside it.
  app.fe_settings["Tournament.EventType"] = 3;
  auto choice = fc::option_choice(app, "Tournament.EventType");
  ASSERT_TRUE(choice);
  EXPECT_EQ(ids(choice->choices), (std::vector<std::uint32_t>{470}));
  EXPECT_EQ(choice->index, 0u);
  c->open = {false, 1};
  EXPECT_EQ(ids(fc::option_choice(app, "Tournament.EventType")->choices), (std::vector<std::uint32_t>{470, 471}));
  c->open = {true, -1};
  EXPECT_EQ(ids(fc::option_choice(app, "Tournament.EventType")->choices),
            (std::vector<std::uint32_t>{471, 472, 473}));
}

TEST(OptionChoice, EnhancementOptions) {
  ASSERT_EQ(es::ENHANCEMENT_TABLE[32].id, "E33");
  ASSERT_EQ(es::ENHANCEMENT_TABLE[34].id, "E38");
  AppState app;
  app.enhancements = {};
  EXPECT_FALSE(fc::option_choice(app, "Enh.E999"));
  EXPECT_FALSE(fc::option_choice(app, "Enh."));
  app.enhancements.level[31] = 6;
  auto c = fc::option_choice(app, "Enh.MFXSCALE");
  ASSERT_TRUE(c);
  EXPECT_EQ(ids(c->choices), (std::vector<std::uint32_t>{903111, 903112, 903113}));
  EXPECT_EQ(c->index, 1u);
  EXPECT_EQ(index_of(app, "Enh.MFXMODE"), 1u);
  app.enhancements.level[31] = 0;
  EXPECT_EQ(index_of(app, "Enh.MFXSCALE"), 1u);
  app.enhancements.level[34] = 1;
  c = fc::option_choice(app, "Enh.E38");
  EXPECT_EQ(ids(c->choices), (std::vector<std::uint32_t>{900572, 900574}));
  EXPECT_EQ(c->index, 0u);
  app.enhancements.level[34] = 2;
  EXPECT_EQ(index_of(app, "Enh.E38"), 1u);
  // Without an HDR display: the single "unavailable" choice, whatever the level.
  app.enhancements.level[32] = 1;
  c = fc::option_choice(app, "Enh.E33");
  EXPECT_EQ(ids(c->choices), (std::vector<std::uint32_t>{900300 + 8 * 32 + 2}));
  EXPECT_EQ(c->index, 0u);
  app.hdr_output_available = true;
  c = fc::option_choice(app, "Enh.E33");
  EXPECT_EQ(c->choices.size(), 2u);
  EXPECT_EQ(c->index, 1u);
  // An ordinary row: 900300 + 8 x position + option.
  c = fc::option_choice(app, "Enh.E1");
  ASSERT_TRUE(c);
  EXPECT_EQ(c->choices.front(), 900300u);
  // The opt-in set held aside is what the page shows.
  app.enhancements = {};
  EXPECT_EQ(index_of(app, "Enh.VIEW"), 1u);
  app.fe.enh_optin_pending = true;
  app.fe.enh_optin_set.level[0] = 1;
  EXPECT_EQ(index_of(app, "Enh.VIEW"), 0u);
}

TEST(OptionChoice, HudOptionsFromTheConfiguration) {
  namespace hc = od::app::hud_config;
  AppState app;
  hc::HudConfig config;
  hc::ensure_hud_config_section(config, 0, 640, 480);
  config.pending[4] = 2;  // map
  hc::apply_pending_hud_options(config, 0, 640, 480);
  app.hud_config = config;
  app.hud_config_loaded = true;
  app.fe_settings["map"] = 1;  // the configuration answers first
  EXPECT_EQ(index_of(app, "Display.Map"), 2u);
  app.hud_config->pending[4] = 3;
  EXPECT_EQ(index_of(app, "Display.Map"), 3u);
  // Another display size: the layout's own section number stands in.
  app.hud_config->pending[4].reset();
  app.display_size = {1024, 768};
  EXPECT_EQ(index_of(app, "Display.Map"), 2u);
  // Not HUD keys: the screen layout lives in fe_settings.
  app.fe_settings["screenlayout"] = 2;
  EXPECT_EQ(index_of(app, "Display.ScreenLayout"), 2u);
  EXPECT_EQ(app.hud_config_borrows, 0);
}

TEST(OptionList, ChoicesAsTexts) {
  AppState app;
  app.prepared.config.texts.fe_texts = {{1500, "Off"}, {1808, "Small"}};
  const auto list = fc::option_list(app, "Display.Map(LIST)");
  ASSERT_TRUE(list);
  EXPECT_EQ(list->items, (std::vector<std::string>{"Off", "Small", "", ""}));
  EXPECT_EQ(list->selection, 0u);
  EXPECT_FALSE(fc::option_list(app, "Nothing.Here"));
}

TEST(OptionFrontEnd, TheRaceReadsTheChoices) {
  AppState app;
  app.fe_settings["map"] = 3;
  fc::bind_option_front_end(app);
  EXPECT_EQ(app.services.front_end->option_choice("Display.Map"), 3u);
  EXPECT_EQ(app.services.front_end->option_choice("Nothing"), std::nullopt);
  EXPECT_EQ(app.services.front_end->network_flag(), 0);
}

}  // namespace
}  // namespace fe_choices_test
