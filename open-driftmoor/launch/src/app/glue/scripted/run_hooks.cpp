#include "open_driftmoor/app/glue/scripted/run_hooks.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <fstream>
#include <iostream>

#include <fmt/format.h>

#include "kvq_formats/text.hpp"
#include "kvq_base/log.hpp"
#include "open_driftmoor/app/replay/resim_launch.hpp"
#include "kvq_base/numeric.hpp"
#include "kvq_renderer/gpu/enhanced.hpp"
#include "kvq_physics/random.hpp"
#include "numbers.hpp"
#include "open_driftmoor/app/glue/scripted.hpp"
#include "open_driftmoor/app/replay.hpp"
#include "open_driftmoor/app/results/post_race_speech.hpp"
#include "open_driftmoor/app/simulate.hpp"
#include "open_driftmoor/app/simulate/state_hash.hpp"
#include "open_driftmoor/app/state.hpp"

namespace open_driftmoor::app::glue::scripted {
namespace {

KVQ_LOG_TARGET("open_driftmoor::app::race_start");

using detail::parse_decimal_float;
using detail::parse_signed;
using detail::parse_unsigned;
using detail::trim;
using kvq_game::enhanced::Switch;
using Still = services::RaceScene::Still;

// Calls `f` with each comma-separated piece.
template <class F>
void for_each_item(std::string_view text, F&& f) {
  while (true) {
    const auto comma = text.find(',');
    f(text.substr(0, comma));
    if (comma == std::string_view::npos) return;
    text.remove_prefix(comma + 1);
  }
}

void warn_unwritten(std::string_view what, const std::string& file,
                    const std::optional<kvq_base::Error>& cause = std::nullopt) {
  if (cause) {
    KVQ_WARN("scripted run: a file could not be written", field("what", display(what)), field("file", file),
             field("error", cause->full_message()));
  } else {
    KVQ_WARN("scripted run: a file could not be written", field("what", display(what)), field("file", file));
  }
}

void take_still(services::RaceScene& scene, const std::string& file) {
  if (auto still = scene.capture_scripted_still(file); !still) warn_unwritten("still", file, still.error());
}

// The run's "write png" end, naming the still and keeping why it failed.
kvq_base::Error unwritten_still(const std::string& file, const kvq_base::Error& cause) {
  std::vector<std::string> causes{fmt::format("{}: the still could not be written", file)};
  // A failed write already names itself "write png"; its own causes follow.
  if (cause.message() != "write png") causes.push_back(cause.message());
  for (const auto& c : cause.causes()) causes.push_back(c);
  return kvq_base::Error("write png", std::move(causes));
}


// Shortest exact form of a float, into `out`.
void put_float(std::string& out, double v, bool single) {
  char buf[40];
  const auto r = single ? std::to_chars(buf, buf + sizeof buf, static_cast<float>(v))
                        : std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}
void put_u64(std::string& out, std::uint64_t v) {
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

// One summary a car: slice, km/h and lap.
std::string car_summary(std::uint64_t slice, float speed, std::optional<std::uint32_t> lap) {
  return lap ? fmt::format("{}/{:.1f}/{}", slice, speed * 3.6f, *lap) : fmt::format("{}/{:.1f}", slice, speed * 3.6f);
}

std::string_view page_name(const results::ResultPage& page) {
  static constexpr std::string_view names[] = {"Closed", "Summary", "TournamentPlace", "Standings",
                                               "Notice", "Records", "MissionSummary"};
  return names[page.index()];
}

}  // namespace

void update_race_status_cue(state::AppState& app) {
  auto& end = app.race.end;
  results::StatusCueInput in;
  in.menu_open = end.menu.open;
  in.menu_item = end.menu.selected;
  in.notice_shown = end.notice.shown;
  in.notice_text = end.notice.text_id;
  auto cue = static_cast<std::uint32_t>(end.race_status_cue);
  auto* fe = app.services.front_end.get();
  results::race_status_cue(cue, in, [fe] {
    if (fe) fe->play_fe_sound(results::kStatusCueSound);
  });
  end.race_status_cue = static_cast<std::int32_t>(cue);
}

// ---- stills ----

std::optional<ShotPlan> parse_shot_plan(Text value) {
  if (!value) return std::nullopt;
  const auto at = value->find('@');
  if (at == std::string_view::npos) return std::nullopt;
  ShotPlan plan;
  plan.prefix = std::string(value->substr(0, at));
  for_each_item(value->substr(at + 1), [&](std::string_view item) {
    if (auto t = parse_unsigned<std::uint64_t>(trim(item))) plan.ticks.push_back(*t);
  });
  return plan;
}

bool shot_window_on(bool capture_target, bool shot_ticks_set, Text force) {
  if (force && *force == "1") return true;
  if (force && *force == "0") return false;
  // Not only with an enhancement on: a still of the title's look alone showed
  // an empty mirror and the HUD's trays still outside the screen.
  return capture_target || shot_ticks_set;
}

// The HUD's trays and the mirror slide in over 10 ticks from the first drawn
// frame that shows them: one frame this far ahead lets them settle by the
// still without drawing every tick between.
constexpr std::uint64_t kTraySettleTicks = 16;

std::uint32_t still_lead_frames(const kvq_game::enhanced::settings::EnhancementLevels& levels) {
  namespace es = kvq_game::enhanced::settings;
  const auto on = [&](std::string_view id) { return es::level_of(levels, id) != 0; };
  // The previous frame: what it hands on, and the motion blur's camera.
  // Eye adaptation needs no more: its first frame sets both running averages
  // to what it measures, which is where a steady scene settles.
  constexpr std::uint32_t kPreviousFrame = 1;
  if (!on("E7") || !on("E37")) return kPreviousFrame;
  // One whole jitter cycle: 8 phases times the square of the upscale.
  const float scale = kvq_renderer::gpu::enhanced::render_scale(es::level_of(levels, "E3"));
  const auto phases = static_cast<std::uint32_t>(std::floor(8.0f / (scale * scale)));
  return std::max(phases, 8u);
}

bool shot_tick_ahead(const ShotPlan& plan, std::uint64_t tick, std::uint32_t lead) {
  return std::any_of(plan.ticks.begin(), plan.ticks.end(), [tick, lead](std::uint64_t t) {
    return t >= tick && (t - tick <= lead || t - tick == kTraySettleTicks);
  });
}

bool window_frame_due(const ShotPlan* plan, std::uint32_t passes_left, std::uint64_t tick, bool capture_target,
                      std::uint32_t lead) {
  if (plan != nullptr && shot_tick_ahead(*plan, tick, lead)) return true;
  // The run's last passes lead up to the picture its end takes; a run whose
  // stills are all taken by tick draws nothing after the last one.
  const bool end_due = passes_left <= static_cast<std::uint64_t>(lead) + 1 || passes_left == kTraySettleTicks + 1;
  return end_due && (plan == nullptr || capture_target);
}

std::optional<kvq_base::Error> shot_tick_stills(state::AppState& app, const ShotPlan& plan,
                                               const kvq_game::enhanced::EnvSwitches& switches) {
  if (app.sessions_left > 1 || app.services.replay->stream_mode() > 1) return std::nullopt;
  const std::uint64_t tick = app.race.race_tick;
  if (std::find(plan.ticks.begin(), plan.ticks.end(), tick) == plan.ticks.end()) return std::nullopt;
  auto& scene = *app.services.scene;
  auto& fe = *app.services.front_end;
  const std::string stem = fmt::format("{}.t{}", plan.prefix, tick);
  // A still that cannot be written ends the run.
  if (auto still = scene.capture_scripted_still(stem + ".png"); !still) return unwritten_still(stem + ".png", still.error());

  const auto live = switches.text(Switch::kvq_display_live);
  if (!live) return std::nullopt;
  const ShotSize size = parse_shot_size(switches.text(Switch::kvq_shot_size), std::nullopt);
  std::uint32_t changes = 0;
  for_each_item(*live, [&](std::string_view item) {
    const auto c1 = item.find(':');
    if (c1 == std::string_view::npos) return;
    const auto c2 = item.find(':', c1 + 1);
    if (c2 == std::string_view::npos) return;
    const auto at = parse_unsigned<std::uint64_t>(trim(item.substr(0, c1)));
    if (!at || *at != tick) return;
    const std::string_view key = trim(item.substr(c1 + 1, c2 - c1 - 1));
    if (kvq_formats::text::equals_ascii_nocase(key, "enh")) {
      fe.toggle_all_enhancements();
    } else {
      const auto value = parse_signed<std::int32_t>(trim(item.substr(c2 + 1)));
      if (!value) return;
      if (!fe.change_enhancement_row(fmt::format("Enh.{}", key), *value)) return;
    }
    scene.apply_enhancement_change();
    update_race_status_cue(app);
    scene.render_frame(true);
    const std::string file = changes == 0 ? stem + ".live.png" : fmt::format("{}.live{}.png", stem, changes);
    ++changes;
    if (scene.write_frame_pixels(file, size.width, size.height) == Still::failed) warn_unwritten("live frame", file);
  });
  return std::nullopt;
}

// ---- camera log ----

void FileCloser::operator()(std::FILE* f) const noexcept {
  if (f != nullptr) std::fclose(f);
}

CamLogTarget parse_cam_log(std::string_view value) {
  CamLogTarget t;
  t.path = std::string(value);
  const auto colon = value.find(':');
  if (colon == std::string_view::npos) return t;
  if (const auto r = parse_decimal_float<double>(trim(value.substr(colon + 1)))) {
    t.path = std::string(value.substr(0, colon));
    t.rate = *r;
  }
  return t;
}

double cam_frame_seconds(double rate, std::uint64_t frame) noexcept {
  const double r = std::fabs(rate);
  if (rate >= 0) return 1.0 / r;
  const std::uint64_t k = (frame * 2654435761ull) % 1000;
  return (0.3 + 0.8 * static_cast<double>(k) / 1000.0) / r;
}

std::optional<CameraLog> open_camera_log(const CamLogTarget& target) {
  CameraLog log;
  log.path = target.path;
  log.rate = target.rate;
  log.file.reset(std::fopen(target.path.c_str(), "wb"));
  if (!log.file) {
    warn_unwritten("camera log", target.path);
    return std::nullopt;
  }
  log.buffer = std::make_unique<char[]>(8192);
  std::setvbuf(log.file.get(), log.buffer.get(), _IOFBF, 8192);
  return log;
}

void camera_log_frames(state::AppState& app, CameraLog& log) {
  if (!log.file) return;
  // A rate of 0 (or NaN) has no frame period; nothing is drawn.
  if (!(std::fabs(log.rate) > 0.0) || !std::isfinite(log.rate)) return;
  auto& race = app.race;
  auto& scene = *app.services.scene;
  const double t = static_cast<double>(race.race_tick);
  std::string line;
  while (log.clock * 64.0 < t + 1.0) {
    const double c = log.clock * 64.0;
    if (c >= t) {
      const float alpha = static_cast<float>(c - t);
      scene.set_frame_alpha(alpha);
      scene.render_frame(false);
      const auto& eye = race.camera_context.eye;
      kvq_physics::Vec3 car{};
      std::uint64_t slice = 0;
      std::uint32_t wrong_way = 0;
      if (race.player_car) {
        const auto now = race.player_car->vehicle.position;
        const auto before = race.player_previous_position;
        const float dx = now.x - before.x, dy = now.y - before.y, dz = now.z - before.z;
        if (dx * dx + dy * dy + dz * dz >= 25.0f) {
          car = now;
        } else {
          car = {before.x + dx * alpha, before.y + dy * alpha, before.z + dz * alpha};
        }
        if (const auto& p = race.player_car->progress) {
          slice = p->slice;
          wrong_way = p->wrong_way_ticks;
        }
      }
      line.clear();
      put_u64(line, log.frames);
      line += ',';
      put_u64(line, race.race_tick);
      line += ',';
      put_float(line, alpha, true);
      const kvq_physics::Vec3 values[] = {eye.eye, eye.look, car, eye.eye, eye.look};
      for (const auto& v : values) {
        for (const float f : {v.x, v.y, v.z}) {
          line += ',';
          put_float(line, f, true);
        }
      }
      line += ',';
      put_u64(line, slice);
      line += ',';
      put_u64(line, wrong_way);
      line += '\n';
      if (std::fwrite(line.data(), 1, line.size(), log.file.get()) != line.size() && !log.write_failed) {
        log.write_failed = true;
        warn_unwritten("camera log", log.path);
      }
    }
    log.frames += 1;
    log.clock += cam_frame_seconds(log.rate, log.frames - 1);
  }
  scene.set_frame_alpha(std::nullopt);
}

// ---- reports of the run ----

void ai_trace(const state::AppState& app, std::uint32_t pass, Text value) {
  if (!value) return;
  std::string_view v = trim(*value);
  if (!v.empty() && v.front() == '+') v.remove_prefix(1);
  const auto index = parse_unsigned<std::uint64_t>(v);
  const auto& cars = app.race.opponent_cars;
  if (!index || *index >= cars.size()) return;
  const auto& car = cars[*index];
  const auto& ai = car.ai;
  const float kmh = car.vehicle.speed_est * 3.6f;
  // The driver follows the race progress's slice; `slice` keeps the grid's.
  const std::uint64_t slice = ai && car.progress ? car.progress->slice : (ai ? car.slice : 0);
  KVQ_INFO("ai trace", field("t", pass / 64), field("slice", slice), field("speed", ai ? kmh : 0.0f),
           field("target", ai ? ai->target_speed * 3.6f : 0.0f),
           field("thr", ai ? ai->throttle : 0u), field("brk", ai ? ai->brake : 0u),
           field("steer", ai ? ai->steering_raw : 0.0f), field("n_ahead", ai ? ai->lookahead_steps : 0),
           field("t_off", ai ? ai->target_lateral : 0.0f), field("t_dot", ai ? ai->heading_cosine : 0.0f),
           field("car_off", ai ? ai->recovery_offset : 0.0f), field("v_lat", ai ? ai->lateral_speed * 3.6f : 0.0f),
           field("slip", ai ? ai->slip : 0.0f),
           field("locked", ai ? ai->backwards != 0 : false),
           field("walls", *index < app.race.contacts.opponent_wall_hits.size()
                              ? app.race.contacts.opponent_wall_hits[*index]
                              : 0u));
}

void autotest_report(const state::AppState& app, std::uint32_t pass) {
  const auto& race = app.race;
  if (!race.player_car) return;
  const auto& player = *race.player_car;
  const auto& car = player.vehicle;
  std::string damage;
  for (const float d : car.damage) {
    if (!damage.empty()) damage += ',';
    damage += std::to_string(kvq_base::saturating_cast<std::int32_t>(d));
  }
  std::string opp;
  for (const auto& o : race.opponent_cars) {
    if (!opp.empty()) opp += ',';
    // The race progress keeps a racing car's current slice; the grid slice
    // stays in `slice`.
    opp += car_summary(o.progress ? o.progress->slice : o.slice, o.vehicle.speed_est,
                       o.progress ? std::optional(o.progress->laps) : std::nullopt);
  }
  std::optional<std::string> police;
  if (race.police) {
    police.emplace();
    for (const auto& cop : race.police->cops) {
      if (!police->empty()) *police += ',';
      *police += car_summary(cop.slice, cop.vehicle.speed_est, std::nullopt);
    }
  }
  std::optional<std::string> traffic;
  if (race.traffic) {
    traffic.emplace();
    for (std::size_t i = 0; i < race.traffic->cars.size(); ++i) {
      if (!traffic->empty()) *traffic += ',';
      const float speed = i < race.traffic->bodies.size() ? race.traffic->bodies[i].speed_est : 0.0f;
      *traffic += car_summary(race.traffic->cars[i].slice, speed, std::nullopt);
    }
  }
  const auto& progress = player.progress;
  KVQ_INFO("autotest", field("t", pass / 64), field("speed_kmh", car.speed_est * 3.6f), field("gear", car.gear),
           field("rpm", car.rpm),
           field("slice", progress ? std::optional(progress->slice) : std::nullopt),
           field("walls", race.contacts.player_wall_hits), field("resets", player.reset_count),
           field("damage", display(damage)), field("opp", display(opp)),
           field("wrong_way", progress ? std::optional(progress->wrong_way_ticks != 0) : std::nullopt),
           field("police", police), field("violation", race.police ? unsigned{race.police->offence} : 255u), field("traffic", traffic),
           field("pos", display(fmt::format("{},{},{}", car.position.x, car.position.y, car.position.z))));
}

std::optional<ResultsStop> parse_results_stop(Text value) {
  if (!value) return std::nullopt;
  const auto colon = value->find(':');
  const auto page = parse_unsigned<std::uint32_t>(trim(value->substr(0, colon)));
  if (!page || *page >= 256) return std::nullopt;
  ResultsStop stop;
  stop.page = static_cast<std::uint8_t>(*page);
  if (colon != std::string_view::npos) {
    if (auto w = parse_unsigned<std::uint64_t>(trim(value->substr(colon + 1)))) stop.wait = *w;
  }
  return stop;
}

bool results_stop(state::AppState& app, const ResultsStop& stop, Text shot) {
  const auto& race = app.race;
  const auto& end = race.end;
  if (!end.result || end.pages.shown != 1) return false;
  if (end.pages.index != stop.page || end.page_timer.index != stop.page) return false;
  // A local race stamps its result with tick 0: the race ended when its
  // records were made. The automatic replay restamps the kept result with its
  // own first tick and counts ticks again from there, so the live race's
  // tick is never reached; over the replay the wait runs from the later of
  // that stamp and the tick the page was set up on, so the page is shown.
  std::uint64_t over = end.result->tick != 0 ? end.result->tick : end.held_tick;
  if (app.services.replay->stream_mode() >= 2) {
    over = end.result->tick;
    if (end.page_timer.set == 1) over = std::max(over, end.page_timer.armed_tick);
  }
  if (race.race_tick < over || race.race_tick - over < stop.wait) return false;
  std::optional<std::string_view> page;
  if (stop.page < end.page_list.size()) page = page_name(end.page_list[stop.page]);
  KVQ_INFO("diagnostic: the scripted run stops on the result page", field("tick", race.race_tick),
           field("page", page));
  if (shot && !shot->empty()) take_still(*app.services.scene, std::string(*shot));
  return true;
}

// ---- the re-simulation ----

void resim_record(state::AppState& app, ResimRun plan) {
  // Every entry's car, until the stages say which they built; the drawn
  // opponents after the seats are followed and driven by their AI.
  plan.roster.clear();
  for (const std::uint32_t index : replay::resim_launch::entry_race_indices(plan)) plan.roster.emplace_back(index);
  app.resim = std::move(plan);
  replay::resim_launch::apply_resim_launch(app);
}

namespace {

// Whether the car's seat left a network race.
bool seat_left(const state::AppState& app, std::size_t car) {
  const auto& race = app.race;
  auto* net = app.services.net_session.get();
  if (net == nullptr || !race.seat_table || car >= race.seat_table->seats.size()) return false;
  const std::int32_t seat = race.seat_table->seats[car];
  return seat >= 0 && net->link_gone(static_cast<std::uint32_t>(seat)) != 0;
}

// A network race reports and hashes by seat: each machine holds its own
// player first, and every machine must give the same report.
template <class List>
void order_by_index(const state::AppState& app, List& list) {
  if (app.services.net_session == nullptr) return;
  std::sort(list.begin(), list.end(), [](const auto& a, const auto& b) { return a.race_index < b.race_index; });
}

}  // namespace

void record_resim_finishes(const state::AppState& app, ResimRun& run) {
  const auto& race = app.race;
  auto* net = app.services.net_session.get();
  const auto note = [&](std::uint32_t index, const race_start::race_state::OpponentCar& car, std::size_t slot) {
    if (seat_left(app, slot)) {
      run.finishes.push_back({index, std::nullopt, true});
      return;
    }
    if (!car.progress || !car.progress->finished) return;
    run.finishes.push_back({index, simulate::race_time(car.progress->slice_changed_tick), false});
  };
  run.finishes.clear();
  if (race.player_car) note(run.local_index, *race.player_car, 0);
  for (std::size_t i = 0; i < race.opponent_cars.size() && i < run.roster.size(); ++i) {
    if (run.roster[i]) note(*run.roster[i], race.opponent_cars[i], i + 1);
  }
  order_by_index(app, run.finishes);
  const std::uint64_t tick = race.race_tick;
  if (tick % 64 != 0) return;
  // A paused pass sees the same tick again: it is hashed once.
  if (!run.hashes.empty() && run.hashes.back().tick == tick) return;
  const std::span<const std::optional<std::uint32_t>> roster(run.roster);
  run.hashes.push_back({tick, net != nullptr ? simulate::race_state_hash_by_index(race, run.local_index, roster)
                                             : simulate::race_state_hash(race, run.local_index, roster)});
}

void record_resim_standings(const state::AppState& app, ResimRun& run) {
  const auto& race = app.race;
  auto* net = app.services.net_session.get();
  // Places count from 1: finished cars by their finish tick, then the others
  // by their progress, equal ones by car number (the player is car 0; in a
  // network race the race index).
  const std::size_t first = race.player_car ? 0 : 1;  // car n is racer n - first
  const std::size_t racers = race.opponent_cars.size() + (race.player_car ? 1 : 0);
  const auto racer = [&](std::size_t k) -> const race_start::race_state::OpponentCar& {
    return k + first == 0 ? *race.player_car : race.opponent_cars[k + first - 1];
  };
  // A network race breaks ties by race index, which every machine shares.
  const auto number = [&](std::size_t k) -> std::uint64_t {
    const std::size_t n = k + first;
    if (net == nullptr) return n;
    if (n == 0) return run.local_index;
    return n - 1 < run.roster.size() && run.roster[n - 1] ? *run.roster[n - 1] : std::uint64_t{UINT32_MAX} + n;
  };
  // What the order compares, read from each car once rather than once a
  // comparison (a field's racers fit the kept ones).
  struct Rank {
    bool finished;
    std::uint64_t finish_tick;
    float progress;
    std::uint64_t number;
  };
  const auto rank_of = [&](std::size_t k) {
    const auto& p = racer(k).progress;
    return Rank{p && p->finished, p ? p->slice_changed_tick : 0, p ? p->progress : 0.0f, number(k)};
  };
  std::array<Rank, 32> kept;
  const bool all_kept = racers <= kept.size();
  if (all_kept) {
    for (std::size_t k = 0; k < racers; ++k) kept[k] = rank_of(k);
  }
  const auto rank = [&](std::size_t k) { return all_kept ? kept[k] : rank_of(k); };
  const auto ahead = [](const Rank& a, const Rank& b) {
    if (a.finished != b.finished) return a.finished;
    if (a.finished && a.finish_tick != b.finish_tick) return a.finish_tick < b.finish_tick;
    if (a.progress != b.progress) return a.progress > b.progress;
    return a.number < b.number;
  };
  const auto stand = [&](std::uint32_t index, const race_start::race_state::OpponentCar& car, std::size_t n) {
    const std::size_t self = n - first;
    const Rank own = rank(self);
    std::uint32_t place = 1;
    for (std::size_t k = 0; k < racers; ++k) place += (k != self && ahead(rank(k), own)) ? 1u : 0u;
    // Written where it is kept: a standing made aside and copied in stalled
    // on its own fresh stores.
    ResimRun::Standing& s = run.standings.emplace_back();
    s.race_index = index;
    s.place = place;
    if (car.progress && !car.progress->lap_ticks.empty())
      s.best_lap_ticks = *std::min_element(car.progress->lap_ticks.begin(), car.progress->lap_ticks.end());
  };
  run.standings.clear();
  if (race.player_car) stand(run.local_index, *race.player_car, 0);
  for (std::size_t i = 0; i < race.opponent_cars.size() && i < run.roster.size(); ++i) {
    if (run.roster[i]) stand(*run.roster[i], race.opponent_cars[i], i + 1);
  }
  order_by_index(app, run.standings);
}

void record_resim_pass(const state::AppState& app, ResimRun& run) {
  record_resim_finishes(app, run);
  record_resim_standings(app, run);
}

bool resim_complete(const ResimRun& run) {
  if (run.expected_finishers.empty()) return false;
  return std::all_of(run.expected_finishers.begin(), run.expected_finishers.end(), [&](std::uint32_t index) {
    return std::any_of(run.finishes.begin(), run.finishes.end(),
                       [&](const ResimRun::Finish& f) { return f.race_index == index && f.finish_ticks; });
  });
}

std::string race_report_json(const ResimRun& run, bool complete, std::uint64_t ticks_run,
                             std::optional<std::uint64_t> desync_tick) {
  std::string out = fmt::format(R"({{"status":"ok","complete":{},"ticks_run":{},"frames_ticks":{},)"
                                R"("local_index":{},"track":{},"laps":{},"finishes":[)",
                                complete, ticks_run, run.frames_ticks, run.local_index,
                                replay::json_quote(run.track), run.laps);
  bool first = true;
  for (const auto& f : run.finishes) {
    if (!first) out += ',';
    first = false;
    if (f.left) {
      out += fmt::format(R"({{"race_index":{},"left":true}})", f.race_index);
    } else if (f.finish_ticks) {
      out += fmt::format(R"({{"race_index":{},"finish_ticks":{}}})", f.race_index, *f.finish_ticks);
    } else {
      out += fmt::format(R"({{"race_index":{},"finish_ticks":null}})", f.race_index);
    }
  }
  out += R"(],"cars":[)";
  first = true;
  for (const auto& c : run.standings) {
    if (!first) out += ',';
    first = false;
    out += fmt::format(R"({{"race_index":{},"place":{},"best_lap_ticks":)", c.race_index, c.place);
    out += c.best_lap_ticks ? std::to_string(*c.best_lap_ticks) + "}" : std::string("null}");
  }
  out += R"(],"hash_every":64,"hashes":[)";
  first = true;
  for (const auto& h : run.hashes) {
    if (!first) out += ',';
    first = false;
    out += fmt::format(R"([{},"{:016x}"])", h.tick, h.hash);
  }
  out += R"(],"notes":[)";
  first = true;
  for (const auto& n : run.notes) {
    if (!first) out += ',';
    first = false;
    out += replay::json_quote(n);
  }
  out += ']';
  if (desync_tick) out += fmt::format(R"(,"desync":{{"tick":{}}})", *desync_tick);
  out += "}\n";
  return out;
}

bool resim_check(state::AppState& app, ResimRun& run, std::chrono::steady_clock::time_point now,
                 const std::optional<std::string>& out) {
  // Only the report reads the standings: they are ranked when it is made.
  record_resim_finishes(app, run);
  const bool complete = resim_complete(run);
  // The run ends with the last recorded frame's last tick (frames_ticks - 1).
  if (!complete && app.race.race_tick < run.frames_ticks) return false;
  record_resim_standings(app, run);
  const auto start = run.start.value_or(now);
  const double wall = std::chrono::duration<double>(now - start).count();
  // The wall time only in the log: two runs of one package give one report.
  KVQ_INFO("re-simulation: the report", field("ticks_run", app.race.race_tick),
           field("wall_secs", display(fmt::format("{:.3f}", wall))));
  const std::string report = race_report_json(run, complete, app.race.race_tick);
  if (out) {
    std::ofstream file(*out, std::ios::binary | std::ios::trunc);
    file << report;
    file.flush();
    if (!file) warn_unwritten("re-simulation report", *out);
  }
  std::fwrite(report.data(), 1, report.size(), stdout);
  std::fflush(stdout);
  run.reported = true;
  return true;
}

}  // namespace open_driftmoor::app::glue::scripted
