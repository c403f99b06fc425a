#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "kvq_base/panic.hpp"
#include "kvq_formats/fe_strings.hpp"
#include "kvq_formats/lc.hpp"
#include "kvq_ui/layout/end_of_era.hpp"
#include "kvq_ui/layout/movie.hpp"
#include "kvq_ui/layout/records.hpp"
#include "kvq_ui/layout/widget_kind.hpp"
#include "kvq_ui/movie_overlay.hpp"
#include "kvq_ui/text.hpp"

// One loaded front-end screen: its elements with their widget kinds, the
// shared templates and strings, art and fonts, panels, and all the run-time
// widget state the front end keeps while it is shown.
namespace kvq_game::layout::screen {

using kvq_formats::fe_strings::FeStringTables;
using kvq_formats::lc::ControlTemplates;
using kvq_formats::lc::LcElement;
using kvq_renderer::scene::TextureId;
using widget_kind::WidgetKind;
using records::AnimState;
using records::CarViewState;
using records::CareerTabs;
using records::ControllerEntry;
using records::DeadzoneTable;
using records::KnockoutTracks;
using records::ListState;
using records::Picture;
using records::PictureKey;
using records::PictureKeyEq;
using records::PictureKeyHash;
using records::PlayerPictureRecord;
using records::TextChange;
using records::TextReveal;
using records::TrackArtRecord;

// A value that drawing changes through a shared screen. Borrowing it
// mutably while it is borrowed at all (or reading it while it is borrowed
// mutably) is a broken invariant: nested drawing calls must not re-enter.
template <class T>
class GuardedCell {
 public:
  GuardedCell() = default;
  explicit GuardedCell(T value) : value_(std::move(value)) {}
  GuardedCell(GuardedCell&& o) noexcept : value_(std::move(o.value_)) {}
  GuardedCell& operator=(GuardedCell&& o) noexcept {
    value_ = std::move(o.value_);
    return *this;
  }

  class Ref {
   public:
    explicit Ref(const GuardedCell& c) : cell_(&c) {
      if (c.state_ < 0) kvq_base::panic("guarded cell read while borrowed mutably");
      ++c.state_;
    }
    ~Ref() { --cell_->state_; }
    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;
    const T& operator*() const { return cell_->value_; }
    const T* operator->() const { return &cell_->value_; }

   private:
    const GuardedCell* cell_;
  };

  class RefMut {
   public:
    explicit RefMut(const GuardedCell& c) : cell_(&c) {
      if (c.state_ != 0) kvq_base::panic("guarded cell borrowed mutably twice");
      c.state_ = -1;
    }
    ~RefMut() { cell_->state_ = 0; }
    RefMut(const RefMut&) = delete;
    RefMut& operator=(const RefMut&) = delete;
    T& operator*() const { return cell_->value_; }
    T* operator->() const { return &cell_->value_; }

   private:
    const GuardedCell* cell_;
  };

  Ref borrow() const { return Ref(*this); }
  RefMut borrow_mut() const { return RefMut(*this); }

 private:
  mutable T value_{};
  mutable std::int32_t state_ = 0;  // > 0 readers, -1 one writer
};

// Property expression results by (own element index, depth), then by the
// exact expression text.
using ExprValue = std::optional<std::pair<std::int32_t, std::int32_t>>;
struct ExprKey {
  std::uint64_t element = 0;
  std::int32_t depth = 0;
  friend bool operator==(const ExprKey&, const ExprKey&) = default;
};
struct ExprKeyHash {
  std::size_t operator()(const ExprKey& k) const noexcept {
    return std::hash<std::uint64_t>{}(k.element * 0x9E3779B97F4A7C15ull + static_cast<std::uint32_t>(k.depth));
  }
};
// The outer (depth 0) geometry of an own element, worked out from the
// expressions above and the screen's fonts and pictures, so it goes stale
// exactly when they do.
struct GeometryEntry {
  std::optional<std::pair<float, float>> pos, size, extent;
};
// What the per-frame state and hit rules read of an own element's
// properties and class template, worked out once for all elements.
struct ElementFacts {
  const kvq_formats::lc::LcTemplate* class_template = nullptr;  // in `templates`
  std::uint16_t listed_states = 0;  // bit per state word (draw_state) the template lists
  bool always_focused = false;
  bool nosize = false;
  double accessornum = -1.0;
  double picturenum = -1.0;
};
// A coloured rectangle of a template part, in layout units.
struct PartRect {
  float x = 0.0f, y = 0.0f, width = 0.0f, height = 0.0f;
  std::uint32_t colour = 0;  // red in the low byte
  friend bool operator==(const PartRect&, const PartRect&) = default;
};
// A picture part: the file and entry of its picture, its place and flips.
struct PartPicture {
  std::string path;
  std::uint64_t entry = 0;
  float x = 0.0f, y = 0.0f;
  std::uint64_t flip = 0;
  friend bool operator==(const PartPicture&, const PartPicture&) = default;
};
// A text part as a draw state shows it: the string id (kind 3, looked up in
// the string tables at each draw) or the text itself (kind 4).
struct PartText {
  std::uint32_t string_id = 0;  // 0: `text` is shown
  std::string text;
  std::uint32_t colour = 0;
  float x = 0.0f, y = 0.0f;
  std::optional<std::string> font;  // the part's font file; else the default font
};
// The template parts one draw state of an own element resolved to, worked
// out from its properties and the expressions above, so it goes stale
// exactly when they do; what the screen's pictures, fonts and strings give
// is looked up at each draw.
struct ResolvedParts {
  std::string state;
  const kvq_formats::lc::LcTemplate* class_template = nullptr;  // in `templates`
  std::span<const std::string> names;                           // the state's parts, in the template
  std::vector<PartRect> rects;
  std::vector<PartPicture> pictures;  // as drawn without a picture override
  std::vector<PartText> texts;
};
struct ExprCache {
  std::unordered_map<ExprKey, kvq_formats::lc::TextMap<ExprValue>, ExprKeyHash> pairs;
  std::unordered_map<ExprKey, kvq_formats::lc::TextMap<std::int32_t>, ExprKeyHash> ints;
  std::vector<GeometryEntry> geometry;  // by own element index
  std::vector<ElementFacts> facts;      // by own element index, all or none
  std::vector<std::vector<ResolvedParts>> parts;  // by own element index, one per state drawn
  void clear() {
    pairs.clear();
    ints.clear();
    geometry.clear();
    facts.clear();
    parts.clear();
  }
};

struct PointerAnim {
  std::uint8_t last_kind = 0;
  std::uint32_t kind_changed_ms = 0;
  bool last_pressed = false;
  std::uint32_t pressed_changed_ms = 0;
  bool held = false;
};

struct ScrollbarPress {
  std::uint64_t list = 0;
  std::uint32_t part = 0;
  std::uint8_t button = 2;  // 2 = none
};

struct ScrollThumbDrag {
  std::uint64_t element = 0;
  float thumb_y = 0.0f;
};

struct PictureDrag {
  std::uint64_t element = 0;
  float pointer_x = 0.0f, pointer_y = 0.0f;  // at the press
  float pan_x = 0.0f, pan_y = 0.0f;          // pan offset at the press
};

// The list row under the pointer, written by the list box drawer.
struct ListHover {
  std::uint64_t element = 0;
  std::uint64_t row = 0;
  friend bool operator==(const ListHover&, const ListHover&) = default;
};

struct DeadzoneGrab {
  std::uint64_t element = 0;
  std::uint32_t grab = 0;  // 1 lower-left, 3 lower-right, 2 upper-left, 4 upper-right
  friend bool operator==(const DeadzoneGrab&, const DeadzoneGrab&) = default;
};

// Plain records that the front end hands to a screen and its panels; the
// layout engine only stores and copies them.
struct FrontEntry {
  std::string text;
  std::int64_t value = 0;
};

// A picture of "hud.fsh" and its offset from the HUD element.
struct HudPiece {
  std::uint64_t entry = 0;
  float dx = 0.0f, dy = 0.0f;
};
// One column of the chronicle grid: the stored year (since 1900).
struct ChronicleEntry {
  std::int32_t year = 0;
};

// A running credits roll: the screen is busy while one exists.
struct CreditsRoll {
  std::uint32_t started_ms = 0;
};

// The soft oval that pulses out from a fixed centre on some screens.
struct OvalPicture {
  TextureId texture = 0;
  std::uint32_t width = 0, height = 0;  // pixels
  std::int32_t offset_x = 0, offset_y = 0;  // the entry's offset pair, negated
};
struct OvalHighlight {
  std::optional<OvalPicture> picture;
  std::int64_t phase_start = 0;   // ticks
  std::int64_t phase_length = 0;  // ticks
  bool on = false;
  bool caught_up = false;
};

using ElementSet = std::set<std::uint64_t>;
template <class V>
using ElementMap = std::unordered_map<std::uint64_t, V>;

struct Screen {
  // ---- content ----
  std::vector<LcElement> elements;
  std::vector<WidgetKind> kinds;  // one per element
  std::vector<bool> has_hover;    // one per element: its template has the state "hover"
  std::shared_ptr<const ControlTemplates> templates;
  std::shared_ptr<const FeStringTables> strings;
  TextureId white_texture = 0;
  std::vector<std::pair<std::string, std::uint32_t>> undrawn_classes;

  // ---- art and fonts ----
  std::unordered_map<PictureKey, Picture, PictureKeyHash, PictureKeyEq> pictures;
  kvq_formats::lc::TextMap<text::FeFont> fonts;  // by lower-case file name
  std::optional<std::uint64_t> glint_icon;
  std::optional<std::uint64_t> color_box_icon;
  std::optional<std::array<std::uint64_t, 6>> picker_arrows;
  std::optional<std::array<std::uint64_t, 4>> parts_icons;
  std::array<std::uint64_t, 8> controller_arcs{};
  ElementMap<PictureKey> element_pictures;
  ElementMap<PlayerPictureRecord> player_pictures;
  ElementMap<std::vector<TrackArtRecord>> track_art;
  std::optional<CareerTabs> career_tabs;
  std::uint32_t picture_clock = 0;  // ms; kPictureClockStopped = not running
  ElementMap<CarViewState> car_views;
  ElementMap<std::int32_t> car_view_slots;
  ElementSet roof_car_views;
  ElementMap<movie::FeMovie> movies;  // playing element movies

  // ---- composition ----
  std::map<std::uint64_t, std::unique_ptr<Screen>> panels;  // by placeholder element
  ElementSet hidden_panels;
  std::unique_ptr<Screen> next;  // the background chained behind
  bool is_panel = false;
  // Drawn over another screen: its full-screen background is not painted.
  bool overlay_layout = false;
  // Pointer and keys pass the screen by (a dialog or a level above it).
  bool input_blocked = false;
  // Drawn over the 3-D room: the front-end frame marks it while room
  // models or showroom cars are loaded.
  bool over_room = false;
  // Taken over from the front end at each load: the entered player-code
  // flags and the widget builder's value.
  std::uint32_t player_code_flags = 0;
  std::uint32_t widget_value = 0;
  std::vector<FrontEntry> hud_preview_options;
  std::pair<float, float> hud_preview_scale{1.0f, 1.0f};
  std::optional<std::pair<std::uint64_t, std::uint64_t>> pending_tab;  // (group panel key, tab index in it)

  // ---- run-time widget state ----
  std::optional<std::uint64_t> focus;
  bool focus_engaged = false;
  std::optional<std::uint64_t> hover;
  std::optional<std::uint64_t> hover_target;
  std::uint32_t hover_ms = 0;
  bool cursor_pinned = false;
  std::int32_t own_player = 0;  // the player number this screen is for  // KVQ_FE_CURSOR: the help box times from the screen clock
  std::optional<std::pair<float, float>> pointer;  // layout units
  std::optional<std::optional<std::pair<float, float>>> pointer_override;
  PointerAnim pointer_anim;
  bool pointer_excluded = false;
  bool pad_focus_mode = false;
  bool hover_look_hits = false;
  bool highlight_on = false;
  ScrollbarPress scrollbar_press;
  std::optional<ScrollThumbDrag> scroll_thumb_drag;
  std::optional<PictureDrag> picture_drag;
  std::map<std::uint64_t, std::pair<float, float>> drag_offsets;
  std::optional<DeadzoneGrab> deadzone_drag;
  std::optional<DeadzoneGrab> deadzone_hover;
  ElementSet active_inputs;
  ElementMap<std::string> input_texts;
  ElementSet selected;
  ElementSet unselected;
  ElementSet inert;
  ElementSet disabled;
  bool all_disabled = false;
  ElementMap<bool> checkbox_states;
  ElementMap<std::pair<std::int32_t, std::int32_t>> element_pairs;
  ElementMap<std::int32_t> indicator_levels;
  ElementMap<ListState> lists;
  ElementMap<std::uint32_t> list_selection;
  ElementMap<std::uint64_t> list_scroll;
  ElementMap<KnockoutTracks> knockout_tracks;
  ElementMap<std::pair<std::int32_t, std::int32_t>> slider_states;  // (value, step count)
  std::vector<HudPiece> hud_pieces;
  std::vector<ChronicleEntry> chronicle_entries;
  ElementMap<TextureId> car_view_images;  // rendered by the 3D room
  std::vector<ControllerEntry> controllers;
  std::vector<DeadzoneTable> deadzones;  // one per controller
  std::uint64_t controller_selection = 0;
  std::uint8_t deadzone_flag = 0;
  // The picker's colour has been put into its slot once (the rows' refresh).
  bool picker_colour_stored = false;
  std::array<std::uint32_t, 8> custom_colors{};
  std::array<std::uint32_t, 8> saved_custom_colors{};
  std::uint64_t picker_slot = 0;
  std::array<float, 3> picker_hsl{0.5f, 0.5f, 0.5f};
  std::uint64_t selected_camera = 0;
  std::array<std::int32_t, 4> camera_picture_numbers{0, 1, 2, 3};
  std::vector<FrontEntry> shared_entries;
  std::uint32_t transition_phase = 0;  // 0 none, 1 opening, 2 closing
  std::uint32_t transition_delay = 0;  // frames
  std::uint32_t transition_ms = 0;
  std::uint8_t panel_closing = 0;
  std::uint32_t panel_level = 0;  // 0..512
  std::uint32_t clock_ms = 0;
  std::uint64_t clock_ticks = 0;  // 1/128 s
  ElementSet hidden;              // elements hidden at run time
  // Overlay indices (start, middle, end) a list drawer asks the pass to mark
  // for glint: start..middle channel 0, middle..end channel 1.
  std::optional<std::array<std::size_t, 3>> glint_range;
  // The drop-down entry last highlighted (element, entry), kept while the
  // pointer's press on that list lasts.
  std::optional<std::pair<std::uint64_t, std::uint64_t>> list_remembered;
  std::optional<ListHover> list_hover;
  ElementMap<std::uint32_t> color_box_colors;  // 0xAARRGGBB
  ElementMap<movie_overlay::MovieBoxOverlay> movie_overlays;
  float car_turn = 0.0f;          // turns
  std::optional<OvalHighlight> oval;

  // ---- caches (drawing updates them through a shared screen) ----
  GuardedCell<ElementMap<AnimState>> animations;
  GuardedCell<ElementMap<TextReveal>> text_reveals;
  GuardedCell<ElementMap<TextChange>> text_changes;
  GuardedCell<ElementMap<std::uint32_t>> busy_waits;
  GuardedCell<std::optional<CreditsRoll>> credits_roll;
  GuardedCell<std::optional<end_of_era::EndOfEra>> end_of_era;
  GuardedCell<ExprCache> expr_cache;
  GuardedCell<ElementMap<std::string>> watch_texts;
  GuardedCell<ElementMap<std::string>> state_parts;
  GuardedCell<ElementMap<std::vector<std::uint64_t>>> strip_tabs;  // tab strip element -> its tabs
};

inline constexpr std::uint32_t kPictureClockStopped = 0xFFFFFFFFu;

// A screen of the given elements in its start state: widget kinds, hover
// flags from the templates, every run-time field empty or at its start
// value. The loader uploads the art and sets the clocks afterwards.
Screen make_screen(std::vector<LcElement> elements, std::shared_ptr<const ControlTemplates> templates,
                   std::shared_ptr<const FeStringTables> strings);

// For every element with a non-empty own `panel`: the value in ASCII upper
// case is a key of `selection` (created false), OR-ed with whether the
// element's own `state` is exactly "selected".
void collect_panel_selection(std::unordered_map<std::string, bool>& selection, std::span<const LcElement> elements);

// The own index of an element of the screen's `elements` (by identity).
std::optional<std::uint64_t> own_index(const Screen& screen, const LcElement& element) noexcept;

}  // namespace kvq_game::layout::screen
