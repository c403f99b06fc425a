#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kvq_formats/fe_strings.hpp"
#include "kvq_formats/lc.hpp"
#include "kvq_ui/layout/draw_state.hpp"
#include "kvq_ui/layout/screen.hpp"
#include "kvq_ui/text.hpp"
#include "kvq_renderer/sprite.hpp"

// Widget drawers for single elements: the value picker of a multi-line
// entry, a list's scroll bar, the one-unit outline and the glinty box.
namespace kvq_game::layout::widgets {

using draw_state::IndexPair;
using kvq_formats::lc::LcElement;
using kvq_renderer::sprite::Rgba;
using kvq_renderer::sprite::Sprite;
using screen::Screen;

struct PickerEntry {
  std::vector<std::string> options;
  std::optional<std::string> first_option;
  std::string caption;
  std::string value;
  std::uint8_t small_lines = 0;
  std::array<std::uint8_t, 4> swatch{};
  bool separator_mid = false;
  bool separator_tall = false;
};
struct PickerLayout {
  bool highlight = false;
  Rgba highlight_colour{};
  float x = 0.0f, y = 0.0f, width = 0.0f;
  Rgba value_colour{1.0f, 1.0f, 1.0f, 1.0f};
};
void draw_picker(const Screen& screen, std::vector<Sprite>& out, float aspect, const text::FeFont& font,
                 const PickerEntry& entry, const PickerLayout& layout);

// `steps` is the list's scroll step count, the one the thumb is hit-tested
// and dragged with; `position` the current step.
void draw_list_scrollbar(const Screen& screen, std::vector<Sprite>& out, float aspect, float x, float y, float height,
                         std::int32_t steps, std::int32_t position);

// Thumb length and top offset of a scroll bar of that height.
struct ScrollThumb {
  std::int32_t length = 0;
  std::int32_t offset = 0;
  friend bool operator==(const ScrollThumb&, const ScrollThumb&) = default;
};
ScrollThumb scroll_thumb(float height, std::int32_t steps, std::int32_t position) noexcept;

// Sides raised to at least 1 unit. 4 Sprites.
void push_outline_rect(const Screen& screen, float aspect, std::vector<Sprite>& out, float x, float y, float width,
                       float height, const Rgba& colour);

struct GlintFlags {
  bool disabled = false, hovered = false, selected = false, focused = false, settled = false;
  friend bool operator==(const GlintFlags&, const GlintFlags&) = default;
};
// The element's glint latch, false when created.
bool glint_condition(const GlintFlags& flags, bool& latch);

struct GlintRequest {
  std::uint64_t element = 0;
  std::int32_t x = 0, y = 0, width = 0, height = 0;
  bool button = false;
  GlintFlags flags;
  std::int32_t style = 0;  // 1..5
};
// The glint drawer the draw pass hands in; tests pass a recorder.
using GlintDrawer = std::function<void(const GlintRequest&, std::vector<Sprite>&)>;

// Where an element's drawer finds the live texts of the front end's named
// values; the draw pass asks only for a value's current text.
class AccessorTexts {
 public:
  virtual ~AccessorTexts() = default;
  virtual std::optional<std::string_view> accessor_text(std::string_view path) const = 0;
};

// What the draw pass hands each kind drawer. `hovered.on` is the pass's
// hover_active: the pointer is over an element and, on a screen with a
// focused element, over that one.
struct ElementDrawContext {
  IndexPair selected;
  IndexPair hovered;
  const LcElement* element = nullptr;
  const kvq_formats::fe_strings::FeStringTables* strings = nullptr;
  const AccessorTexts* accessors = nullptr;
  std::uint64_t index = 0;
  float x = 0.0f, y = 0.0f;
  float width = 0.0f, height = 0.0f;
  float fade = 1.0f;
  float aspect = 4.0f / 3.0f;
};
void draw_glinty_box(const Screen& screen, const ElementDrawContext& c, std::vector<Sprite>& out,
                     const GlintDrawer& glint);

// The common path of one element: its template's pictures (else its own),
// a player picture's frame, then its text. True only when the text comes
// from a `stringID` whose text exists and is empty.
bool draw_element_parts(const Screen& screen, const ElementDrawContext& c, std::vector<Sprite>& out);

struct SpacedText {
  std::uint8_t kind = 3;  // 3: a spaced text; anything else draws nothing
  std::uint8_t alpha = 255;
  std::uint8_t vertical = 0;
  std::uint8_t spare = 0;
  float x = 0.0f, y = 0.0f;
  std::int32_t spacing = 0;
  std::int32_t align = 0;   // 1 end at the anchor, 2 centre, else start
  std::uint64_t large = 0;  // 0 "univers7b.ffn", else "univers11b.ffn"
};
// One glyph run per character; `colour`'s alpha is multiplied in place.
void draw_spaced_text(const Screen& screen, std::vector<Sprite>& out, float aspect, const SpacedText& record,
                      std::string_view text, Rgba& colour);

// ---- text boxes and drop-down lists ----

// The five text-box kinds: the template's rectangles, a chat box's lines,
// the field's frames and shading, a controller row with its device icon,
// the edited text (masked for passwords) and the blinking cursor.
void draw_text_box(const Screen& screen, const ElementDrawContext& c, std::vector<Sprite>& out);

// A combo box or colour box: its glinty box, while focused its open
// selection box or custom colour picker into `overlay`, then the closed
// widget. Writes the remembered highlighted entry and the glint range.
void draw_list_widget(Screen& screen, const ElementDrawContext& c, std::vector<Sprite>& out,
                      std::vector<Sprite>& overlay);

// Four shaded quads 3 units wide inside the rectangle: white on the left
// and top, black on the right and bottom.
void push_inner_bevel(const Screen& screen, std::vector<Sprite>& out, float aspect, float x, float y, float width,
                      float height);

// A field's shading: white fading down over its upper half, black
// darkening over its lower half; nothing narrower than 3 or lower than 4.
void push_input_shading(const Screen& screen, std::vector<Sprite>& out, float aspect, float x, float y, float width,
                        float height);

// How a list row is drawn in a selection box or list box.
struct ListRowPlace {
  float x = 0.0f, y = 0.0f;  // the row's top-left
  float width = 0.0f;        // the row width (the scroll bar excluded)
  float text_dx = 3.0f;      // a text row's text from the row's left
  Rgba text_colour{0, 0, 0, 1};
  bool highlighted = false;
};
void draw_list_row(const Screen& screen, std::vector<Sprite>& out, float aspect, const text::FeFont& font,
                   const records::ListRow& row, const ListRowPlace& place);

// The scroll step count of a list's bar: the one list_scroll_state gives,
// which the thumb is hit-tested and dragged with.
std::int32_t list_scroll_steps(const Screen& screen, std::uint64_t own);

// The screen's pointer for drawing: the scripted one when set.
std::optional<std::pair<float, float>> drawn_pointer(const Screen& screen);

}  // namespace kvq_game::layout::widgets
