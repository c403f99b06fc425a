#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "kvq_ui/text.hpp"
#include "kvq_renderer/scene.hpp"

// The records a Screen keeps for its widgets: list rows, run-time element
// data, car views, dead zones, animation timers, text reveals and pictures.
// Their operations live with the widgets that use them.
namespace kvq_game::layout::records {

using kvq_renderer::scene::TextureId;

// ---- list rows ------------------------------------------------------------

struct TextRow { std::string text; };        // kind 0
struct EmptyRow {};                          // kind 1
struct BarRow { std::string text; };         // kind 2: on a filled bar
struct SecondBarRow { std::string text; };   // kind 3: on the second bar colour
struct SwatchRow { std::uint8_t r = 0, g = 0, b = 0, a = 0; };  // kind 4
struct EntryRow { std::string text; };       // kind 5: in a colour list, the custom choice
struct PayloadRow { std::int64_t payload = 0; };  // kind 6: the front end's own, not drawn
struct MultiLineRow {                        // kind 7: boxed
  std::int64_t line_count = 0;
  bool small_lines = false;
  std::optional<std::string> extra_line;
};
// The alternatives in kind order: index() is the row kind.
using ListRow = std::variant<TextRow, EmptyRow, BarRow, SecondBarRow, SwatchRow, EntryRow, PayloadRow, MultiLineRow>;

// Layout units.
float row_height(const ListRow& row) noexcept;

struct ListState {
  std::vector<ListRow> rows;  // display order
  std::optional<std::uint64_t> row_hint;
};

// ---- run-time element state ---------------------------------------------

struct KnockoutTracks {
  std::uint64_t track_count = 0;
  std::uint64_t highlighted = 0;  // no row highlighted unless below track_count
};

struct CarViewState {
  std::array<std::uint32_t, 5> part_values{};  // part 0 the roof; 0 closed, 255 open
  std::array<std::int32_t, 5> part_directions{};  // 1 opening, -1 closing
  std::array<std::uint32_t, 5> part_start_ticks{};
  std::uint32_t last_action_tick = 0;
  std::uint8_t roof = 2;  // 0 closed, 1 open, 2 never set
  std::array<std::uint8_t, 5> part_animating{};
  std::array<std::uint8_t, 2> side_flags{};  // zones 1 and 2
  std::uint8_t lock = 0;  // set while a click is held off
};

// Per axis (lower, upper), axis 0 first; values 0..127.
struct DeadzoneTable {
  std::array<std::int32_t, 16> bounds = {0, 127, 0, 127, 0, 127, 0, 127, 0, 127, 0, 127, 0, 127, 0, 127};
  friend bool operator==(const DeadzoneTable&, const DeadzoneTable&) = default;
};

// The rest of a controller's record belongs to the front end.
struct ControllerEntry {
  std::uint8_t active = 0;  // 1 = active
  std::array<std::int32_t, 8> axes{};  // 0..65535 in use
  std::uint32_t axis_mask = 0;         // bit per axis the controller has
};

// ---- animation and texts ---------------------------------------------------

enum class AnimVariant : std::uint8_t { LineGlint = 0, RectGlint = 1, SweepGlint = 2, PictureDelay = 5 };

// Rectangle glints: start_tick the sweep's or the wait's start, delay its
// period, parameter its shape, running whether a sweep shows. Line glints:
// start_tick the last step, delay the wait, direction 1 forward, 0 back.
struct AnimState {
  std::int64_t start_tick = 0;
  std::int64_t delay = 0;  // or phase
  std::uint8_t running = 0;
  std::uint8_t parameter = 0;  // sweep glints: the short-delay flag; rectangle glints: the shape
  std::array<std::uint32_t, 2> spare{};
  std::uint32_t word = 1;
  // Line glints only.
  std::int64_t line_length = 0;
  std::uint32_t start_offset = 0;
  std::uint32_t speed = 0;
  std::uint8_t direction = 0;
  std::int64_t position = 0;  // the streak's tail along the line
  std::int64_t band = 0;      // the streak's length
  std::uint8_t latch = 0;     // a glinty box's glint latch
  std::int64_t last_tick = 0;  // picture animations: the last tick stepped
  AnimVariant variant = AnimVariant::LineGlint;
  std::uint8_t initialised = 0;
};

// Ticks of 1/128 s of the screen's clock.
struct TextReveal {
  std::int64_t start = 0;
  std::int64_t current = 0;
  std::int64_t delay = 0;  // 0 = none
};

struct TextChange {
  std::optional<std::int64_t> pending_since;
  std::optional<std::int64_t> last_change;
  std::string last_text;
};

// ---- pictures ---------------------------------------------------------------

// The FSH file name as the caller gave it (case counts) and the entry number.
struct PictureKey {
  std::string file;
  std::uint64_t entry = 0;
  friend bool operator==(const PictureKey&, const PictureKey&) = default;
};
// The entry number of a chronicle picture assembled from tiles.
inline constexpr std::uint64_t kAssembledPictureEntry = UINT64_MAX;

// A key looked up without building its string.
struct PictureKeyView {
  std::string_view file;
  std::uint64_t entry = 0;
};
struct PictureKeyHash {
  using is_transparent = void;
  std::size_t operator()(const PictureKeyView& k) const noexcept {
    return std::hash<std::string_view>{}(k.file) ^ (std::hash<std::uint64_t>{}(k.entry) * 0x9E3779B97F4A7C15ull);
  }
  std::size_t operator()(const PictureKey& k) const noexcept { return (*this)(PictureKeyView{k.file, k.entry}); }
};
struct PictureKeyEq {
  using is_transparent = void;
  static PictureKeyView view(const PictureKey& k) noexcept { return {k.file, k.entry}; }
  static PictureKeyView view(const PictureKeyView& k) noexcept { return k; }
  template <class A, class B>
  bool operator()(const A& a, const B& b) const noexcept {
    const PictureKeyView x = view(a), y = view(b);
    return x.entry == y.entry && x.file == y.file;
  }
};

struct Picture {
  TextureId image = 0;
  float width = 0.0f;  // image pixels
  float height = 0.0f;
};

struct PlayerPictureRecord {
  std::string first_text;
  std::string second_text;
  std::int64_t style = 0;  // supplied by the front end, read by drawing
};

struct TrackArtPicture {
  TextureId image = 0;
  float width = 0.0f, height = 0.0f;
  float x = 0.0f, y = 0.0f;  // the entry's placement values
};

struct TrackArtRecord {
  std::string label;
  std::optional<TrackArtPicture> base;
  std::optional<TrackArtPicture> overlay;
};

struct ArtPicture {
  TextureId image = 0;
  float width = 0.0f, height = 0.0f;
  float x_offset = 0.0f, y_offset = 0.0f;  // the placement values negated
};

struct CareerTabs {
  std::optional<ArtPicture> tab1, tab2, tab3;
  std::optional<text::FeFont> small_font;  // univers7b.ffn
  std::optional<text::FeFont> large_font;  // univers11b.ffn
};

}  // namespace kvq_game::layout::records
