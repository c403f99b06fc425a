#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "kvq_formats/fe_strings.hpp"
#include "kvq_formats/lc.hpp"
#include "kvq_ui/layout/screen.hpp"
#include "kvq_ui/layout/widgets.hpp"
#include "kvq_renderer/sprite.hpp"

// The screen draw pass: a loaded screen's elements in their fixed order,
// each handed to the drawer of its widget kind with its transition fade,
// then the help box, the overlays and the pointer; or, on an end-of-era
// screen, that display instead.
namespace kvq_game::layout::draw {

using kvq_formats::fe_strings::FeStringTables;
using kvq_renderer::sprite::Sprite;
using screen::Screen;
using widgets::AccessorTexts;
using widgets::ElementDrawContext;

struct UndrawnElement {
  std::string class_name;
  std::string binding;  // "accessor=…", "othersource=…", "listaccessor=…", "stringID=…" or "(none)"
  friend bool operator==(const UndrawnElement&, const UndrawnElement&) = default;
};

struct DrawInputs {
  float aspect = 4.0f / 3.0f;
  const FeStringTables* strings = nullptr;  // none: the screen's own
  std::optional<std::uint64_t> selected;
  const AccessorTexts* accessors = nullptr;
};

// Appends the screen's records to `out`; `report` may be null. A redraw of
// an unchanged page allocates nothing beyond `out` once warm.
void draw_screen_into(Screen& screen, const DrawInputs& in, std::vector<Sprite>& out,
                      std::vector<UndrawnElement>* report, bool include_chained);

std::vector<Sprite> draw_screen(Screen& screen, float aspect, const FeStringTables* strings,
                                std::optional<std::uint64_t> selected, const AccessorTexts* accessors,
                                std::vector<UndrawnElement>& report, bool include_chained);
std::vector<Sprite> draw_screen_simple(Screen& screen, float aspect, const FeStringTables* strings,
                                       std::optional<std::uint64_t> selected, const AccessorTexts* accessors);
std::vector<Sprite> draw_screen_sub(Screen& screen, float aspect, const FeStringTables* strings,
                                    std::optional<std::uint64_t> selected, const AccessorTexts* accessors);
// Only the chained screen; empty without one.
std::vector<Sprite> draw_screen_hooked(Screen& screen, float aspect, const FeStringTables* strings,
                                       const AccessorTexts* accessors);

// What an undrawn element is bound to.
std::string undrawn_binding(const kvq_formats::lc::LcElement& element);

// A panel of `parent` drawn through the pass inside the element `c`.
void append_panel(Screen& parent, Screen& panel, const ElementDrawContext& c, std::vector<Sprite>& out);

// The end-of-era display of the screen for its clock; false when the
// screen shows none.
bool draw_end_of_era_display(Screen& screen, float aspect, std::vector<Sprite>& out);

}  // namespace kvq_game::layout::draw
