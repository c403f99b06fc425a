// The contact effects of the tick: the impact level, the force-feedback
// jolt, sparks and the contact sound events of the human car and of every
// other body. Every contact recorded this tick is consumed here.
#include <cmath>

#include "kvq_base/log.hpp"
#include "open_driftmoor/app/force_feedback.hpp"
#include "open_driftmoor/app/simulate/contacts.hpp"
#include "open_driftmoor/app/simulate/phases.hpp"
#include "open_driftmoor/app/simulate/seat_cars.hpp"
#include "open_driftmoor/app/state.hpp"

KVQ_LOG_TARGET("open_driftmoor::app::simulate");

namespace open_driftmoor::app::simulate {

namespace {

using kvq_physics::vehicle::ContactKind;
using kvq_physics::vehicle::Vehicle;

// Compared with a strict "greater than", so a magnitude of exactly 1.5 stays silent and throws no
// sparks. The impact level in human_effects subtracts 1.5 as a literal; changing only this
// constant would shift where that ramp starts.
constexpr float kEventThreshold = 1.5f;
constexpr std::uint8_t kLandingCode = 7;
constexpr std::uint8_t kCrashCode = 8;

// Props, cars and every other contact kind give no sparks, however hard the hit.
bool throws_sparks(ContactKind k, float m) {
  return (k == ContactKind::Ground || k == ContactKind::Wall) && m > kEventThreshold;
}

// Codes below 5 and the one-shot pass only above 1.5 (not a number fails).
bool passes(const PlayerContact& c) {
  if (c.word < 5 || c.word == kBodyGroundContact) return c.magnitude > kEventThreshold;
  // Other words pass with any magnitude, even zero.
  return true;
}

// The slot is emptied before any test, so a contact that is too weak or meets a full list is
// dropped and not tried again on the next tick.
void take_contact(PlayerContact& slot, std::vector<RaceAudioEvent>& events) {
  const PlayerContact c = slot;
  slot = PlayerContact{};
  if (c.word == kNoContact || !passes(c)) return;
  if (events.size() < kMaxRaceAudioEvents) events.push_back({c.word, c.magnitude});
}

// A full list drops the new code and keeps the older ones.
void push_code(BodySoundEntry& e, RaceAudioEvent ev) {
  if (e.events.size() < kMaxRaceAudioEvents) e.events.push_back(ev);
}

// Dereferences the player's car without a test; contact_effects calls it only when there is one.
// The vehicle's contact is copied to m and k and cleared first, so the level, the jolt and the
// sparks all work from the copies and the next tick starts with none.
void human_effects(state::AppState& app, TickContext& ctx) {
  auto& race = app.race;
  auto& c = race.contacts;
  auto& events = race.racers.audio_events;
  if (events.capacity() < kMaxRaceAudioEvents) events.reserve(kMaxRaceAudioEvents);
  Vehicle& v = race.player_car->vehicle;
  const float m = v.contact_mag;
  const ContactKind k = v.contact_kind;
  v.contact_mag = 0.0f;
  v.contact_kind = ContactKind::None;
  // Maps 1.5 to 26.5 onto 0 to 1: a magnitude of 14 gives 12.5 / 25 = 0.5, and 30 is held at 1.
  // The outer fmax means a weaker hit never lowers a level that is already higher.
  if (m > kEventThreshold) c.impact_level = std::fmax(c.impact_level, std::fmin(std::fmax((m - 1.5f) / 25.0f, 0.0f), 1.0f));
  // The jolt asks only for a magnitude above zero, so light touches under the event threshold
  // still reach the pads.
  if (m > 0.0f && app.pads) {
    const auto& lv = app.ff_levels;
    const force_feedback::FfTick tick{race.race_tick, {lv.total, lv.road, lv.engine, lv.collision, lv.grip},
                                      ctx.playback, ctx.driving.derby};
    // The contact point relative to the car's position; the three dot products with the
    // orientation's columns turn it into the car's own axes.
    const kvq_physics::Vec3 d = v.last_contact - v.position;
    const kvq_physics::ff::FfContact contact{static_cast<std::uint32_t>(k),
                                             kvq_physics::dot(d, kvq_physics::column(v.orientation, 0)),
                                             kvq_physics::dot(d, kvq_physics::column(v.orientation, 1)),
                                             kvq_physics::dot(d, kvq_physics::column(v.orientation, 2)), m};
    force_feedback::ff_contact_commands({race.ff_state, race.ff_enabled}, *app.pads, tick, player_ff_state(app),
                                        contact);
  }
  auto* fx = app.services.effects.get();
  if (throws_sparks(k, m) && fx && fx->has_car_effects()) {
    KVQ_DEBUG("sparks: the player's contact word (0x40F740)", field("contact_mag", m),
              field("contact_kind", static_cast<std::uint32_t>(k)));
    fx->car_sparks(0, v.last_contact, v.velocity, v.position, race.camera_context.eye.eye);
  }
  // The one-shot is used up even when the slot is already taken, and a contact already there wins.
  // The effect travels as the magnitude, so passes() later holds it against 1.5, and the nibble
  // travels in the last field. This has to come before take_contact, which empties the slot.
  if (ctx.player_ground_sound) {
    const auto [effect, nibble] = *ctx.player_ground_sound;
    ctx.player_ground_sound.reset();
    KVQ_DEBUG("player body-ground one-shot (0x40F740 kind 3)", field("effect", effect), field("nibble", nibble));
    if (c.player.word == kNoContact) c.player = {kBodyGroundContact, 0, 0, 0, effect, nibble};
  }
  take_contact(c.player, events);
}

bool has_record(const std::vector<ContactRecord>& records, BodyKind kind, std::uint64_t index) {
  for (const auto& r : records) {
    if (r.kind == kind && r.index == index) return true;
  }
  return false;
}

// One body has one contact slot, filled in rising priority: ground one-shots first, then the
// tick's records over them. Only then are the slots turned into events, so reordering these loops
// would change which sound is heard.
void other_effects(state::AppState& app) {
  auto& race = app.race;
  auto& c = race.contacts;
  auto& table = c.body_events;
  auto& shots = c.ground_shots;
  shots.clear();
  // At most one ground one-shot and one spark a body a tick.
  const std::size_t body_count = race.opponent_cars.size() + (race.police ? race.police->cops.size() : 0) +
                                 (race.traffic ? race.traffic->bodies.size() : 0);
  if (shots.capacity() < body_count) shots.reserve(body_count);
  for (std::uint64_t i = 0; i < race.opponent_cars.size(); ++i) {
    record_body_sound_events(shots, table, BodyKind::Opponent, i, race.opponent_cars[i].vehicle);
  }
  if (race.police) {
    for (std::uint64_t k = 0; k < race.police->cops.size(); ++k) {
      record_body_sound_events(shots, table, BodyKind::Cop, k, race.police->cops[k].vehicle);
    }
  }
  if (race.traffic) {
    for (std::uint64_t t = 0; t < race.traffic->bodies.size(); ++t) {
      record_body_sound_events(shots, table, BodyKind::Traffic, t, race.traffic->bodies[t]);
    }
  }
  for (const auto& s : shots) {
    const bool replaced = has_record(c.records, s.kind, s.index);
    KVQ_DEBUG("ai body-ground event (0x40F740 kind 3)", field("kind", static_cast<std::uint64_t>(s.kind)),
              field("car", s.index), field("effect", s.effect), field("nibble", s.nibble), field("replaced", replaced));
    // The record loop below would overwrite the slot anyway, so the one-shot gives way here.
    if (replaced) continue;
    auto& e = table.entry(s.kind, s.index);
    if (e.contact.word == kNoContact) e.contact = {kBodyGroundContact, 0, 0, 0, s.effect, s.nibble};
  }
  // Records are written in list order, so the last one of a body wins: a cop that scraped a wall
  // and then hit a car keeps just the car contact. The cast through 32 bits stops a negative extra
  // from spreading its sign: -1 becomes 4294967295.
  for (const auto& r : c.records) {
    table.entry(r.kind, r.index).contact = {r.word, r.wall_class, 0, 0, r.magnitude,
                                            static_cast<std::uint64_t>(static_cast<std::uint32_t>(r.extra))};
  }
  // Cleared only after has_record and the copy above have read the list; otherwise the next tick
  // would replay these contacts.
  c.records.clear();
  for (auto* list : {&table.opponents, &table.traffic, &table.cops}) {
    for (auto& e : *list) take_contact(e.contact, e.events);
  }

  // Sparks of every other body, by body id.
  auto& bodies = c.spark_bodies;
  // Runs parallel to spark_bodies: entry n of both belongs to the same car.
  auto& ids = c.spark_ids;
  bodies.clear();
  ids.clear();
  if (bodies.capacity() < body_count) bodies.reserve(body_count);
  if (ids.capacity() < body_count) ids.reserve(body_count);
  const std::uint64_t o = race.opponent_cars.size();
  const std::uint64_t cops = race.police ? race.police->cops.size() : 0;
  // Clears the contact of each body it is given, with or without sparks, so an old hit cannot
  // spark on a later tick. The stored pointers reach into the race's own vectors and hold only
  // while those are not resized.
  const auto take = [&](Vehicle& v, std::uint64_t id) {
    const float m = v.contact_mag;
    const ContactKind k = v.contact_kind;
    v.contact_mag = 0.0f;
    v.contact_kind = ContactKind::None;
    if (!throws_sparks(k, m)) return;
    bodies.push_back(&v);
    ids.push_back(id);
  };
  // Id 0 is the human car. With 3 opponents and 2 cops, the opponents get 1 to 3, the cops 4 and
  // 5, and traffic starts at 6.
  for (std::uint64_t i = 0; i < o; ++i) take(race.opponent_cars[i].vehicle, i + 1);
  for (std::uint64_t k = 0; k < cops; ++k) take(race.police->cops[k].vehicle, o + 1 + k);
  if (race.traffic) {
    for (std::uint64_t t = 0; t < race.traffic->bodies.size(); ++t) take(race.traffic->bodies[t], o + cops + 1 + t);
  }
  auto* fx = app.services.effects.get();
  // Leaving only now, after the bodies' contacts were cleared, keeps them from piling up while
  // there are no effects to draw.
  if (!fx || !fx->has_car_effects()) return;
  for (std::size_t n = 0; n < bodies.size(); ++n) {
    KVQ_DEBUG("sparks: a car's contact word (0x40F740)", field("car", ids[n]));
    fx->car_sparks(ids[n], bodies[n]->last_contact, bodies[n]->velocity, bodies[n]->position,
                   race.camera_context.eye.eye);
  }
}

}  // namespace

// Grows the list to reach the index: asking for 4 in a list of 2 makes it 5 long. Growth can move
// the entries, so a returned reference must not be kept across another call for the same kind.
BodySoundEntry& BodySoundEvents::entry(BodyKind kind, std::uint64_t index) {
  auto& list = kind == BodyKind::Opponent ? opponents : kind == BodyKind::Traffic ? traffic : cops;
  if (list.size() <= index) list.resize(index + 1);
  auto& e = list[index];
  if (!e.present) {
    e.present = true;
    e.events.reserve(kMaxRaceAudioEvents);
  }
  return e;
}

// Moves a body's pending sounds out and resets each one, so it is heard once. The ground sound
// goes to shots because a contact record may still replace it; the others go straight into the
// body's event list, ahead of the contact event that other_effects adds later.
void record_body_sound_events(std::vector<GroundOneShot>& shots, BodySoundEvents& events, BodyKind kind,
                              std::uint64_t index, Vehicle& body) {
  if (body.ground_sound) {
    shots.push_back({kind, index, body.ground_sound->first, body.ground_sound->second});
    body.ground_sound.reset();
  }
  auto& e = events.entry(kind, index);
  if (body.landing_sound) {
    push_code(e, {kLandingCode, *body.landing_sound});
    body.landing_sound.reset();
  }
  // Rollover and crash share one code, so a body with both flags set pushes it twice.
  if (body.rollover_sound) {
    body.rollover_sound = false;
    push_code(e, {kCrashCode, 0.0f});
  }
  if (body.crash_sound) {
    body.crash_sound = false;
    push_code(e, {kCrashCode, 0.0f});
  }
}

// Without a player's car the other bodies are still handled, so their records and contacts do not
// carry over.
void contact_effects(state::AppState& app, TickContext& ctx) {
  if (app.race.player_car) human_effects(app, ctx);
  other_effects(app);
}

}  // namespace open_driftmoor::app::simulate
