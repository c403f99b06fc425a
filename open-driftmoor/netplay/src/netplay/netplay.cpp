#include "open_driftmoor/netplay.hpp"

#include <cmath>
#include <variant>

#include <fmt/format.h>

#include "kvq_base/log.hpp"
#include "kvq_formats/files.hpp"
#include "kvq_formats/reg.hpp"
#include "kvq_platform/env.hpp"
#include "numbers.hpp"

namespace open_driftmoor::netplay {
namespace {

KVQ_LOG_TARGET("open_driftmoor::netplay");

constexpr std::string_view kVersionKey = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Orvelan\\Quellrun - Torvane Driftmoor";
constexpr std::size_t kVersionFileBytes = 5;

std::optional<std::string> version_file(const std::filesystem::path& root) {
  const auto path = kvq_formats::files::find_file_nocase(root, "version.txt");
  if (!path) return std::nullopt;
  // A few bytes are all that count; a huge file is not read.
  const auto bytes = kvq_formats::files::read_file(*path, 4096);
  if (!bytes) return std::nullopt;
  std::string text;
  for (std::size_t i = 0; i < bytes->size() && i < kVersionFileBytes; ++i) {
    const std::uint8_t b = (*bytes)[i];
    if (b == 0) break;
    // Latin-1: each byte is the code point of the same number.
    if (b < 0x80) {
      text.push_back(static_cast<char>(b));
    } else {
      text.push_back(static_cast<char>(0xC0 | (b >> 6)));
      text.push_back(static_cast<char>(0x80 | (b & 0x3F)));
    }
  }
  if (text.empty()) return std::nullopt;
  return text;
}

// The first `count` characters of UTF-8 text.
std::string first_characters(const std::string& text, std::size_t count) {
  std::size_t end = 0;
  std::size_t seen = 0;
  while (end < text.size()) {
    const auto b = static_cast<std::uint8_t>(text[end]);
    if ((b & 0xC0) != 0x80) {
      if (seen == count) break;
      ++seen;
    }
    ++end;
  }
  return text.substr(0, end);
}

}  // namespace

std::string game_version() {
  auto root = kvq_assets::locate_game_data();
  return game_version(root ? std::optional<kvq_assets::GameDataRoot>(*root) : std::nullopt);
}

std::string game_version(const std::optional<kvq_assets::GameDataRoot>& root) {
  if (root) {
    if (auto text = version_file(root->path)) return *text;
    const auto exports = kvq_assets::read_reg_exports(*root);
    if (!exports.keys.empty()) {
      const auto* value = kvq_formats::reg::reg_lookup(exports, kVersionKey, "Client Version");
      if (value != nullptr) {
        if (const auto* s = std::get_if<kvq_formats::reg::Str>(value)) return first_characters(s->text, 4);
      }
      return "0.0";
    }
  }
  KVQ_INFO("no version.txt beside the game data and no registry export: the shipped version",
           field("version", std::string_view(kShippedVersion)));
  return kShippedVersion;
}

std::uint16_t net_port() { return net_port(kvq_game::enhanced::ensure_env_switches()); }

std::uint16_t net_port(const kvq_game::enhanced::EnvSwitches& switches) {
  const auto text = switches.text(kvq_game::enhanced::Switch::kvq_net_port);
  if (!text) return kDefaultNetPort;
  return detail::parse_unsigned<std::uint16_t>(*text).value_or(kDefaultNetPort);
}

std::filesystem::path game_name_file_path(const std::filesystem::path& save_dir) {
  return save_dir / "comms_gamename.txt";
}

std::optional<std::chrono::nanoseconds> frame_interval(std::optional<double> limit, bool minimised) {
  // A limit that cannot pace (0, negative, NaN, infinite) is no limit.
  if (limit && !(std::isfinite(*limit) && *limit > 0.0)) limit.reset();
  double rate = 0.0;
  if (limit) {
    rate = (minimised && *limit > 30.0) ? 30.0 : *limit;
  } else if (minimised) {
    rate = 30.0;
  } else {
    return std::nullopt;
  }
  return std::chrono::nanoseconds(std::llround(1e9 / rate));
}

std::vector<std::string> hex_words(std::span<const std::uint8_t> bytes, std::size_t size) {
  std::vector<std::string> words;
  if (size == 0) return words;
  words.reserve((bytes.size() + size - 1) / size);
  for (std::size_t at = 0; at < bytes.size(); at += size) {
    std::uint32_t v = 0;
    for (std::size_t i = 0; i < 4 && i < size && at + i < bytes.size(); ++i) {
      v |= std::uint32_t{bytes[at + i]} << (8 * i);
    }
    words.push_back(fmt::format("{:08x}", v));
  }
  return words;
}

std::string printable_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const auto b = static_cast<std::uint8_t>(text[i]);
    std::size_t n = b < 0x80 ? 1 : (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 0;
    if (n == 0 || i + n > text.size() || !kvq_platform::env::is_valid_utf8(text.substr(i, n))) {
      out.push_back('?');
      ++i;
      continue;
    }
    std::uint32_t cp = n == 1 ? b : b & (0x7Fu >> n);
    for (std::size_t k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<std::uint8_t>(text[i + k]) & 0x3Fu);
    if (cp < 0x20 || (cp >= 0x7F && cp < 0xA0)) {
      out.push_back('?');
    } else {
      out.append(text.substr(i, n));
    }
    i += n;
  }
  return out;
}

std::string printable_latin1(std::span<const std::uint8_t> bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (const std::uint8_t b : bytes) {
    if (b < 0x20 || (b >= 0x7F && b < 0xA0)) {
      out.push_back('?');
    } else if (b < 0x80) {
      out.push_back(static_cast<char>(b));
    } else {
      out.push_back(static_cast<char>(0xC0 | (b >> 6)));
      out.push_back(static_cast<char>(0x80 | (b & 0x3F)));
    }
  }
  return out;
}

}  // namespace open_driftmoor::netplay
