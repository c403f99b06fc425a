// A layout script and class templates as a screen with the same script as
// a panel and as a tab strip, driven through the menu widgets: rows and
// scrolling, the drop-down and list-box hit tests, input boxes typed with
// the input's own bytes as peer text, drags, the picker, dead zones, pad
// targets, tab groups, buttons and screen steps. Input: the script, then
// each template text after a NUL byte.
#include <memory>
#include <string>
#include <string_view>

#include "kvq_formats/lc.hpp"
#include "kvq_formats/text.hpp"
#include "kvq_fuzz.hpp"
#include "layout_input.hpp"
#include "kvq_ui/layout/buttons.hpp"
#include "kvq_ui/layout/combo.hpp"
#include "kvq_ui/layout/deadzone.hpp"
#include "kvq_ui/layout/drag.hpp"
#include "kvq_ui/layout/input.hpp"
#include "kvq_ui/layout/lists.hpp"
#include "kvq_ui/layout/pad.hpp"
#include "kvq_ui/layout/panels.hpp"
#include "kvq_ui/layout/picker.hpp"
#include "kvq_ui/layout/pictures.hpp"
#include "kvq_ui/layout/pointer.hpp"
#include "kvq_ui/layout/state.hpp"
#include "kvq_ui/layout/transition.hpp"
#include "kvq_renderer/images.hpp"

namespace {

using namespace kvq_game::layout;
namespace lc = kvq_formats::lc;

std::vector<records::ListRow> rows(std::size_t n) {
  std::vector<records::ListRow> v;
  for (std::size_t i = 0; i < n; ++i) {
    if (i % 4 == 3) {
      v.emplace_back(records::MultiLineRow{static_cast<std::int64_t>(i), i % 2 == 0, std::nullopt});
    } else if (i % 5 == 4) {
      v.emplace_back(records::EntryRow{"custom"});
    } else {
      v.emplace_back(records::TextRow{"row"});
    }
  }
  return v;
}

void run(std::span<const std::uint8_t> in) {
  const std::string_view raw(reinterpret_cast<const char*>(in.data()), in.size());
  auto [elements, templates] = kvq_fuzz_layout::split_layout_input(in);
  screen::Screen s = screen::make_screen(elements, templates, nullptr);
  const std::uint64_t own = s.elements.size();
  if (own > 1) {
    s.panels.emplace(1, std::make_unique<screen::Screen>(screen::make_screen(elements, templates, nullptr)));
    s.panels.emplace(own + 7, std::make_unique<screen::Screen>(screen::make_screen(elements, templates, nullptr)));
  }
  const std::uint64_t total = panels::screen_element_count(s);
  const std::uint64_t shown = std::min<std::uint64_t>(total, 64);

  // Rows, scrolling and the hit tests, for every element a few entries.
  for (std::uint64_t g = 0; g < shown; ++g) {
    lists::build_list_rows(s, g, rows(g % 23), g % 3 == 0 ? std::optional<std::uint64_t>(g) : std::nullopt);
    lists::set_list_scroll(s, g, static_cast<std::int32_t>(g) - 3);
    kvq_fuzz::keep(lists::scroll_list_by(s, g, g % 2 == 0 ? INT32_MAX : INT32_MIN));
    kvq_fuzz::keep(lists::step_list_scroll(s, g, static_cast<std::uint32_t>(g % 3)));
    lists::set_scroll_thumb_drag(s, g, g % 2 == 1, 33.0f);
    kvq_fuzz::keep(lists::list_scrollbar_rects(s, g));
    kvq_fuzz::keep(lists::list_row_at(s, g, 100, 100));
    state::set_knockout_tracks(s, g, g, 0);
    kvq_fuzz::keep(lists::knockout_track_row_at(s, g, 0, 239.5f));
    kvq_fuzz::keep(combo::list_scrollbar_thumb(s, g));
    kvq_fuzz::keep(combo::scroll_drag_anchor(s, g, combo::ScrollbarPart::Track, 50));
    kvq_fuzz::keep(lists::template_key_is_int(s, g, "value"));
    kvq_fuzz::keep(pad::element_binding(s, g));
    kvq_fuzz::keep(buttons::camera_select_number(s, g));
    kvq_fuzz::keep(buttons::element_callback(s, g));
    kvq_fuzz::keep(deadzone::deadzone_step(s, g, g % 2 == 0 ? INT32_MAX : INT32_MIN));
  }
  const std::string texts[] = {"first line", std::string(raw.substr(0, 200))};
  for (std::uint64_t i = 0; i < std::min<std::uint64_t>(own, 16); ++i) lists::set_list_entries(s, i, texts);
  kvq_fuzz::keep(lists::collect_listbox_accessors(s));
  kvq_fuzz::keep(lists::collect_combo_accessors(s));
  kvq_fuzz::keep(lists::accessor_allows_custom(s, "Car.Colour"));

  // Input boxes: the raw bytes, as a peer would send them.
  for (std::uint64_t i = 0; i < std::min<std::uint64_t>(own, 16); ++i) {
    input::focus_input_box(s, i);
    if (const auto a = lc::lc_element_str(s.elements[i], "accessor")) input::input_box_type_text(s, *a, raw);
    for (const std::uint8_t b : raw.substr(0, 64)) kvq_fuzz::keep(input::input_box_type_char(s, i, b));
    kvq_fuzz::keep(input::input_box_backspace(s, i));
    kvq_fuzz::keep(input::finish_input_box(s, i));
    kvq_fuzz::keep(input::take_input_text(s, i));
  }
  kvq_fuzz::keep(input::active_input_box(s));
  kvq_fuzz::keep(input::focused_controller_setup(s));

  // Pointer widgets across the layout space.
  deadzone::set_controller_list(s, {{1}, {0}}, 1);
  deadzone::set_controller_deadzones(s, 1, {5, 120, 64, 96, 0, 127, 0, 127, 0, 127, 0, 127, 0, 127, 0, 127});
  if (own > 1) pictures::begin_picture_drag(s, own - 1, 100, 100);
  for (std::uint64_t f = 0; f < std::min<std::uint64_t>(own, 6); ++f) {
    state::set_screen_focus(s, f);
    s.focus_engaged = true;
    for (float y : {0.0f, 75.5f, 191.0f, 479.0f}) {
      for (float x : {0.0f, 105.0f, 250.0f, 639.0f}) {
        kvq_fuzz::keep(combo::list_part_at(s, x, y));
        kvq_fuzz::keep(combo::list_scrollbar_part_at(s, x, y));
        kvq_fuzz::keep(drag::indicator_bar_at_point(s, {x, y}));
        drag::drag_element_to(s, {x, y});
        picker::color_picker_color_at(s, {x, y});
        kvq_fuzz::keep(picker::color_picker_click(s, {x, y}));
        deadzone::deadzone_point_update(s, {x, y});
        kvq_fuzz::keep(deadzone::deadzone_point_value(s, {x, y}));
        kvq_fuzz::keep(lists::element_point_test(s, f, x, y));
      }
    }
    kvq_fuzz::keep(picker::store_custom_color(s, 0.3f, -0.2f, 2.0f));
  }
  kvq_fuzz::keep(drag::dragged_element(s));
  drag::end_drag(s);

  std::vector<pad::PadTarget> targets;
  pad::collect_pad_targets(s, targets, 0, 0, 0);
  kvq_fuzz::keep(targets);
  kvq_fuzz::keep(pad::open_list_targets(s));
  kvq_fuzz::keep(pad::screen_tab_groups(s));
  kvq_fuzz::keep(buttons::collect_screen_buttons(s));
  const std::string_view names[] = {"ID_BACK", "id_ok"};
  kvq_fuzz::keep(buttons::find_elements_by_name(s, names));
  kvq_fuzz::keep(buttons::named_element_rect(s, "ID_BACK"));
  kvq_fuzz::keep(buttons::chronicle_slider_rect(s));
  kvq_fuzz::keep(buttons::car_setting_slider_rect(s, 1));

  // Presses through the panels; a page to load is looked for in no folder.
  kvq_renderer::images::HeadlessImageUpload upload;
  const kvq_assets::GameDataRoot root{"/nonexistent-game-data"};
  const loader::LayoutEnv env;
  const transition::PanelLoad load{upload, root, env};
  for (std::uint64_t g = 0; g < shown; ++g) kvq_fuzz::keep(transition::activate_group_button(s, load, g));

  // Screen steps with a pending tab press in the strip under key own + 7.
  pointer::set_screen_pointer(s, pointer::Point{40, 40});
  transition::start_screen_intro(s);
  s.pending_tab = std::pair<std::uint64_t, std::uint64_t>{own + 7, 1};
  for (int k = 0; k < 12; ++k) kvq_fuzz::keep(transition::tick_screen(s, 100));
  for (std::uint64_t i = 0; i < own; ++i) kvq_fuzz::keep(transition::find_panel_by_name(s.elements, s.elements[i].name));
}

}  // namespace

// Three copies of the script's elements with their caches and rows.
const kvq_fuzz::Harness kvq_fuzz_harness{1024, run};
