/*
 * Lays out the race panel and turns it into a list of sprites: a box, statistics lines, a
 * frame-time graph, the enhancement rows and a footer. draw_race_panel gathers a PanelView from
 * the application state, and draw_panel builds the texts, takes the sizes from panel_layout_of and
 * emits the sprites from top to bottom. layout_panel runs the same sizing without drawing, so both
 * agree for the same view, context and font size. Text widths come from a per-thread memo that
 * holds them at the font's own size and is reset when the font changes.
 */
#include "open_driftmoor/app/race_panel/draw.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <unordered_map>

#include <fmt/format.h>

#include "kvq_renderer/gpu/core.hpp"
#include "kvq_renderer/gpu/enhanced.hpp"
#include "kvq_renderer/gpu/prof.hpp"
#include "kvq_settings/enhanced/strings.hpp"
#include "open_driftmoor/app/enhancements.hpp"
#include "open_driftmoor/app/race_panel/layout.hpp"
#include "open_driftmoor/app/race_panel/panel.hpp"
#include "open_driftmoor/app/state.hpp"

namespace open_driftmoor::app::race_panel {
namespace {

namespace es = kvq_game::enhanced::settings;

constexpr Rgba kRpPanelBack{0.0f, 0.0f, 0.0f, 0.62f};
constexpr Rgba kRpGraphBack{0.0f, 0.0f, 0.0f, 0.45f};
constexpr Rgba kRpMarkLine{1.0f, 1.0f, 1.0f, 0.4f};
constexpr Rgba kRpWhite{1.0f, 1.0f, 1.0f, 1.0f};
constexpr Rgba kRpGrey{0.62f, 0.62f, 0.62f, 1.0f};
constexpr Rgba kRpAmber{0.98f, 0.7f, 0.0f, 1.0f};
constexpr Rgba kRpHighlight{0.98f, 0.55f, 0.0f, 0.35f};
constexpr Rgba kRpGreen{0.55f, 0.9f, 0.55f, 1.0f};
constexpr Rgba kRpRed{0.95f, 0.25f, 0.2f, 1.0f};

// The glyph height that text sizes are divided by. A font reporting zero height gives 1, which
// keeps those divisions defined.
float panel_base(const kvq_game::text::FeFont& font) {
  const std::uint8_t b = font.fntf.max_glyph_height;
  return b == 0 ? 1.0f : static_cast<float>(b);
}

// One label of the English and Russian pair, encoded for the fonts.
std::string panel_label(bool russian, std::string_view en, std::string_view ru) {
  return kvq_game::enhanced::strings::encode_cp1252(russian ? ru : en);
}

std::string panel_fixed_text(std::optional<float> v, int decimals) {
  if (!v) return "-";
  return fmt::format("{:.{}f}", *v, decimals);
}

std::uint32_t panel_window_side(float v) {
  // Written as a negated test so that NaN also gives 0. Together with the upper limit this keeps
  // the cast in range, as casting a float outside the integer's range is undefined.
  if (!(v > 0.0f)) return 0;
  if (v >= 4294967295.0f) return std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(v);
}

std::string panel_render_size_text(const es::EnhancementLevels& levels, float w, float h) {
  // With E38 at level 2 and E7 on, no size is given. Otherwise the window size is scaled by the
  // factor for E3: 1280x720 at a factor of 1.5 reads 1920x1080.
  if (es::level_of(levels, "E38") == 2 && es::level_of(levels, "E7") != 0) return "-";
  const float f = kvq_renderer::gpu::enhanced::render_scale(es::level_of(levels, "E3"));
  return fmt::format("{}x{}", std::round(w * f), std::round(h * f));
}

std::string panel_speed_text(const std::optional<std::array<float, 3>>& v) {
  if (!v) return "-";
  // The factor 3.6 turns metres per second into km/h: a velocity of (3, 4, 0) has length 5 and
  // shows 18. The squares are taken in double, where large float components do not overflow.
  const double kmh = std::round(3.6 * std::sqrt(double{(*v)[0]} * (*v)[0] + double{(*v)[1]} * (*v)[1] +
                                                double{(*v)[2]} * (*v)[2]));
  // NaN would pass through the clamp unchanged and make the integer cast undefined, so it is
  // caught first.
  if (std::isnan(kmh)) return "0";
  const double clamped = std::clamp(kmh, -2147483648.0, 2147483647.0);
  return fmt::format("{}", static_cast<std::int32_t>(clamped));
}

// The last character of `text` removed (one encoded byte of the fonts'
// character set, whose characters stand at most two UTF-8 bytes).
void panel_drop_last_character(std::string& text) {
  // The text must not be empty, or the subtraction wraps. The loop steps back over UTF-8
  // continuation bytes: for the bytes 61 C3 A9 it moves from A9 to C3 and leaves just 61.
  std::size_t n = text.size() - 1;
  while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80 && text.size() - n < 4) --n;
  text.resize(n);
}

// The longest prefix of `text` (whose width is `width` at `size`) that fits
// `max_width`, found by halving over the character boundaries (a prefix is
// never wider than a longer one).
std::string fit_measured(const PanelDrawContext& ctx, std::string_view text, float width, float size,
                         float max_width);

// Text widths at the font's own size, kept between frames: the panel is laid
// out every frame from texts that seldom change. Kept for one font (its
// address and glyph table); the enhancement rows' widths for one set of rows.
struct WidthMemo {
  const kvq_game::text::FeFont* font = nullptr;
  std::uint64_t font_print = 0;
  struct RowWidths {
    float line = 0.0f;    // "name  < value >"
    float value = 0.0f;
    float chosen = 0.0f;  // "< value >"
    float name = 0.0f;    // with the "*" of a blocked row
  };
  // A copy of the rows last measured, compared with the next frame's rows. row_widths runs
  // parallel to it, index for index.
  std::vector<PanelRow> rows;
  std::vector<RowWidths> row_widths;
  float rows_widest = 0.0f;
  std::unordered_map<std::string, float> texts;
};

// The limit on remembered texts. On reaching it the whole map is emptied, and the texts still in
// use are measured again as they come up.
constexpr std::size_t kMemoTexts = 256;

float unit_width(const kvq_game::text::FeFont& font, std::string_view text) {
  return text.empty() ? 0.0f : kvq_game::text::measure_text(font, text).width;
}

// What the widths depend on: the glyphs' codes, sizes and advances and the
// space (a font loaded where another was freed is told apart).
std::uint64_t font_print(const kvq_game::text::FeFont& font) {
  std::uint64_t h = 1469598103934665603ull;
  // The multiplication after each exclusive-or makes the result depend on the order of the values
  // as well as on the values.
  const auto mix = [&h](std::uint64_t v) { h = (h ^ v) * 1099511628211ull; };
  for (const auto& g : font.fntf.glyphs)
    mix(std::uint64_t{g.char_code} | std::uint64_t{g.width} << 16 | std::uint64_t{static_cast<std::uint8_t>(g.advance)} << 24 |
        std::uint64_t{static_cast<std::uint8_t>(g.offset_x)} << 32);
  // The bits of the float go in as they are, so even a tiny change of the space width gives a
  // different input.
  mix(std::bit_cast<std::uint32_t>(font.space_advance));
  mix(font.fntf.glyphs.size());
  return h;
}

WidthMemo& width_memo(const kvq_game::text::FeFont& font) {
  // One memo per thread, so no lock is needed. Asking for another font empties it, which
  // invalidates references into its rows and widths taken earlier.
  thread_local WidthMemo memo;
  const std::uint64_t print = font_print(font);
  if (memo.font != &font || memo.font_print != print) {
    memo = WidthMemo{};
    memo.font = &font;
    memo.font_print = print;
  }
  return memo;
}

// A text's width at the font's size, measured once.
float memo_unit_width(WidthMemo& memo, std::string_view text) {
  if (text.empty()) return 0.0f;
  // The map is searched by std::string, so the view is copied into a buffer that keeps its
  // capacity between calls.
  thread_local std::string key;
  key.assign(text);
  if (const auto it = memo.texts.find(key); it != memo.texts.end()) return it->second;
  if (memo.texts.size() >= kMemoTexts) memo.texts.clear();  // the statistics' numbers keep changing
  const float w = unit_width(*memo.font, text);
  memo.texts.emplace(key, w);
  return w;
}

const WidthMemo& memo_rows(WidthMemo& memo, std::span<const PanelRow> rows) {
  // A single changed row, value or reason that makes the lists differ has the whole set measured
  // again. An empty list matches a fresh memo, whose widest row is 0.
  if (std::equal(rows.begin(), rows.end(), memo.rows.begin(), memo.rows.end())) return memo;
  memo.rows.assign(rows.begin(), rows.end());
  memo.row_widths.clear();
  memo.rows_widest = 0.0f;
  std::string line;
  for (const auto& r : rows) {
    WidthMemo::RowWidths w;
    line.clear();
    fmt::format_to(std::back_inserter(line), "{}  < {} >", r.name, r.value);
    // The full line with its brackets is measured for each row, selected or not, so the panel does
    // not change width as the selection moves.
    w.line = unit_width(*memo.font, line);
    w.value = unit_width(*memo.font, r.value);
    w.chosen = unit_width(*memo.font, fmt::format("< {} >", r.value));
    w.name = unit_width(*memo.font, r.blocked ? r.name + "*" : r.name);
    memo.rows_widest = std::max(memo.rows_widest, w.line);
    memo.row_widths.push_back(w);
  }
  return memo;
}

// Widths grow in proportion to the size: 120 units in a font 24 high come to 60 pixels at size 12.
float at_size(const PanelDrawContext& ctx, float unit, float size) { return unit * size / panel_base(ctx.font); }

}  // namespace

Rgba graph_bar_colour(float ms) {
  // The limits lie one millisecond above the frame times of 60 and 30 frames per second, 16.67 and
  // 33.33 ms, so slight jitter does not change the colour. A 17 ms frame is green, a 20 ms frame
  // amber and a 40 ms frame red.
  if (ms <= 17.666666f) return kRpGreen;
  if (ms <= 34.333332f) return kRpAmber;
  return kRpRed;
}

// Measures afresh without the memo. The trial prefixes of fit_measured come through here, and so
// do not crowd out the remembered texts.
float text_width(const PanelDrawContext& ctx, std::string_view text, float size) {
  if (text.empty()) return 0.0f;
  return kvq_game::text::measure_text(ctx.font, text).width * size / panel_base(ctx.font);
}

std::string fit_text_to_width(const PanelDrawContext& ctx, std::string_view text, float size, float max_width) {
  return fit_measured(ctx, text, text_width(ctx, text, size), size, max_width);
}

namespace {

std::string fit_measured(const PanelDrawContext& ctx, std::string_view text, float width, float size,
                         float max_width) {
  if (width <= max_width) return std::string(text);
  thread_local std::vector<std::size_t> ends;
  ends.clear();
  std::string probe(text);
  // Collects the prefix lengths from longest to shortest, cutting at whole characters: "abcd"
  // gives 3, 2, 1, 0.
  while (!probe.empty()) {
    panel_drop_last_character(probe);
    ends.push_back(probe.size());
  }
  // ends[i]: the length after i + 1 removals; the last, 0, always fits.
  std::size_t lo = 0, hi = ends.size() - 1;
  // Finds the first entry that fits, which is the longest fitting prefix. With lengths 3, 2, 1, 0
  // and room for two characters, the middle entry 2 fits, then 3 does not, and the search ends on
  // 2.
  while (lo < hi) {
    const std::size_t mid = (lo + hi) / 2;
    if (text_width(ctx, text.substr(0, ends[mid]), size) <= max_width) {
      hi = mid;
    } else {
      lo = mid + 1;
    }
  }
  return std::string(text.substr(0, ends[lo]));
}

}  // namespace

void emit_panel_rect(const PanelDrawContext& ctx, Sprites& sprites, float x, float y, float w, float h,
                     const Rgba& colour) {
  kvq_renderer::sprite::Sprite s;
  s.texture = ctx.white;
  s.pos = {x / ctx.width, y / ctx.height};
  // Both sides are divided by the height, unlike the position, whose x is divided by the width. In
  // a 1280x720 window a 360x72 box at (640, 360) gets position (0.5, 0.5) and size (0.5, 0.1).
  s.size = {w / ctx.height, h / ctx.height};
  s.uv = {0.0f, 0.0f, 1.0f, 1.0f};
  s.colour = colour;
  sprites.push_back(s);
}

float emit_panel_text(const PanelDrawContext& ctx, Sprites& sprites, std::string_view text, float x, float y,
                      float size, const Rgba& colour) {
  // Kept for its capacity: the panel is laid out every frame.
  thread_local kvq_game::text::TextLayout layout;
  kvq_game::text::layout_text(ctx.font, text, layout);
  const float s = size / panel_base(ctx.font);
  for (const auto& q : layout.quads) {
    kvq_renderer::sprite::Sprite sp;
    sp.texture = ctx.font.texture;
    // Glyph corners and sizes are rounded to whole pixels, and the minimum of one pixel keeps a
    // thin glyph from vanishing at small sizes.
    const float px = std::round(x + q.x * s), py = std::round(y + q.y * s);
    const float pw = std::max(std::round(q.width * s), 1.0f), ph = std::max(std::round(q.height * s), 1.0f);
    sp.pos = {px / ctx.width, py / ctx.height};
    sp.size = {pw / ctx.height, ph / ctx.height};
    sp.uv = {q.uv_left, q.uv_top, q.uv_right, q.uv_bottom};
    sp.colour = colour;
    sprites.push_back(sp);
  }
  // The pen's advance in pixels from x, taken from the layout and not from the rounded quads.
  return s * layout.pen_end_x;
}

std::string opt_f32_text(std::optional<float> value) { return panel_fixed_text(value, 1); }

// Shortens large counts: 9999 stays as it is, 12345 becomes 12.3k and 2500000 becomes 2.50M.
std::string count_text(std::uint64_t n) {
  if (n < 10000) return fmt::format("{}", n);
  if (n < 1000000) return fmt::format("{:.1f}k", static_cast<double>(n) / 1000.0);
  return fmt::format("{:.2f}M", static_cast<double>(n) / 1000000.0);
}

std::string number_or_dash(std::optional<std::int32_t> value) {
  if (!value) return "-";
  // Shows a zero-based number counted from one. Widening to 64 bits first keeps the largest 32-bit
  // value from overflowing when 1 is added.
  return fmt::format("{}", std::int64_t{*value} + 1);
}

std::string panel_key_hint(bool russian) {
  return "`" + panel_label(russian, " close  [ ] row  , . change", " закрыть  [ ] строка  , . изменить");
}

// Builds the text lines in the order they are drawn. draw_panel places the graph after the second
// one, so a line inserted above that point would move the graph away from the frame-time lines.
// Without statistics, a default RacePanelStats supplies the values and the same fixed lines
// appear.
std::vector<std::pair<std::string, Rgba>> statistics_rows(const PanelView& v, float width, float height) {
  const RacePanelStats none;
  const RacePanelStats& st = v.stats ? *v.stats : none;
  const bool ru = v.russian;
  std::vector<std::pair<std::string, Rgba>> rows;
  rows.reserve(7 + st.top_stages.size());
  rows.emplace_back(fmt::format("{} {}   {} {} / {} ms", "FPS", panel_fixed_text(st.fps, 0), panel_label(ru, "frame", "кадр"),
                                opt_f32_text(st.avg_ms), opt_f32_text(st.worst_ms)),
                    kRpWhite);
  rows.emplace_back(fmt::format("{} {} fps   {} {}", panel_label(ru, "1% low", "1% худшие"), panel_fixed_text(st.low1, 0),
                                panel_label(ru, "tick/s", "тик/с"), panel_fixed_text(st.tps, 1)),
                    kRpWhite);
  const std::string gpu = st.gpu_ms ? fmt::format("{:.2f}", *st.gpu_ms) : std::string("-");
  // Zero draws without a profiler means that nothing was counted, so a dash is shown. With a
  // profiler the zero is a real count.
  const std::string draws = st.draws == 0 && !v.profile_store ? std::string("-") : fmt::format("{}", st.draws);
  rows.emplace_back(fmt::format("GPU {} ms   {} {}   {} {}", gpu, panel_label(ru, "draws", "вызовов"), draws,
                                panel_label(ru, "tris", "треуг."), count_text(st.tris)),
                    kRpWhite);
  for (const auto& [name, ms] : st.top_stages) rows.emplace_back(fmt::format("  {}  {:.2f} ms", name, ms), kRpGrey);
  rows.emplace_back(fmt::format("3D {}   {} {}x{}", panel_render_size_text(v.levels, width, height),
                                panel_label(ru, "window", "окно"), panel_window_side(width), panel_window_side(height)),
                    kRpGrey);
  rows.emplace_back(v.gpu_line.empty() ? std::string("-") : std::string(v.gpu_line), kRpGrey);
  const std::string lap =
      v.lap ? fmt::format("{}/{}", std::uint64_t{*v.lap} + 1, v.lap_count == 0 ? 1u : v.lap_count) : std::string("-");
  rows.emplace_back(fmt::format("{} {}   {} {}   {} {}", panel_label(ru, "tick", "тик"), v.race_tick,
                                panel_label(ru, "km/h", "км/ч"), panel_speed_text(v.velocity), panel_label(ru, "lap", "круг"),
                                lap),
                    kRpWhite);
  rows.emplace_back(fmt::format("{} {}   {} {}", panel_label(ru, "track", "трасса"), v.track,
                                panel_label(ru, "car", "машина"),
                                v.car_id ? fmt::format("{}", *v.car_id) : std::string("-")),
                    kRpWhite);
  return rows;
}

// Compares the hint, the statistics and the rows at the font's own size and scales just the
// winner, since scaling does not change which is widest.
float panel_widest_line(const PanelDrawContext& ctx, std::span<const std::pair<std::string, Rgba>> stats,
                        std::string_view hint, std::span<const PanelRow> rows, float size) {
  WidthMemo& memo = width_memo(ctx.font);
  float widest = memo_unit_width(memo, hint);
  for (const auto& r : stats) widest = std::max(widest, memo_unit_width(memo, r.first));
  widest = std::max(widest, memo_rows(memo, rows).rows_widest);
  return at_size(ctx, widest, size);
}

ShownRows shown_rows(std::size_t fit, std::size_t n, std::size_t selected, std::size_t scroll) {
  ShownRows s;
  // At least three rows are shown even when fewer fit, but no more than exist: a fit of 1 among 10
  // rows gives 3, a fit of 20 gives 10, and a list of 2 gives 2.
  s.rows = std::min(std::max(std::min(fit, std::max<std::size_t>(n, 3)), std::size_t{3}), n);
  s.sel = n == 0 ? 0 : std::min(selected, n - 1);
  // Limits the scroll so that the last page stays full: with 10 rows and 4 shown, a scroll of 9
  // becomes 6. The subtraction cannot wrap, because the shown rows number at most n.
  s.first = std::min(scroll, n - s.rows);
  if (s.rows == 0) {
    s.first = 0;  // an empty list: nothing to keep in view
  } else if (s.sel < s.first) {
    s.first = s.sel;
  } else if (s.sel >= s.first + s.rows) {
    // Scrolls just far enough to make the selection the bottom row: selection 7 with 4 rows shown
    // gives first 4, so rows 4 to 7 are visible.
    s.first = s.sel - s.rows + 1;
  }
  return s;
}

// The marks tell where rows are hidden: first 2 with 4 of 10 shown gives both, and a list shown
// whole gives an empty text.
std::string_view scroll_marks(std::size_t first, std::size_t rows, std::size_t n) {
  const bool above = first > 0, below = first + rows < n;
  return above && below ? "^v" : above ? "^" : below ? "v" : "";
}

// Whole pixels, at least one. A graph 600 wide gets bars of 2 pixels and so holds 300 frames,
// while one narrower than 240 holds a frame per pixel.
float graph_bar_width(float gw) { return std::max(std::floor(gw / 240.0f), 1.0f); }

namespace {

PanelLayout panel_layout_of(const PanelView& v, const PanelDrawContext& ctx, float K0,
                      std::span<const std::pair<std::string, Rgba>> stats, std::string_view hint) {
  const float W = ctx.width, H = ctx.height;
  PanelLayout l;
  // 1-3. Sizes: the text shrinks to fit a third of the window.
  l.pad = std::round(0.5f * K0);
  // In a window 1280 wide with K0 = 20 the pad is 10 and the limit 435.2 - 20 = 415.2. A widest
  // line of 500 then gives K = floor(16.6) = 16 and a text width of 400.
  const float max_w = std::max(0.34f * W - 2.0f * l.pad, 100.0f);
  const float widest = panel_widest_line(ctx, stats, hint, v.rows, K0);
  // At the smallest size of 8 a line may still be too wide. The width below is therefore capped at
  // the limit, and draw_panel cuts the lines to it.
  l.K = widest > max_w ? std::max(std::floor(K0 * max_w / widest), 8.0f) : K0;
  // Widths scale with the size, so the widest line at K needs no second pass.
  l.text_w = std::min(l.K == K0 ? widest : widest * l.K / K0, max_w);
  l.line_h = std::round(1.25f * l.K);
  l.pad2 = std::round(0.5f * l.K);
  l.panel_w = std::round(2.0f * l.pad + l.text_w);
  l.graph_h = std::round(4.0f * l.line_h);
  // 4-6. The rows that fit, the selection kept in view.
  const float avail_h = std::max(0.92f * H - l.pad2 - 2.0f * l.pad, 6.0f * l.line_h);
  // Must match the steps draw_panel takes down the panel. The 2.5 extra lines are half a line
  // around the graph, half a line before the list and one and a half for the footer with its gaps;
  // the title look note adds one more.
  l.fixed_h = (static_cast<float>(stats.size()) + 2.5f + (v.title_look ? 1.0f : 0.0f)) * l.line_h + l.graph_h;
  const float fit = std::floor((avail_h - l.fixed_h) / l.line_h);
  // A negative fit is passed as 0, since casting it to an unsigned type would be undefined.
  // shown_rows still keeps up to three rows, and the panel height then follows from the rows
  // really shown.
  l.shown = shown_rows(fit > 0.0f ? static_cast<std::size_t>(fit) : 0, v.rows.size(), v.selected, v.scroll);
  l.panel_h = std::round(2.0f * l.pad + l.fixed_h + static_cast<float>(l.shown.rows) * l.line_h);
  return l;
}

}  // namespace

PanelLayout layout_panel(const PanelView& v, const PanelDrawContext& ctx, float font_size) {
  const auto stats = statistics_rows(v, ctx.width, ctx.height);
  return panel_layout_of(v, ctx, font_size, stats, panel_key_hint(v.russian));
}

void draw_panel(const PanelView& v, const PanelDrawContext& ctx, Sprites& sprites, float font_size) {
  const auto stats = statistics_rows(v, ctx.width, ctx.height);
  const std::string hint = panel_key_hint(v.russian);
  const std::size_t n = v.rows.size();
  const PanelLayout lay = panel_layout_of(v, ctx, font_size, stats, hint);
  const float K = lay.K, text_w = lay.text_w, line_h = lay.line_h, pad = lay.pad, pad2 = lay.pad2;
  const float panel_w = lay.panel_w, panel_h = lay.panel_h, graph_h = lay.graph_h;
  const std::size_t rows = lay.shown.rows, first = lay.shown.first, sel = lay.shown.sel;
  // The layout measured these rows just now.
  WidthMemo& memo = width_memo(ctx.font);
  // This reference stays good for the rest of the function: the later memo_unit_width calls change
  // just the map of texts, and fit_measured does not touch the memo.
  const auto& row_widths = memo_rows(memo, v.rows).row_widths;
  // A text emitted whole when it fits, else its fitting prefix.
  const auto emit_fitted = [&](std::string_view text, float unit, float max_w, float x, float ty, const Rgba& c) {
    const float w = at_size(ctx, unit, K);
    if (w <= max_w) {
      emit_panel_text(ctx, sprites, text, x, ty, K, c);
    } else {
      emit_panel_text(ctx, sprites, fit_measured(ctx, text, w, K, max_w), x, ty, K, c);
    }
  };

  // 7. The box.
  emit_panel_rect(ctx, sprites, pad2, pad2, panel_w, panel_h, kRpPanelBack);
  const float L = pad + pad2;
  float y = L;

  for (std::size_t i = 0; i < stats.size(); ++i) {
    emit_fitted(stats[i].first, memo_unit_width(memo, stats[i].first), text_w, L, y, stats[i].second);
    y += line_h;
    // The rest of the loop body runs once, after the second statistics line, and moves y past the
    // graph for the lines that follow.
    if (i != 1) continue;
    // The frame-time graph: 50 ms over its height, the newest frame right.
    const float gw = std::max(std::floor(text_w), 1.0f);
    const float bar_w = graph_bar_width(gw);
    const auto bars = static_cast<std::size_t>(std::floor(gw / bar_w));
    const float top = y + std::round(0.25f * line_h);
    const float bottom = top + graph_h;
    const float right = L + gw;
    emit_panel_rect(ctx, sprites, L, top, gw, graph_h, kRpGraphBack);
    if (v.frames != nullptr) {
      std::size_t b = 0;
      // Walks back from the newest frame. Bar b ends b - 1 bar widths left of the right edge, and
      // older frames that have no room are left out.
      for (auto it = v.frames->rbegin(); it != v.frames->rend() && b < bars; ++it) {
        ++b;
        const float ms = 1000.0f * it->seconds;
        // The height is the share of 50 ms, so a 25 ms frame fills half the graph and longer ones
        // stop at the top. The minimum of one pixel keeps very short frames visible.
        const float h = std::max(std::round(std::min(std::max(ms / 50.0f, 0.0f), 1.0f) * graph_h), 1.0f);
        emit_panel_rect(ctx, sprites, right - static_cast<float>(b) * bar_w, bottom - h, bar_w, h,
                        graph_bar_colour(ms));
      }
    }
    static constexpr std::string_view kRpGraphMarks[] = {"16.7", "33.3", "50 ms"};
    for (int m = 0; m < 3; ++m) {
      // The marks stand at thirds of the 50 ms scale, counted from the bottom: in a graph 90 high
      // they lie 30, 60 and 90 pixels up, for 16.7, 33.3 and 50 ms.
      const float ly = std::round(bottom - graph_h * static_cast<float>(m + 1) / 3.0f);
      emit_panel_rect(ctx, sprites, L, ly, gw, 1.0f, kRpMarkLine);
      emit_panel_text(ctx, sprites, kRpGraphMarks[m], L + 2.0f, ly + 1.0f, std::round(0.8f * K), kRpWhite);
    }
    // Half a line in total: a quarter above the graph, already used in its top edge, and a quarter
    // below it.
    y += std::round(0.5f * line_h) + graph_h;
  }

  float y_list = y + 0.5f * line_h;
  if (v.title_look) {
    emit_panel_text(ctx, sprites, panel_label(v.russian, "0 view: the original's look", "0: вид оригинала"), L, y, K,
                    kRpGreen);
    y_list += line_h;
  }

  std::string text;
  for (std::size_t k = 0; k < rows; ++k) {
    const std::size_t idx = first + k;
    const PanelRow& row = v.rows[idx];
    const auto& widths = row_widths[idx];
    const float ry = y_list + static_cast<float>(k) * line_h;
    const bool blocked = row.blocked.has_value();
    const bool selected = idx == sel;
    // The colour of an unselected row. Selection replaces it with amber, even for a blocked row,
    // which is then told apart by its star and missing brackets.
    Rgba colour = blocked ? kRpGrey : kRpWhite;
    float vw = at_size(ctx, widths.value, K);
    if (selected) {
      emit_panel_rect(ctx, sprites, pad2 + 2.0f, ry - 1.0f, panel_w - 4.0f, line_h, kRpHighlight);
      colour = kRpAmber;
    }
    // The brackets show that the value can be changed, so a blocked row goes without them. The
    // wider bracketed text also leaves less room for the name.
    if (selected && !blocked) {
      text.clear();
      fmt::format_to(std::back_inserter(text), "< {} >", row.value);
      vw = at_size(ctx, widths.chosen, K);
      emit_panel_text(ctx, sprites, text, L + text_w - vw, ry, K, colour);
    } else {
      emit_panel_text(ctx, sprites, row.value, L + text_w - vw, ry, K, colour);
    }
    // Leaves a gap of one text size between name and value: a width of 400 with a value of 100 at
    // size 16 leaves 284. The name keeps at least one text size of room.
    const float name_max = std::max(text_w - vw - K, K);
    if (blocked) {
      text = row.name;
      // The star is added before fitting, because widths.name was measured with it.
      text += '*';
      emit_fitted(text, widths.name, name_max, L, ry, colour);
    } else {
      emit_fitted(row.name, widths.name, name_max, L, ry, colour);
    }
  }

  // The footer: the selected row's reason, else the keys; scroll marks right.
  const float y_end = y_list + static_cast<float>(rows) * line_h;
  const float fy = y_end + 0.25f * line_h;
  // The count is tested first, as an empty list has selection 0 but no row to read.
  const bool sel_blocked = n > 0 && v.rows[sel].blocked.has_value();
  const std::string footer = sel_blocked ? "* " + *v.rows[sel].blocked : hint;
  // Leaves one and a half text sizes free at the right for the scroll marks, which share this
  // line.
  emit_fitted(footer, memo_unit_width(memo, footer), text_w - 1.5f * K, L, fy, kRpGrey);
  const std::string_view marks = scroll_marks(first, rows, n);
  if (!marks.empty())
    emit_panel_text(ctx, sprites, marks, L + text_w - at_size(ctx, memo_unit_width(memo, marks), K), fy, K, kRpGrey);
}

void draw_race_panel(state::AppState& app, const PanelDrawContext& ctx, Sprites& sprites, float font_size) {
  PanelView v;
  v.stats = &app.race_panel.numbers;
  v.rows = current_panel_rows(app);
  v.frames = &app.frame.panel_frame_ring;
  // A negative row becomes 0 before the cast, which would otherwise turn -1 into a huge index. A
  // row past the end is limited later by shown_rows.
  v.selected = static_cast<std::size_t>(std::max(app.window_loop.race_panel_row, 0));
  v.scroll = app.race_panel.scroll;
  v.title_look = app.enhancement_view.view_on;
  v.russian = panel_russian(app);
  v.levels = app.enhancements;
  const std::string gpu = kvq_renderer::gpu::gpu_label().value_or(std::string());
  v.gpu_line = gpu;
  v.profile_store = kvq_renderer::gpu::prof::gpu_profiler() != nullptr;
  v.race_tick = app.race.race_tick;
  v.track = app.race.settings.track;
  v.car_id = app.race.settings.car_id;
  // Without a player car, speed and lap are not filled in. A car without progress still gives its
  // speed.
  if (const auto& car = app.race.player_car) {
    v.velocity = std::array<float, 3>{car->vehicle.velocity.x, car->vehicle.velocity.y, car->vehicle.velocity.z};
    if (car->progress) v.lap = car->progress->laps;
  }
  v.lap_count = app.race.laps;
  draw_panel(v, ctx, sprites, font_size);
}

}  // namespace open_driftmoor::app::race_panel
