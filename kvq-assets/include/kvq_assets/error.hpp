#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <variant>
#include <vector>

#include "kvq_base/variant_kind.hpp"
#include "kvq_formats/bytes.hpp"

// The errors of finding the title's data and building assets from it.
namespace kvq_assets {

// The title's data was found in none of the folders tried. A plain value with
// no cause of its own.
struct GameNotFound {
  std::vector<std::filesystem::path> tried;  // in the order they were tested

  // The advice to the player, then "Tried: " and the tried list in debug form.
  std::string message() const;
  // "GameNotFound { tried: [...] }".
  std::string debug() const;

  friend bool operator==(const GameNotFound&, const GameNotFound&) = default;
};

// The one error of asset building. It owns its fields and is moved upward;
// it converts into kvq_base::Error with its chain of causes.
class AssetError : public kvq_base::VariantKind<AssetError> {
 public:
  // The data folder could not be located.
  struct NotFound {
    GameNotFound error;
    friend bool operator==(const NotFound&, const NotFound&) = default;
  };
  // A required file is absent from its folder.
  struct MissingFile {
    std::filesystem::path dir;
    std::string name;
    friend bool operator==(const MissingFile&, const MissingFile&) = default;
  };
  // A file or folder could not be opened, listed or read.
  struct Io {
    std::filesystem::path path;
    std::error_code source;
    friend bool operator==(const Io&, const Io&) = default;
  };
  // A worker that decoded textures of this file stopped by a panic.
  struct Worker {
    std::filesystem::path path;
    friend bool operator==(const Worker&, const Worker&) = default;
  };
  // The file was read but its contents broke the format's rules.
  struct Format {
    std::filesystem::path path;
    kvq_formats::bytes::FormatError source;
    friend bool operator==(const Format&, const Format&) = default;
  };
  using Kind = std::variant<NotFound, MissingFile, Io, Worker, Format>;

  AssetError(Kind kind) : kind_(std::move(kind)) {}              // NOLINT: implicit on purpose
  AssetError(GameNotFound error) : kind_(NotFound{std::move(error)}) {}  // NOLINT: implicit on purpose

  static AssetError missing_file(std::filesystem::path dir, std::string name);
  static AssetError io(std::filesystem::path path, std::error_code source);
  static AssetError worker(std::filesystem::path path);
  static AssetError format(std::filesystem::path path, kvq_formats::bytes::FormatError source);

  // As in "missing file default.sim in /data/GameData" (paths shown lossily).
  std::string message() const;
  // The message of the next link of the chain: the wrapped not-found error,
  // the operating system's error or the format error; none for the others.
  std::optional<std::string> cause() const;
  // Every cause below the message, outermost first.
  std::vector<std::string> causes() const;
  // The case name, then its fields.
  std::string debug() const;

  friend bool operator==(const AssetError&, const AssetError&) = default;

 private:
  friend class kvq_base::VariantKind<AssetError>;  // kind(), as<V>(), is<V>()
  Kind kind_;
};

template <class T>
using Result = std::expected<T, AssetError>;

// A path as text for messages: bytes that are not valid UTF-8 become U+FFFD,
// one per maximal ill-formed sequence.
std::string display_path(const std::filesystem::path& path);

// A path in debug form: between double quotes, with '\' and '"' preceded by
// a backslash, control characters as escapes (\n, \u{1b}) and bytes that are
// not UTF-8 as \xNN.
std::string debug_path(const std::filesystem::path& path);

}  // namespace kvq_assets
