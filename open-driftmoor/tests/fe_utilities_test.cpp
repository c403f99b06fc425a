// The menus' frame utilities: the parts list's rows, the rows under the
// pointer, the chronicle icons and named buttons a click finds, the race
// standing still with force feedback, and the effects level the frame
// hands the renderer.

#include <gtest/gtest.h>

#include "fe_fixture.hpp"
#include "kvq_base/log.hpp"
#include "kvq_input/gamepad.hpp"
#include "kvq_renderer/kvq_renderer.hpp"
#include "kvq_formats/lc.hpp"
#include "kvq_testkit/layout_text.hpp"
#include "kvq_testkit/log_capture.hpp"
#include "kvq_testkit/pads.hpp"
#include "kvq_testkit/recording_core.hpp"
#include "kvq_ui/layout/lists.hpp"
#include "open_driftmoor/app/fe_flow.hpp"
#include "open_driftmoor/app/fe_lists/builders.hpp"
#include "open_driftmoor/app/frame/app_frame.hpp"
#include "open_driftmoor/app/frame/fe_utilities.hpp"
#include "open_driftmoor/app/shop.hpp"
#include "open_driftmoor/app/state.hpp"
#include "open_driftmoor/career_ui/program.hpp"
#include "open_driftmoor/career_ui/session.hpp"
#include "window_loop_fakes.hpp"

namespace fe_utilities_test {
namespace {

namespace od = open_driftmoor;
namespace frame = od::app::frame;
namespace fr = kvq_renderer::front;
using frame::PartsRow;
using od::app::state::AppState;

// ---- Parts.AllParts ----

struct PartsCareer {
  AppState app;
  // Shared with the SessionCareer inside the app, so catalogue and garage entries written through
  // this pointer are what the app sees.
  std::shared_ptr<od::career_ui::CareerSession> session = std::make_shared<od::career_ui::CareerSession>();

  PartsCareer() {
    app.career = std::make_unique<od::career_ui::SessionCareer>(session);
    kvq_formats::career::CarDbEntry car;
    car.car_id = 12;
    car.name = "Abc Roadster";
    // The ids tie the data together: the garage holds car 12, the catalogue's car 12 lists part 5,
    // and part 5 is the one record below. If one of them differed, the open catalogue could lose
    // its part row.
    car.part_ids = {5};
    session->catalogues.cars = {car};
    kvq_formats::career::PartRecord exhaust;
    exhaust.part_id = 5;
    exhaust.word_4 = 60;
    exhaust.name = "X-1";
    exhaust.part_type = 1;
    exhaust.word_92 = 300;
    session->catalogues.parts = {exhaust};
    session->career.garage.emplace_back().car_id = 12;
  }
  // The spares heading's row as the list shows it.
  std::uint64_t spares_heading() const {
    // Builds the rows from the sections as they are now, so set shop_sections before calling it.
    // The career has no spares, which makes their heading the last row, at size minus one.
    const od::app::shop::ShopCareer c{session->career, session->catalogues, 0};
    const auto rows = od::app::shop::build_parts_shop_rows(c, od::app::fe_lists::builders::fe_texts(app),
                                                           app.fe.shop_sections);
    return rows->entries.size() - 1;  // no spares: the last row
  }
};

TEST(FeUtilities, PartsRows) {
  PartsCareer p;
  // The catalogue shut: the spares heading is row 1, whatever the career.
  EXPECT_EQ(frame::classify_parts_row(p.app, 0), PartsRow::heading);
  EXPECT_EQ(frame::classify_parts_row(p.app, 1), PartsRow::toggle);
  EXPECT_EQ(frame::classify_parts_row(p.app, 2), PartsRow::ordinary);
  // Open: the parts come between, the heading after them is the toggle.
  p.app.fe.shop_sections = 0x0001;
  const std::uint64_t toggle = p.spares_heading();
  // Guards the next two checks: were the heading still at row 1, the same row would have to be
  // both ordinary and the toggle.
  ASSERT_GT(toggle, 1u);
  EXPECT_EQ(frame::classify_parts_row(p.app, 1), PartsRow::ordinary);
  EXPECT_EQ(frame::classify_parts_row(p.app, toggle), PartsRow::toggle);
  // The spares open too: the catalogue's byte alone decides.
  p.app.fe.shop_sections = 0x0101;
  // The index taken with the spares shut still holds, because opening them adds nothing above
  // their heading. The low byte of shop_sections is the catalogue's and the high byte the spares',
  // so 0x0101 opens both.
  EXPECT_EQ(frame::classify_parts_row(p.app, toggle), PartsRow::toggle);
  // A mode byte other than 1, or no career: row 1.
  p.app.fe.shop_sections = 0x0002;
  EXPECT_EQ(frame::classify_parts_row(p.app, 1), PartsRow::toggle);
  p.app.fe.shop_sections = 0x0001;
  p.app.career.reset();
  // Without a career there are no rows to count, so the toggle falls back to row 1 even though the
  // catalogue's byte says open.
  EXPECT_EQ(frame::classify_parts_row(p.app, 1), PartsRow::toggle);
  EXPECT_EQ(frame::classify_parts_row(p.app, 0), PartsRow::heading);
}

// ---- the row under the pointer ----

TEST(FeUtilities, ListRowsUnderThePointer) {
  od::testing::FeTree tree;
  tree.screen("lists", "ID_LISTS",
              {{"KVQ5.ListBox", {{"name", "ID_A"}, {"pos", "20,20"}, {"width", "100"}}},
               {"KVQ5.ListBox", {{"name", "ID_R"}, {"accessor", "Replay.List"}, {"pos", "250,150"}, {"width", "200"}}},
               {"KVQ5.ListBox", {{"name", "ID_U"}, {"accessor", "UserList.UserList"}, {"pos", "250,300"}, {"width", "200"}}}});
  AppState app;
  od::testing::fe_app(app, tree);
  app.front = fr::new_headless_front(640, 480);
  od::app::fe_flow::open_fe_screen(app, "lists", 0, true);
  ASSERT_TRUE(app.fe.fe_screen);
  auto& s = *app.fe.fe_screen;
  const auto boxes = kvq_game::layout::lists::collect_listbox_accessors(s);
  ASSERT_EQ(boxes.size(), 3u);
  for (const auto& box : boxes) {
    // A new vector for each box, since it is moved into the list. Five rows of 14 units make each
    // list 70 units high.
    std::vector<kvq_game::layout::records::ListRow> rows(5, kvq_game::layout::records::TextRow{"row"});
    kvq_game::layout::lists::build_list_rows(s, box.second, std::move(rows), std::nullopt);
  }
  // Rows of 14 units from the box's top.
  const float replay_row3 = 150 + 14 * 3 + 1;
  // The box starts at 150, so row 3 begins at 150 + 42 = 192 and the pointer at 193 is just inside
  // it. The five rows end at 220, which is why 221 further down hits nothing although the pointer
  // is still below the same box top.
  EXPECT_EQ(frame::replay_list_row_at(260, replay_row3, s), 3u);
  EXPECT_EQ(frame::accessor_list_row_at("Replay.List", 260, replay_row3, s), 3u);
  EXPECT_FALSE(frame::accessor_list_row_at("replay.list", 260, replay_row3, s)) << "exact bytes";
  EXPECT_FALSE(frame::user_list_row_at(260, replay_row3, s));
  // The user list starts at 300, so 301 falls in its first row. The lookup above missed because
  // its pointer was over the replay list, and each of these functions answers for its own accessor
  // alone.
  EXPECT_EQ(frame::user_list_row_at(260, 301, s), 0u);
  EXPECT_FALSE(frame::replay_list_row_at(260, 150 + 14 * 5 + 1, s)) << "below the last row";
  // Any list box, the first in collection order; one without an accessor gives an empty name.
  EXPECT_EQ(frame::list_row_under_pointer(260, replay_row3, s), (frame::ListRowHit{"Replay.List", 3}));
  EXPECT_EQ(frame::list_row_under_pointer(25, 21, s), (frame::ListRowHit{"", 0}));
  EXPECT_FALSE(frame::list_row_under_pointer(600, 10, s));
}

TEST(FeUtilities, ChronicleIconsAndNamedButtons) {
  namespace lt = kvq_testkit::layout_text;
  // The order matters: the checks below name elements by their index here, from 0 for the header
  // to 7 for the button without a name. Inserting an element shifts all the later numbers.
  const std::vector<lt::LayElement> elements{{"KVQ5.HEADER", {}},
                                             {"KVQ5.ChroniclePictureIcon", {{"number", "4"}}},
                                             {"KVQ5.GOTOBUTTON", {{"name", "Id_ShowDamageButton"}}},
                                             {"KVQ5.ChroniclePictureIcon", {}},
                                             {"KVQ5.GOTOBUTTON", {{"name", "id_racemodel"}}},
                                             {"KVQ5.GOTOBUTTON", {{"name", "ID_LINETWO"}}},
                                             {"KVQ5.GOTOBUTTON", {{"name", "ID_SHOWPARTSBUTTON"}}},
                                             {"KVQ5.GOTOBUTTON", {}}};
  const auto s = kvq_game::layout::screen::make_screen(kvq_formats::lc::parse_lc_layout(lt::lay_script(elements)),
                                                       nullptr, nullptr);
  // The place among the icons, not the icon's number.
  EXPECT_EQ(frame::chronicle_icon_position(1, s), 0u);
  // Element 3 is the second icon in the layout, so its place is 1. It has no number attribute, and
  // that makes no difference.
  EXPECT_EQ(frame::chronicle_icon_position(3, s), 1u);
  EXPECT_FALSE(frame::is_chronicle_icon(2, s));
  // The answer is 0 for the parts button and 1 for the damage button, regardless of which comes
  // first in the layout.
  EXPECT_EQ(frame::parts_damage_button_of(6, s), 0u);
  EXPECT_EQ(frame::parts_damage_button_of(2, s), 1u) << "names without case";
  EXPECT_FALSE(frame::parts_damage_button_of(4, s));
  // The model lines' buttons by their line; a line without a name matches
  // no element, an unnamed one included.
  std::array<od::app::chronicle::ModelLine, 4> lines{};
  lines[1] = {"ID_LINETWO", "iconsb"};
  EXPECT_EQ(frame::model_button_of(4, s, lines), 0u);
  // 0 is kept for the race model's own button, so a line's button answers with its index plus one:
  // lines[1] gives 2. Without the lines the same element matches nothing, as the next check shows.
  EXPECT_EQ(frame::model_button_of(5, s, lines), 2u);
  EXPECT_FALSE(frame::model_button_of(5, s));
  EXPECT_FALSE(frame::model_button_of(7, s, lines));
  EXPECT_FALSE(frame::model_button_of(6, s, lines));
}

TEST(FeUtilities, AudioDisabledWarning) {
  const kvq_testkit::LogCapture log;
  frame::warn_audio_disabled(kvq_base::Error("no device"));
  EXPECT_EQ(log.count({"audio disabled", "error=\"no device\""}), 1u);
}

// ---- a race standing still ----

struct FfDebugLog {
  // Opens the log to debug for all targets, so that the force feedback commands the test looks for
  // reach the capture. Afterwards the filter is read from the environment again.
  FfDebugLog() { kvq_base::log::set_filter(kvq_base::log::Filter::parse("debug")); }
  ~FfDebugLog() { kvq_base::log::set_filter(kvq_base::log::Filter::from_environment()); }
};

TEST(FeUtilities, SilencedForceFeedback) {
  const FfDebugLog debug;
  struct Case {
    std::uint8_t mode;
    std::vector<std::string> stops;  // the slots stopped, in order
    bool marks_cleared;
  };
  // Mode 1 stops four slots, in the order 2, 1, 0, 3, and zeroes the rumble. Mode 0 sends no
  // command and leaves the rumble alone but still clears the road and spring marks. Mode 2 changes
  // nothing.
  const Case cases[] = {
      {1, {"slot: 2", "slot: 1", "slot: 0", "slot: 3"}, true},
      {0, {}, true},
      {2, {}, false},  // no force feedback: nothing at all
  };
  for (const auto& c : cases) {
    // The backend is declared before the app so that it outlives the pads opened on it.
    kvq_testkit::FakePadBackend fake;
    kvq_testkit::FakePad pad;
    pad.id = 1;
    pad.rumble = true;
    fake.pads = {pad};
    AppState app;
    // The clock is captured by value and stands still, one hour after its epoch, so no time passes
    // for the pads during the test.
    const auto now = kvq_input::Instant{} + std::chrono::hours(1);
    app.pads.emplace(kvq_input::gamepad::open_gamepads(fake, [now] { return now; }));
    app.pads->active_pad = 1;
    // Rumble and marks start out set, so that clearing them shows, and so does leaving them alone.
    app.pads->rumble.steady_strong = 0.5f;
    app.ff_levels.total = 50;
    auto& ff = app.race.ff_state;
    ff.direction_mode = c.mode;
    ff.road_on = true;
    ff.spring_on = true;
    const kvq_testkit::LogCapture log;
    frame::silence_force_feedback(app);
    std::vector<std::string> lines;
    for (const auto& line : log.lines())
      if (line.find("force feedback command") != std::string::npos) lines.push_back(line);
    // The counts must match before the loop, which indexes c.stops by the number of lines found.
    // The mode is printed as an int because a uint8_t would be streamed as a character.
    ASSERT_EQ(lines.size(), c.stops.size()) << int{c.mode};
    for (std::size_t i = 0; i < lines.size(); ++i)
      EXPECT_NE(lines[i].find("kind: 0, " + c.stops[i]), std::string::npos) << lines[i];
    EXPECT_EQ(app.pads->rumble.steady_strong, c.mode == 1 ? 0.0f : 0.5f) << int{c.mode};
    EXPECT_EQ(!ff.road_on && !ff.spring_on, c.marks_cleared) << int{c.mode};
  }
}

TEST(FeUtilities, WithoutPadsOnlyTheMarksGo) {
  AppState app;
  app.race.ff_state.direction_mode = 1;
  app.race.ff_state.road_on = true;
  // `pads` is empty here. Even in mode 1, which would send stops, the call must get by without
  // them and still clear the marks.
  frame::silence_force_feedback(app);
  EXPECT_FALSE(app.race.ff_state.road_on);
}

// ---- the effects level ----

TEST(FrameEffectsLevel, ByRaceAndChoice) {
  struct Case {
    bool race;
    std::uint32_t choice;
    std::uint8_t mode;
    frame::EffectsLevel want;
  };
  // The first value of a result says whether full effects are on, the second is the effects mode.
  // In a race full needs the top choice, 3, and 9 is treated as 3; choices 2 and 0 give it up,
  // while the mode passes through. Outside a race the result is {false, 1} even with choice 3 and
  // mode 0.
  const Case cases[] = {
      {false, 3, 0, {false, 1}},  // the front end: plain effects whatever the race's mode
      {true, 3, 2, {true, 2}},
      {true, 9, 1, {true, 1}},  // past the top choice counts as the top
      {true, 2, 0, {false, 0}},
      {true, 0, 0, {false, 0}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(frame::effects_level(c.race, c.choice, c.mode), c.want) << c.race << " " << c.choice;
}

TEST(FrameEffectsLevel, QueuedForDrawnFramesOnly) {
  od::testing::FeTree tree;
  tree.screen("main", "ID_MAINSCREEN", {{"KVQ5.LABEL", {{"name", "ID_L"}, {"pos", "100,100"}}}});
  AppState app;
  od::testing::fe_app(app, tree);
  auto core = std::make_unique<kvq_testkit::RecordingCore>();
  // Taken before the core is moved into the front, which owns it from then on. The pointer stays
  // good as long as app.front keeps that core.
  auto* recorded = core.get();
  app.front = fr::front_with_core(std::move(core), 64, 48);
  od::app::fe_flow::open_fe_screen(app, "main", 0, true);
  app.fe.started = true;
  od::testing::FakePacerPlatform platform;
  // Both times come from the fake platform, so the first frame sees no time gone by since the
  // screen opened.
  app.fe.fe_start_time = platform.now();
  app.last_frame = platform.now();
  const auto frame_once = [&] {
    app.window_loop.frame_seconds = 0.016f;
    frame::app_frame(app, nullptr, {kvq_game::enhanced::EnvSwitches{}, platform});
  };
  // Picks the two effect commands out of everything the core has executed so far. The list is
  // cumulative, so an unchanged size after another frame means that frame added none.
  const auto effect_commands = [&] {
    std::vector<fr::RenderCommand> out;
    for (const auto& e : recorded->executed)
      if (std::holds_alternative<fr::SpecialFxFull>(e.command) || std::holds_alternative<fr::EffectsMode>(e.command))
        out.push_back(e.command);
    return out;
  };
  frame_once();
  ASSERT_FALSE(app.frame.last_skipped);
  // The front end's level {false, 1} arrives as two commands, the full switch first and then the
  // mode.
  EXPECT_EQ(effect_commands(), (std::vector<fr::RenderCommand>{fr::SpecialFxFull{0}, fr::EffectsMode{1}}));
  frame_once();
  // Nothing changed since the first frame, so this one is skipped: the size stays at two, and the
  // effect commands must not pile up in the queue either.
  ASSERT_TRUE(app.frame.last_skipped);
  EXPECT_EQ(effect_commands().size(), 2u);
  EXPECT_TRUE(app.front->commands.empty()) << "a skipped frame leaves nothing queued";
}

}  // namespace
}  // namespace fe_utilities_test
