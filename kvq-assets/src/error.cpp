#include "kvq_assets/error.hpp"

#include <cstdint>

#include <fmt/format.h>

namespace kvq_assets {

namespace {

template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};

// Length of the well-formed UTF-8 sequence at `i`, or 0 with `bad` set to
// the length of its maximal ill-formed prefix (at least 1).
std::size_t utf8_sequence(const std::string& s, std::size_t i, std::size_t& bad) {
  const auto at = [&](std::size_t k) { return static_cast<std::uint8_t>(s[k]); };
  const std::uint8_t b = at(i);
  bad = 1;
  if (b < 0x80) return 1;
  std::size_t len = 0;
  std::uint8_t lo = 0x80;
  std::uint8_t hi = 0xBF;
  if (b >= 0xC2 && b <= 0xDF) {
    len = 2;
  } else if (b >= 0xE0 && b <= 0xEF) {
    len = 3;
    if (b == 0xE0) lo = 0xA0;
    if (b == 0xED) hi = 0x9F;
  } else if (b >= 0xF0 && b <= 0xF4) {
    len = 4;
    if (b == 0xF0) lo = 0x90;
    if (b == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  std::size_t k = 1;
  for (; k < len && i + k < s.size(); ++k) {
    const std::uint8_t c = at(i + k);
    const std::uint8_t l = k == 1 ? lo : 0x80;
    const std::uint8_t h = k == 1 ? hi : 0xBF;
    if (c < l || c > h) break;
  }
  if (k == len) return len;
  bad = k;
  return 0;
}

char32_t decode_sequence(const std::string& s, std::size_t i, std::size_t len) {
  const auto b = static_cast<std::uint8_t>(s[i]);
  if (len == 1) return b;
  char32_t c = b & (0x7F >> len);
  for (std::size_t k = 1; k < len; ++k) c = (c << 6) | (static_cast<std::uint8_t>(s[i + k]) & 0x3F);
  return c;
}

std::string debug_paths(const std::vector<std::filesystem::path>& paths) {
  std::string out = "[";
  for (std::size_t i = 0; i < paths.size(); ++i) {
    if (i > 0) out += ", ";
    out += debug_path(paths[i]);
  }
  out += ']';
  return out;
}

}  // namespace

std::string display_path(const std::filesystem::path& path) {
  const std::string& s = path.native();
  std::string out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    std::size_t bad = 0;
    const std::size_t len = utf8_sequence(s, i, bad);
    if (len > 0) {
      out.append(s, i, len);
      i += len;
    } else {
      out += "\xEF\xBF\xBD";
      i += bad;
    }
  }
  return out;
}

std::string debug_path(const std::filesystem::path& path) {
  const std::string& s = path.native();
  std::string out = "\"";
  std::size_t i = 0;
  while (i < s.size()) {
    std::size_t bad = 0;
    const std::size_t len = utf8_sequence(s, i, bad);
    if (len == 0) {
      for (std::size_t k = 0; k < bad; ++k) {
        out += fmt::format("\\x{:02X}", static_cast<std::uint8_t>(s[i + k]));
      }
      i += bad;
      continue;
    }
    const char32_t c = decode_sequence(s, i, len);
    switch (c) {
      case U'\0': out += "\\0"; break;
      case U'\t': out += "\\t"; break;
      case U'\n': out += "\\n"; break;
      case U'\r': out += "\\r"; break;
      case U'\\': out += "\\\\"; break;
      case U'"': out += "\\\""; break;
      default:
        if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) {
          out += fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(c));
        } else {
          out.append(s, i, len);
        }
    }
    i += len;
  }
  out += '"';
  return out;
}

std::string GameNotFound::message() const {
  return "original game data not found: copy the GameData and FEData folders of your own "
         "installed copy into `game/` beside the executable, or set KVQ5_GAME_PATH to the "
         "folder that holds them (see README). Tried: " +
         debug_paths(tried);
}

std::string GameNotFound::debug() const { return "GameNotFound { tried: " + debug_paths(tried) + " }"; }

AssetError AssetError::missing_file(std::filesystem::path dir, std::string name) {
  return Kind(MissingFile{std::move(dir), std::move(name)});
}

AssetError AssetError::io(std::filesystem::path path, std::error_code source) {
  return Kind(Io{std::move(path), source});
}

AssetError AssetError::worker(std::filesystem::path path) { return Kind(Worker{std::move(path)}); }

AssetError AssetError::format(std::filesystem::path path, kvq_formats::bytes::FormatError source) {
  return Kind(Format{std::move(path), std::move(source)});
}

std::string AssetError::message() const {
  return std::visit(
      Overloaded{
          [](const NotFound& e) { return e.error.message(); },
          [](const MissingFile& e) { return "missing file " + e.name + " in " + display_path(e.dir); },
          [](const Io& e) { return display_path(e.path) + ": " + e.source.message(); },
          [](const Worker& e) { return display_path(e.path) + ": a texture decode worker panicked"; },
          [](const Format& e) { return display_path(e.path) + ": " + e.source.message(); },
      },
      kind_);
}

std::optional<std::string> AssetError::cause() const {
  return std::visit(Overloaded{
                        [](const NotFound& e) -> std::optional<std::string> { return e.error.message(); },
                        [](const MissingFile&) -> std::optional<std::string> { return std::nullopt; },
                        [](const Io& e) -> std::optional<std::string> { return e.source.message(); },
                        [](const Worker&) -> std::optional<std::string> { return std::nullopt; },
                        [](const Format& e) -> std::optional<std::string> { return e.source.message(); },
                    },
                    kind_);
}

std::vector<std::string> AssetError::causes() const {
  // Each cause here is a leaf: none of them has a cause of its own.
  std::vector<std::string> out;
  if (auto c = cause()) out.push_back(std::move(*c));
  return out;
}

std::string AssetError::debug() const {
  return std::visit(
      Overloaded{
          [](const NotFound& e) { return "NotFound(" + e.error.debug() + ")"; },
          [](const MissingFile& e) {
            return "MissingFile { dir: " + debug_path(e.dir) + ", name: " + debug_path(e.name) + " }";
          },
          [](const Io& e) {
            return fmt::format("Io {{ path: {}, source: {}:{} {} }}", debug_path(e.path),
                               e.source.category().name(), e.source.value(),
                               debug_path(e.source.message()));
          },
          [](const Worker& e) { return "Worker { path: " + debug_path(e.path) + " }"; },
          [](const Format& e) {
            return "Format { path: " + debug_path(e.path) + ", source: " + e.source.debug() + " }";
          },
      },
      kind_);
}

}  // namespace kvq_assets
