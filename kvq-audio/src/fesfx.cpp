/*
 * Loads the front-end sound bank for a quality setting. The file is looked up without regard to
 * case, read and parsed, then handed back with its raw bytes and one of the levels found in the
 * same folder; a failed read or parse comes back as an error.
 */
#include "kvq_audio/fesfx.hpp"

#include "kvq_base/log.hpp"
#include "kvq_formats/files.hpp"
#include "kvq_formats/level_files.hpp"
#include "kvq_formats/text.hpp"

namespace kvq_audio::fesfx {

KVQ_LOG_TARGET("kvq_audio::fesfx");

// Quality 0 and 1 take the first-listed size's counterpart, fesfx.bnk; 2 and above take
// lilfesfx.bnk.
std::string fe_bank_name(std::uint8_t quality) { return quality >= 2 ? "lilfesfx.bnk" : "fesfx.bnk"; }

std::expected<FeSoundBank, kvq_base::Error> load_fe_sound_bank(const std::filesystem::path& folder,
                                                                std::uint8_t quality, bool replay_active) {
  const std::string name = fe_bank_name(quality);
  // The title's file system ignored case.
  const std::filesystem::path path = kvq_formats::files::find_file_nocase(folder, name).value_or(folder / name);
  auto bytes = kvq_formats::files::read_file(path);
  if (!bytes) return std::unexpected(kvq_base::Error(path.string() + ": " + bytes.error().message()));
  auto bank = kvq_formats::bnk::parse_bnk(*bytes);
  if (!bank) return std::unexpected(kvq_base::Error(bank.error()));
  // Logged before the move below, which takes the slots out of `bank`.
  KVQ_INFO("front-end sound bank loaded", field("slots", bank->slots.size()), field("name", display(name)));
  FeSoundBank out;
  out.bank = std::move(*bank);
  out.data = std::move(*bytes);
  out.level = kvq_formats::level_files::read_spl_levels(folder, replay_active).levels[2];
  return out;
}

std::string latin1_to_string(std::span<const std::uint8_t> bytes) {
  std::string out;
  out.reserve(bytes.size());
  kvq_formats::text::decode_latin1(bytes, out);
  return out;
}

}  // namespace kvq_audio::fesfx
