/*
 * Passes log lines from the mixer to the posting side through a ring of fixed capacity. Raising
 * tests the level and pushes an event; emit_pending pops the events, applies the full filter and
 * writes them. An event that finds the ring full is dropped and counted, and emit_pending later
 * reports the count.
 */
#include "kvq_audio/mixer/events.hpp"

#include <vector>

namespace kvq_audio::mixer {

namespace log = kvq_base::log;

AudioEventLog::AudioEventLog() {
  auto [p, c] = rt_cmd::make_ring<AudioEvent>(kAudioEventCapacity);
  producer_ = std::move(p);
  consumer_ = std::move(c);
}

void AudioEventLog::raise(log::Level level, std::string_view target, std::string_view message,
                          std::initializer_list<std::pair<std::string_view, std::int64_t>> fields) noexcept {
  // Only the lock-free first test of the log filter: the full one is made
  // when the line is written.
  if (static_cast<std::uint8_t>(level) > log::detail::max_level.load(std::memory_order_relaxed)) {
    return;
  }
  AudioEvent e;
  e.level = level;
  e.target = target;
  e.message = message;
  for (const auto& [name, value] : fields) {
    // Fields beyond the event's fixed arrays are left out; the event itself is still sent.
    if (e.field_count == e.names.size()) break;
    e.names[e.field_count] = name;
    e.values[e.field_count] = value;
    ++e.field_count;
  }
  // Never waits for room: a full ring costs the event, not the raiser's time.
  if (!producer_.push(std::move(e))) lost_.fetch_add(1, std::memory_order_relaxed);
}

void AudioEventLog::raise_text(log::Level level, std::string_view target, std::string_view message,
                               std::string_view name, std::string_view value) noexcept {
  if (static_cast<std::uint8_t>(level) > log::detail::max_level.load(std::memory_order_relaxed)) {
    return;
  }
  AudioEvent e;
  e.level = level;
  e.target = target;
  e.message = message;
  e.text_name = name;
  e.text_value = value;
  if (!producer_.push(std::move(e))) lost_.fetch_add(1, std::memory_order_relaxed);
}

// Returns the number of events popped, including those the full filter then rejects. Calls must
// not overlap, since `reported_` is a plain member; post_locked calls it under the sender's lock.
std::size_t AudioEventLog::emit_pending() {
  auto e = consumer_.pop();
  // Called on every post: nothing raised and nothing lost is the usual case.
  if (!e && lost_.load(std::memory_order_relaxed) <= reported_) return 0;
  std::size_t n = 0;
  std::vector<log::Field> fields;
  for (; e; e = consumer_.pop()) {
    ++n;
    if (!log::enabled(e->level, e->target)) continue;
    fields.clear();
    for (std::uint8_t i = 0; i < e->field_count; ++i) {
      fields.push_back(log::field(e->names[i], e->values[i]));
    }
    // An empty name marks an event without a text field.
    if (!e->text_name.empty()) fields.push_back(log::Field{e->text_name, std::string(e->text_value)});
    log::emit(e->level, e->target, e->message, fields);
  }
  // Read again after the drain, to take in losses that happened meanwhile. The counter is a
  // running total: at 7 lost with 5 reported, the line says 2.
  const std::uint64_t lost = lost_.load(std::memory_order_relaxed);
  if (lost > reported_) {
    KVQ_LOG_WARN("kvq_audio::mixer", "audio log events lost", field("lost", lost - reported_));
    reported_ = lost;
  }
  return n;
}

}  // namespace kvq_audio::mixer
