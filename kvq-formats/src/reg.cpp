/*
 * Parses a registry export into keys with their values and looks values up in the result. The
 * bytes are first decoded to one string, which is then cut at line feeds; each line either opens a
 * key or adds a value to the key opened last, so line order matters.
 */
#include "kvq_formats/reg.hpp"

#include "kvq_formats/text.hpp"

namespace kvq_formats::reg {
namespace {

std::string decode(std::span<const std::uint8_t> bytes) {
  std::string out;
  if (bytes.size() >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE) {
    text::decode_utf16le(bytes.subspan(2), out);
  } else {
    text::decode_latin1(bytes, out);
  }
  return out;
}

// `from` must not be empty, or `pos` would never advance. Replaced text is not scanned again.
std::string replace_all(std::string_view s, std::string_view from, std::string_view to) {
  std::string out;
  std::size_t pos = 0;
  while (true) {
    const auto hit = s.find(from, pos);
    if (hit == std::string_view::npos) break;
    out.append(s.substr(pos, hit - pos));
    out.append(to);
    pos = hit + from.size();
  }
  out.append(s.substr(pos));
  return out;
}

void read_line(std::string_view line, RegExport& exp) {
  line = text::strip_white_space(line);
  if (line.size() > 1 && line.front() == '[' && line.back() == ']') {
    exp.keys.push_back(RegKey{std::string(line.substr(1, line.size() - 2)), {}});
    return;
  }
  // Values ahead of the first key have no owner and are dropped, as are lines that don't start
  // with a quote.
  if (!line.starts_with('"') || exp.keys.empty()) return;
  const std::string_view after = line.substr(1);
  const auto eq = after.find("\"=");
  if (eq == std::string_view::npos) return;
  RegValue value;
  value.name = std::string(after.substr(0, eq));
  const std::string_view rest = after.substr(eq + 2);
  if (rest.size() >= 2 && rest.front() == '"' && rest.back() == '"') {
    const std::string once = replace_all(rest.substr(1, rest.size() - 2), "\\\\", "\\");
    value.data = Str{replace_all(once, "\\\"", "\"")};
  } else {
    // Unquoted data keeps its type prefix: "a"=dword:00000001 is stored as the text
    // dword:00000001.
    value.data = Raw{std::string(rest)};
  }
  exp.keys.back().values.push_back(std::move(value));
}

}  // namespace

RegExport parse_reg_export(std::span<const std::uint8_t> bytes) {
  const std::string text = decode(bytes);
  RegExport exp;
  std::string_view rest = text;
  while (true) {
    const auto lf = rest.find('\n');
    std::string_view line = rest.substr(0, lf);
    if (lf != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    read_line(line, exp);
    // The last line needs no line feed; it is read before the loop ends.
    if (lf == std::string_view::npos) break;
    rest.remove_prefix(lf + 1);
  }
  return exp;
}

// Searches backwards, so the last duplicate wins. If a later block of the same key lacks the
// value, earlier blocks are still tried. The pointer refers into `exp` and must not outlive it.
const RegData* reg_lookup(const RegExport& exp, std::string_view key_path,
                          std::string_view value_name) {
  for (auto k = exp.keys.rbegin(); k != exp.keys.rend(); ++k) {
    if (!text::equals_ascii_nocase(k->path, key_path)) continue;
    for (auto v = k->values.rbegin(); v != k->values.rend(); ++v) {
      if (text::equals_ascii_nocase(v->name, value_name)) return &v->data;
    }
  }
  return nullptr;
}

}  // namespace kvq_formats::reg
