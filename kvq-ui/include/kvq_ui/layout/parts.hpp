#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "kvq_formats/fe_strings.hpp"
#include "kvq_formats/lc.hpp"
#include "kvq_ui/layout/picture_draw.hpp"
#include "kvq_ui/layout/screen.hpp"
#include "kvq_renderer/sprite.hpp"

// The parts a class template gives one state of a control: its coloured
// rectangles, its pictures and its texts, and the lookup of a part key with
// its %part.key% indirection.
namespace kvq_game::layout::parts {

using kvq_formats::fe_strings::FeStringTables;
using kvq_formats::lc::LcElement;
using kvq_formats::lc::LcPart;
using kvq_renderer::sprite::Sprite;
using screen::Screen;

// "0x" (one "+" may follow) and hex digits, blanks around: the low 32 bits
// read as 0xAARRGGBB, returned with red in the low byte.
std::optional<std::uint32_t> parse_prop_int(std::string_view text);

// The key's value for the element, through %data.key% (the element's own
// property) and %part.key% (another part of its template). The view lives as
// long as the screen's elements and templates.
std::optional<std::string_view> resolve_part_attr(const Screen& screen, const LcElement& element, const LcPart& part,
                                                  std::string_view key);

using RectPart = screen::PartRect;
// Fills `out` (cleared first; its storage is kept).
void template_rect_parts(const Screen& screen, const LcElement& element, std::string_view state,
                         std::vector<RectPart>& out);

struct StateDraw {
  const LcElement* element = nullptr;
  std::string_view state;
  float dx = 0.0f, dy = 0.0f;
  bool picture_override = false;
  std::uint64_t override_entry = 0;
};
// Scratch lists a caller keeps across frames.
struct PartBuffers {
  std::vector<RectPart> rects;
  std::vector<picture_draw::PicturePart> pictures;
  screen::ResolvedParts resolved;  // for an element the screen does not own
};
void draw_state_parts(const Screen& screen, std::vector<Sprite>& out, float aspect, const StateDraw& d,
                      const FeStringTables* strings, PartBuffers& buffers);

}  // namespace kvq_game::layout::parts
