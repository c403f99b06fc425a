/*
 * Stores the text typed into a screen's input boxes and tracks which elements have focus. Texts
 * live in s.input_texts and focus in s.active_inputs, both keyed by the element's index within its
 * own screen. Typed and pasted characters alike pass through input_box_type_char, which applies
 * the limits and stores UTF-8. The typing functions do not look at focus, so the caller picks the
 * box, for instance with active_input_box.
 */
#include "kvq_ui/layout/input.hpp"

#include "kvq_formats/lc.hpp"
#include "kvq_ui/layout/draw_state.hpp"
#include "kvq_ui/layout/panels.hpp"
#include "widget_walk.hpp"

namespace kvq_game::layout::input {
namespace {
namespace lc = kvq_formats::lc;
using widget_kind::WidgetKind;

bool is_text_class(std::string_view id) {
  return id == "KVQ5.INPUTBOX" || id == "KVQ5.CHATINPUTBOX" || id == "KVQ5.CHARVECTACCESSORINPUTBOX";
}

// The length limit counts characters, not bytes; refused lists ASCII characters the box does not
// take.
struct Limit {
  std::string_view accessor;
  std::size_t most;
  std::string_view refused;
};
// Accessors are compared exactly, including case. A box without an entry here gets
// kUnboundTextLimit.
constexpr Limit kLimits[] = {
    {"ANOTHER", 15, ""},
    {"COMMS.PASSWORD", 7, ""},
    {"Comms.ChatInput", 45, ""},
    {"UserList.NameInput", 8, "*/:<>?\\\"|"},
};

// Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx), so C3 A9 is one character.
std::size_t char_count(std::string_view t) {
  std::size_t n = 0;
  for (const char c : t) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

// The first element in index order wins; a later one with the same accessor is not reached.
std::optional<std::uint64_t> bound_element(const Screen& s, std::string_view accessor) {
  for (std::uint64_t i = 0; i < s.elements.size(); ++i) {
    const auto a = lc::lc_element_str(s.elements[i], "accessor");
    if (a && *a == accessor) return i;
  }
  return std::nullopt;
}

// One code point; an invalid byte gives a code every box refuses.
std::uint32_t next_code(std::string_view t, std::size_t& at) {
  const auto b = [&](std::size_t k) { return static_cast<std::uint8_t>(t[k]); };
  const std::uint8_t c = b(at);
  std::size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
  // A bad or cut-off sequence uses up one byte, so the caller's loop moves on and decoding resumes
  // at the next byte.
  if (len == 0 || at + len > t.size()) {
    ++at;
    return 0xFFFD;
  }
  // The mask keeps the lead byte's payload: C3 A9 gives 0x03, then 0x03 << 6 | 0x29 = 0xE9.
  std::uint32_t code = len == 1 ? c : c & (0x7Fu >> len);
  for (std::size_t k = 1; k < len; ++k) {
    if ((b(at + k) & 0xC0) != 0x80) {
      ++at;
      return 0xFFFD;
    }
    code = code << 6 | (b(at + k) & 0x3Fu);
  }
  at += len;
  return code;
}

}  // namespace

// Takes an index that owner_at resolves to a screen and an index within it, and records the focus
// on that screen. An element whose template has no "focused" state cannot take focus.
void focus_input_box(Screen& top, std::uint64_t global) {
  const auto at = widget_walk::owner_at(top, global);
  if (!at || at->index >= at->screen->elements.size() || !at->screen->templates) return;
  const lc::LcTemplate* t = lc::lc_find_template(*at->screen->templates, at->screen->elements[at->index].id);
  if (t != nullptr && lc::lc_template_has_state(*t, "focused")) at->screen->active_inputs.insert(at->index);
}

void unfocus_input_box(Screen& top, std::uint64_t global) {
  if (const auto at = widget_walk::owner_at(top, global)) at->screen->active_inputs.erase(at->index);
}

std::optional<std::uint64_t> active_input_box(const Screen& s) {
  for (const std::uint64_t i : s.active_inputs) {
    if (i < s.elements.size() && is_text_class(s.elements[i].id)) return i;
  }
  // With no text box in the focus set, the first one that is always focused and not inert receives
  // the typing.
  for (std::uint64_t i = 0; i < s.elements.size(); ++i) {
    if (is_text_class(s.elements[i].id) && !s.inert.contains(i) && draw_state::element_facts(s, i).always_focused) {
      return i;
    }
  }
  return std::nullopt;
}

// Returns true when the character was stored. Codes from 32 to 254 other than '%' pass, unless the
// accessor's list refuses them or the text is full.
bool input_box_type_char(Screen& s, std::uint64_t own, std::uint32_t code) {
  // '%' would reach the expression expander when the text is drawn.
  if (code == '%' || code < 32 || code > 254) return false;
  // A text for an index past the elements would never be read back.
  if (own >= s.elements.size()) return false;
  std::size_t most = kUnboundTextLimit;
  if (const auto accessor = lc::lc_element_str(s.elements[own], "accessor")) {
    for (const Limit& l : kLimits) {
      if (*accessor != l.accessor) continue;
      if (code < 128 && l.refused.find(static_cast<char>(code)) != std::string_view::npos) return false;
      most = l.most;
      break;
    }
  }
  std::string& text = s.input_texts[own];
  if (char_count(text) >= most) return false;
  if (code < 128) {
    text.push_back(static_cast<char>(code));
  } else {
    // Codes up to 254 fit in two UTF-8 bytes: 0xE9 is stored as C3 A9.
    text.push_back(static_cast<char>(0xC0 | (code >> 6)));
    text.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  }
  return true;
}

void input_box_type_text(Screen& s, std::string_view accessor, std::string_view text) {
  const auto i = bound_element(s, accessor);
  if (!i) return;
  // A refused character is skipped and the rest of the text still goes in.
  for (std::size_t at = 0; at < text.size();) input_box_type_char(s, *i, next_code(text, at));
}

bool input_box_backspace(Screen& s, std::uint64_t own) {
  const auto it = s.input_texts.find(own);
  if (it == s.input_texts.end() || it->second.empty()) return false;
  std::string& t = it->second;
  // Moves back to the start of the last character so that no half sequence remains: 61 C3 A9 is
  // cut to 61. The entry stays even when its text becomes empty.
  std::size_t cut = t.size() - 1;
  while (cut > 0 && (static_cast<unsigned char>(t[cut]) & 0xC0) == 0x80) --cut;
  t.erase(cut);
  return true;
}

// Hands back accessor and text and drops the focus, but keeps the text stored. On nullopt, as for
// a box with no stored text, the focus stays.
std::optional<std::pair<std::string, std::string>> finish_input_box(Screen& s, std::uint64_t own) {
  if (own >= s.elements.size()) return std::nullopt;
  const auto accessor = lc::lc_element_str(s.elements[own], "accessor");
  const auto text = s.input_texts.find(own);
  if (!accessor || text == s.input_texts.end()) return std::nullopt;
  s.active_inputs.erase(own);
  return std::pair{std::string(*accessor), text->second};
}

// Unlike finish_input_box, this moves the text out and removes the entry, so a second call finds
// nothing until more is typed.
std::optional<std::string> take_input_text(Screen& s, std::uint64_t own) {
  if (own >= s.kinds.size() || s.kinds[own] != WidgetKind::CHATINPUTBOX) return std::nullopt;
  const auto it = s.input_texts.find(own);
  if (it == s.input_texts.end()) return std::nullopt;
  std::string t = std::move(it->second);
  s.input_texts.erase(it);
  return t;
}

std::string input_text_for_accessor(const Screen& s, std::string_view accessor) {
  const auto i = bound_element(s, accessor);
  if (!i) return {};
  const auto it = s.input_texts.find(*i);
  return it == s.input_texts.end() ? std::string() : it->second;
}

void discard_input_text(Screen& s, std::string_view accessor) {
  if (const auto i = bound_element(s, accessor)) s.input_texts.erase(*i);
}

// Searches this screen first, then its panels recursively. The returned element counts on from the
// screen's own elements through the panels in map order: with 10 own elements and a first panel
// counting 4, index 2 in the second panel becomes 16.
std::optional<ControllerSetupTarget> focused_controller_setup(const Screen& s) {
  for (const std::uint64_t i : s.active_inputs) {
    if (i < s.elements.size() && i < s.kinds.size() && s.kinds[i] == WidgetKind::CONTROLLERSETUP) {
      return ControllerSetupTarget{i, std::string(lc::lc_element_str(s.elements[i], "accessor").value_or(""))};
    }
  }
  std::uint64_t base = s.elements.size();
  for (const auto& [key, panel] : s.panels) {
    if (auto r = focused_controller_setup(*panel)) {
      r->element += base;
      return r;
    }
    base += panels::screen_element_count(*panel);
  }
  return std::nullopt;
}

}  // namespace kvq_game::layout::input
