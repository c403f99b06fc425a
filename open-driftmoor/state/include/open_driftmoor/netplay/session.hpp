#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "kvq_audio/voicechat.hpp"
#include "kvq_base/channel.hpp"
#include "kvq_net/exchange.hpp"
#include "kvq_net/lobby.hpp"
#include "kvq_net/message.hpp"
#include "kvq_net/options.hpp"
#include "kvq_net/room.hpp"
#include "kvq_net/state_check.hpp"
#include "kvq_net/limit.hpp"
#include "kvq_net/session.hpp"
#include "kvq_platform/udp.hpp"
#include "open_driftmoor/netplay/race_link_state.hpp"

// Everything one machine keeps about one network game: the network layer's
// session, the room, the host's exchange, the client's link to its host and
// the flags the race, the launch and the screens read. Main thread only.
namespace open_driftmoor::netplay::session {

using Bytes = std::vector<std::uint8_t>;
using kvq_net::session::SocketAddress;
using Instant = std::int64_t;  // the network layer's clock, nanoseconds

// Bounds of what peers can make a session hold.
inline constexpr std::size_t kPlayerIds = 8;  // ids and seats 8 or more are "no player"
inline constexpr std::size_t kMaxChatLines = 100;
inline constexpr std::size_t kMaxHeldCarStates = 256;
inline constexpr std::size_t kMaxQueuedFrames = 128;
inline constexpr std::size_t kMaxVoicePackets = 32;
inline constexpr std::size_t kMaxAppliedOptions = 512;
inline constexpr std::uint32_t kPeerPlaces = 9;
inline constexpr std::uint8_t kNoPlayer = 255;
inline constexpr std::uint32_t kRunningState = 14;

inline bool is_player_id(std::int64_t id) { return id >= 0 && id < static_cast<std::int64_t>(kPlayerIds); }
// The mask bit of a player id; 0 for "no player".
inline std::uint8_t player_bit(std::int64_t id) {
  return is_player_id(id) ? static_cast<std::uint8_t>(1u << id) : std::uint8_t{0};
}

struct LinkJoining {
  Instant since = 0;
  friend bool operator==(const LinkJoining&, const LinkJoining&) = default;
};
struct LinkJoined {
  friend bool operator==(const LinkJoined&, const LinkJoined&) = default;
};
struct LinkRefused {
  kvq_net::session::RefuseStatus status;
  friend bool operator==(const LinkRefused&, const LinkRefused&) = default;
};
using LinkState = std::variant<LinkJoining, LinkJoined, LinkRefused>;

struct PendingJoin {
  Bytes player_name;
  SocketAddress host;
  Instant last_send = 0;
};

// A lobby entry's probe result: outcome 0 measured (value in ms), 2 no
// measurement, anything else failed.
struct LobbyProbeResult {
  std::uint32_t entry_id = 0;
  std::uint32_t outcome = 0;
  std::uint32_t value = 0;
};

// What the probes said of a lobby entry.
struct LobbyReach {
  bool reachable = false;
  std::uint32_t ping_ms = 0;
};

// The game this machine created in the lobby.
struct LobbyOwnGame {
  std::string name;
  std::string version;
  std::uint8_t byte1 = 0;
  std::uint8_t byte2 = 0;
  std::uint16_t first = 0;
  std::uint16_t second = 0;
  friend bool operator==(const LobbyOwnGame&, const LobbyOwnGame&) = default;
};

// The link to a lobby server: its lists, the sign-on record (a secret: only
// the lobby's address ever receives it), the own game and the probe state.
// Main thread only; results come in through the channel.
struct LobbyLink {
  kvq_net::lobby::LobbyLists lists;
  Bytes sign_on;
  std::optional<LobbyOwnGame> own_game;
  std::optional<SocketAddress> address;
  Instant start = 0;
  std::optional<std::uint32_t> join_time_ms;
  std::map<std::uint32_t, Instant> probes;      // entry id -> when its probe began
  std::map<std::uint32_t, LobbyReach> reach;    // entry id -> probe result
  kvq_base::Channel<LobbyProbeResult>::Receiver results;
  kvq_base::Channel<LobbyProbeResult>::Sender result_sender;
  bool request_pending = false;
  bool build_identity_sent = false;
  std::size_t selection = 0;
};

struct PingEntry {
  std::uint32_t requested_at = 0;  // session clock ms
  std::int32_t value = -1;         // -1 until answered
  bool pending = false;
};

struct ChatEntry {
  std::string text;
  std::int32_t from = 0;
  std::int32_t to = -1;
  friend bool operator==(const ChatEntry&, const ChatEntry&) = default;
};

// A player's picture on the renderer's front; found 0 for a picture that
// is missing or could not be decoded.
struct PictureTexture {
  std::uint32_t found = 0;
  std::uint32_t texture = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  friend bool operator==(const PictureTexture&, const PictureTexture&) = default;
};

// The race clock the input exchange reads.
struct RaceClock {
  std::int64_t start_offset = 0;  // the start's clock minus the local session clock
  std::optional<std::uint32_t> start;  // the room's go, when it came
  std::uint32_t host_frame_counter = 0;
  std::uint32_t host_frame_at = 0;  // the local clock at its arrival; 0 outside a running race
};

// A car-state record received or released for the race: the car side
// (remote cars) takes them from here.
struct CarStateRecord {
  std::uint64_t tick = 0;  // the pump's tick when it was released
  Bytes bytes;
};

struct NetSession {
  explicit NetSession(kvq_net::session::Session session) : net(std::move(session)) {}

  kvq_net::session::Session net;
  std::array<std::uint8_t, 43> identity_text{};
  std::array<std::uint8_t, 16> host_player_name{};
  std::string game_version;
  std::uint32_t description_a = 0;
  std::uint32_t description_b = 0;
  bool is_client = false;

  std::uint8_t own_id = 0;
  std::optional<LinkState> link;
  std::optional<PendingJoin> pending_join;
  std::unique_ptr<LobbyLink> lobby;
  kvq_net::room::RoomState room;
  std::uint8_t race_mask = 0;
  std::set<std::uint32_t> awaiting_greeting;
  // Session descriptions that came though this session asked for none:
  // one DEBUG line a second with their count instead of a line each.
  kvq_net::limit::CountedReport unsolicited;
  // Start and go requests from players outside the running race: one
  // WARN line a second with their count.
  kvq_net::limit::CountedReport unseated_requests;
  std::map<std::int32_t, PingEntry> pings;
  std::uint32_t own_round_trip_ms = 0;
  std::optional<std::uint32_t> comm_state;
  bool changed = true;
  std::deque<ChatEntry> chat_lines;
  bool chat_shown = false;
  std::uint64_t chat_lines_taken = 0;  // every line stored, the dropped ones too

  std::vector<std::uint64_t> seat_car_keys;
  std::deque<std::pair<Instant, Bytes>> delayed_car_states;
  std::deque<std::pair<std::uint32_t, Bytes>> lockstep_car_states;
  std::optional<std::uint32_t> lockstep_newest_tick;
  std::deque<CarStateRecord> car_states;  // released to the car side
  std::deque<kvq_net::exchange::ExchangeFrame> input_frames;  // the host's frames, for the input ring

  kvq_net::exchange::ExchangeState exchange;
  std::vector<kvq_net::exchange::ExchangeEvent> exchange_events;  // the pump's buffer
  std::vector<std::int32_t> exchange_ids;  // the pump's buffer: the room's ids
  kvq_net::exchange::InputFold input_fold;
  // The race-state hashes this machine and the other side exchange.
  kvq_net::state_check::HashCheck hash_check;
  RaceClock race_clock;
  std::optional<std::uint32_t> clock_override;
  Instant started_at = 0;
  Instant tick_clock = 0;
  bool car_state_mode = true;
  bool exchange_active = false;
  bool back_in_front_end = false;
  bool finish_sent = false;
  bool halted = false;

  bool awaiting_go = false;
  std::optional<std::uint32_t> go_value;
  bool race_started = false;
  bool host_link_lost = false;
  std::uint16_t barrier_bits = 0;
  std::uint64_t barrier_marks_dropped = 0;  // 0xBD naming another player than its sender

  kvq_net::options::OptionStore options;
  kvq_net::options::PlayerCarChoice slot_records{};
  std::map<std::uint32_t, std::int32_t> applied_options;
  std::map<std::uint32_t, std::int32_t> setup_values;  // the host's published set-up values
  std::optional<std::size_t> chat_recipient;           // an index of the player name list
  std::map<std::uint32_t, PictureTexture> pictures;     // player id -> its decoded picture
  std::vector<std::pair<std::uint32_t, std::int32_t>> applied_option_list;
  // Captured frames out, received frames in; the capture opens on the
  // first frame that may transmit (the opener is the application's).
  kvq_audio::voicechat::VoiceChat voice;
  // ---- the race link: room clock, input ring flags, remote cars ----
  race_link::RaceLinkState race_link;
  // ---- end of the race link block ----
};

// The few fields of the application state a session needs to open.
struct SessionConfig {
  std::string net_text;         // the --net text
  Bytes player_name;        // as the player set it
  std::string game_name;    // "{}'s race" on the command line
  std::uint16_t default_port = 9442;  // net_port()
  std::string game_version = "3.5";   // game_version()
};

struct SessionError {
  std::string text;
  friend bool operator==(const SessionError&, const SessionError&) = default;
};

// The network layer's pieces a session is opened with: the clock, the
// resolver and the transport switches.
struct OpenContext {
  kvq_net::session::Clock clock = kvq_net::session::steady_clock();
  kvq_platform::udp::Resolver* resolver = nullptr;  // the system's when null
  kvq_net::socket::Switches switches;
};

std::expected<NetSession, SessionError> open_session(const SessionConfig& config, const OpenContext& context = {});

// Builds the members around a network-layer session; `kind` "host" for a host.
NetSession new_netplay_state(kvq_net::session::Session net, std::string_view kind,
                             std::optional<PendingJoin> pending_join);

// The real session clock: milliseconds of the session's clock plus one hour.
std::uint32_t real_session_clock_ms(const NetSession& s);
// The fixed clock when one is set, else the real one.
std::uint32_t session_clock_ms(const NetSession& s);

// A client joined to its host whose room runs or whose sign-on went through
// (comm state 14), with the link alive.
bool in_running_room(const NetSession& s);

}  // namespace open_driftmoor::netplay::session
