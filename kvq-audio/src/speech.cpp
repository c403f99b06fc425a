/*
 * Plays spoken lines one after another from an archive kept in memory. queue_speech and
 * say_speech_id append to a bounded queue, and speech_tick has to be called repeatedly to notice
 * that a line has ended and to start the next. Queue, ticket and bank cache have a lock each.
 * speech_tick holds the ticket lock while it takes the other two, so the ticket lock must not be
 * requested by code that holds either of them.
 */
#include "kvq_audio/speech.hpp"

#include <algorithm>

#include "kvq_audio/mixer/handle.hpp"
#include "kvq_base/log.hpp"
#include "kvq_formats/bnk.hpp"
#include "kvq_formats/files.hpp"
#include "kvq_formats/level_files.hpp"
#include "kvq_formats/text.hpp"

KVQ_LOG_TARGET("kvq_audio::speech");

namespace kvq_audio::speech {

namespace bigf = kvq_formats::bigf;
namespace bnk = kvq_formats::bnk;
namespace rc = kvq_audio::mixer::rt_cmd;

namespace {

std::optional<std::span<const std::uint8_t>> entry_bytes(const SpeechPlayer& p, const bigf::BigfEntry& e) {
  // Widening the offset first keeps the sum from wrapping in 32 bits and passing the bounds check.
  if (std::uint64_t{e.offset} + e.size > p.archive.size()) return std::nullopt;
  return std::span<const std::uint8_t>(p.archive).subspan(e.offset, e.size);
}

// Tries the lowercased key, then the name as given, and builds the patch from the first occupied
// slot of the bank. Any step that fails gives an empty result, which speech_tick caches as well.
CachedBank load_bank(const SpeechPlayer& p, const std::string& key, const std::string& name) {
  const bigf::BigfEntry* e = p.directory.find(key);
  if (e == nullptr) e = p.directory.find(name);
  if (e == nullptr) return std::nullopt;
  const auto bytes = entry_bytes(p, *e);
  if (!bytes) return std::nullopt;
  const auto bank = bnk::parse_bnk(*bytes);
  if (!bank) return std::nullopt;
  const auto slot = std::find_if(bank->slots.begin(), bank->slots.end(), [](const auto& s) { return s.has_value(); });
  if (slot == bank->slots.end()) return std::nullopt;
  auto decoded = bnk::bnk_slot_patch(*bank, *bytes, static_cast<std::uint64_t>(slot - bank->slots.begin()));
  if (!decoded) return std::nullopt;
  return std::make_shared<const mixer::patch::Patch>(mixer::patch::patch_from_bank(std::move(*decoded)));
}

}  // namespace

std::uint8_t speech_volume_level(std::uint8_t level, std::uint32_t scale) noexcept {
  // Level 100 with scale 127 gives 1079500 >> 14 = 65. The product has to fit in 32 bits.
  const std::uint32_t v = (std::uint32_t{level} * scale * 85u) >> 14;
  return static_cast<std::uint8_t>(std::min<std::uint32_t>(v, 127));
}

// Collects the text between pairs of quotes: "a" x "b" gives a and b. An empty pair still adds a
// name, which keeps later positions stable, since say_speech_id uses the position as the id. Text
// after an unclosed quote is dropped.
std::vector<std::string> parse_oneshots(std::span<const std::uint8_t> bytes) {
  const std::string text = kvq_formats::text::decode_utf8_lossy(bytes);
  std::vector<std::string> names;
  std::size_t start = 0;
  bool inside = false;
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i < text.size() && text[i] != '"') continue;
    if (inside && i < text.size()) names.push_back(text.substr(start, i - start));
    if (i == text.size()) break;
    inside = !inside;
    start = i + 1;
  }
  return names;
}

std::expected<std::unique_ptr<SpeechPlayer>, kvq_base::Error> load_speech_banks(const std::filesystem::path& speech_dir,
                                                                               bool replay_active) {
  auto bytes = kvq_formats::files::read_file(speech_dir / kSpeechArchive);
  if (!bytes) return std::unexpected(kvq_base::Error(bytes.error().message()));
  auto directory = bigf::parse_bigf(*bytes);
  if (!directory) return std::unexpected(kvq_base::Error(directory.error()));
  auto p = std::make_unique<SpeechPlayer>();
  p->archive = std::move(*bytes);
  p->directory = std::move(*directory);
  // The sibling folder, found without regard to case.
  const auto sounds = kvq_formats::files::find_file_nocase(speech_dir.parent_path(), "Sounds");
  // Without that folder the scales keep the values SpeechPlayer starts with.
  if (sounds) {
    const auto levels = kvq_formats::level_files::read_spl_levels(*sounds, replay_active);
    p->normal_scale = levels.levels[1];
    p->priority_scale = levels.levels[4];
  }
  // The name list is optional: without it the load still succeeds, but say_speech_id finds no id
  // and only logs.
  if (const bigf::BigfEntry* e = p->directory.find("oneshots.txt")) {
    if (const auto text = entry_bytes(*p, *e)) p->speech_names = parse_oneshots(*text);
  }
  return p;
}

void queue_speech(SpeechPlayer& p, std::string_view name, bool priority) {
  auto lock = p.queue_lock.lock();
  // A full queue drops the new line and keeps those already waiting.
  if (p.queue.size() >= kMaxQueuedSpeech) return;
  p.queue.push_back(SpeechItem{std::string(name), priority});
}

void say_speech_id(SpeechPlayer& p, std::uint32_t id) {
  if (id < p.speech_names.size()) {
    // Ids 0 to 3 count as priority, which selects the volume scale and does not move them ahead in
    // the queue.
    queue_speech(p, p.speech_names[id], id <= 3);
  } else {
    KVQ_DEBUG("speech id without a bank", field("id", id));
  }
}

bool speech_busy(SpeechPlayer& p) {
  {
    // The queue is checked before the ticket on purpose. speech_tick holds the ticket lock from
    // before it pops a line until the ticket is stored, so a line on its way from one to the other
    // still reads as busy.
    auto lock = p.queue_lock.lock();
    if (!p.queue.empty()) return true;
  }
  auto lock = p.ticket_lock.lock();
  return p.current_ticket.has_value();
}

void speech_stop(SpeechPlayer& p, mixer::output::AudioOutput& out) {
  {
    // The queue lock is released before the ticket lock is taken, because speech_tick nests them
    // the other way round and the two could deadlock. A tick in progress finishes first, and the
    // line it started is then stopped below.
    auto lock = p.queue_lock.lock();
    p.queue.clear();
  }
  auto lock = p.ticket_lock.lock();
  const auto ticket = std::exchange(p.current_ticket, std::nullopt);
  if (ticket) rc::audio_stop(*out.handle, *ticket);
}

void speech_tick(SpeechPlayer& p, mixer::output::AudioOutput& out, bool skip) {
  auto ticket_guard = p.ticket_lock.lock();
  if (p.current_ticket && !rc::audio_is_playing(*out.handle, *p.current_ticket)) p.current_ticket.reset();
  // Skipping discards one waiting line per call, leaves the current one playing and starts
  // nothing.
  if (skip) {
    auto lock = p.queue_lock.lock();
    if (!p.queue.empty()) p.queue.pop_front();
    return;
  }
  if (p.current_ticket) return;
  SpeechItem item;
  {
    auto lock = p.queue_lock.lock();
    if (p.queue.empty()) return;
    item = std::move(p.queue.front());
    p.queue.pop_front();
  }
  CachedBank patch;
  {
    auto lock = p.cache_lock.lock();
    const std::string key = kvq_formats::text::unicode_lower(item.name);
    if (auto it = p.bank_cache.find(key); it != p.bank_cache.end()) {
      patch = it->second;
    } else {
      patch = load_bank(p, key, item.name);
      if (!patch) KVQ_WARN("speech bank missing", field("name", item.name));
      // Failed loads are stored too, so an unknown name is searched for and warned about once, not
      // at each request.
      p.bank_cache.emplace(key, patch);
    }
  }
  if (!patch) return;
  const std::uint8_t level =
      speech_volume_level(p.speech_level, item.priority ? p.priority_scale : p.normal_scale);
  rc::PatchStart start;
  // This moves from the local copy; the cache keeps its own reference for the next request.
  start.patch = std::move(*patch);
  start.volume = static_cast<float>(level) / 127.0f;
  start.pitch = 4096;
  start.angle = 0;
  start.looping = false;
  start.pausable = true;
  start.bend = 64;
  start.key = 127;
  start.low_pass = std::nullopt;
  p.current_ticket = rc::audio_start_patch(*out.handle, std::move(start));
}

}  // namespace kvq_audio::speech
