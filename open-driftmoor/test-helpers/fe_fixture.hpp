/*
 * Lets front-end code run in a test without its real services. A test writes layouts through
 * FeTree, and fe_app points the application state at that folder and installs a
 * RecordingFeServices. The code under test then leaves its calls in the recorder, which the test
 * reads through the returned reference.
 */
#pragma once

// The front end's test pieces: a data tree with small layouts, an
// application state on it, and front-end services that record their calls.

#include <memory>
#include <string>
#include <vector>

#include "kvq_testkit/fedata.hpp"
#include "kvq_testkit/layout_text.hpp"
#include "open_driftmoor/app/fe.hpp"
#include "open_driftmoor/app/state.hpp"

namespace open_driftmoor::testing {

// Each method notes its call as a short text and does nothing else; those with a result return a
// preset flag, so a test picks the branch by setting the flag before it runs the code.
class RecordingFeServices final : public app::fe::FeServices {
 public:
  // Kept apart from calls, so the order between a sound and another call is not recorded.
  std::vector<std::uint32_t> sounds;
  std::vector<std::string> calls;
  bool callback_list_result = false;
  bool playgame_agrees = true;
  bool career_event_starts = false;

  void play_fe_sound(app::state::AppState&, std::uint32_t index) override { sounds.push_back(index); }
  bool run_screen_callback_list(app::state::AppState&) override {
    calls.push_back("callback list");
    return callback_list_result;
  }
  void refresh_fe_lists(app::state::AppState&) override { calls.push_back("lists"); }
  void store_hud_options(app::state::AppState&, bool only_if_changed) override {
    // The flag goes into the text, so a test can tell a forced store from a conditional one.
    calls.push_back(only_if_changed ? "hud options if changed" : "hud options");
  }
  void request_fe_room(app::state::AppState&) override { calls.push_back("room"); }
  bool playgame_start(app::state::AppState&) override {
    calls.push_back("playgame start");
    return playgame_agrees;
  }
  void prepare_fe_race(app::state::AppState&) override { calls.push_back("prepare"); }
  void start_race_from_fe(app::state::AppState&, app::fe::ActiveLoop*) override { calls.push_back("start race"); }
  bool start_selected_career_event(app::state::AppState&, app::fe::ActiveLoop*) override {
    calls.push_back("career event");
    return career_event_starts;
  }
  void fe_screen_step(app::state::AppState&, std::string_view token, app::fe::ActiveLoop*) override {
    calls.push_back("step " + std::string(token));
  }
  void step_fe_option(app::state::AppState&, std::string_view path, std::int32_t argument) override {
    // Path "x" with argument -1 is noted as "option x -1".
    calls.push_back("option " + std::string(path) + " " + std::to_string(argument));
  }
  int count(std::string_view call) const {
    int n = 0;
    // Adds 1 for each exact match. Since the whole text must be equal, counting "step" does not
    // find "step A".
    for (const auto& c : calls) n += c == call;
    return n;
  }
};

struct FeTree {
  kvq_testkit::FeDataTree tree;

  // A layout whose first element carries the hook and the given extras.
  void screen(const std::string& name, const std::string& hook,
              std::vector<kvq_testkit::layout_text::LayElement> more = {},
              kvq_testkit::layout_text::KeyValues first_extra = {}) const {
    // The hook goes in first and the extras follow it, all on the header element.
    kvq_testkit::layout_text::KeyValues first{{"callbacklist", hook}};
    for (auto& kv : first_extra) first.push_back(kv);
    std::vector<kvq_testkit::layout_text::LayElement> els{{"KVQ5.HEADER", first}};
    // The list was passed by value, so moving its elements out leaves the caller's own list
    // untouched.
    for (auto& e : more) els.push_back(std::move(e));
    tree.write_layout(name + ".lay", kvq_testkit::layout_text::lay_script(els));
  }
  // The bottom bar with its standard elements and the exit button.
  void bottom_bar() const {
    using E = kvq_testkit::layout_text::LayElement;
    const std::vector<E> els{
        {"KVQ5.BOTTOMBARBUTTON", {{"name", "ID_BACKBUTTON"}, {"callback", "GOBACK"}}},
        {"KVQ5.BOTTOMBARBUTTON", {{"name", "ID_OPTIONSBUTTON"}, {"callback", "OPTIONS"}}},
        {"KVQ5.BOTTOMBARBUTTON", {{"name", "ID_PLAYGAMEBUTTON"}, {"callback", "PLAYGAME"}}},
        {"KVQ5.Rectangle", {{"name", "ID_CASHBKGD"}}},
        {"KVQ5.ACCOUNTTHING", {{"name", "ID_ACCOUNTTHINGY"}}},
        {"KVQ5.BOTTOMBARBUTTON", {{"name", "ID_EXITBUTTON"}, {"callback", "QUIT"}}},
    };
    tree.write_layout("bottombar.lay", kvq_testkit::layout_text::lay_script(els));
  }
};

// An application state on the tree, its front-end services recording.
inline RecordingFeServices& fe_app(app::state::AppState& app, const FeTree& t) {
  app.game_data_root = t.tree.root();
  auto s = std::make_unique<RecordingFeServices>();
  // Taken before the pointer is moved away. The object itself stays where it is on the heap, so
  // the reference holds for as long as app.fe.services keeps this recorder.
  auto& ref = *s;
  app.fe.services = std::move(s);
  return ref;
}

}  // namespace open_driftmoor::testing
