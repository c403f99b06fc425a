/*
 * Builds the text cells for the menu's game, session, server and player lists, with helpers for
 * numbers, wrapping, poses and colours. The row builders share a counter that the caller owns: a
 * row shows counter + 1 and then advances it, so numbering runs on across calls. Three of them
 * append to the caller's list, while player_rows rewrites it from the front and trims the rest.
 * Names that arrive as raw bytes pass through append_peer_text, which yields UTF-8 without control
 * characters.
 */
#include "open_driftmoor/app/list_texts.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "kvq_formats/text.hpp"
#include "kvq_net/host.hpp"
#include "open_driftmoor/app/catalogue.hpp"

namespace open_driftmoor::app::list_texts {
namespace {

constexpr std::uint32_t kPingCap = 9999;
constexpr std::size_t kLineWidth = 50;
constexpr std::uint32_t kTrackTextBase = 40;
constexpr std::array<std::uint32_t, 2> kModeTexts{281, 282};
constexpr std::uint32_t kRacingText = 283;
constexpr std::uint32_t kReadyText = 280;
constexpr std::uint32_t kWaitingText = 284;
constexpr std::string_view kNotFound = "Not Found";

std::string text_or(const FeStringTables& texts, std::uint32_t id, std::string_view fallback) {
  const auto t = kvq_formats::fe_strings::fe_text_by_id(texts, id);
  return t ? std::string(*t) : std::string(fallback);
}

ListCell cell(std::string_view element, std::string text, float offset) {
  return ListCell{std::string(element), std::move(text), offset};
}

// Overwrites a cell in place so a warm list keeps its strings' storage.
void set_cell(ListCell& c, std::string_view element, std::string_view text, float offset,
              std::optional<std::uint8_t> number) {
  c.element.assign(element);
  c.text.assign(text);
  c.offset = offset;
  // The display range and number are reset as well, so a reused cell carries nothing over from its
  // former row.
  c.display_a = 0;
  c.display_b = 255;
  c.number = number;
}

// Digits come out lowest first and are then appended in reverse. The do-while makes 0 print as
// "0", and 24 places are enough for the 20 digits of the largest 64-bit value.
void append_decimal(std::string& out, std::uint64_t v) {
  char buf[24];
  std::size_t n = 0;
  do {
    buf[n++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v != 0);
  while (n > 0) out += buf[--n];
}

}  // namespace

std::string format_grouped_number(std::int64_t n) {
  // Negating in unsigned arithmetic keeps the smallest 64-bit value defined, which a signed
  // negation would overflow.
  const std::uint64_t magnitude = n < 0 ? 0 - static_cast<std::uint64_t>(n) : static_cast<std::uint64_t>(n);
  const std::string digits = std::to_string(magnitude);
  std::string out;
  if (n < 0) out += '-';
  // The first group takes what is left over from threes, or a full three, so no comma leads:
  // -1234567 has seven digits, a head of 1, and becomes "-1,234,567".
  const std::size_t head = digits.size() % 3 == 0 ? 3 : digits.size() % 3;
  out.append(digits, 0, head);
  for (std::size_t i = head; i < digits.size(); i += 3) {
    out += ',';
    out.append(digits, i, 3);
  }
  return out;
}

std::string race_time_text(std::uint32_t ticks) { return kvq_net::host::race_time_text(ticks); }

// The row index counts from zero and is shown from one. The game value and ping cells exist only
// when their flag is exactly 1, so a row has three to five cells, and later cells move up when one
// is left out. Pings above 9999 show as 9999.
std::vector<ListCell> game_list_row_texts(std::uint64_t row, std::string name, std::uint16_t has_game_value,
                                          std::uint16_t game_value, std::uint32_t players, std::uint32_t has_ping,
                                          std::uint32_t ping) {
  std::vector<ListCell> out;
  out.reserve(5);
  out.push_back(cell("ID_SEVERPOS", std::to_string(row + 1), -4.0f));
  out.push_back(cell("ID_SEVERPOS", std::move(name), 4.0f));
  if (has_game_value == 1) out.push_back(cell("ID_GAMEPOS", std::to_string(game_value), -4.0f));
  out.push_back(cell("ID_PLAYERPOS", std::to_string(players), -4.0f));
  if (has_ping == 1) out.push_back(cell("ID_PINGPOS", std::to_string(std::min(ping, kPingCap)), -4.0f));
  return out;
}

// Splits text by code points rather than bytes, so a multi-byte character is never cut. Lines
// break after the last run of spaces seen, or at 50 characters when there is none: 60 letters
// without a space give lines of 50 and 10. The spaces stay at the end of the line they close, and
// a long run can carry that line past the width. Empty text gives no lines.
std::vector<std::string> wrap_text_lines(std::string_view text) {
  std::u32string chars;
  for (std::size_t pos = 0; pos < text.size();) {
    const auto cp = kvq_formats::text::next_code_point(text, pos);
    chars += cp.value;
    pos += cp.length;
  }
  std::vector<std::string> lines;
  const std::size_t n = chars.size();
  std::size_t start = 0;
  while (start < n) {
    std::optional<std::size_t> break_at;  // a run of spaces breaks after its last
    std::size_t i = start;
    std::size_t end = n;
    for (;;) {
      if (chars[i] == U' ') {
        while (i + 1 < n && chars[i + 1] == U' ') ++i;
        break_at = i;
        if (++i >= n) break;
      }
      // Reaching the last character ends the search with end still at n, so the remainder becomes
      // the final line.
      if (i == n - 1) break;
      if (i - start > kLineWidth - 1) {
        // Either choice lies beyond start, so each round consumes something and the outer loop
        // ends.
        end = break_at ? *break_at + 1 : start + kLineWidth;
        break;
      }
      ++i;
    }
    std::string line;
    for (std::size_t k = start; k < end; ++k) kvq_formats::text::append_utf8(chars[k], line);
    lines.push_back(std::move(line));
    start = end;
  }
  return lines;
}

// Reads each byte as Windows-1252 and appends to whatever out already holds, so callers that want
// only this text must empty it first. Code points below 0x20 and from 0x7F to 0x9F become a
// question mark.
void append_peer_text(std::span<const std::uint8_t> bytes, std::string& out) {
  for (const std::uint8_t b : bytes) {
    const char32_t cp = kvq_formats::text::cp1252_code_point(b);
    if (cp < 0x20 || (cp >= 0x7F && cp < 0xA0))
      out += '?';
    else
      kvq_formats::text::append_utf8(cp, out);
  }
}

std::string peer_text(std::span<const std::uint8_t> bytes) {
  std::string out;
  append_peer_text(bytes, out);
  return out;
}

void lobby_game_rows(std::span<const LobbyGameRecord> games, const FeStringTables& texts, std::uint64_t& counter,
                     std::vector<fe_lists::ListItem>& out) {
  for (const auto& g : games) {
    fe_lists::RowItem row;
    auto& cells = row.row.cells;
    cells.push_back(cell("ID_GAMEPOS", std::to_string(counter + 1), -4.0f));
    cells.push_back(cell("ID_GAMEPOS", g.name, 4.0f));
    cells.push_back(cell("ID_TRACKPOS", std::to_string(g.track), -4.0f));
    // Track names sit at consecutive text ids from the base: track 3 looks up 43.
    cells.push_back(cell("ID_TRACKPOS", text_or(texts, g.track + kTrackTextBase, kNotFound), 4.0f));
    cells.push_back(
        cell("ID_MODEPOS", g.mode < kModeTexts.size() ? text_or(texts, kModeTexts[g.mode], kNotFound) : "", 4.0f));
    cells.push_back(cell("ID_VERPOS", g.version, 4.0f));
    out.emplace_back(std::move(row));
    ++counter;
  }
}

void lan_session_rows(std::span<const LanSessionRecord> sessions, std::uint64_t& counter,
                      std::vector<fe_lists::ListItem>& out) {
  for (const auto& s : sessions) {
    fe_lists::RowItem row;
    row.row.cells = game_list_row_texts(counter, s.name, 0, 0, s.players, s.ping_known == 1 ? 1 : 0, s.ping);
    out.emplace_back(std::move(row));
    ++counter;
  }
}

void lobby_server_rows(std::span<const LobbyServerRecord> servers, std::uint64_t& counter,
                       std::vector<fe_lists::ListItem>& out) {
  for (const auto& s : servers) {
    fe_lists::RowItem row;
    // One 64-bit status packs three numbers: players in the top 16 bits, the game value in the
    // next 16 and the ping in the low 32. 0x0005000200000064 reads as 5 players, value 2, ping
    // 100. The cast to 16 bits is what drops the players from the game value.
    row.row.cells = game_list_row_texts(counter, s.name, 1, static_cast<std::uint16_t>(s.status >> 32),
                                        static_cast<std::uint32_t>(s.status >> 48),
                                        1, static_cast<std::uint32_t>(s.status & 0xFFFFFFFFu));
    out.emplace_back(std::move(row));
    ++counter;
  }
}

// Refills rows and cells in place so that a list refreshed often reuses its strings. Whatever an
// earlier fill left behind must therefore be overwritten, reset or trimmed here. When the session
// lists no players, each row is left unmarked and without cells, but the counter still advances.
void player_rows(std::span<const PlayerRecord> players, const PlayerListSession& session, const FeStringTables& texts,
                 std::uint64_t& counter, std::vector<fe_lists::ListItem>& out) {
  const auto text_of = [&](std::uint32_t id) {
    const auto t = kvq_formats::fe_strings::fe_text_by_id(texts, id);
    // A missing text gives an empty view here, not the "Not Found" used by the game rows.
    return t ? *t : std::string_view();
  };
  std::string scratch;
  std::size_t k = 0;
  for (const auto& p : players) {
    if (k >= out.size() || !std::holds_alternative<fe_lists::RowItem>(out[k])) out.emplace_back(fe_lists::RowItem{});
    auto& row = std::get<fe_lists::RowItem>(out[k]).row;
    ++k;
    row.marked = true;
    const bool seated = session.lists_players && p.seat < session.seats.size();
    // A row reused for a player without a seat would otherwise keep the former player's colour
    // marker.
    if (!seated) row.marker.reset();
    std::size_t used = 0;
    const auto next = [&]() -> ListCell& {
      // Growing the vector can move the cells, so a reference from next() must be finished with
      // before next() is called again.
      if (used == row.cells.size()) row.cells.emplace_back();
      return row.cells[used++];
    };
    if (session.lists_players) {
      scratch.clear();
      append_decimal(scratch, counter + 1);
      set_cell(next(), "ID_NAMEPOS", scratch, -4.0f, 1);
      auto& name = next();
      set_cell(name, "ID_NAMEPOS", {}, 4.0f, 0);
      append_peer_text(p.name, name.text);
      // An unknown or negative ping gets no cell. The sign test also has to come before the
      // unsigned cast, which would turn -1 into a huge value capped at 9999.
      if (const auto it = session.pings.find(p.id); it != session.pings.end() && it->second >= 0) {
        scratch.clear();
        append_decimal(scratch, std::min(static_cast<std::uint32_t>(it->second), kPingCap));
        set_cell(next(), "ID_CARPOS", scratch, -4.0f, 2);
      }
      if (p.seat < session.seats.size()) {
        const auto& seat = session.seats[p.seat];
        auto& car = next();
        set_cell(car, "ID_CARPOS", {}, 23.0f, 0);
        append_peer_text(seat.car_name, car.text);
        const bool racing = (session.seat_mask >> p.seat) & 1u;
        // Racing takes precedence over ready, and waiting is what remains.
        set_cell(next(), "ID_STATUSPOS", text_of(racing ? kRacingText : seat.ready ? kReadyText : kWaitingText), 4.0f,
                 0);
        const std::uint32_t c = seat.colour;
        // Swaps the lowest and third bytes and keeps the other two: 0x11223344 becomes 0x11443322.
        const std::uint32_t swapped = (c & 0xFF00FF00u) | ((c & 0xFFu) << 16) | ((c >> 16) & 0xFFu);
        if (!row.marker) row.marker.emplace();
        row.marker->element.assign("ID_CARPOS");
        row.marker->offset = 4.0f;
        row.marker->colour = swapped;
      }
    } else {
      row.marked = false;
    }
    // Drops cells left from a longer earlier fill of this row.
    row.cells.resize(used);
    ++counter;
  }
  out.resize(k);
}

// Halves round away from zero; 1.236 becomes 1.24, as near as a float can hold it.
Pose round_pose_to_hundredths(const Pose& pose) {
  Pose out{};
  for (std::size_t i = 0; i < pose.size(); ++i) out[i] = std::round(pose[i] * 100.0f) / 100.0f;
  return out;
}

// Converts to signed 16.16 fixed point, dropping any finer fraction toward zero: 1.5 becomes
// 98304. NaN becomes 0 and values out of range stick at the nearest limit. These tests must
// precede the cast, which is undefined for such values.
FixedPose pose_to_fixed(const Pose& pose) {
  FixedPose out{};
  for (std::size_t i = 0; i < pose.size(); ++i) {
    const double v = static_cast<double>(pose[i]) * 65536.0;
    if (std::isnan(v))
      out[i] = 0;
    else if (v >= 2147483648.0)
      out[i] = std::numeric_limits<std::int32_t>::max();
    else if (v < -2147483648.0)
      out[i] = std::numeric_limits<std::int32_t>::min();
    else
      out[i] = static_cast<std::int32_t>(v);
  }
  return out;
}

std::array<float, 3> lamp_tint(const std::array<float, 3>& colour) {
  constexpr std::array<float, 3> kWarmWhite{1.0f, 0.86f, 0.62f};
  std::array<float, 3> out{};
  // Pulls the colour 70 per cent of the way to warm white, so even black gives a glow of about
  // 0.7, 0.6, 0.43.
  for (std::size_t i = 0; i < 3; ++i) out[i] = 0.3f * colour[i] + 0.7f * kWarmWhite[i];
  return out;
}

const kvq_formats::career::CarDbEntry* find_car_by_id(std::span<const kvq_formats::career::CarDbEntry> cars,
                                                      std::string_view text) {
  return catalogue::find_by_model_name(cars, text);
}

}  // namespace open_driftmoor::app::list_texts
