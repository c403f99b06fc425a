#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// The records of the network layer that name a game and its players: the
// session identity, the session description, the leave record, the join
// payload, and the '~'-joined name texts.
namespace kvq_net::comm {

// A GUID as its four parts.
struct Guid {
  std::uint32_t data1 = 0;
  std::uint16_t data2 = 0;
  std::uint16_t data3 = 0;
  std::array<std::uint8_t, 8> data4{};
  friend bool operator==(const Guid&, const Guid&) = default;
};

// The network game's identifier; every machine that is to find and join
// another uses this value.
inline constexpr Guid kApplicationGuid{
    0x5c3e81a7, 0x2d94, 0x4b16, {0x9f, 0x0b, 0x63, 0xd8, 0x41, 0xa2, 0xe5, 0x7c}};

// "QZGAME:" and the GUID's digit groups: 42 characters and a zero byte.
using SessionIdentityText = std::array<std::uint8_t, 43>;
SessionIdentityText format_session_identity(const Guid& guid);
// The first 32 bytes of the identity text.
std::array<std::uint8_t, 32> session_identity_block(const Guid& guid);

// An IPv4 socket address as the datagrams carry it; opaque here.
using AddressRecord = std::array<std::uint8_t, 20>;

// A running game as a host describes it. Session value 1 is kept in the
// byte order it was stored in.
struct SessionDescription {
  std::uint32_t id = 0;  // the request id it answers, 0 for a probe answer
  AddressRecord host_address{};
  Guid guid;
  std::array<std::uint8_t, 32> game_name{};
  std::uint32_t session_value1 = 0;
  std::uint32_t session_value2 = 0;
  std::uint32_t reserved1 = 0;
  std::uint32_t reserved2 = 0;
  std::uint32_t max_players = 0;
  std::uint32_t live_mask = 0;  // bit i: peer slot i is alive
  friend bool operator==(const SessionDescription&, const SessionDescription&) = default;
};

inline constexpr std::size_t kSessionDescriptionSize = 172;
inline constexpr std::size_t kSessionDescriptionMinimum = 112;

struct DescriptionTooShort {
  std::size_t found;
  std::size_t needed = kSessionDescriptionMinimum;
  // "session description too short: 111 bytes (needed 112)"
  std::string message() const;
  friend bool operator==(const DescriptionTooShort&, const DescriptionTooShort&) = default;
};

std::array<std::uint8_t, kSessionDescriptionSize> write_session_description(
    const SessionDescription& d);
std::expected<SessionDescription, DescriptionTooShort> read_session_description(
    std::span<const std::uint8_t> bytes);

// The 28-byte leave record.
inline constexpr std::size_t kLeaveRecordSize = 28;
struct LeaveRecord {
  std::uint32_t join_id = 0;
  AddressRecord address{};
  std::int32_t own_slot = -1;  // -1 when the sender has none
  friend bool operator==(const LeaveRecord&, const LeaveRecord&) = default;
};
void write_leave_record(std::vector<std::uint8_t>& out, std::uint32_t join_id,
                        const AddressRecord& address, std::int32_t own_slot);
// None for fewer than 28 bytes; bytes past the record are not read.
std::optional<LeaveRecord> read_leave_record(std::span<const std::uint8_t> bytes);

// The parts of a join request.
inline constexpr std::size_t kJoinPayloadSize = 96;
struct JoinRequest {
  std::array<std::uint8_t, 16> join_key{};  // all zero
  std::uint32_t join_id = 0;
  AddressRecord host_address{};
  std::array<std::uint8_t, kJoinPayloadSize> payload{};
};
// The payload holds the local address, the first text (at most 51 bytes) and
// the player name text (at most 19 bytes), each up to its first zero byte.
JoinRequest build_join_payload(std::uint32_t join_id, const AddressRecord& host_address,
                               const AddressRecord& local_address,
                               std::span<const std::uint8_t> first_text,
                               std::span<const std::uint8_t> player_name_text);

// The 32-byte game name: the name ("Game" when empty) in Latin-1, at most 31
// characters, '~' and the suffix bytes, cut to 31 bytes and zero-padded.
std::array<std::uint8_t, 32> game_name_or_default(std::string_view name, std::string_view suffix);

// name '~' second '~' third, each in Latin-1, and one zero byte.
std::vector<std::uint8_t> join_name_parts(std::string_view name, std::string_view second,
                                          std::string_view third);

// The parts of a received name text, read as Latin-1 up to its first zero byte.
struct NameParts {
  std::string name;
  std::string second;
  std::string third;  // the first word after the second '~'
  friend bool operator==(const NameParts&, const NameParts&) = default;
};
NameParts split_name_parts(std::span<const std::uint8_t> bytes);

struct NameSuffix {
  std::string name;
  std::string suffix;  // the first word after the first '~'
  friend bool operator==(const NameSuffix&, const NameSuffix&) = default;
};
NameSuffix split_name_suffix(std::span<const std::uint8_t> bytes);

// The shipped title's version, which a join through a lobby carries as its
// first version.
inline constexpr std::string_view kShippedVersion = "3.5";
inline constexpr std::size_t kJoinNameTextSize = 19;

// Whether the 19-byte player name field of a join payload names `version`:
// name '~' first version '~' version, the first version being `version` or
// kShippedVersion. A field without a zero byte may have been cut: then what
// it holds after the name only has to begin the expected text (a name that
// fills it leaves no room for a version and passes).
bool join_text_names_version(std::span<const std::uint8_t> field, std::string_view version);

// Bytes before the first zero or '~'; 32 when there is neither.
std::size_t name_length(std::span<const std::uint8_t, 32> name);

// The ASCII digits at the start of the text.
std::string leading_digits(std::string_view text);

// At most `limit` bytes, each as the character of the same number.
std::string latin1_text(std::span<const std::uint8_t> bytes, std::size_t limit);

// The format with each "%s" replaced by the next value (by nothing once they
// are used up) and "%%" by "%"; any other "%" sequence is kept.
std::string fill_format(std::string_view format, std::span<const std::string> values);

}  // namespace kvq_net::comm
