/*
 * Turns the pointer's position into a list row, a scroll bar action or a chronicle cell and writes
 * the result to the app state. A press goes through list_box_press, which tries its helpers in a
 * fixed order and stops at the first that answers true. A helper that finds nothing under the
 * pointer changes nothing and answers false, which leaves the press to the next. Selections are
 * stored before the refresh calls, so that the refreshed lists and buttons can show the new state.
 */
#include <cmath>
#include <optional>

#include "kvq_ui/layout/geometry.hpp"
#include "kvq_ui/layout/lists.hpp"
#include "kvq_ui/layout/panels.hpp"
#include "kvq_ui/layout/queries.hpp"
#include "open_driftmoor/app/chronicle.hpp"
#include "open_driftmoor/app/fe_flow.hpp"
#include "open_driftmoor/app/fe_lists/builders.hpp"
#include "open_driftmoor/app/fe_lists/cars.hpp"
#include "open_driftmoor/app/frame/fe_utilities.hpp"
#include "open_driftmoor/app/shop.hpp"
#include "open_driftmoor/career_ui/program.hpp"
#include "open_driftmoor/career_ui/session.hpp"
#include "pointer_steps.hpp"

namespace open_driftmoor::app::input::pointer_steps {
namespace {

namespace layout = kvq_game::layout;
using layout::lists::Rect;

// The chronicle's main box: five pages across, three kinds of picture down,
// below a 38-unit heading.
constexpr double kCellWidth = 91.0, kCellHeight = 61.0, kHeading = 38.0;
// Doubles, because they are compared with floored quotients before anything is cast to an integer.
constexpr double kColumns = 5.0, kRows = 3.0;

// The left and top edges count as inside, the right and bottom ones as outside, so a point where
// two rectangles meet belongs to one of them. With y 10 and h 20, a pointer at 10 hits and one at
// 30 misses.
bool inside(const Rect& r, float x, float y) { return x >= r.x && x < r.x + r.w && y >= r.y && y < r.y + r.h; }

enum class BarPart { Thumb, Track, Up, Down };
struct BarHit {
  std::uint64_t element = 0;
  BarPart part = BarPart::Thumb;
  layout::lists::ScrollbarRects bar;
};

// The selection boxes' scroll bars: a later list box's hit replaces an
// earlier one's, a thumb or track hit any arrow hit.
bool selection_box_press(state::AppState& app, fe::Screen& s, float x, float y) {
  std::optional<BarHit> drag, arrow;
  for (const auto& [accessor, element] : layout::lists::collect_listbox_accessors(s)) {
    const auto bar = layout::lists::list_scrollbar_rects(s, element);
    if (!bar) continue;
    // The track runs from the bottom of the up arrow to the top of the down arrow: an up arrow at
    // y 100 with height 16 and a down arrow at y 300 give a track at 116 of height 184. It also
    // covers the thumb, so the thumb has to be tested first.
    const Rect track{bar->thumb.x, bar->up.y + bar->up.h, bar->thumb.w, bar->down.y - (bar->up.y + bar->up.h)};
    if (inside(bar->thumb, x, y)) {
      drag = BarHit{element, BarPart::Thumb, *bar};
    } else if (inside(track, x, y)) {
      drag = BarHit{element, BarPart::Track, *bar};
    } else if (inside(bar->up, x, y)) {
      arrow = BarHit{element, BarPart::Up, *bar};
    } else if (inside(bar->down, x, y)) {
      arrow = BarHit{element, BarPart::Down, *bar};
    }
  }
  auto& m = app.fe.menu;
  if (drag) {
    if (drag->part == BarPart::Thumb) {
      m.selection_thumb_drag = SelectionThumbDrag{drag->element, y, drag->bar.scroll};
    } else {
      // A track press anchors the drag at the thumb's top, not at the pointer as a thumb press
      // does. The bar is a copy made in the loop, so the position and scroll recorded here are
      // those from before the next call.
      m.selection_thumb_drag = SelectionThumbDrag{drag->element, drag->bar.thumb.y, drag->bar.scroll};
      layout::lists::set_scroll_thumb_drag(s, drag->element, true, y);
    }
    return true;
  }
  if (!arrow) return false;
  const std::int32_t step = arrow->part == BarPart::Up ? -1 : 1;
  layout::lists::scroll_list_by(s, arrow->element, step);
  // The list has already moved one step; this records the same list and step for a button that
  // stays down, with the last field starting at 0.
  app.frame.held_scroll = frame::HeldScroll{arrow->element, step, 0};
  return true;
}

// An ordinary row becomes the shop selection. A heading or any other kind of row flips one section
// byte instead and leaves the other byte as it was.
bool parts_list_press(state::AppState& app, const fe::Screen& s, float x, float y) {
  const auto row = frame::accessor_list_row_at("Parts.AllParts", x, y, s);
  if (!row) return false;
  auto& fe = app.fe;
  const auto kind = frame::classify_parts_row(app, *row);
  if (kind == frame::PartsRow::ordinary) {
    fe.shop_selection = *row;
    fe.services->refresh_install_buttons(app);
    return true;
  }
  // Low byte the catalogue section, high byte the spares: each opens or shuts.
  const std::uint16_t low = fe.shop_sections & 0x00FF, high = fe.shop_sections & 0xFF00;
  if (kind == frame::PartsRow::heading) {
    // Any non-zero low byte counts as open and goes to 0: 0x0101 becomes 0x0100, and the next
    // press makes it 0x0101 again.
    fe.shop_sections = static_cast<std::uint16_t>(high | (low != 0 ? 0 : 1));
  } else {
    fe.shop_sections = static_cast<std::uint16_t>(low | (high != 0 ? 0 : 0x0100));
  }
  // The selection is a row index, and opening or shutting a section can put another row at that
  // index, so it is dropped before the lists are refreshed.
  fe.shop_selection.reset();
  fe.services->refresh_fe_lists(app);
  fe.services->refresh_checkboxes(app);
  fe.services->refresh_install_buttons(app);
  return true;
}

// The music panel's two lists: a click picks a row, a second click on it lets it go.
bool music_list_press(state::AppState& app, const fe::Screen& s, float x, float y) {
  auto& music = app.fe_music;
  for (const auto& [name, picked] : {std::pair{std::string_view("CDPlayer.AvailableList"), &music.available_row},
                                     std::pair{std::string_view("CDPlayer.SelectedList"), &music.selected_row}}) {
    const auto row = frame::accessor_list_row_at(name, x, y, s);
    if (!row) continue;
    const auto r = static_cast<std::size_t>(*row);
    // With nothing picked this comparison is false, so a first click selects. Each list keeps its
    // own pick, and a click in one leaves the other's alone.
    if (*picked == r) {
      picked->reset();
    } else {
      *picked = r;
    }
    app.fe.services->refresh_fe_lists(app);
    return true;
  }
  return false;
}

bool shop_list_press(state::AppState& app, const fe::Screen& s, float x, float y) {
  const auto hit = frame::list_row_under_pointer(x, y, s);
  if (!hit) return false;
  std::optional<shop::ShopCareer> career;
  if (const auto* session = fe_lists::career_session(app); session != nullptr && app.career)
    career.emplace(shop::ShopCareer{session->career, session->catalogues, app.career->selected_garage_index()});
  // Without a career session the selection still runs, with a null career. A false answer here
  // skips the refreshes and lets list_box_press go on to the user list.
  if (!shop::select_shop_list_row(app.fe.shop, career ? &*career : nullptr, fe_lists::builders::fe_texts(app),
                                  hit->accessor, hit->row))
    return false;
  app.fe.services->refresh_fe_lists(app);
  app.fe.services->refresh_install_buttons(app);
  return true;
}

}  // namespace

// Works from the first main box on the screen. A pointer 200 right of the box and 110 below its
// top gives dx 200 and dy 72, so column 2 and row 1: page 2 is picked and the media screen is the
// one to open.
bool chronicle_grid_release(state::AppState& app, fe::Screen& s) {
  const auto boxes = layout::queries::collect_class_elements(s, "KVQ5.ChronicleMainBoxControl");
  if (boxes.empty()) return false;
  const auto owner = layout::panels::owning_screen(s, boxes.front().element);
  if (!owner || owner->second >= owner->first->elements.size()) return false;
  const auto [ex, ey] = layout::geometry::element_pos(*owner->first, owner->first->elements[owner->second]);
  const auto [x, y] = pointer_xy(app);
  const double dx = static_cast<double>(x) - ex, dy = static_cast<double>(y) - ey - kHeading;
  // Written as a negated test so that a NaN offset is turned away too; a plain check for less than
  // zero would let it through.
  if (!(dx >= 0.0 && dy >= 0.0)) return false;
  const double column = std::floor(dx / kCellWidth), row = std::floor(dy / kCellHeight);
  if (!(column < kColumns && row < kRows)) return false;
  auto& fe = app.fe;
  // The checks above leave column between 0 and 4, so the cast is exact. Page and row are set
  // before state_view is read below, so the picture lookup sees the new page.
  fe.chronicle_page_pick = static_cast<std::uint32_t>(column);
  fe.chronicle_row = 0;
  fe.services->refresh_chronicle_icons(app);
  fe.services->refresh_fe_lists(app);
  // The third row picks the page and opens no screen. The upper two open one when the page has
  // pictures of that kind.
  if (row < 2.0) {
    const auto kind = row < 1.0 ? chronicle::PictureKind::Picture : chronicle::PictureKind::Media;
    if (!chronicle::chronicle_car_picture(app, chronicle::state_view(app), kind).empty())
      fe_flow::open_fe_screen(app, kind == chronicle::PictureKind::Picture ? "chroniclepicture" : "chroniclemedia", 0,
                              true);
  }
  return true;
}

// The pointer is read once, so each check sees the same point. Where lists overlap, the earlier
// check takes the press.
bool list_box_press(state::AppState& app, fe::Screen& s) {
  const auto [x, y] = pointer_xy(app);
  if (selection_box_press(app, s, x, y)) return true;
  if (parts_list_press(app, s, x, y)) return true;
  auto& m = app.fe.menu;
  if (const auto row = frame::replay_list_row_at(x, y, s)) {
    m.replay_row = *row;
    app.fe.services->refresh_fe_lists(app);
    return true;
  }
  if (music_list_press(app, s, x, y)) return true;
  if (shop_list_press(app, s, x, y)) return true;
  if (const auto row = frame::user_list_row_at(x, y, s)) {
    m.user_row = *row;
    m.user_selection = static_cast<std::size_t>(*row);
    app.fe.services->refresh_fe_lists(app);
    return true;
  }
  return false;
}

}  // namespace open_driftmoor::app::input::pointer_steps
