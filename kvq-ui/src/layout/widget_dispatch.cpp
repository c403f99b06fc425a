/*
 * Routes a widget to the routine that turns it into sprites, chosen by its kind. drawn_here tells
 * whether a kind has such a routine and draw_widget makes the call; both switches list the same
 * kinds, so a kind added to one belongs in the other as well.
 */
#include "kvq_ui/layout/widget_dispatch.hpp"

#include "kvq_ui/layout/deadzone.hpp"
#include "kvq_ui/layout/lists.hpp"
#include "kvq_ui/layout/movie_draw.hpp"

namespace kvq_game::layout::widget_dispatch {
using K = WidgetKind;

bool drawn_here(WidgetKind kind) noexcept {
  switch (kind) {
    case K::DEADZONE:
    case K::INPUTBOX:
    case K::CHATINPUTBOX:
    case K::CHATDISPLAYBOX:
    case K::CHARVECTACCESSORINPUTBOX:
    case K::CONTROLLERSETUP:
    case K::ListBox:
    case K::MOVIEBOX:
    case K::MOVIECIRCLE:
    case K::ANIMSHOWCASEPICTURE:
    case K::ComboBoxSlider:
    case K::ColorBox: return true;
    default: return false;
  }
}

// The result is the dead zone routine's own. Every other kind ends at the last return, so false
// does not mean that no sprites were added.
bool draw_widget(screen::Screen& s, const widgets::ElementDrawContext& c, WidgetKind kind, std::vector<Sprite>& out,
                 std::vector<Sprite>& overlay) {
  if (c.element == nullptr) return false;
  switch (kind) {
    case K::DEADZONE: return deadzone::draw_deadzone(s, c, out);
    case K::INPUTBOX:
    case K::CHATINPUTBOX:
    case K::CHATDISPLAYBOX:
    case K::CHARVECTACCESSORINPUTBOX:
    case K::CONTROLLERSETUP: widgets::draw_text_box(s, c, out); break;
    case K::ListBox: lists::draw_list_box(s, c, out); break;
    case K::MOVIEBOX: movie::draw_movie_box(s, c, false, out); break;
    case K::MOVIECIRCLE: movie::draw_movie_box(s, c, true, out); break;
    case K::ANIMSHOWCASEPICTURE: movie::draw_anim_showcase(s, c, out); break;
    case K::ComboBoxSlider:
    case K::ColorBox: widgets::draw_list_widget(s, c, out, overlay); break;
    default: break;
  }
  return false;
}

}  // namespace kvq_game::layout::widget_dispatch
