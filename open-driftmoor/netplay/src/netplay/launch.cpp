/*
 * Sends the option records that set up a race and handles the tasks of the room around it: the
 * ready test, ejecting a player and the chat lines. Launch, option and loading records go out
 * through send_record, where the host also keeps them in the room under its own id. Local copies
 * in setup_values, options and slot_records are updated here beside the sends, without waiting for
 * an answer. Clients may do less than the host, and in a lobby the player in the first row acts as
 * the creator.
 */
#include "open_driftmoor/netplay/launch.hpp"

#include <algorithm>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "kvq_base/log.hpp"
#include "kvq_net/comm.hpp"
#include "kvq_net/message.hpp"
#include "kvq_net/room.hpp"
#include "kvq_net/session.hpp"
#include "open_driftmoor/netplay/cars.hpp"
#include "open_driftmoor/netplay/exchange.hpp"
#include "open_driftmoor/netplay/players.hpp"
#include "open_driftmoor/netplay/records.hpp"

namespace open_driftmoor::netplay::launch {
namespace {

KVQ_LOG_TARGET("open_driftmoor::netplay::launch");
constexpr std::string_view kFlow = "netplay";

namespace m = kvq_net::message;
namespace opt = kvq_net::options;
using Bytes = std::vector<std::uint8_t>;

std::string words_text(std::span<const std::uint32_t> words) { return fmt::format("[{}]", fmt::join(words, ", ")); }

// A client not joined to a running room; the host always counts as racing.
bool client_not_racing(const NetSession& s) { return s.is_client && !exchange::in_running_race(s); }

// One 0xBC record out: the host first keeps it in the room under its own id.
std::expected<void, kvq_net::session::NetError> send_record(NetSession& s, std::span<const std::uint8_t> record) {
  if (!s.is_client) kvq_net::room::remember_slot_option(s.room, s.own_id, record);
  return kvq_net::session::send_game_message(s.net, record);
}

// An id without a name gets the first name in the list, so the list must not be empty.
const std::string& name_of(const std::vector<players::PlayerName>& names, std::int32_t id) {
  const auto it = std::find_if(names.begin(), names.end(), [&](const auto& n) { return n.id == id; });
  return it != names.end() ? it->text : names.front().text;
}

}  // namespace

// Joins records into as few messages as their order allows and never splits one. With a limit of
// 59 words, records of 30, 20 and 15 words give one message of 50 words and one of 15.
std::vector<Bytes> pack_launch_records(std::span<const OptionRecord> records, std::size_t* refused) {
  std::vector<Bytes> out;
  std::vector<std::uint32_t> pending;
  std::size_t dropped = 0;
  const auto close = [&] {
    if (!pending.empty()) out.push_back(opt::encode_option_message(pending));
    pending.clear();
  };
  for (const auto& r : records) {
    // A record over the limit is counted and left out, and packing goes on with the next one.
    if (r.size() > kMaxLaunchWords) {
      ++dropped;
      continue;
    }
    if (!pending.empty() && pending.size() + r.size() > kMaxLaunchWords) close();
    pending.insert(pending.end(), r.begin(), r.end());
  }
  // Sends off the last, partly filled message; without this call it would be lost. With nothing
  // pending it adds no message.
  close();
  if (refused != nullptr) *refused = dropped;
  return out;
}

// Returns false if a record was too long or a send failed, but the remaining messages still go
// out. The long records are only logged in this loop; pack_launch_records leaves them out by
// itself.
bool send_launch_record(NetSession& s, std::span<const OptionRecord> records) {
  bool all = true;
  for (const auto& r : records) {
    if (r.size() > kMaxLaunchWords) {
      // 59 words after the header fill the datagram's body; more would be cut.
      KVQ_LOG_WARN(kFlow, "launch record too long", field("words", r.size()),
                   field("id", r.empty() ? 0u : r.front()));
      all = false;
      continue;
    }
    KVQ_LOG_INFO(kFlow, "launch record sent (0xBC)", field("record", display(words_text(r))));
  }
  for (const auto& message : pack_launch_records(records)) {
    if (auto sent = send_record(s, message); !sent) {
      KVQ_DEBUG("launch record not sent", field("error", sent.error().message()));
      all = false;
    }
  }
  return all;
}

bool send_option_record(NetSession& s, std::uint32_t id, std::int32_t value) {
  if (s.is_client) {
    // A client may set options only as the creator, which means it is in a lobby game and has the
    // first row.
    const bool creator = s.lobby && s.room.own_id >= 0 && !s.room.players.empty() &&
                         s.room.players.front().id == s.room.own_id;
    if (!creator) return false;
  }
  const std::uint32_t item[2] = {id, static_cast<std::uint32_t>(value)};
  const auto it = s.setup_values.find(id);
  // The first value for an id is a starting point: it is stored but not sent. For one id the
  // values 1, 1, 2 give false, false, true, and only the 2 goes out.
  if (it == s.setup_values.end()) {
    s.setup_values.emplace(id, value);
    // The host still keeps the first value in the room, though nothing is sent.
    if (!s.is_client) kvq_net::room::remember_slot_option(s.room, s.own_id, opt::encode_option_message(item));
    return false;
  }
  if (it->second == value) return false;
  if (auto sent = send_record(s, opt::encode_option_message(item)); !sent) {
    KVQ_DEBUG("option record not sent", field("error", sent.error().message()));
  }
  // The new value is stored even if the send failed, so true means that the value changed and a
  // send was tried.
  it->second = value;
  KVQ_LOG_INFO(kFlow, "option record sent (0xBC)", field("id", id), field("value", value));
  return true;
}

void send_loading_step(NetSession& s, std::int32_t step) {
  if (step <= 0 || client_not_racing(s)) return;
  // Without an own seat the record names seat 0.
  const std::uint32_t item[3] = {opt::kLoadingAmount, cars::own_race_seat(s).value_or(0),
                                 static_cast<std::uint32_t>(step)};
  // A failed send does not stop the step: the same record is applied to the local options right
  // after.
  if (auto sent = send_record(s, opt::encode_option_message(item)); !sent) {
    KVQ_DEBUG("loading step not sent", field("error", sent.error().message()));
  }
  (void)opt::apply_option_record(s.options, item);
  KVQ_LOG_INFO(kFlow, "loading step sent (0xBC 0x256)", field("record", display(words_text(item))));
}

// A client sends the records to the host. The host keeps them in the room and passes them on only
// to players whose in_front_end answer matches its own. On both sides the records are then applied
// locally.
void send_player_slot_record(NetSession& s, std::span<const OptionRecord> items) {
  const bool own_present = kvq_net::room::in_front_end(s.room, s.own_id);
  for (const auto& item : items) {
    const auto record = opt::encode_option_message(item);
    if (s.is_client) {
      if (auto sent = kvq_net::session::send_game_message(s.net, record); !sent) {
        KVQ_DEBUG("slot record not sent", field("error", sent.error().message()));
      }
      continue;
    }
    kvq_net::room::remember_slot_option(s.room, s.own_id, record);
    std::vector<records::RoomOutgoing> out;
    for (const auto& p : s.room.players) {
      if (p.id == s.own_id) continue;
      if (kvq_net::room::in_front_end(s.room, p.id) == own_present) out.push_back({m::ToPlayer{p.id}, record});
    }
    records::send_room_messages(s, out);
  }
  for (const auto& item : items) {
    (void)opt::apply_player_car_record(s.slot_records, item);
    KVQ_LOG_INFO(kFlow, "player slot record sent (0xBC)", field("record", display(words_text(item))));
  }
  s.changed = true;
}

// False once a race mask is set. A row whose id is no player id also gives false, and that test
// comes first because the id indexes slot_records. An empty room counts as ready.
bool all_players_ready(NetSession& s) {
  if (client_not_racing(s) || s.race_mask != 0) return false;
  return std::all_of(s.room.players.begin(), s.room.players.end(), [&](const auto& p) {
    return session::is_player_id(p.id) && s.slot_records[static_cast<std::size_t>(p.id)].ready;
  });
}

bool eject_player(NetSession& s, std::int32_t id) {
  // Ids 8 and up are no player: masking them would name the host.
  if (!session::is_player_id(id)) return false;
  if (s.lobby) {
    // In a lobby the creator only asks for the removal and changes nothing here. It cannot eject
    // itself.
    const bool creator = s.room.own_id >= 0 && !s.room.players.empty() && s.room.players.front().id == s.room.own_id;
    if (!creator || id == s.room.own_id) return false;
    return kvq_net::session::send_game_message(s.net, records::encode_left_message(id)).has_value();
  }
  if (s.is_client || id < 1) return false;
  // Player ids start at 1 for the peers and slots at 0, so id 3 sits in slot 2. The host's own id
  // 0 was refused above.
  const auto place = static_cast<std::size_t>(id - 1);
  if (place >= s.net.slots.size() || !s.net.slots[place]) return false;
  // The address is copied because the slot is given up by eject_peer below. The notice goes out
  // first, while the peer is still in place.
  const kvq_net::session::SocketAddress to = s.net.slots[place]->address;
  const std::uint8_t ejected[4] = {m::kState, 0, 0, 9};
  (void)kvq_net::session::session_send(s.net, std::span(&to, 1), ejected);
  (void)kvq_net::session::eject_peer(s.net, place);
  // This set goes by slot, while the car records and the race mask go by player id.
  s.awaiting_greeting.erase(static_cast<std::uint32_t>(place));
  opt::clear_player_car_record(s.slot_records, static_cast<std::uint32_t>(id));
  s.race_mask = static_cast<std::uint8_t>(s.race_mask & ~session::player_bit(id));
  const bool listed = std::any_of(s.room.players.begin(), s.room.players.end(), [&](const auto& p) { return p.id == id; });
  const records::RoomOutgoing left{m::Everybody{}, records::encode_left_message(id)};
  records::send_room_messages(s, std::span(&left, 1));
  // The game description goes out again only if the player had a row, as only then has the player
  // list changed.
  if (listed) records::send_game_description(s);
  return true;
}

std::vector<std::string> chat_list_lines(NetSession& s, std::string_view default_name, std::string_view to_me,
                                         std::string_view to_other) {
  const auto names = players::player_name_list(s, default_name);
  // Without an own id the value is -2 and not -1, because -1 marks a line to everybody and is
  // tested first.
  const std::int32_t own = s.own_id == session::kNoPlayer ? -2 : s.own_id;
  std::vector<std::string> out;
  out.reserve(s.chat_lines.size());
  for (const auto& line : s.chat_lines) {
    const std::string& from = name_of(names, line.from);
    if (line.to == -1) {
      const std::string values[2] = {from, line.text};
      out.push_back(kvq_net::comm::fill_format("%s: %s", values));
    } else if (line.to == own) {
      const std::string values[2] = {from, line.text};
      out.push_back(kvq_net::comm::fill_format(to_me, values));
    } else {
      // Lines between other ids take three values: sender, receiver and text. The other two
      // formats take only sender and text.
      const std::string values[3] = {from, name_of(names, line.to), line.text};
      out.push_back(kvq_net::comm::fill_format(to_other, values));
    }
  }
  return out;
}

}  // namespace open_driftmoor::netplay::launch
