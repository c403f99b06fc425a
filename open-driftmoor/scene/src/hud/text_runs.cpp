/*
 * Lays out HUD text once, caches the result, and turns cached runs into sprites or widths.
 * measure_text_run and emit_text_run both go through cached_text_run, so a measured width matches
 * what is drawn. The cache lives in HudArt and is guarded by a borrow counter that panics on
 * conflicting use, while run marks, one per emitted run that has quads, collect in a thread-local
 * list until cleared.
 */
#include "open_driftmoor/hud/text_runs.hpp"

#include "kvq_base/panic.hpp"
#include "kvq_formats/text.hpp"

namespace open_driftmoor::hud::geometry {
namespace {

struct Marks {
  std::vector<RunMark> list;
  bool borrowed = false;
};
thread_local Marks tl_marks;

// The counter is positive while readers are active, -1 during a write and 0 when free. Readers may
// overlap one another but not a writer.
struct ReadBorrow {
  art::RunCache& c;
  explicit ReadBorrow(art::RunCache& cache) : c(cache) {
    if (c.borrow < 0) kvq_base::panic("the HUD run cache is already borrowed");
    ++c.borrow;
  }
  ~ReadBorrow() { --c.borrow; }
};
// Needs the counter at exactly 0, so taking it while a ReadBorrow is still alive panics.
struct WriteBorrow {
  art::RunCache& c;
  explicit WriteBorrow(art::RunCache& cache) : c(cache) {
    if (c.borrow != 0) kvq_base::panic("the HUD run cache is already borrowed");
    c.borrow = -1;
  }
  ~WriteBorrow() { c.borrow = 0; }
};

// Every character but the space has a glyph (through its Windows-1252 byte).
bool covers(const kvq_game::text::FeFont& font, std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const auto cp = kvq_formats::text::next_code_point(text, i);
    i += cp.length;
    if (cp.value == U' ') continue;
    const auto byte = kvq_formats::text::cp1252_byte(cp.value);
    if (!byte || font.code_slots[*byte].glyph < 0) return false;
  }
  return true;
}

const kvq_game::text::FeFont* font_of(const art::HudArt& art, std::uint8_t font) {
  const auto& f = font == 1 ? art.font_14 : font == 2 ? art.font_11 : art.default_font;
  return f ? &*f : nullptr;
}

}  // namespace

std::vector<RunMark>& run_marks() {
  if (tl_marks.borrowed) kvq_base::panic("the HUD run marks are already borrowed");
  return tl_marks.list;
}

void clear_run_marks() { run_marks().clear(); }

// The comparison is exact, so 14.5 falls into class 2 with the other free sizes.
std::size_t size_class(float size) {
  if (size == 14.0f) return 0;
  if (size == 11.0f) return 1;
  return 2;
}

float base_size(const kvq_game::text::FeFont& font) {
  const std::uint8_t b = font.fntf.max_glyph_height;
  // A zero height becomes 1 because callers divide by this value.
  return b == 0 ? 1.0f : static_cast<float>(b);
}

const kvq_game::text::FeFont& run_font(const art::HudArt& art, const art::CachedRun& run) {
  const auto* f = font_of(art, run.font);
  if (f == nullptr) kvq_base::panic("a cached run's font is loaded");
  return *f;
}

std::pair<std::shared_ptr<const art::CachedRun>, float> cached_text_run(art::HudArt& art, std::string_view text,
                                                                        float size) {
  const std::size_t cls = size_class(size);
  {
    // The inner scope releases the read borrow before the write borrow further down.
    ReadBorrow read(art.run_cache);
    const auto& map = art.run_cache.maps[cls];
    if (const auto it = map.find(text); it != map.end()) {
      // Class 2 runs are shared between sizes, so the requested size is returned instead of the
      // stored one: text cached at 20 and asked for at 30 comes back with 30.
      return {it->second, it->second->fixed ? it->second->scale : size};
    }
  }
  const bool fixed = cls != 2;
  std::uint8_t which = 0;
  const kvq_game::text::FeFont* font = nullptr;
  // A dedicated font is used only if it covers the whole text; one missing glyph sends the entire
  // run to the default font.
  if (size == 14.0f && art.font_14 && covers(*art.font_14, text)) {
    which = 1;
    font = &*art.font_14;
  } else if (size == 11.0f && art.font_11 && covers(*art.font_11, text)) {
    which = 2;
    font = &*art.font_11;
  } else if (art.default_font) {
    font = &*art.default_font;
  } else {
    return {nullptr, size};
  }
  auto run = std::make_shared<art::CachedRun>();
  run->fixed = fixed;
  run->font = which;
  // A dedicated font gets its own base size as scale, so its glyphs are drawn at a factor of 1.
  run->scale = which != 0 ? base_size(*font) : (fixed ? 14.0f : size);
  run->quads = kvq_game::text::layout_text(*font, text).quads;
  run->width = kvq_game::text::measure_text(*font, text).width;
  {
    WriteBorrow write(art.run_cache);
    std::size_t held = 0;
    for (const auto& m : art.run_cache.maps) held += m.size();
    // The total over all size classes decides, and everything is dropped at once. Runs already
    // handed out survive through their shared pointers.
    if (held > kRunCacheLimit) {
      for (auto& m : art.run_cache.maps) m.clear();
    }
    art.run_cache.maps[cls].insert_or_assign(std::string(text), run);
  }
  return {run, fixed ? run->scale : size};
}

float measure_text_run(art::HudArt& art, std::string_view text, float size) {
  const auto [run, scale] = cached_text_run(art, text, size);
  if (!run) return 0.0f;
  return run->width * scale / base_size(run_font(art, *run));
}

void emit_text_run(art::HudArt& art, Sprites& sprites, std::string_view text, float x, float y, float size,
                   const Rgba& colour) {
  const auto [run, scale] = cached_text_run(art, text, size);
  if (!run) return;
  const auto& font = run_font(art, *run);
  const float s = scale / base_size(font);
  const auto o = frame_origin();
  const auto screen = hud_screen();
  const float W = static_cast<float>(screen[0]), H = static_cast<float>(screen[1]);
  const float ox = static_cast<float>(o[0]), oy = static_cast<float>(o[1]);
  const std::size_t first = sprites.size();
  for (const auto& q : run->quads) {
    Sprite& sp = sprites.emplace_back();
    sp.kind = 0;
    sp.per_corner = 0;
    sp.depth.reset();
    sp.texture = font.texture;
    sp.pos = {(x + q.x * s + ox) / W, (y + q.y * s + oy) / H};
    // Both dimensions are divided by the height, unlike the position, whose x is divided by the
    // width.
    sp.size = {q.width * s / H, q.height * s / H};
    sp.uv = {q.uv_left, q.uv_top, q.uv_right, q.uv_bottom};
    sp.colour = colour;
    sp.rotation = 0.0f;
    sp.anchor = {0.0f, 0.0f};
  }
  // A run without quads leaves no mark, and sprites[first] below would not exist.
  if (sprites.size() == first) return;
  auto& marks = run_marks();
  // Set after run_marks returns, since that call panics while the flag is up; it guards the list
  // during the append.
  tl_marks.borrowed = true;
  marks.push_back(RunMark{sprites[first].pos[0], sprites[first].pos[1], sprites.size() - first, x, y, font.texture});
  tl_marks.borrowed = false;
}

}  // namespace open_driftmoor::hud::geometry
