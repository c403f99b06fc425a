/*
 * Builds the texts for asset errors in two styles: message() for reading and debug() for a
 * structured dump with quoted, escaped strings. The factories wrap their arguments in a Kind
 * variant, and message(), cause() and debug() each visit it with one handler per alternative.
 * Paths go through display_path in the first style and debug_path in the second.
 */
#include "kvq_assets/error.hpp"

#include <cstdint>

#include <fmt/format.h>

#include "kvq_formats/text.hpp"

namespace kvq_assets {

namespace {

// Merges several lambdas into one overload set for std::visit. An alternative that no lambda
// accepts fails to compile, so a new error kind has to be handled in each visit below.
template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};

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

// Lossy, so the result is for display and may not lead back to the same file; debug_path keeps
// ill-formed bytes visible.
std::string display_path(const std::filesystem::path& path) {
  const std::string& s = path.native();
  return kvq_formats::text::decode_utf8_lossy(
      std::span(reinterpret_cast<const std::uint8_t*>(s.data()), s.size()));
}

std::string debug_path(const std::filesystem::path& path) {
  const std::string& s = path.native();
  std::string out = "\"";
  std::size_t i = 0;
  while (i < s.size()) {
    const auto [c, len] = kvq_formats::text::next_code_point(s, i);
    // The length tells a decoding failure from a real U+FFFD in the name, which takes three bytes
    // in UTF-8 and is copied as it is. Stepping one byte at a time, a stray FF byte comes out as
    // \xFF.
    if (c == U'\uFFFD' && len == 1) {
      // Not UTF-8: each byte of an ill-formed piece is shown as itself.
      out += fmt::format("\\x{:02X}", static_cast<std::uint8_t>(s[i]));
      ++i;
      continue;
    }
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

// The tried list appears in lookup order, quoted by debug_path; an empty list prints as [].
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

// The return types are spelled out because std::visit needs the same type from each handler, and
// nullopt and a string would otherwise differ. For the kinds that have a cause, message() already
// contains this text, so printing both repeats it.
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

// Holds one element or none.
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
            // The name is a plain string, converted to a path here only to get the same quoting
            // and escaping.
            return "MissingFile { dir: " + debug_path(e.dir) + ", name: " + debug_path(e.name) + " }";
          },
          [](const Io& e) {
            // The source prints as category, value and quoted text, so code 2 of the generic
            // category starts with generic:2.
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
