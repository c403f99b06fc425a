/*
 * Makes an independent copy of a screen together with the panels and next screens it owns, or
 * refuses as a whole. copy_screen first runs copyable over the entire tree and only then lets
 * copy_tree duplicate it, so copy_tree relies on that check and does not repeat it. Both functions
 * recurse along the same links, panels and next, and have to stay in step.
 */
#include "kvq_ui/layout/screen_copy.hpp"

#include <memory>

namespace kvq_game::layout::screen {
namespace {

// Wraps a copy of the value in a new cell with its own guard. The borrow of the source ends with
// this expression, so it is not held while other cells are copied.
template <class T>
GuardedCell<T> copy_cell(const GuardedCell<T>& c) {
  return GuardedCell<T>(T(*c.borrow()));
}

// A screen with movies or a set end_of_era is refused, and so is any tree containing one: a single
// movie in a nested panel makes the whole copy fail.
bool copyable(const Screen& s) {
  if (!s.movies.empty() || s.end_of_era.borrow()->has_value()) return false;
  for (const auto& [key, panel] : s.panels)
    if (!copyable(*panel)) return false;
  return !s.next || copyable(*s.next);
}

// The size depends on the target and its standard library. When it changes, add the matching line
// to copy_tree before updating the number here.
static_assert(sizeof(Screen) == 20368, "a field was added to Screen: copy it in copy_tree");

Screen copy_tree(const Screen& s) {
  // The movies and end_of_era keep their default values, which agrees with the source because
  // copyable has already found both empty.
  Screen out;
  // Every field but the movies, the end-of-era run and the owned screens;
  // the size check below fails when a field is added, so it is not missed.
  out.elements = s.elements;
  out.kinds = s.kinds;
  out.has_hover = s.has_hover;
  // Shared pointers to const tables: the copy refers to the same templates and strings instead of
  // duplicating them.
  out.templates = s.templates;
  out.strings = s.strings;
  out.white_texture = s.white_texture;
  out.undrawn_classes = s.undrawn_classes;
  out.pictures = s.pictures;
  out.fonts = s.fonts;
  out.glint_icon = s.glint_icon;
  out.color_box_icon = s.color_box_icon;
  out.picker_arrows = s.picker_arrows;
  out.parts_icons = s.parts_icons;
  out.controller_arcs = s.controller_arcs;
  out.element_pictures = s.element_pictures;
  out.player_pictures = s.player_pictures;
  out.track_art = s.track_art;
  out.career_tabs = s.career_tabs;
  out.picture_clock = s.picture_clock;
  out.car_views = s.car_views;
  out.car_view_slots = s.car_view_slots;
  out.roof_car_views = s.roof_car_views;
  out.hidden_panels = s.hidden_panels;
  out.is_panel = s.is_panel;
  out.overlay_layout = s.overlay_layout;
  out.input_blocked = s.input_blocked;
  out.over_room = s.over_room;
  out.player_code_flags = s.player_code_flags;
  out.widget_value = s.widget_value;
  out.hud_preview_options = s.hud_preview_options;
  out.hud_preview_scale = s.hud_preview_scale;
  out.pending_tab = s.pending_tab;
  out.focus = s.focus;
  out.focus_engaged = s.focus_engaged;
  out.hover = s.hover;
  out.hover_target = s.hover_target;
  out.hover_ms = s.hover_ms;
  out.cursor_pinned = s.cursor_pinned;
  out.own_player = s.own_player;
  out.pointer = s.pointer;
  out.pointer_override = s.pointer_override;
  out.pointer_anim = s.pointer_anim;
  out.pointer_excluded = s.pointer_excluded;
  out.pad_focus_mode = s.pad_focus_mode;
  out.hover_look_hits = s.hover_look_hits;
  out.highlight_on = s.highlight_on;
  out.scrollbar_press = s.scrollbar_press;
  out.scroll_thumb_drag = s.scroll_thumb_drag;
  out.picture_drag = s.picture_drag;
  out.drag_offsets = s.drag_offsets;
  out.deadzone_drag = s.deadzone_drag;
  out.deadzone_hover = s.deadzone_hover;
  out.active_inputs = s.active_inputs;
  out.input_texts = s.input_texts;
  out.selected = s.selected;
  out.unselected = s.unselected;
  out.inert = s.inert;
  out.disabled = s.disabled;
  out.all_disabled = s.all_disabled;
  out.checkbox_states = s.checkbox_states;
  out.element_pairs = s.element_pairs;
  out.indicator_levels = s.indicator_levels;
  out.lists = s.lists;
  out.list_selection = s.list_selection;
  out.list_scroll = s.list_scroll;
  out.knockout_tracks = s.knockout_tracks;
  out.slider_states = s.slider_states;
  out.hud_pieces = s.hud_pieces;
  out.chronicle_entries = s.chronicle_entries;
  out.car_view_images = s.car_view_images;
  out.controllers = s.controllers;
  out.deadzones = s.deadzones;
  out.controller_selection = s.controller_selection;
  out.deadzone_flag = s.deadzone_flag;
  out.picker_colour_stored = s.picker_colour_stored;
  out.custom_colors = s.custom_colors;
  out.saved_custom_colors = s.saved_custom_colors;
  out.picker_slot = s.picker_slot;
  out.picker_hsl = s.picker_hsl;
  out.selected_camera = s.selected_camera;
  out.camera_picture_numbers = s.camera_picture_numbers;
  out.shared_entries = s.shared_entries;
  out.transition_phase = s.transition_phase;
  out.transition_delay = s.transition_delay;
  out.transition_ms = s.transition_ms;
  out.panel_closing = s.panel_closing;
  out.panel_level = s.panel_level;
  out.clock_ms = s.clock_ms;
  out.clock_ticks = s.clock_ticks;
  out.hidden = s.hidden;
  out.glint_range = s.glint_range;
  out.list_remembered = s.list_remembered;
  out.list_hover = s.list_hover;
  out.color_box_colors = s.color_box_colors;
  out.movie_overlays = s.movie_overlays;
  out.car_turn = s.car_turn;
  out.oval = s.oval;
  // The fields from here to strip_tabs live in guarded cells, so each goes through copy_cell
  // rather than plain assignment.
  out.animations = copy_cell(s.animations);
  out.text_reveals = copy_cell(s.text_reveals);
  out.text_changes = copy_cell(s.text_changes);
  out.watch_texts = copy_cell(s.watch_texts);
  out.busy_waits = copy_cell(s.busy_waits);
  out.credits_roll = copy_cell(s.credits_roll);
  out.expr_cache = copy_cell(s.expr_cache);
  out.state_parts = copy_cell(s.state_parts);
  out.strip_tabs = copy_cell(s.strip_tabs);
  // Panels are held by unique_ptr, so each needs a new Screen built recursively under the same
  // key. Every panel pointer is dereferenced here and in copyable, so none may be null; next may
  // be, and then stays null in the copy.
  for (const auto& [key, panel] : s.panels) out.panels.emplace(key, std::make_unique<Screen>(copy_tree(*panel)));
  if (s.next) out.next = std::make_unique<Screen>(copy_tree(*s.next));
  return out;
}

}  // namespace

// Returns nullopt before anything is copied, so a caller never receives a partial tree.
std::optional<Screen> copy_screen(const Screen& s) {
  if (!copyable(s)) return std::nullopt;
  return copy_tree(s);
}

}  // namespace kvq_game::layout::screen
