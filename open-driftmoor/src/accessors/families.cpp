/*
 * Answers text requests for the race set-up, network play, factory missions, tracks, tournaments,
 * the CD player and the controls. Each family compares the name first and the argument second,
 * then builds its text from app state, often as a base text id plus an offset. Without a race
 * set-up, track texts fall back to the prepared race while most other set-up values give none().
 * Families return Fallthrough for names they do not handle, except controller_family, which
 * answers none(). text_of and owned_text are the shared ways into the text tables.
 */
#include "accessors/families.hpp"

#include <algorithm>
#include <array>

#include "kvq_audio/music/player.hpp"
#include "kvq_base/ascii.hpp"
#include "kvq_game/career/catalogues.hpp"
#include "kvq_game/career/economy.hpp"
#include "kvq_game/career/rules.hpp"
#include "kvq_input/bindings.hpp"
#include "kvq_net/host.hpp"
#include "kvq_input/gamepad.hpp"
#include "open_driftmoor/app/controllers.hpp"
#include "kvq_input/gamepad/state.hpp"
#include "kvq_settings/enhanced/strings.hpp"
#include "kvq_ui/layout/binding_text.hpp"
#include "kvq_game/career/texts.hpp"
#include "kvq_game/career/track_records.hpp"
#include "open_driftmoor/accessors/car_sources.hpp"
#include "open_driftmoor/app/fe_choices.hpp"
#include "open_driftmoor/app/state.hpp"
#include "open_driftmoor/career_ui/event_launch.hpp"
#include "open_driftmoor/career_ui/program.hpp"
#include "open_driftmoor/career_ui/tournaments.hpp"
#include "open_driftmoor/netplay/lobby.hpp"

namespace open_driftmoor::accessors::families {
namespace {

namespace cat = kvq_game::career::catalogues;
using app::race_setup::RaceChoice;
using app::race_setup::RaceSetupState;

constexpr std::array<std::uint32_t, 3> kDifficulty{450, 451, 452};
// The ids run backwards: traffic 0 is text 403 and traffic 3 is text 400. Callers limit the level
// to 3 before indexing.
constexpr std::array<std::uint32_t, 4> kTraffic{403, 402, 401, 400};

std::string decimal(std::uint64_t v) { return std::to_string(v); }

// A known track: the base of its text ids and its difficulty (none until the
// catalogue record's difficulty is read).
struct KnownTrack {
  std::uint32_t number = 0;
  std::optional<std::uint32_t> difficulty;
};
// Track names are compared without regard to case. The number returned is a text id base, not a
// position in the catalogue: callers add 40 or 60 to reach other texts of the same track.
std::optional<KnownTrack> known_track(const AppState& app, std::string_view name) {
  for (const auto& t : app.prepared.config.track_catalogue.tracks)
    if (kvq_base::ascii::iequals(t.name, name)) return KnownTrack{cat::track_name_text_id(t), std::nullopt};
  return std::nullopt;
}

// An index past the list means the first track, and an empty list gives an empty name, which
// callers look up like any other.
std::string track_at(const RaceSetupState& s, std::uint64_t index) {
  if (s.tracks.empty()) return {};
  return s.tracks[index < s.tracks.size() ? index : 0];
}

std::string current_track(const RaceSetupState& s) { return track_at(s, s.race_track); }

// Race 0 is the set-up's own race track, so entry 0 of knockout_races is not read. A later race
// goes through two lists: its entry gives a track index, which track_at turns into a name. A race
// past knockout_races uses track index 0.
std::string knockout_track(const RaceSetupState& s) {
  if (s.knockout_race == 0) return current_track(s);
  const std::uint64_t index = s.knockout_race < s.knockout_races.size() ? s.knockout_races[s.knockout_race].track : 0;
  return track_at(s, index);
}

// Past the end this stops at the last entry, unlike track_at, which goes back to the first.
std::string looped_entry(const RaceSetupState& s) {
  if (s.looped_tracks.empty()) return {};
  return s.looped_tracks[std::min<std::uint64_t>(s.looped_track, s.looped_tracks.size() - 1)];
}

std::optional<std::string> record_time(const AppState& app, std::string_view track) {
  const auto found = kvq_game::career::track_records::find_track_records(app.track_records, track);
  if (!found) return std::nullopt;
  // Takes the first holder with a name in stored order and does not compare times. Unnamed holders
  // are passed over, and a negative time is shown as 0. If no holder is named there is no time to
  // show.
  for (const auto& h : found->holders)
    if (!h.name.empty()) return kvq_game::career::texts::format_ticks_time(static_cast<std::uint32_t>(std::max(h.time, 0)));
  return std::nullopt;
}

// A track without stored records counts as not flagged.
bool laps_flagged(const AppState& app, std::string_view track) {
  const auto found = kvq_game::career::track_records::find_track_records(app.track_records, track);
  return found && found->kind != 0;
}

// This always gives a text, so an unknown track still shows under the name it was asked by.
std::optional<std::string> track_display_name(const AppState& app, std::string_view name) {
  // Text id 0 names no text: the track's own name shows.
  if (const auto t = known_track(app, name); t && t->number != 0) {
    if (auto s = text_of(app, t->number)) return s;
  }
  return std::string(name);
}

// Null means the set-up's own race values apply, both for race 0 and for a race past the list.
// Callers test the result to choose between the slot's fields and the race_ fields.
const RaceChoice* slot_inside(const RaceSetupState& s) {
  if (s.knockout_race != 0 && s.knockout_race < s.knockout_races.size()) return &s.knockout_races[s.knockout_race];
  return nullptr;
}

std::optional<std::string> traffic_text(const AppState& app, std::uint64_t t) {
  return text_of(app, kTraffic[std::min<std::uint64_t>(t, 3)]);
}

// The first mission of the catalogue not yet done (status 1); a mission past
// the status list counts as not done.
const kvq_formats::career::FactoryRecord* current_mission(const career_ui::CareerSession& s) {
  const auto& missions = s.catalogues.factories;
  for (std::size_t i = 0; i < missions.size(); ++i)
    if (i >= s.career.missions.size() || s.career.missions[i] != 1) return &missions[i];
  return nullptr;
}

// The event the tournament screen shows: the remaining event at the index,
// else the tournament's last.
const kvq_formats::career::TournamentEvent* shown_event(const career_ui::CareerSession& s,
                                                        const kvq_formats::career::TournamentRecord& t,
                                                        std::uint64_t index) {
  // Must come first, as back() below needs at least one event.
  if (t.events.empty()) return nullptr;
  const auto at = kvq_game::career::rules::tournament_event_at(s.career, t, static_cast<std::size_t>(index));
  // The event position is checked against this tournament's list, so no position and one out of
  // range both end at the last event.
  return at && *at < t.events.size() ? &t.events[*at] : &t.events.back();
}

// The attached pads' names; with the keyboard's name first unless pads only.
std::vector<std::string> controller_names(const AppState& app, bool pads_only) {
  // Only connected pads are listed, so a position here is not a pad number, and with the keyboard
  // in front every pad moves down by one.
  std::vector<std::string> out;
  if (!pads_only) out.push_back(keyboard_display_name(fe_strings(app)));
  if (app.pads)
    for (auto& pad : kvq_input::gamepad::state::pad_names(*app.pads))
      if (pad.connected) out.push_back(std::move(pad.name));
  return out;
}

}  // namespace

// An id without a text gives nullopt, which some callers pass on and others turn into an empty
// string. owned_text is for places that want a plain string.
std::optional<std::string> text_of(const AppState& app, std::uint32_t id) {
  const auto t = kvq_formats::fe_strings::fe_text_by_id(fe_strings(app), id);
  if (!t) return std::nullopt;
  return std::string(*t);
}

std::string keyboard_display_name(const kvq_formats::fe_strings::FeStringTables& strings) {
  // The rule is the controller rows'; the texts drawn here keep the title's bytes.
  const bool russian = open_driftmoor::app::controllers::keyboard_name(strings) != "Keyboard";
  return russian ? kvq_game::enhanced::strings::encode_cp1252("Клавиатура") : std::string("Keyboard");
}

std::string owned_text(const AppState& app, std::uint32_t id) {
  return kvq_formats::fe_strings::fe_text_owned(fe_strings(app), id);
}

// The argument is not read by this family. Apart from the game type, its values live in the race
// set-up and give none() without one.
Answer game_family(AppState& app, std::string_view name, std::string_view) {
  const auto& s = app.race_setup;
  if (name == "Game.GameType") return text(decimal(app.fe.fe_game_type));
  if (name == "Game.Damage") {
    if (!s) return none();
    // The exclusive or flips the lowest bit of 705: damage on reads text 704, damage off 705.
    return text(text_of(app, 705u ^ (s->damage ? 1u : 0u)).value_or(std::string()));
  }
  // The key is compared letter by letter in this spelling, so changing it here alone would end the
  // match.
  if (name == "Game.Difficutly") {
    if (!s) return none();
    // Difficulties above 2 are shown as the last text, which also keeps the index inside the
    // table.
    return text_of(app, kDifficulty[std::min<std::uint32_t>(s->difficulty, 2)]);
  }
  if (name == "Game.NumOpponents") return s ? text(decimal(s->opponents)) : none();
  if (name == "Game.NumKOOpponents") return s ? text(decimal(s->knockout_opponents)) : none();
  return Fallthrough{};
}

Answer comms_family(AppState& app, std::string_view name, std::string_view argument) {
  const auto& session = app.net_session;
  const auto& browser = app.fe.lan_browser;
  const auto& s = app.race_setup;
  if (name == "Comms.IP") return browser ? text(browser->current_address) : none();
  if (name == "Comms.ChatInput" || name == "Comms.PhoneNumber") return text({});
  if (name == "Comms.Positional") {
    // With neither a session nor a browser the setting shows as on, text 282; otherwise the stored
    // flag decides.
    bool set = true;
    if (session) set = app.fe.lan_positional_updates;
    else if (browser) set = app.fe.lan_positional_updates;
    return text(text_of(app, set ? 282 : 281).value_or(std::string()));
  }
  if (name != "Comms.Data") return Fallthrough{};
  if (argument == "GAMENAME") {
    // An open session takes precedence over the browser.
    if (session) return text(netplay::lobby::game_name_text(*session));
    if (browser) return text(netplay::lobby::browser_game_name(*browser));
    return none();
  }
  if (argument == "TRACKNAME") {
    if (!s) return none();
    const auto t = known_track(app, current_track(*s));
    if (!t) return none();
    // The same text as the SHORT form in track_family: the track's base id plus 40.
    return text(owned_text(app, t->number + 40));
  }
  if (argument == "TRACKLAPS") {
    if (!s) return none();
    const auto track = current_track(*s);
    const bool laps = std::any_of(app.lap_tracks.begin(), app.lap_tracks.end(),
                                  [&](const std::string& n) { return kvq_base::ascii::iequals(n, track); });
    // Tracks not among lap_tracks have no lap count to show and read text 299 instead.
    if (!laps) return text(owned_text(app, 299));
    const std::uint32_t l = s->race_laps;
    // Texts 420 to 427 stand for 1 to 8 laps: 3 laps read 419 + 3 = 422. The ends are held, so 0
    // reads 420 and 12 reads 427.
    return text(owned_text(app, l <= 1 ? 420 : l >= 8 ? 427 : 419 + l));
  }
  // Gives an empty text while a session or browser exists, and none() otherwise.
  if (argument == "MYIPADDRESS") return session || browser ? text({}) : none();
  if (argument == "TRACKTRAFFIC") {
    if (!s) return none();
    return text(owned_text(app, kTraffic[std::min<std::uint32_t>(s->race_traffic, 3)]));
  }
  if (argument == "TRACKDIRECTION") {
    if (!s) return none();
    // Four texts in a row: 410 plain, 411 backwards, 412 mirrored, 413 both.
    return text(owned_text(app, 410 + (s->race_mirror ? 2u : 0u) + (s->race_backwards ? 1u : 0u)));
  }
  if (argument == "POSITIONALUPDATES") {
    if (!session && !browser) return none();
    // Reads the same two texts as Comms.Positional, but that one answers even without a session or
    // browser.
    return text(owned_text(app, 281 + (app.fe.lan_positional_updates ? 1u : 0u)));
  }
  // An unknown argument gets this literal text instead of none().
  return text("NOT FOUND");
}

Answer factory_family(AppState& app, std::string_view name, std::string_view argument) {
  if (name != "Factory.Data") return Fallthrough{};
  static constexpr std::pair<std::string_view, std::uint32_t> kProfile[] = {
      {"profilename", 3501}, {"profiletitle", 3502}, {"profileage", 3503}, {"profiledesc", 3504}};
  // Each profile owns four texts in a row, so profile 2 reads its age from 3503 + 4 * 2 = 3511.
  // These need no career, which is why they come before the session check.
  for (const auto& [key, id] : kProfile)
    if (argument == key) return text_of(app, id + 4u * app.factory_profile_number);
  // Filtering the arguments here lets the last return below serve ENDOFLEVEL without a test of its
  // own.
  if (argument != "NARRNAME" && argument != "TRACKNAME" && argument != "MISSONDESC" && argument != "ENDOFLEVEL")
    return none();
  const auto* session = car_sources::career_session(app);
  if (session == nullptr) return none();
  const auto* mission = current_mission(*session);
  // Null once every mission has status 1, and also when the catalogue has no missions.
  if (mission == nullptr) return none();
  if (argument == "NARRNAME") {
    const std::int32_t n = cat::mission_category(*mission);
    // A negative category is raised to 0 before the cast, which would otherwise turn it into a
    // huge id.
    return text_of(app, 2500u + static_cast<std::uint32_t>(std::max(n, 0)));
  }
  if (argument == "TRACKNAME") return text(cat::catalogue_entry_text(session->catalogues, cat::mission_track_id(*mission)));
  if (argument == "MISSONDESC") return text_of(app, cat::mission_text_id(*mission));
  return text_of(app, cat::mission_promotion_text_id(*mission));
}

Answer track_family(AppState& app, std::string_view name, std::string_view argument) {
  const auto& s = app.race_setup;
  const bool is_track_name = name == "Track.Track" || name == "Track1.Track" || name == "Record.Track" ||
                             name == "Knockout.Track" || name == "LoopedTrack.Track";
  if (is_track_name) {
    std::string track;
    if (!s) {
      track = app.prepared.track_name;
    } else if (name == "Record.Track") {
      // The records screen follows the game type: 1 takes the looped track, 2 the knockout track,
      // any other the race track.
      track = app.fe.fe_game_type == 1 ? looped_entry(*s) : app.fe.fe_game_type == 2 ? knockout_track(*s)
                                                                                      : current_track(*s);
    } else if (name == "Knockout.Track") {
      track = knockout_track(*s);
    } else if (name == "LoopedTrack.Track") {
      track = looped_entry(*s);
    } else {
      track = current_track(*s);
    }
    const auto known = known_track(app, track);
    // SHORT has no fallback to the plain name: a track missing from the catalogue gives no text.
    if (argument == "SHORT") return known ? text_of(app, known->number + 40) : std::nullopt;
    if (argument == "RECORDTIME") return record_time(app, track);
    if (argument == "DIFFICULTY") return known && known->difficulty ? text_of(app, 450 + *known->difficulty) : std::nullopt;
    // Any argument not handled above, the empty one included, shows the full name.
    return track_display_name(app, track);
  }
  if (name == "Track1.Laps") return text(decimal(s ? s->race_laps : app.prepared.config.laps));
  if (name == "Knockout.Laps") {
    if (!s) return text(decimal(app.prepared.config.laps));
    const auto* slot = slot_inside(*s);
    // Race 0 has no slot, so it shows the set-up's own lap count.
    return text(decimal(slot ? slot->laps : s->race_laps));
  }
  if (name == "Track1.Traffic") return traffic_text(app, s ? s->race_traffic : 0);
  if (name == "Knockout.Traffic") {
    if (!s) return traffic_text(app, 0);
    const auto* slot = slot_inside(*s);
    return traffic_text(app, slot ? slot->traffic : s->race_traffic);
  }
  if (name == "Track1.Direction" || name == "Knockout.Direction") {
    std::uint32_t d = 0;
    if (!s) {
      d = app::race_setup::direction_bits(app.prepared.config.backwards, app.prepared.config.mirror);
    } else {
      // Only the knockout name looks for a slot; Track1.Direction keeps to the race's own setting.
      const auto* slot = name == "Knockout.Direction" ? slot_inside(*s) : nullptr;
      d = slot ? (slot->backwards ? 1u : 0u) : (s->race_backwards ? 1u : 0u);
    }
    return text_of(app, 410u | d);
  }
  if (name == "Knockout.TrackNumber") {
    if (!s) return none();
    std::uint64_t slot = s->knockout_race;
    std::string_view datum = argument;
    // A leading digit picks the slot, so "2TRACKLAPS" asks for the laps of slot 2; without one the
    // selected knockout race is meant. One digit is taken, which limits this form to slots 0 to 9.
    if (!datum.empty() && datum[0] >= '0' && datum[0] <= '9') {
      slot = static_cast<std::uint64_t>(datum[0] - '0');
      datum.remove_prefix(1);
    }
    // Slots at or above the opponent count have no text, even if knockout_races has an entry for
    // them.
    if (slot >= s->knockout_opponents) return none();
    // These values stand for a slot below the opponent count that knockout_races does not reach: 2
    // laps, traffic 0, forwards.
    std::uint32_t laps = 2, traffic = 0, direction = 0;
    // Slot 0 is the set-up's own race, as in knockout_track.
    if (slot == 0) {
      laps = s->race_laps;
      traffic = s->race_traffic;
      direction = s->race_backwards ? 1 : 0;
    } else if (slot < s->knockout_races.size()) {
      const auto& k = s->knockout_races[slot];
      laps = k.laps;
      traffic = k.traffic;
      direction = k.backwards ? 1 : 0;
    }
    const auto track = knockout_slot_track_name(*s, slot);
    const auto known = known_track(app, track);
    if (datum == "TRACKNAME") return known ? text_of(app, known->number + 60) : std::nullopt;
    // The lap count shows only for tracks whose records have a non-zero kind.
    if (datum == "TRACKLAPS") return laps_flagged(app, track) ? text(decimal(laps)) : none();
    if (datum == "DIFFICULTY") return known && known->difficulty ? text_of(app, 450 + *known->difficulty) : std::nullopt;
    if (datum == "RECORDTIME") return record_time(app, track);
    // Slots count from 0 but are shown from 1.
    if (datum == "TRACKNUMBER") return text(decimal(slot + 1));
    // The knockout list has its own traffic texts 35 above the usual ones: level 1 reads 402 + 35
    // = 437.
    if (datum == "TRACKTRAFFIC") return text_of(app, kTraffic[std::min<std::uint32_t>(traffic, 3)] + 35);
    if (datum == "TRACKDIRECTION") return text_of(app, 430u | direction);
    return none();
  }
  return Fallthrough{};
}

Answer tournament_family(AppState& app, std::string_view name, std::string_view argument) {
  const auto* session = car_sources::career_session(app);
  if (name == "Tournament.Data") {
    if (session == nullptr) return none();
    if (argument == "CASH") return text(format_grouped_number(session->career.money));
    if (argument == "DEALERCARPRICE") {
      const auto car = car_sources::resolve_car_source(app, "DealerCar.Car");
      // Two different gaps are tested: no dealer selection, and a selection without a record,
      // which the price needs.
      if (!car || car->car == nullptr) return none();
      return text(format_grouped_number(kvq_game::career::economy::dealer_car_price(*car->car, session->career.year)));
    }
    // ENDERAHEADER and ENDERADESCRIP read the era records, which the career
    // catalogues do not hold: none, as for every other argument.
    return none();
  }
  if (name == "Tournament.Tournament") {
    if (session == nullptr) return none();
    // The name, fee, location and other details below all describe this one selected tournament.
    const auto* t = career_ui::selected_tournament(*session);
    if (t == nullptr) return none();
    if (argument.empty()) return text_of(app, cat::tournament_name_text_id(*t));
    if (argument == "ENTRYFEE") return text(format_grouped_number(kvq_game::career::rules::tournament_entry_fee(*t)));
    if (argument == "DESCRIPTION") return text_of(app, cat::tournament_description_text_id(*t));
    if (argument == "TIMESCOMPLETED") {
      // A tournament without an entry in the career's map has not been completed and shows 0.
      const auto it = session->career.tournaments.find(cat::tournament_id(*t));
      return text(decimal(it == session->career.tournaments.end() ? 0 : it->second.completions));
    }
    if (argument == "LOCATION" || argument == "RECORDTIME") {
      // The index counts among the remaining events; shown_event falls back to the last one, so a
      // finished tournament still has a location.
      const auto* event = shown_event(*session, *t, app.tournament_event_index);
      if (event == nullptr) return none();
      const auto track = career_ui::event_fields(*event).track_id;
      if (argument == "LOCATION") return text(cat::catalogue_entry_text(session->catalogues, track));
      const auto* record = cat::find_track(session->catalogues, track);
      // The first holder's time is used whether or not it has a name, unlike record_time.
      if (record == nullptr || record->holders.empty()) return none();
      // No cap on the minutes; a negative time reads as 0.
      return text(kvq_net::host::race_time_text(std::max(record->holders.front().time, 0)));
    }
    // SHORT, PRIZEMONEY, CARRESTRICTION and DIFFICULTY read fields the
    // tournament record does not name: none.
    return none();
  }
  if (name == "Tournament.RemainingTracks") {
    if (session == nullptr || !argument.empty()) return none();
    const auto* t = career_ui::selected_tournament(*session);
    if (t == nullptr) return none();
    const auto next = kvq_game::career::rules::next_tournament_event(session->career, *t);
    // Once no event remains there is no text, where LOCATION above would still show the last
    // event.
    if (!next || *next >= t->events.size()) return none();
    return text(cat::catalogue_entry_text(session->catalogues, career_ui::event_fields(t->events[*next]).track_id));
  }
  return Fallthrough{};
}

Answer cdplayer_family(AppState& app, std::string_view name, std::string_view argument) {
  const auto& songs = app.prepared.config.songs;
  const auto& lengths = app.prepared.config.song_lengths;
  // A song without a stored length counts as 0 instead of reading past the list.
  const auto duration = [&](std::uint64_t song) -> std::uint64_t { return song < lengths.size() ? lengths[song] : 0; };
  // Formats milliseconds as minutes and seconds with at least two digits each: 754000 gives 12:34.
  // Part seconds are dropped, and there is no hours field, so 100 minutes read 100:00.
  const auto play_time = [](std::uint64_t ms) {
    std::string m = std::to_string(ms / 60000), s = std::to_string((ms / 1000) % 60);
    if (m.size() < 2) m.insert(0, 1, '0');
    if (s.size() < 2) s.insert(0, 1, '0');
    return m + ":" + s;
  };
  const auto& playlist = app.prepared.config.audio.playlist;
  if (name == "CDPlayer.Title" || name == "CDPlayer.SelectedList") {
    if (argument == "TOTALPLAY") {
      std::uint64_t total = 0;
      // A song that appears twice in the playlist is counted twice.
      for (const auto song : playlist) total += duration(song);
      return text(play_time(total));
    }
    // With an empty playlist the length of song 0 is taken.
    const auto first = [&] { return duration(playlist.empty() ? 0 : playlist.front()); };
    if (argument == "TRACKPLAY") return text(play_time(first()));
    if (argument == "SONGTIMEREMAIN") {
      const auto view = app::fe_choices::option_choice(app, "CDPlayer.View");
      // A view choice other than 0 shows the first song's full length; choice 0, or no choice,
      // shows zeros.
      return text(view && view->index != 0 ? play_time(first()) : std::string("00:00"));
    }
  }
  if (name == "CDPlayer.Title") {
    if (argument == "STATUS") return text_of(app, 10328);
    if (!argument.empty()) return none();
    if (songs.empty()) return none();
    // The empty test above must come first, since size() - 1 would wrap round on an empty song
    // list.
    const auto& song = songs[std::min<std::uint64_t>(app.selected_song_index, songs.size() - 1)];
    return text(kvq_audio::music::player::split_song_title(song).first);
  }
  return Fallthrough{};
}

Answer controller_family(AppState& app, std::string_view name, std::string_view argument) {
  if (name == "Controller.AllPads" || name == "Controller.AllControllers") {
    // Only AllPads without an argument leaves the keyboard out; with any argument it lists the
    // same names as AllControllers.
    const bool pads_only = name == "Controller.AllPads" && argument.empty();
    auto names = controller_names(app, pads_only);
    // Can only happen for the pads-only list, because the other one starts with the keyboard.
    if (names.empty()) return text({});
    // The two lists keep separate selections, 1 for pads only and 0 for the mixed list. A
    // selection left behind by an unplugged pad stops at the last name.
    const auto pick = app.controller_list_index[pads_only ? 1 : 0];
    return text(std::move(names[std::min<std::uint64_t>(pick, names.size() - 1)]));
  }
  namespace ctl = open_driftmoor::app::controllers;
  const auto action = ctl::controller_action_index(name);
  // The index is checked before it reaches kInputActions. A name that is no action ends here with
  // none(), not Fallthrough.
  if (action == ctl::kNoAction || action >= kvq_input::bindings::kActionCount) return none();
  // The live binding map: what the race reads, a rebinding included.
  const auto it = app.input.binding_map.find(kvq_input::bindings::kInputActions[action].code);
  if (it == app.input.binding_map.end()) return none();
  const auto& b = it->second;
  namespace bt = kvq_game::layout::binding_text;
  using kvq_input::bindings::BindingKind;
  const auto& strings = fe_strings(app);
  bt::BindingText shown;
  switch (b.kind) {
    case BindingKind::Key: {
      // A printable key by its character, any other by its scan code.
      const std::int32_t key = b.character != 0 && b.character < 256 ? static_cast<std::int32_t>(b.character)
                                                                     : static_cast<std::int32_t>((b.index & 0xFF) * 256);
      // One number carries both forms: characters take 1 to 255, while scan codes are multiplied
      // by 256 and so cannot collide with them. Scan code 59 becomes 15104.
      shown = bt::key_binding_text(key, strings);
      break;
    }
    case BindingKind::Axis:
    case BindingKind::Button:
    case BindingKind::Hat:
      // Axis, button and hat bindings share one call; the kind passed along tells them apart.
      shown = bt::pad_binding_text(static_cast<std::uint32_t>(b.kind), b.device, b.index, b.direction,
                                   b.hat_direction, false, strings);
      break;
    default: return none();
  }
  // "ARC": the arrow's number (eighths of a turn), drawn as its arc icon.
  if (argument == "ARC") return shown.has_arrow ? text(std::to_string(shown.arrow)) : none();
  return text(std::move(shown.text));
}

}  // namespace open_driftmoor::accessors::families
