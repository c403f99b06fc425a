/*
 * Plays the placed background sounds of a track, and its thunder, by sharing a fixed set of voice
 * slots among the elements. load_ambience turns archive and triggers into banks and elements; the
 * two tick functions pass each element that may sound to element_step, which finds a slot, works
 * out level, pan and pitch, and starts or steers the voice. Slot and element refer to each other,
 * one by list and index, the other by voice_slot, and both ends must agree. An element's patch
 * starts only once request_ambience_patch finds it ready, which takes calls to next_bank_preload.
 */
#include "kvq_audio/ambience.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

#include "kvq_audio/mixer/pan.hpp"
#include "kvq_base/log.hpp"
#include "kvq_formats/bigf.hpp"
#include "kvq_formats/files.hpp"
#include "kvq_formats/level_files.hpp"
#include "race_math.hpp"

namespace kvq_audio::ambience {

KVQ_LOG_TARGET("kvq_audio::ambience");

namespace rc = mixer::rt_cmd;
using namespace race_math;

namespace {

constexpr std::int32_t kReleaseSteps = 5;
constexpr std::size_t kMaxOutstanding = 5;  // more than this queued or in flight: refuse
constexpr std::uint64_t kStaleTicks = 16;
constexpr double kSpeedOfSound = 340.0;  // units per second

std::int32_t next_random(TrackAmbience& a) {
  a.random_seed = a.random_seed * 1103515245u + 12345u;
  return static_cast<std::int32_t>((a.random_seed >> 16) & 0x7FFF);
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

double dot(const Vec3& a, const Vec3& b) {
  return static_cast<double>(a[0]) * b[0] + static_cast<double>(a[1]) * b[1] + static_cast<double>(a[2]) * b[2];
}

// The cheap ground-plane estimate max + min / 4 of the distance.
bool beyond_reach(const AmbienceElement& e, const Vec3& from) {
  const double dx = std::fabs(static_cast<double>(e.position[0]) - from[0]);
  const double dz = std::fabs(static_cast<double>(e.position[2]) - from[2]);
  return static_cast<double>(e.radius) + 100.0 < std::max(dx, dz) + std::min(dx, dz) / 4.0;
}

// An element without a slot that is not due now takes none.
bool waiting(const AmbienceElement& e, std::int32_t b) { return e.next_time > 0 && b != e.next_time; }

struct Geometry {
  double d = 0.0;
  Vec3 dir{};
};
Vec3 direction(const AmbienceElement& e, const Vec3& from) {
  Vec3 dir;
  for (std::size_t i = 0; i < 3; ++i) dir[i] = e.position[i] - from[i];
  return dir;
}
Geometry geometry_of(const AmbienceElement& e, const Vec3& from) {
  Geometry g;
  g.dir = direction(e, from);
  g.d = std::sqrt(dot(g.dir, g.dir));
  return g;
}

std::vector<AmbienceElement>& list_of(TrackAmbience& a, std::uint8_t list) {
  return list == 0 ? a.elements : a.moving_elements;
}

AmbienceElement* bound_element(TrackAmbience& a, const AmbienceSlot& s) {
  if (s.list > 1) return nullptr;
  auto& l = list_of(a, s.list);
  return s.index < l.size() ? &l[s.index] : nullptr;
}

void release_element_slot(TrackAmbience& a, const mixer::output::AudioOutput& audio, AmbienceElement& e) {
  if (e.voice_slot >= 0 && static_cast<std::size_t>(e.voice_slot) < kAmbienceSlots) {
    release_ambience_slot(a, audio, static_cast<std::size_t>(e.voice_slot));
  }
  e.voice_slot = -1;
}

// take_slot hands a slot to a new element without telling the old owner, whose voice_slot then
// still names it. This check clears such a leftover at the owner's next turn. It must run before
// voice_slot is used, or the owner would steer or release another element's sound.
void drop_stale_slot(TrackAmbience& a, AmbienceElement& e, std::uint8_t list, std::size_t index) {
  if (e.voice_slot < 0) return;
  if (static_cast<std::size_t>(e.voice_slot) >= kAmbienceSlots) {
    e.voice_slot = -1;
    return;
  }
  const AmbienceSlot& s = a.slots[static_cast<std::size_t>(e.voice_slot)];
  if (s.list != list || s.index != index) e.voice_slot = -1;
}

bool has_bank(const TrackAmbience& a, std::int16_t patch) {
  if (patch < 0) return false;
  const auto it = a.banks.find(static_cast<std::uint16_t>(patch));
  return it != a.banks.end() && it->second.length != 0;
}

// What the slot search of one tick call knows of the slots: each bound
// element's distance to the listener, kept up to date as slots are bound,
// and, refreshed only after a step changed a slot, the free slots and the
// farthest active one, so that an element that can neither take a free slot
// nor win one from a farther element costs no scan of the slots.
struct SlotSearch {
  std::array<double, kAmbienceSlots> dists{};
  // Goes false after a step that may have changed a slot; the next reader then rebuilds free and
  // farthest_active.
  bool known = false;
  std::uint32_t free = 0;  // bit s: slot s is free
  double farthest_active = -1.0;
  // Every active slot's playing answer (bit s of `asked` and `playing`) for
  // the ticket it was given for, asked together: good while the mixer's
  // answer stamp holds, whoever posts or publishes meanwhile.
  rc::AnswerStamp stamp{};
  std::uint32_t asked = 0;
  std::uint32_t playing = 0;
  std::array<SoundTicket, kAmbienceSlots> asked_ticket{};
  bool all_asked = false;
  // The farthest active slot whose sound has ended (-1: none), while
  // `open_known`: an element at least that far wins nothing.
  double open_farthest = -1.0;
  bool open_known = false;
  // A squared distance from which the root is never below `open_farthest`.
  double open_square = 0.0;
};

// The answers of every active slot not answered yet; the stamp is read
// before the answers it guards.
void ask_slots(const TrackAmbience& a, rc::MixerHandleState& h, SlotSearch& search) {
  const rc::AnswerStamp now = rc::audio_answer_stamp(h);
  if (now != search.stamp) {
    search.stamp = now;
    search.asked = 0;
    search.all_asked = false;
    search.open_known = false;
  }
  // A slot turns active only by a start, which moves the stamp.
  if (search.all_asked) return;
  search.all_asked = true;
  std::array<SoundTicket, kAmbienceSlots> tickets{};
  std::array<std::size_t, kAmbienceSlots> which{};
  std::size_t n = 0;
  for (std::size_t s = 0; s < kAmbienceSlots; ++s) {
    const AmbienceSlot& slot = a.slots[s];
    if (!slot.active || ((search.asked >> s & 1u) != 0 && search.asked_ticket[s] == slot.ticket)) continue;
    tickets[n] = slot.ticket;
    which[n++] = s;
  }
  if (n == 0) return;
  std::array<bool, kAmbienceSlots> answers{};
  rc::audio_are_playing(h, std::span<const SoundTicket>(tickets.data(), n), std::span<bool>(answers.data(), n));
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint32_t bit = 1u << which[i];
    search.playing = answers[i] ? search.playing | bit : search.playing & ~bit;
    search.asked |= bit;
    search.asked_ticket[which[i]] = tickets[i];
  }
  search.open_known = false;
}

// Only for an active slot.
bool slot_playing(const TrackAmbience& a, rc::MixerHandleState& h, SlotSearch& search, std::size_t s) {
  ask_slots(a, h, search);
  return (search.playing >> s & 1u) != 0;
}

SlotSearch slot_search(TrackAmbience& a, const Listener& listener) {
  SlotSearch out;
  for (std::size_t s = 0; s < kAmbienceSlots; ++s) {
    const AmbienceElement* e = bound_element(a, a.slots[s]);
    out.dists[s] = e != nullptr ? geometry_of(*e, listener.position).d : 0.0;
  }
  return out;
}

void refresh_slot_search(const TrackAmbience& a, SlotSearch& search) {
  search.free = 0;
  search.farthest_active = -1.0;
  for (std::size_t s = 0; s < kAmbienceSlots; ++s) {
    const AmbienceSlot& slot = a.slots[s];
    if (slot.list == 2) search.free |= 1u << s;
    // NaN never wins a slot, so it never counts here either.
    if (slot.active && search.dists[s] > search.farthest_active) search.farthest_active = search.dists[s];
  }
  search.known = true;
  search.open_known = false;
}

double open_farthest(const TrackAmbience& a, rc::MixerHandleState& h, SlotSearch& search) {
  ask_slots(a, h, search);
  if (!search.open_known) {
    double f = -1.0;
    for (std::size_t s = 0; s < kAmbienceSlots; ++s) {
      if (a.slots[s].active && search.dists[s] > f && (search.playing >> s & 1u) == 0) f = search.dists[s];
    }
    search.open_farthest = f;
    // One step up from the rounded square is at or above the exact one.
    search.open_square = std::nextafter(f * f, std::numeric_limits<double>::infinity());
    search.open_known = true;
  }
  return search.open_farthest;
}

// The free slots and the farthest ended one, made current.
[[gnu::noinline]] void settle_slot_search(TrackAmbience& a, rc::MixerHandleState& h, SlotSearch& search) {
  if (!search.known) refresh_slot_search(a, search);
  if (search.free == 0) open_farthest(a, h, search);
}

// Whether an element without a slot surely takes none, known without its
// root: no free slot, and every active slot farther than the element plays.
inline bool surely_takes_none(TrackAmbience& a, rc::MixerHandleState& h, SlotSearch& search, const AmbienceElement& e,
                              const Vec3& from) {
  if (e.patch < 0) return true;
  // With no slot free, the ended sounds are looked up again whenever the stamp has moved, since
  // one may have ended meanwhile.
  if (!search.known || (search.free == 0 && (!search.open_known || rc::audio_answer_stamp(h) != search.stamp))) {
    settle_slot_search(a, h, search);
  }
  if (search.free != 0) return false;
  if (!(search.open_farthest >= 0.0)) return true;
  const Vec3 dir = direction(e, from);
  // Squares are compared to save the root. With the farthest ended slot at 50, open_square is just
  // above 2500: an element at 60 (3600) surely gets nothing, while one at 40 (1600) goes on to
  // element_step, where take_slot decides.
  return dot(dir, dir) >= search.open_square;
}

// An element without a slot at distance d takes a free one, else the
// farthest active slot farther than d whose sound has ended. Nothing else
// changes when it takes none.
bool take_slot(TrackAmbience& a, rc::MixerHandleState& h, SlotSearch& search, std::uint8_t list, std::size_t index,
               double d) {
  if (!search.known) refresh_slot_search(a, search);
  // Only an active slot farther than this element whose sound has ended can
  // be taken.
  if (search.free == 0 && (!(search.farthest_active > d) || !(open_farthest(a, h, search) > d))) return false;
  AmbienceElement& e = list_of(a, list)[index];
  if (!has_bank(a, e.patch)) return false;
  std::optional<std::size_t> chosen;
  if (search.free != 0) chosen = static_cast<std::size_t>(std::countr_zero(search.free));
  if (!chosen) {
    double farthest = -1.0;
    for (std::size_t s = 0; s < kAmbienceSlots; ++s) {
      const AmbienceSlot& slot = a.slots[s];
      if (!slot.active) continue;
      const double od = search.dists[s];
      // The distances first: only a slot that could win costs a query.
      if (!(od > farthest) || !(od > d) || slot_playing(a, h, search, s)) continue;
      farthest = od;
      chosen = s;
    }
    if (!chosen || !(farthest > d)) return false;
  }
  // The slot's ticket, active flag and slot_patch still belong to the former sound here;
  // element_step deals with them when the patch differs.
  AmbienceSlot& slot = a.slots[*chosen];
  slot.list = list;
  slot.index = index;
  // replay_random is an inclusive bound: replay_count 2 with replay_random 3 gives 2 to 5 replays.
  // The sum runs in 64 bits, so it can't overflow before to_i32.
  std::int64_t replays = e.replay_count;
  if (e.replay_random >= 1) replays += next_random(a) % (std::int64_t{e.replay_random} + 1);
  slot.replays = to_i32(replays);
  e.voice_slot = static_cast<std::int32_t>(*chosen);
  search.dists[*chosen] = d;
  search.known = false;
  return true;
}

// One turn of one element, in an order that matters: get or check the slot, then handle a changed
// patch, an ended voice and the trigger, and only after that work out the sound and send it.
void element_step(TrackAmbience& a, const mixer::output::AudioOutput& audio, const Listener& listener, SlotSearch& search,
                  std::uint8_t list, std::size_t index, std::int32_t b, const Geometry& g) {
  rc::MixerHandleState& h = *audio.handle;
  AmbienceElement& e = list_of(a, list)[index];
  const double d = g.d;
  if (e.voice_slot < 0) {
    // Without a slot every refusal leaves all as it was: the cheap ones first.
    if (e.patch < 0 || !(d <= static_cast<double>(e.radius) + 100.0)) return;
    if (waiting(e, b) || !take_slot(a, h, search, list, index, d)) return;
  } else {
    // Whatever follows with a held slot may change it.
    search.known = false;
    if (e.patch < 0 || !(d <= static_cast<double>(e.radius) + 100.0) || !has_bank(a, e.patch)) {
      release_element_slot(a, audio, e);
      return;
    }
  }
  const std::size_t sidx = static_cast<std::size_t>(e.voice_slot);
  AmbienceSlot& slot = a.slots[sidx];
  const auto patch_id = static_cast<std::uint16_t>(e.patch);
  // The slot still carries another patch, for instance a former owner's. Its voice fades out and
  // active drops, so that the code below starts a new voice instead of steering the old one.
  if (slot.slot_patch != patch_id) {
    if (slot.active) rc::audio_send_command(h, rc::FadeVoice{slot.ticket, kReleaseSteps, -1});
    slot.active = false;
    slot.slot_patch = patch_id;
  }
  if (slot.active && !slot_playing(a, h, search, sidx)) {
    // Each replay uses up one count and drops active, which lets this same turn start the patch
    // again. With replays at 2, an element other than kind 1 is heard three times.
    if (slot.replays > 0) {
      --slot.replays;
      slot.active = false;
    } else {
      // A kind 1 element keeps its slot while the listener is within the radius and returns before
      // pending is read, so it doesn't sound again until the slot is given up.
      if (!(e.kind == 1 && d <= e.radius)) release_element_slot(a, audio, e);
      return;
    }
  }
  // Until pending is set, each turn merely asks for the patch, which keeps its readiness row
  // fresh. A kind 1 voice already playing also returns here and keeps the level, pan and pitch it
  // started with.
  if (e.kind == 1) {
    if (e.pending == 0) {
      request_ambience_patch(a.readiness, e.patch, a.tick);
      return;
    }
    e.pending = 0;
    KVQ_DEBUG("ambience: triggered element plays", field("tick", a.tick), field("element", e.element),
              field("label", e.label), field("patch", e.patch), field("d", d));
  }

  std::int64_t hl = 0;
  const double radius = e.radius;
  // Both curves fall with the square of the distance. Kinds 1, 6 and 7 fall from the centre:
  // radius 100 and d 50 give 0.75 x 127, cut to 95. The others hold 127 up to inner_radius: radius
  // 100, inner 20 and d 60 also give 95. The last divisor can't be 0, because d is at or past the
  // inner radius and below the outer one.
  if (d < radius) {
    if (e.kind == 1 || e.kind == 6 || e.kind == 7) {
      hl = trunc_i64((1.0 - d * d / (radius * radius)) * 127.0);
    } else if (d < static_cast<double>(e.inner_radius)) {
      hl = 127;
    } else {
      const double inner = e.inner_radius;
      hl = trunc_i64((1.0 - (d - inner) * (d - inner) / ((radius - inner) * (radius - inner))) * 127.0);
    }
  }
  const std::int64_t gl = sat_mul(hl, e.volume_percent) / 100;
  const std::int32_t level = race_level(gl, a.ambient_trim, a.ambient_level);

  std::uint16_t pan = 0;
  // pan is a 16-bit angle that wraps, 0x4000 being a quarter turn. Kinds 3 and 4 are tied to the
  // listener's angle, about a quarter turn to either side (0x1000 - 0x4000 wraps to 0xD000), kind
  // 2 stays at 0, and the rest follow the true direction.
  if (d < radius && e.kind != 2) {
    if (e.kind == 3) {
      pan = static_cast<std::uint16_t>(listener.angle - 0x4000);
    } else if (e.kind == 4) {
      pan = static_cast<std::uint16_t>(listener.angle + 0x3FFF);
    } else {
      const auto fa = static_cast<float>(dot(g.dir, listener.axis_a));
      const auto fb = static_cast<float>(dot(g.dir, listener.axis_b));
      pan = static_cast<std::uint16_t>(static_cast<std::uint32_t>(mixer::pan::binary_angle_of(fa, fb)));
    }
  }

  // Doppler: a source moving away plays lower.
  const double t = d > 0.0 ? kSpeedOfSound + dot(g.dir, e.velocity) / d : kSpeedOfSound;
  // 4096 is the unchanged pitch, so 40960 is ten times that and the ceiling. It also stands when
  // the source closes in at the speed of sound or faster, which makes t 0 or less. Moving away at
  // 34 gives t = 374, r = 59578 and a pitch of 3723.
  std::uint16_t pitch = 40960;
  if (t > 0.0) {
    const std::int64_t r = trunc_i64(kSpeedOfSound / t * 65536.0);
    if (r < 0xA0000) pitch = r < 2 ? 0 : static_cast<std::uint16_t>(r >> 4);
  }

  // Asking also renews the row's stamp. ambience_tick_quarter comes back to an element within 8
  // ticks, well inside the kStaleTicks after which a row may be taken over.
  if (!request_ambience_patch(a.readiness, e.patch, a.tick)) {
    slot.active = false;
    return;
  }
  if (slot.active && slot_playing(a, h, search, sidx)) {
    rc::audio_send_command(h, rc::SetVolumePitch{slot.ticket, static_cast<float>(level) / 127.0f, pitch, 64});
    rc::audio_send_command(h, rc::SetPan{slot.ticket, pan});
    if (a.low_pass) rc::audio_send_command(h, rc::SetLowPass{slot.ticket, static_cast<std::int32_t>(*a.low_pass)});
    return;
  }
  auto p = mixer::patch::load_ambience_patch(a.patch_cache, patch_id, a.banks, a.archive);
  if (!p) {
    release_element_slot(a, audio, e);
    return;
  }
  KVQ_DEBUG("ambience voice", field("tick", a.tick), field("patch", e.patch), field("label", e.label),
            field("d", trunc_i64(d)), field("level", gl), field("looping", p->loops()), field("pitch", pitch));
  rc::PatchStart st;
  // loops() must be read before p is moved into st.patch on the next line.
  st.looping = p->loops();
  st.patch = std::move(p);
  st.volume = static_cast<float>(level) / 127.0f;
  st.pitch = pitch;
  st.angle = pan;
  st.pausable = true;
  st.bend = 64;
  st.key = 127;
  st.low_pass = a.low_pass;
  slot.ticket = rc::audio_start_patch(h, std::move(st));
  slot.active = true;
}

}  // namespace

std::optional<std::uint16_t> ambience_bank_id(std::string_view name) {
  if (name.size() < 7) return std::nullopt;
  const std::string_view f = name.substr(name.size() - 7, 3);
  if (is_digit(f[0]) && is_digit(f[1]) && is_digit(f[2])) {
    return static_cast<std::uint16_t>((f[0] - '0') * 100 + (f[1] - '0') * 10 + (f[2] - '0'));
  }
  if (f[0] == '+' && is_digit(f[1]) && is_digit(f[2])) {
    return static_cast<std::uint16_t>((f[1] - '0') * 10 + (f[2] - '0'));
  }
  return std::nullopt;
}

// Needs at least 11 values, since p[10] is read. patch is held to the 16-bit range, so a wild
// value can't wrap round to some other id.
std::optional<AmbienceElement> element_from_trigger(const AmbienceTrigger& t, std::uint64_t number) {
  if (t.values.size() <= 10) return std::nullopt;
  const auto& p = t.values;
  const auto i32 = [](float v) { return trunc_i32(static_cast<double>(v)); };
  AmbienceElement e;
  e.label = t.label;
  e.element = number;
  e.position = t.position;
  e.kind = i32(p[0]);
  e.patch = static_cast<std::int16_t>(trunc_sat(static_cast<double>(p[1]), -32768, 32767));
  e.radius = p[2];
  e.inner_radius = p[3];
  e.repeat_interval = i32(p[4]);
  e.repeat_random = i32(p[5]);
  e.replay_count = i32(p[6]);
  e.replay_random = i32(p[7]);
  e.volume_percent = i32(p[10]);
  return e;
}

std::expected<TrackAmbience, kvq_base::Error> load_ambience(const std::filesystem::path& sounds,
                                                            std::span<const std::vector<AmbienceTrigger>> groups,
                                                            std::uint8_t ambientlevel, bool replay_active) {
  namespace files = kvq_formats::files;
  constexpr std::string_view kName = "track.viv";
  const std::filesystem::path path = files::find_file_nocase(sounds, kName).value_or(sounds / kName);
  auto bytes = files::read_file(path);
  if (!bytes) return std::unexpected(kvq_base::Error(path.string() + ": " + bytes.error().message()));
  auto dir = kvq_formats::bigf::parse_bigf(*bytes);
  if (!dir) return std::unexpected(kvq_base::Error(dir.error()));
  TrackAmbience out;
  for (const auto& entry : dir->entries) {
    if (const auto id = ambience_bank_id(entry.name)) {
      out.banks.emplace(*id, mixer::patch::BankRange{entry.offset, entry.size});
    }
  }
  // Moved only after the directory has been walked. The banks hold offsets and sizes, not
  // pointers, so they stay good for the archive in its new place.
  out.archive = std::move(*bytes);
  out.ambient_trim = to_i32(kvq_formats::level_files::read_spl_levels(sounds, replay_active).levels[3]);
  out.ambient_level = ambientlevel;
  std::uint64_t number = 0;
  for (const auto& group : groups) {
    for (const auto& trigger : group) {
      if (auto e = element_from_trigger(trigger, number)) out.elements.push_back(std::move(*e));
      // Rejected triggers are counted too, so an element's number is its trigger's place among all
      // groups and can differ from its index in elements.
      ++number;
    }
  }
  // The race adds its moving sources here; room for them is made now.
  out.moving_elements.reserve(4);
  KVQ_INFO("ambience loaded", field("elements", out.elements.size()), field("banks", out.banks.size()),
           field("ambient_level", ambientlevel));
  return out;
}

// A row's state is 0 while the patch is on its way, 1 once ready and 2 when the row is empty. The
// answer is true only for state 1. A patch without a row gets one, and a place in the queue, if
// there is room, but the answer is still false, so callers ask again at a later turn.
bool request_ambience_patch(ReadinessQueue& q, std::int16_t patch, std::uint64_t tick) {
  for (ReadinessEntry& e : q.table) {
    if (e.state != 2 && e.patch == patch) {
      e.stamp = tick;
      return e.state == 1;
    }
  }
  ReadinessEntry* chosen = nullptr;
  for (ReadinessEntry& e : q.table) {
    if (e.state == 2) {
      chosen = &e;
      break;
    }
  }
  if (chosen == nullptr) {
    // "Older than tick - 16", held at 0 near the start.
    const std::uint64_t limit = tick >= kStaleTicks ? tick - kStaleTicks : 0;
    // Of the stale rows the one with the oldest stamp goes. At tick 40 the limit is 24, so a stamp
    // of 23 can be replaced and 24 can't; up to tick 16 nothing is stale.
    for (ReadinessEntry& e : q.table) {
      if (e.stamp < limit && (chosen == nullptr || e.stamp < chosen->stamp)) chosen = &e;
    }
  }
  if (chosen == nullptr) return false;
  // The test is for more than five, so a sixth patch may join five outstanding ones and a seventh
  // is refused. It stands before the row is written, since a row in state 0 with nothing queued
  // would never turn ready.
  if (q.queued_count + q.in_flight_count > kMaxOutstanding || q.queued_count >= q.queued.size()) return false;
  q.queued[q.queued_count++] = patch;
  *chosen = ReadinessEntry{tick, patch, 0};
  return false;
}

// Finishes the oldest patch in flight first and then moves the queued ones up, so a fresh request
// needs at least two calls: one to get in flight and one to turn ready. If no row in state 0 has
// the finished id any more, the table stays as it is.
void next_bank_preload(ReadinessQueue& q) {
  if (q.in_flight_count > 0) {
    const std::int16_t id = q.in_flight[0];
    std::copy(q.in_flight.begin() + 1, q.in_flight.begin() + static_cast<std::ptrdiff_t>(q.in_flight_count),
              q.in_flight.begin());
    --q.in_flight_count;
    for (ReadinessEntry& e : q.table) {
      if (e.state == 0 && e.patch == id) {
        e.state = 1;
        break;
      }
    }
  }
  for (std::size_t i = 0; i < q.queued_count && q.in_flight_count < q.in_flight.size(); ++i) {
    q.in_flight[q.in_flight_count++] = q.queued[i];
  }
  q.queued_count = 0;
}

void preload_track_banks(TrackAmbience& a, float x, float z) {
  const Vec3 start{x, 0.0f, z};
  std::vector<std::int16_t> wanted;
  for (const AmbienceElement& e : a.elements) {
    if (!has_bank(a, e.patch) || beyond_reach(e, start)) continue;
    if (std::find(wanted.begin(), wanted.end(), e.patch) == wanted.end()) wanted.push_back(e.patch);
  }
  int idle_rounds = 0;
  // Bounded whatever the table does: each round readies at most one id.
  const std::size_t max_rounds = 4 * wanted.size() + 8;
  for (std::size_t round = 0; round < max_rounds && idle_rounds < 3; ++round) {
    bool all_ready = true;
    // The request stands left of && so that each id is asked for in every round, even after
    // another was found not ready.
    for (std::int16_t id : wanted) all_ready = request_ambience_patch(a.readiness, id, 0) && all_ready;
    if (all_ready) break;
    next_bank_preload(a.readiness);
    // An id the table has no row for is never queued, so the loop also ends after three rounds in
    // a row that leave nothing queued or in flight.
    idle_rounds = a.readiness.queued_count + a.readiness.in_flight_count == 0 ? idle_rounds + 1 : 0;
  }
  const auto loaded = std::count_if(a.readiness.table.begin(), a.readiness.table.end(),
                                    [](const ReadinessEntry& e) { return e.state == 1; });
  KVQ_INFO("ambience: track banks preloaded (0x4AF5C0)", field("wanted", wanted.size()), field("loaded", loaded));
}

void ambience_tick_quarter(TrackAmbience& a, const mixer::output::AudioOutput& audio, std::uint64_t tick,
                           const Listener& listener) {
  if (a.ambient_level == 0 || a.elements.empty()) return;
  a.tick = tick;
  const std::size_t n = a.elements.size();
  // With 10 elements q is 3 and the groups start at 0, 3, 6 and 9. (tick >> 1) & 3 keeps each
  // group for two ticks, so all elements have had their turn after 8.
  const std::size_t q = n / 4 + 1;
  const std::size_t first = q * ((tick >> 1) & 3);
  // Repeat times count in units of 8 ticks, as long as one round of the four groups. If tick rises
  // by one per call, each element therefore meets every value of now, which matters because
  // waiting() tests for equality.
  const std::int32_t now = static_cast<std::int32_t>(static_cast<std::uint32_t>(tick >> 3));
  SlotSearch search = slot_search(a, listener);
  for (std::size_t i = first; i < first + q && i < n; ++i) {
    AmbienceElement& e = a.elements[i];
    drop_stale_slot(a, e, 0, i);
    // A time that has passed is set anew from now while the element holds no slot: at now 10,
    // interval 5 and random 4 give 15 to 18. The element can then gain a slot only while now
    // equals that value.
    if ((e.repeat_interval != 0 || e.repeat_random != 0) && e.next_time < now && e.voice_slot < 0) {
      std::int64_t next = std::int64_t{now} + e.repeat_interval;
      if (e.repeat_random >= 2) next += next_random(a) % e.repeat_random;
      e.next_time = to_i32(next);
    }
    if (e.voice_slot < 0 && (waiting(e, now) || beyond_reach(e, listener.position) ||
                             surely_takes_none(a, *audio.handle, search, e, listener.position))) {
      continue;
    }
    element_step(a, audio, listener, search, 0, i, now, geometry_of(e, listener.position));
  }
}

void ambience_tick_all(TrackAmbience& a, const mixer::output::AudioOutput& audio, std::uint64_t tick,
                       const Listener& listener) {
  if (a.ambient_level == 0) return;
  a.tick = tick;
  if (a.moving_elements.empty()) return;
  // A clock of 0 to 12 that starts over every 100 ticks: tick 250 gives 50 >> 3 = 6. A moving
  // element with a repeat_interval of 6 can gain a slot only while b is 6; one with 0 or less
  // isn't held back by it.
  const auto b = static_cast<std::int32_t>(((tick % 100) >> 3) & 15);
  SlotSearch search = slot_search(a, listener);
  for (std::size_t i = 0; i < a.moving_elements.size(); ++i) {
    AmbienceElement& e = a.moving_elements[i];
    drop_stale_slot(a, e, 1, i);
    e.next_time = e.repeat_interval;
    if (e.voice_slot < 0 && (waiting(e, b) || beyond_reach(e, listener.position) ||
                             surely_takes_none(a, *audio.handle, search, e, listener.position))) {
      continue;
    }
    element_step(a, audio, listener, search, 1, i, b, geometry_of(e, listener.position));
  }
}

// The order counts: the fade needs the ticket and bound_element needs list and index, so the slot
// is reset last. The element lets go only if its voice_slot names this slot, as it may hold
// another by now.
void release_ambience_slot(TrackAmbience& a, const mixer::output::AudioOutput& audio, std::size_t s) {
  if (s >= kAmbienceSlots) return;
  AmbienceSlot& slot = a.slots[s];
  if (slot.active) rc::audio_send_command(*audio.handle, rc::FadeVoice{slot.ticket, kReleaseSteps, -1});
  if (AmbienceElement* e = bound_element(a, slot); e != nullptr && e->voice_slot == static_cast<std::int32_t>(s)) {
    e->voice_slot = -1;
  }
  slot = AmbienceSlot{};
}

void stop_all_ambience(TrackAmbience& a, const mixer::output::AudioOutput& audio) {
  for (std::size_t s = 0; s < kAmbienceSlots; ++s) release_ambience_slot(a, audio, s);
}

void play_thunder(TrackAmbience& a, const mixer::output::AudioOutput& audio) {
  const bool valid = a.thunder_patch >= 0 && a.thunder_patch <= 0xFFFF;
  const auto id = static_cast<std::uint16_t>(valid ? a.thunder_patch : 0);
  if (a.thunder_delay > 0) {
    --a.thunder_delay;
    // Decoded now, so it is ready when due.
    if (valid) mixer::patch::load_ambience_patch(a.patch_cache, id, a.banks, a.archive);
    return;
  }
  if (a.thunder_patch < 0) return;
  // Cleared before the patch is loaded, so a strike is tried once even when its patch is missing.
  a.thunder_patch = -1;
  const std::int32_t level = race_level(a.ambient_level, a.ambient_trim, 127);
  auto p = valid ? mixer::patch::load_ambience_patch(a.patch_cache, id, a.banks, a.archive) : nullptr;
  if (!p) {
    KVQ_INFO("thunder: patch missing from track.viv", field("patch", id));
    return;
  }
  rc::PatchStart st;
  st.looping = p->loops();
  st.patch = std::move(p);
  st.volume = static_cast<float>(level) / 127.0f;
  st.pitch = 4096;
  st.angle = static_cast<std::uint16_t>(static_cast<std::uint32_t>(a.thunder_pan));
  st.pausable = true;
  st.bend = 64;
  st.key = 127;
  st.low_pass = a.low_pass;
  const SoundTicket t = rc::audio_start_patch(*audio.handle, std::move(st));
  KVQ_INFO("thunder", field("patch", id), field("pan", a.thunder_pan), field("vol", level),
           field("playing", rc::audio_is_playing(*audio.handle, t)));
}

}  // namespace kvq_audio::ambience
