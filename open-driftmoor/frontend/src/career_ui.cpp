/*
 * Finds the lobby address by trying the environment variable, then lobby.txt in the save folder,
 * then the built-in default. A source that is missing, blank or unreadable passes the choice on to
 * the next, so the lookup has no error to report.
 */
#include "open_driftmoor/career_ui.hpp"

#include <string_view>

#include "kvq_formats/files.hpp"
#include "kvq_game/career/save_folder.hpp"

namespace open_driftmoor::career_ui {
namespace {

std::string_view trim(std::string_view t) {
  constexpr std::string_view kSpace = " \t\n\r\f\v";
  const auto b = t.find_first_not_of(kSpace);
  if (b == std::string_view::npos) return {};
  return t.substr(b, t.find_last_not_of(kSpace) - b + 1);
}

// The value of an "address = VALUE" line; empty for any other line.
std::string_view address_value(std::string_view line) {
  line = trim(line);
  constexpr std::string_view kKey = "address";
  if (!line.starts_with(kKey)) return {};
  const std::string_view rest = trim(line.substr(kKey.size()));
  // Requiring "=" right after the key and any spaces rejects longer words: "addresses = x" leaves
  // "es = x".
  if (rest.empty() || rest.front() != '=') return {};
  return trim(rest.substr(1));
}

}  // namespace

std::string lobby_address() {
  const auto& env = kvq_platform::env::Environment::process();
  return lobby_address(env, kvq_game::career::save_folder::save_dir(env));
}

std::string lobby_address(const kvq_platform::env::Environment& env, const std::filesystem::path& save_dir) {
  if (const auto set = env.get_utf8("KVQ_LOBBY_ADDRESS")) {
    if (const auto t = trim(*set); !t.empty()) return std::string(t);
  }
  // A file too large for a settings file, or not text, counts as unreadable.
  const auto bytes = kvq_formats::files::read_file(save_dir / "lobby.txt", kLobbyFileMaxBytes);
  if (bytes) {
    const std::string_view text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
    if (kvq_platform::env::is_valid_utf8(text)) {
      std::size_t at = 0;
      // The first line with a non-empty address wins. `at` may equal the size after a final
      // newline, where substr still gives a valid empty line; trimming also removes the "\r" of
      // Windows line ends.
      while (at <= text.size()) {
        const std::size_t end = text.find('\n', at);
        const std::string_view line = text.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
        if (const auto v = address_value(line); !v.empty()) return std::string(v);
        if (end == std::string_view::npos) break;
        at = end + 1;
      }
    }
  }
  return kDefaultLobbyAddress;
}

}  // namespace open_driftmoor::career_ui
