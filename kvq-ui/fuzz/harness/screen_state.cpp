// A layout script and class templates as an opened screen with the same
// script as a panel, then the rules an opened screen runs every frame: art
// requests, animation timers, draw states, transition offsets, focus and
// the hit test at points across the layout space. Input: the script, then
// each template text after a NUL byte.
#include <memory>
#include <string>
#include <string_view>

#include "kvq_formats/lc.hpp"
#include "kvq_formats/text.hpp"
#include "kvq_fuzz.hpp"
#include "layout_input.hpp"
#include "kvq_ui/layout/art.hpp"
#include "kvq_ui/layout/draw_state.hpp"
#include "kvq_ui/layout/panels.hpp"
#include "kvq_ui/layout/pointer.hpp"
#include "kvq_ui/layout/state.hpp"
#include "kvq_ui/layout/transition.hpp"

namespace {

using namespace kvq_game::layout;
namespace lc = kvq_formats::lc;

void run(std::span<const std::uint8_t> in) {
  auto [elements, templates] = kvq_fuzz_layout::split_layout_input(in);
  screen::Screen s = screen::make_screen(elements, templates, nullptr);
  if (s.elements.size() > 1) {
    s.panels.emplace(1, std::make_unique<screen::Screen>(screen::make_screen(elements, templates, nullptr)));
  }

  art::ArtFiles files("/nonexistent-art-folder");
  const auto gathered = art::gather_art_requests(s.elements, templates.get(), files);
  if (gathered.requests.size() < art::kPointerEntries) __builtin_trap();
  kvq_fuzz::keep(art::screen_font_names(s.elements, templates.get()));
  art::init_screen_animations(s);

  const std::uint64_t total = panels::screen_element_count(s);
  state::set_element_selected(s, total / 2, false);
  state::set_element_hidden(s, total > 0 ? total - 1 : 0, true);
  state::set_screen_focus(s, total > 2 ? std::optional<std::uint64_t>(total - 2) : std::nullopt);
  s.panel_level = 256;
  for (std::uint64_t i = 0; i < s.elements.size(); ++i) {
    const lc::LcElement& e = s.elements[i];
    kvq_fuzz::keep(draw_state::element_draw_state(s, e, i, {true, 0}, {true, i}));
    kvq_fuzz::keep(draw_state::state_part_cached(s, e, i, {}, {true, i}));
    kvq_fuzz::keep(draw_state::element_shows_highlight(s, i, {true, i}));
    kvq_fuzz::keep(transition::element_transition_offset(s, e));
  }
  for (float y : {0.0f, 17.5f, 100.0f, 240.0f, 479.0f}) {
    for (float x : {0.0f, 33.0f, 320.0f, 639.0f}) {
      pointer::set_screen_pointer(s, pointer::Point{x, y});
      kvq_fuzz::keep(pointer::element_under_pointer(s));
      pointer::set_hover_look_hits(s, true);
      kvq_fuzz::keep(pointer::element_under_pointer(s));
      pointer::set_hover_look_hits(s, false);
    }
  }
  pointer::set_highlight_enabled(s, true);
  kvq_fuzz::keep(pointer::screen_focused_element(s));
  kvq_fuzz::keep(pointer::screen_holds_pointer(s));
  kvq_fuzz::keep(panels::element_index_by_name(s, "ID_BACK", 1));
  for (std::uint64_t g = 0; g <= total; ++g) {
    kvq_fuzz::keep(pointer::element_class_name_any(s, g));
    kvq_fuzz::keep(state::is_element_disabled_global(s, g));
  }
}

}  // namespace

// Two copies of the script's elements with their caches.
const kvq_fuzz::Harness kvq_fuzz_harness{512, run};
