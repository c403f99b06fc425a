/*
 * Parses two ini-like texts, screen layouts and control templates, and answers typed lookups on
 * the result. parse_lc_layout makes a flat list of elements; parse_lc_templates sorts sections
 * into control properties, states and parts, and indexes a part when it is finished. Both parsers
 * lower-case their keys, and lookups by name go through find_joined, which hands name and suffix
 * to lc_join_key. Returned views, spans and pointers refer to the parsed object, so it must
 * outlive them and stay unchanged.
 */
#include "kvq_formats/lc.hpp"

#include <charconv>
#include <cmath>
#include <limits>

#include "kvq_formats/expr.hpp"

namespace kvq_formats::lc {
namespace {

using text::strip_white_space;

// Gives a pointer to the stored value, or null when nothing matches. The lambda searches by
// string_view, so the map type must accept one in find; its explicit return type lets nullptr and
// the address share one type.
template <class Map>
auto find_joined(const Map& m, std::string_view name, std::string_view suffix)
    -> decltype(&m.begin()->second) {
  if (m.empty()) return nullptr;
  return lc_join_key(name, suffix, [&](std::string_view key) -> decltype(&m.begin()->second) {
    const auto it = m.find(key);
    return it == m.end() ? nullptr : &it->second;
  });
}

std::optional<std::string_view> view_of(const std::string* s) {
  if (s == nullptr) return std::nullopt;
  return std::string_view(*s);
}

// Calls `f` for each line split at LF, a CR before the LF removed.
template <class F>
void for_each_line(std::string_view s, F&& f) {
  // Text ending in LF gives no extra empty line, and empty text gives no call. A last line without
  // LF is passed on with its CR, if it has one.
  while (!s.empty()) {
    const auto lf = s.find('\n');
    std::string_view line = s.substr(0, lf);
    if (lf != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    f(line);
    if (lf == std::string_view::npos) break;
    s.remove_prefix(lf + 1);
  }
}

// The whole of v must be digits of the base after at most one sign; a second sign, trailing text
// or no digits gives none. from_chars takes no 0x prefix, so lc_element_int cuts it off first.
std::optional<std::int64_t> signed_digits(std::string_view v, int base) {
  bool negative = false;
  if (v.starts_with('+') || v.starts_with('-')) {
    negative = v.front() == '-';
    v.remove_prefix(1);
  }
  if (v.empty() || v.front() == '+' || v.front() == '-') return std::nullopt;
  std::uint64_t magnitude = 0;
  const auto [ptr, ec] = std::from_chars(v.data(), v.data() + v.size(), magnitude, base);
  if (ec != std::errc{} || ptr != v.data() + v.size()) return std::nullopt;
  constexpr std::uint64_t kMax = std::numeric_limits<std::int64_t>::max();
  // The negative range reaches one further: -9223372036854775808 passes while 9223372036854775808
  // does not.
  if (magnitude > kMax + (negative ? 1 : 0)) return std::nullopt;
  // Negating while unsigned avoids overflow for that lowest value.
  return negative ? static_cast<std::int64_t>(0 - magnitude) : static_cast<std::int64_t>(magnitude);
}

std::int64_t saturate(double d) {
  if (std::isnan(d)) return 0;
  // Casting an out-of-range double is undefined, hence the tests first. The upper one uses >=
  // because 2^63 is already too big, while -2^63 itself fits, so the lower one uses <.
  if (d >= 9223372036854775808.0) return std::numeric_limits<std::int64_t>::max();
  if (d < -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(d);
}

// A decimal number as read, else the value of the text as an expression.
double number_or_expression(std::string_view v) {
  if (const auto d = text::read_double_word(v)) return *d;
  return static_cast<double>(expr::eval_expr_int(v));
}

std::vector<std::string> name_list(std::string_view v) {
  std::vector<std::string> out;
  while (true) {
    const auto comma = v.find(',');
    const auto piece = strip_white_space(v.substr(0, comma));
    // Blank pieces are dropped, and names are lower-cased to match the parsed section names: "A,
    // ,b" gives a and b.
    if (!piece.empty()) out.push_back(text::unicode_lower(piece));
    if (comma == std::string_view::npos) return out;
    v.remove_prefix(comma + 1);
  }
}

}  // namespace

std::vector<LcElement> parse_lc_layout(std::string_view text) {
  std::vector<LcElement> out;
  std::optional<LcElement> open;
  for_each_line(text, [&](std::string_view line) {
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
    line = strip_white_space(line);
    // A line starting with [ opens the next element whatever follows the bracket, after storing
    // the one before. Key lines ahead of the first bracket are ignored.
    if (line.starts_with('[')) {
      if (open) out.push_back(std::move(*open));
      open.emplace();
      return;
    }
    if (!open) return;
    const auto eq = line.find('=');
    if (eq == std::string_view::npos) return;
    std::string key = text::unicode_lower(strip_white_space(line.substr(0, eq)));
    std::string value(strip_white_space(line.substr(eq + 1)));
    // These copies must come before key and value are moved into props. A repeated key keeps its
    // last value.
    if (key == "id") open->id = value;
    if (key == "name") open->name = value;
    open->props.insert_or_assign(std::move(key), std::move(value));
  });
  // No later bracket closes the last element.
  if (open) out.push_back(std::move(*open));
  return out;
}

std::optional<std::string_view> lc_element_str(const LcElement& e, std::string_view name,
                                               std::string_view suffix) {
  return view_of(find_joined(e.props, name, suffix));
}

std::optional<std::int64_t> lc_element_int(const LcElement& e, std::string_view name) {
  const auto value = lc_element_str(e, name);
  if (!value) return std::nullopt;
  const std::string_view v = strip_white_space(*value);
  // The forms are tried in order: hex, plain decimal, floating-point number, expression. 0x1F
  // gives 31, while a 0x text with a bad digit gives none without trying the rest. Plain decimal
  // comes before double so that integers above 2^53 keep their exact digits.
  if (v.size() >= 2 && v[0] == '0' && (v[1] == 'x' || v[1] == 'X')) return signed_digits(v.substr(2), 16);
  if (const auto n = signed_digits(v, 10)) return n;
  if (v.empty()) return std::nullopt;
  if (const auto d = text::read_double_word(v)) return saturate(*d);
  return expr::eval_expr_int(v);
}

std::optional<std::pair<float, float>> lc_element_pair(const LcElement& e, std::string_view name) {
  const auto value = lc_element_str(e, name);
  if (!value) return std::nullopt;
  const auto comma = value->find(',');
  if (comma == std::string_view::npos) return std::nullopt;
  const auto first = strip_white_space(value->substr(0, comma));
  const auto second = strip_white_space(value->substr(comma + 1));
  // Both halves must hold text: "5," gives none, not a pair with a zero in it.
  if (first.empty() || second.empty()) return std::nullopt;
  return std::pair{static_cast<float>(number_or_expression(first)),
                   static_cast<float>(number_or_expression(second))};
}

std::pair<float, float> lc_element_pos(const LcElement& e) {
  return lc_element_pair(e, "pos").value_or(std::pair{0.0f, 0.0f});
}

std::pair<float, float> lc_element_size(const LcElement& e) {
  // A usable size pair wins; otherwise width and height are read apart, each 0 when missing or
  // unreadable.
  if (const auto p = lc_element_pair(e, "size")) return *p;
  const auto dim = [&](std::string_view key) {
    const auto v = lc_element_str(e, key);
    if (!v) return 0.0f;
    return text::read_float_word(strip_white_space(*v)).value_or(0.0f);
  };
  return {dim("width"), dim("height")};
}

std::optional<std::uint32_t> lc_element_color(const LcElement& e, std::string_view name) {
  const auto n = lc_element_int(e, name);
  if (!n) return std::nullopt;
  const auto c = static_cast<std::uint32_t>(static_cast<std::uint64_t>(*n));
  // Swaps bytes 0 and 2 of the low 32 bits while bytes 1 and 3 stay: 0x11223344 becomes
  // 0x11443322.
  return (c & 0xFF00FF00u) | ((c & 0xFFu) << 16) | ((c >> 16) & 0xFFu);
}

// ---- control templates ----------------------------------------------------

LcTemplate parse_lc_templates(std::string_view text) {
  // An open part takes the key lines; without one, section decides where they go, and keys of
  // unrecognised sections are dropped.
  LcTemplate t;
  std::string section;
  std::optional<LcPart> part;
  // Finishes the open part, if there is one. Indexing it and copying its name must precede the
  // move that empties it. A later part of the same name replaces the earlier one.
  const auto close_part = [&] {
    if (!part) return;
    lc_index_part(*part);
    std::string name = part->name;
    t.part_defs.insert_or_assign(std::move(name), std::move(*part));
    part.reset();
  };
  for_each_line(text, [&](std::string_view line) {
    // A semicolon cuts the line wherever it stands, so a value cannot contain one.
    if (const auto semi = line.find(';'); semi != std::string_view::npos) line = line.substr(0, semi);
    line = strip_white_space(line);
    if (line.empty()) return;
    if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
      // The open part must be stored before emplace below overwrites it.
      close_part();
      section = text::unicode_lower(strip_white_space(line.substr(1, line.size() - 2)));
      // [Part.Icon] has been lower-cased by now and names the part icon.
      if (section.size() >= 5 && section.starts_with("part.")) {
        part.emplace();
        part->name = section.substr(5);
      }
      return;
    }
    const auto eq = line.find('=');
    if (eq == std::string_view::npos) return;
    std::string key = text::unicode_lower(strip_white_space(line.substr(0, eq)));
    const std::string_view value = strip_white_space(line.substr(eq + 1));
    if (part) {
      // id and attributes.value also go into props, so lookups by key find them too.
      if (key == "id") part->id = value;
      if (key == "attributes.value") part->attributes = name_list(value);
      part->props.insert_or_assign(std::move(key), std::string(value));
    } else if (section == "control") {
      if (key == "parts") t.parts = name_list(value);
      if (key == "description") t.description = value;
      if (key == "id") t.id = value;
      t.control.insert_or_assign(std::move(key), std::string(value));
    } else if (section.size() >= 6 && section.starts_with("state.") && key == "parts") {
      // A state section keeps just its parts list: the one under [state.over] is stored as over.
      t.states.insert_or_assign(section.substr(6), name_list(value));
    }
  });
  // The last part has no header after it to close it.
  close_part();
  return t;
}

const LcTemplate* lc_find_template(const ControlTemplates& t, std::string_view name,
                                   std::string_view suffix) {
  return find_joined(t, name, suffix);
}

const LcPart* lc_template_part(const LcTemplate& t, std::string_view name, std::string_view suffix) {
  return find_joined(t.part_defs, name, suffix);
}

std::optional<std::string_view> lc_template_str(const LcTemplate& t, std::string_view name,
                                                std::string_view suffix) {
  return view_of(find_joined(t.control, name, suffix));
}

bool lc_template_has_state(const LcTemplate& t, std::string_view name, std::string_view suffix) {
  return find_joined(t.states, name, suffix) != nullptr;
}

std::optional<std::span<const std::string>> lc_lookup_list(const LcTemplate& t,
                                                           std::string_view name,
                                                           std::string_view suffix) {
  const auto* list = find_joined(t.states, name, suffix);
  // No value means the state is unknown; a known state with no parts gives an empty span.
  if (list == nullptr) return std::nullopt;
  return std::span<const std::string>(*list);
}

std::optional<std::string_view> lc_lookup_list(const LcPart& p, std::string_view name,
                                               std::string_view suffix) {
  return lc_part_str(p, name, suffix);
}

std::optional<std::string_view> lc_part_str(const LcPart& p, std::string_view name,
                                            std::string_view suffix) {
  return view_of(find_joined(p.props, name, suffix));
}

int lc_part_kind(const LcPart& p) {
  const std::string_view kind = strip_white_space(p.id);
  constexpr std::string_view kKinds[] = {"data", "rect", "shape", "localizedtext", "text"};
  // The result is the position in kKinds, compared without ASCII case; lc_data_part_value relies
  // on data being 0. Other ids give 5, so the loop bound, the list and that value must change
  // together.
  for (int i = 0; i < 5; ++i) {
    if (text::equals_ascii_nocase(kind, kKinds[i])) return i;
  }
  return 5;
}

std::span<const std::string> lc_state_parts_or_default(const LcTemplate& t, std::string_view state) {
  // The default parts stand in just for an unknown state; a state that lists none stays empty.
  if (const auto list = lc_lookup_list(t, state)) return *list;
  return t.parts;
}

std::optional<std::string_view> lc_data_part_value(const LcTemplate& t, std::string_view attribute) {
  for (const auto& [name, part] : t.part_defs) {
    // The first data part in map order decides: if it lacks the attribute the result is none, and
    // later data parts are not tried.
    if (lc_part_kind(part) == 0) return lc_part_str(part, attribute, ".value");
  }
  return std::nullopt;
}

namespace {

// Finds the word anywhere in the flags text, in upper or lower case.
bool flags_hide(std::string_view flags) {
  std::string upper(flags);
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return upper.find("HIDDEN") != std::string::npos;
}

}  // namespace

void lc_index_part(LcPart& p) {
  // The index is a snapshot of props rebuilt from nothing, so it must be built again after props
  // changes. caption.flags and caption.screenkey both land in the entry caption. The suffixes
  // match lower-case keys, which is how the parser stores them.
  p.attribute_index.clear();
  for (const auto& [key, value] : p.props) {
    const std::string_view k = key;
    for (const std::string_view suffix : {".flags", ".screenkey", ".value"}) {
      if (!k.ends_with(suffix)) continue;
      LcAttribute& a = p.attribute_index[std::string(k.substr(0, k.size() - suffix.size()))];
      if (suffix == ".flags") a.hidden = flags_hide(value);
      else if (suffix == ".screenkey") a.screen_key = strip_white_space(value);
      else a.value = value;
      break;
    }
  }
  // From here on lc_screen_key reads the index instead of props.
  p.indexed = true;
}

const LcAttribute* lc_part_attribute(const LcPart& p, std::string_view attribute) {
  return find_joined(p.attribute_index, attribute, {});
}

std::optional<std::string> lc_screen_key(const LcPart& p, std::string_view attribute) {
  // Both branches give the same answer as long as the index matches props: none when hidden, else
  // the trimmed screen key, else the attribute's own name when that key is missing or blank.
  if (p.indexed) {
    const LcAttribute* a = lc_part_attribute(p, attribute);
    if (a != nullptr && a->hidden) return std::nullopt;
    if (a != nullptr && !a->screen_key.empty()) return a->screen_key;
    return std::string(attribute);
  }
  if (const auto flags = lc_part_str(p, attribute, ".flags")) {
    if (flags_hide(*flags)) return std::nullopt;
  }
  if (const auto key = lc_part_str(p, attribute, ".screenkey")) {
    const auto trimmed = strip_white_space(*key);
    if (!trimmed.empty()) return std::string(trimmed);
  }
  return std::string(attribute);
}

}  // namespace kvq_formats::lc
