#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "kvq_formats/text.hpp"

// Layout scripts (one element per "[...]" section, key=value properties) and
// control templates (a widget class's look, states and parts), with the
// typed property reads the front end makes many times a frame.
namespace kvq_formats::lc {

struct TextHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const noexcept {
    return std::hash<std::string_view>{}(s);
  }
};
// Text keys looked up by views without building a string.
template <class V>
using TextMap = std::unordered_map<std::string, V, TextHash, std::equal_to<>>;
template <class V>
using OrderedTextMap = std::map<std::string, V, std::less<>>;

struct LcElement {
  std::string id;    // the last "id" value, case kept
  std::string name;  // the last "name" value
  // Keys folded to lower case; the last line of a key wins.
  TextMap<std::string> props;
};

std::vector<LcElement> parse_lc_layout(std::string_view text);

// Calls `f` with the joined lookup key: the name lowered (full Unicode
// mapping), the suffix appended as given. An ASCII name of up to 128 bytes
// with its suffix is joined on the stack without allocating.
template <class F>
decltype(auto) lc_join_key(std::string_view name, std::string_view suffix, F&& f) {
  constexpr std::size_t kStackKey = 128;
  bool ascii = name.size() + suffix.size() <= kStackKey;
  for (std::size_t i = 0; ascii && i < name.size(); ++i)
    ascii = static_cast<unsigned char>(name[i]) < 0x80;
  if (ascii) {
    char buf[kStackKey];
    std::size_t n = 0;
    for (char c : name) buf[n++] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    for (char c : suffix) buf[n++] = c;
    return f(std::string_view(buf, n));
  }
  std::string key = text::unicode_lower(name);
  key.append(suffix);
  return f(std::string_view(key));
}

std::optional<std::string_view> lc_element_str(const LcElement& e, std::string_view name,
                                               std::string_view suffix = {});
std::optional<std::int64_t> lc_element_int(const LcElement& e, std::string_view name);
std::optional<std::pair<float, float>> lc_element_pair(const LcElement& e, std::string_view name);
std::pair<float, float> lc_element_pos(const LcElement& e);
std::pair<float, float> lc_element_size(const LcElement& e);
// The integer's low 32 bits as 0xAARRGGBB turned into 0xAABBGGRR.
std::optional<std::uint32_t> lc_element_color(const LcElement& e, std::string_view name);

// ---- control templates ----------------------------------------------------

// What a part's "<attribute>.flags", ".screenkey" and ".value" keys say of
// one attribute, gathered once so a read makes one lookup instead of three.
struct LcAttribute {
  bool hidden = false;               // its flags hold HIDDEN
  std::string screen_key;            // ".screenkey" trimmed; empty: the attribute's own name
  std::optional<std::string> value;  // ".value"
};

struct LcPart {
  std::string name;  // lower case
  std::string id;    // its kind name, case kept
  std::vector<std::string> attributes;
  TextMap<std::string> props;
  // By the lower-case attribute name, from `props`; filled by lc_index_part
  // (the template reader calls it). Reads of a part not indexed go to
  // `props` directly, so a part built by hand gives the same answers.
  TextMap<LcAttribute> attribute_index;
  bool indexed = false;
};

struct LcTemplate {
  std::string id;
  std::string description;
  std::vector<std::string> parts;
  TextMap<std::vector<std::string>> states;
  TextMap<std::string> control;
  // Ordered by name, so a walk over the parts is the same on every run.
  OrderedTextMap<LcPart> part_defs;
};

// Templates by class id folded to lower case.
using ControlTemplates = TextMap<LcTemplate>;

LcTemplate parse_lc_templates(std::string_view text);

const LcTemplate* lc_find_template(const ControlTemplates& t, std::string_view name,
                                   std::string_view suffix = {});
const LcPart* lc_template_part(const LcTemplate& t, std::string_view name,
                               std::string_view suffix = {});
std::optional<std::string_view> lc_template_str(const LcTemplate& t, std::string_view name,
                                                std::string_view suffix = {});
bool lc_template_has_state(const LcTemplate& t, std::string_view name,
                           std::string_view suffix = {});
std::optional<std::span<const std::string>> lc_lookup_list(const LcTemplate& t,
                                                           std::string_view name,
                                                           std::string_view suffix = {});
std::optional<std::string_view> lc_lookup_list(const LcPart& p, std::string_view name,
                                               std::string_view suffix = {});
std::optional<std::string_view> lc_part_str(const LcPart& p, std::string_view name,
                                            std::string_view suffix = {});

// data 0, rect 1, shape 2, localizedtext 3, text 4, anything else 5.
int lc_part_kind(const LcPart& p);
std::span<const std::string> lc_state_parts_or_default(const LcTemplate& t, std::string_view state);
// The attribute's ".value" in the first part of kind data (parts in name
// order); none without such a part or key.
std::optional<std::string_view> lc_data_part_value(const LcTemplate& t, std::string_view attribute);
// The element property that supplies the attribute on a screen; none when
// the attribute is hidden.
std::optional<std::string> lc_screen_key(const LcPart& p, std::string_view attribute);
// Builds `attribute_index` from `props`; call again after changing `props`.
void lc_index_part(LcPart& p);
// The indexed facts of the attribute; none when the part has no such keys.
// Only for an indexed part.
const LcAttribute* lc_part_attribute(const LcPart& p, std::string_view attribute);

}  // namespace kvq_formats::lc
