/*
 * Turns set-up text of the form key=value into option records with the same word layout as those
 * of option messages. The text is cut at line feeds, each line is split at its first equals sign
 * and freed of blanks, and the key's id then decides whether the value becomes a text, a list or a
 * single number. A line that gives no record is passed over without an error. The functions keep
 * no state, and the two tables are constant.
 */
#include "kvq_net/options/setup_text.hpp"

#include <algorithm>
#include <array>

namespace kvq_net::options {
namespace {

using Span = std::span<const std::uint8_t>;

// Keys with a leading dot are not in this table, so a line for a single car's option gives no
// record. The id does more than label the key: parse_line picks the record's form by the range it
// falls in.
constexpr SetupKey kSetupKeys[] = {
    {1, "IMPORT"}, {3, "RAMP"}, {4, "GHOSTCAR"}, {5, "COMMPORT"}, {6, "DEBUGMODE"}, {7, "FE"}, {8, "PRELOAD"},
    {9, "NOINTROMOVIES"}, {10, "NOLOADINGSCREEN"}, {11, "LOCKSIM"},
    {12, "TRACKLOCALEID0"}, {13, "TRACKDIRECTION0"}, {14, "TRACKTRAFFIC0"}, {15, "TRACKLAPS0"}, {16, "RACE_TYPE"},
    {17, "NUM_LAPS"}, {18, "SKILL"}, {19, "COMM_MODE"}, {20, "COMMSPOSITIONAL"}, {21, "COPS"},
    {22, "TRAFFIC_DENSITY"}, {23, "CATCHUP_LOGIC"}, {24, "SGGE"}, {25, "RALLY"}, {26, "HEAVY"}, {27, "DERBY"},
    {28, "SCENENUMBER"}, {29, "LINEAR_TRACK"}, {30, "WEATHER"}, {31, "FOG"},
    {32, "DAMAGE"}, {33, "TIME"}, {34, "MIRROR"}, {35, "REVERSE"}, {36, "MEASUREMENT"}, {37, "RAND_SEED"},
    {38, "NUMCARS"}, {39, "NUMPLAYERRACECARS"}, {40, "NUMOPPONENTRACECARS"}, {41, "NOCOLLISION"},
    {42, "NUMSMACKABLES"}, {43, "DISPATCH_SPEECH"}, {44, "REVERSE_CALL"}, {45, "LANGUAGE_SPEECH"},
    {46, "SPEECHNUMLOCATIONS"},
    {271, "TRACK_NAME"}, {272, "REPLAY_FILENAME"}, {273, "FE_PLAYER_FILENAME"},
    {274, "SPEECHLOCATIONNAME0"}, {275, "SPEECHLOCATIONNAME1"}, {276, "SPEECHLOCATIONNAME2"},
    {277, "SPEECHLOCATIONNAME3"}, {278, "SPEECHLOCATIONNAME4"}, {279, "SPEECHLOCATIONNAME5"},
    {280, "SPEECHLOCATIONNAME6"}, {281, "SPEECHLOCATIONNAME7"}, {282, "SPEECHLOCATIONNAME8"},
    {283, "SPEECHLOCATIONNAME9"}, {284, "SPEECHLOCATIONNAME10"}, {285, "SPEECHLOCATIONNAME11"},
    {286, "SPEECHLOCATIONNAME12"}, {287, "SPEECHLOCATIONNAME13"}, {288, "SPEECHLOCATIONNAME14"},
    {289, "SPEECHLOCATIONNAME15"}, {290, "SPEECHLOCATIONNAME16"}, {291, "SPEECHLOCATIONNAME17"},
    {292, "SPEECHLOCATIONNAME18"}, {293, "SPEECHLOCATIONNAME19"},
    {323, "PLAYLIST"}, {324, "SPEECHSTARTSLICE"}, {325, "SPEECHENDSLICE"},
};
static_assert(std::size(kSetupKeys) == 71);

// Several names may share a number, since the search goes by name. Names must stay distinct
// without regard to case, because the first match wins.
constexpr ValueName kValueNames[] = {
    {"SingleRace", 0}, {"Pursuit", 1}, {"Tournament", 2}, {"KnockOut", 3}, {"SkillsTest", 4},
    {"GameSetup_kNoComm", 0}, {"GameSetup_kSplitScreen", 1}, {"Network", 4}, {"numCars", 9},
    {"Human", 1}, {"AI", 2}, {"Traffic", 4}, {"Cop", 8}, {"SuperCop", 16}, {"Smackable", 128}, {"HumanCop", 65},
    {"manual", 0}, {"auto", 1}, {"Fly", 1},
    {"English", 0}, {"German", 1}, {"French", 2}, {"Spanish", 3}, {"Italian", 4}, {"Swedish", 5}, {"British", 6},
    {"BumperCam", 0}, {"BumperCam2", 1}, {"TailCam0", 2}, {"TailCam1", 3}, {"TailCam2", 4}, {"HeliCam0", 5},
    {"HeliCam1", 6}, {"HeliCam2", 7}, {"ShotgunCam2", 8}, {"ShotgunCam3", 9}, {"CircleCam", 10},
    {"SplineCam", 11}, {"TVCam", 12}, {"BlimpCam", 13}, {"AnimCam", 14}, {"ReverseCam1", 15}, {"CopCam1", 17},
    {"CopCam2", 18}, {"CopCam3", 19}, {"DirectorsCam", 20}, {"LastCam", 21},
    {"SELECT", 1}, {"START", 8}, {"UP", 16}, {"RIGHT", 32}, {"DOWN", 64}, {"LEFT", 128}, {"LEFTSHIFT2", 256},
    {"RIGHTSHIFT2", 512}, {"LEFTSHIFT1", 1024}, {"RIGHTSHIFT1", 2048}, {"TRIANGLE", 4096}, {"CIRCLE", 8192},
    {"CROSS", 16384}, {"SQUARE", 32768},
    {"SC_ESC", 1}, {"SC_1", 2}, {"SC_2", 3}, {"SC_3", 4}, {"SC_4", 5}, {"SC_5", 6}, {"SC_6", 7}, {"SC_7", 8},
    {"SC_8", 9}, {"SC_9", 10}, {"SC_0", 11}, {"SC_MINUS", 12}, {"SC_EQUAL", 13}, {"SC_BS", 14}, {"SC_TAB", 15},
    {"SC_Q", 16}, {"SC_W", 17}, {"SC_E", 18}, {"SC_R", 19}, {"SC_T", 20}, {"SC_Y", 21}, {"SC_U", 22},
    {"SC_I", 23}, {"SC_O", 24}, {"SC_P", 25}, {"SC_LBRACKET", 26}, {"SC_RBRACKET", 27}, {"SC_ENTER", 28},
    {"SC_CTRL", 29}, {"SC_A", 30}, {"SC_S", 31}, {"SC_D", 32}, {"SC_F", 33}, {"SC_G", 34}, {"SC_H", 35},
    {"SC_J", 36}, {"SC_K", 37}, {"SC_L", 38}, {"SC_COLON", 39}, {"SC_QUOTE", 40}, {"SC_BQUOTE", 41},
    {"SC_LSHIFT", 42}, {"SC_Z", 44}, {"SC_X", 45}, {"SC_C", 46}, {"SC_V", 47}, {"SC_B", 48}, {"SC_N", 49},
    {"SC_M", 50}, {"SC_COMMA", 51}, {"SC_PERIOD", 52}, {"SC_QUESTION", 53}, {"SC_RSHIFT", 54},
    {"SC_PRTSRC", 55}, {"SC_ALT", 56}, {"SC_SPACE", 57}, {"SC_CAPLOCK", 58}, {"SC_F1", 59}, {"SC_F2", 60},
    {"SC_F3", 61}, {"SC_F4", 62}, {"SC_F5", 63}, {"SC_F6", 64}, {"SC_F7", 65}, {"SC_F8", 66}, {"SC_F9", 67},
    {"SC_F10", 68}, {"SC_NUMLOCK", 69}, {"SC_SCROLLLOCK", 70}, {"SC_HOME", 71}, {"SC_UP", 72}, {"SC_PGUP", 73},
    {"SC_NPMINUS", 74}, {"SC_LEFT", 75}, {"SC_CENTER", 76}, {"SC_RIGHT", 77}, {"SC_PLUS", 78}, {"SC_END", 79},
    {"SC_DOWN", 80}, {"SC_PGDN", 81}, {"SC_INS", 82}, {"SC_DEL", 83},
};
static_assert(std::size(kValueNames) == 143);

// Covers ASCII letters and nothing else, whatever the locale; bytes from 0x80 up are compared as
// they are.
constexpr std::uint8_t lower(std::uint8_t c) { return c >= 'A' && c <= 'Z' ? static_cast<std::uint8_t>(c + 32) : c; }

bool same_ascii_case(Span a, std::string_view b) {
  // The lengths must agree, so the start of a name does not match, and b can be indexed by a's
  // positions.
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(static_cast<std::uint8_t>(b[i]))) return false;
  }
  return true;
}

bool is_letter(std::uint8_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
// A line feed is not a blank here, so strip_blanks leaves the line structure of a longer text
// alone.
bool is_blank(std::uint8_t c) { return c == ' ' || c == '\t' || c == '\r'; }

// Blanks go from the middle as well as the ends: "NUM _LAPS" still finds its key, and a track name
// "Hill Road" becomes "HillRoad".
std::vector<std::uint8_t> stripped(Span s) {
  std::vector<std::uint8_t> out;
  out.reserve(s.size());
  for (std::uint8_t c : s) {
    if (!is_blank(c)) out.push_back(c);
  }
  return out;
}

// A view without a copy, so the string must outlive the span.
Span as_bytes(std::string_view s) { return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()}; }

const SetupKey* find_key(Span key) {
  for (const SetupKey& k : kSetupKeys) {
    if (same_ascii_case(key, k.key)) return &k;
  }
  return nullptr;
}

// One line without its line feed; none when it gives no record.
std::optional<OptionRecord> parse_line(Span line) {
  if (!line.empty() && line.back() == '\r') line = line.first(line.size() - 1);
  const auto first = std::find_if(line.begin(), line.end(), [](std::uint8_t c) {
    return !(c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f');
  });
  // A hash sign makes a comment only as the first visible character. Further along it is part of
  // the key or value.
  if (first != line.end() && *first == '#') return std::nullopt;
  // The first equals sign divides the line, so later ones stay in the value.
  const auto eq = std::find(line.begin(), line.end(), std::uint8_t{'='});
  if (eq == line.end()) return std::nullopt;
  const auto at = static_cast<std::size_t>(eq - line.begin());
  const std::vector<std::uint8_t> key = stripped(line.first(at));
  const std::vector<std::uint8_t> value = stripped(line.subspan(at + 1));
  const SetupKey* k = find_key(key);
  // These two keys are known but do not become records.
  if (k == nullptr || k->key == "IMPORT" || k->key == "FE") return std::nullopt;
  // In the table this range covers ids 271 to 293, the text options. The value is cut to 15 bytes,
  // which with the zero byte fill 4 words.
  if (k->id >= 270 && k->id <= 313) {
    return text_record(k->id, Span(value).first(std::min<std::size_t>(value.size(), 15)));
  }
  // In the table this covers 323 to 325, the lists. The 0 holds the place of the count, which is
  // known only after the values have been read.
  if (k->id >= 322 && k->id <= 326) {
    OptionRecord r{k->id, 0};
    Span rest(value);
    while (!rest.empty()) {
      const auto comma = std::find(rest.begin(), rest.end(), std::uint8_t{','});
      const auto n = static_cast<std::size_t>(comma - rest.begin());
      // Empty pieces are skipped, so "3,,5" gives a count of 2 and the values 3 and 5. A piece
      // holds no comma, so the packing in parse_option_value does not take place here.
      if (n > 0) r.push_back(static_cast<std::uint32_t>(parse_option_value(rest.first(n))));
      rest = comma == rest.end() ? Span{} : rest.subspan(n + 1);
    }
    // The id and the count word are not values.
    r[1] = static_cast<std::uint32_t>(r.size() - 2);
    return r;
  }
  // A key with nothing after the equals sign gives the value 0.
  return OptionRecord{k->id, static_cast<std::uint32_t>(parse_option_value(value))};
}

}  // namespace

std::span<const SetupKey> setup_keys() { return kSetupKeys; }
std::span<const ValueName> value_names() { return kValueNames; }

std::string strip_blanks(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (!is_blank(static_cast<std::uint8_t>(c))) out.push_back(c);
  }
  return out;
}

// Reads the value byte by byte: d is the number in progress and p holds the parts before the last
// comma. Bytes that fit no branch are ignored, so odd input gives some number and not an error.
std::int32_t parse_option_value(Span v) {
  // Unsigned throughout: the title's sums wrap at 32 bits.
  std::uint32_t d = 0;
  std::uint32_t base = 10;
  std::uint32_t sign = 1;
  std::uint32_t p = 0;
  std::uint32_t c = 0;
  for (std::size_t i = 0; i < v.size(); ++i) {
    const std::uint8_t b = v[i];
    if (b == '-') {
      // The sign is applied to each digit as it is added, so "-12" runs through -1 to -12 and
      // needs no step at the end.
      sign = static_cast<std::uint32_t>(-1);
    } else if (b == 'x' || b == 'X') {
      // Base 16 is chosen only while the number is still 0, so "0x1F" gives 1 and then 31, while
      // the x in "12x3" is ignored and gives 123.
      if (d == 0) base = 16;
    } else if (b == ' ') {
      // A space starts a new number but keeps the base and the packed parts. Values from
      // parse_line have no blanks left, so this matters for direct callers.
      d = 0;
      sign = 1;
    } else if (b == ',') {
      // The first two parts share the upper half, four bits apart, and later ones are shifted by
      // 8. For "1,2,3,4", p goes through 0x10000, 0x120000 and 0x120300, and the final sum is
      // 0x120304.
      p = c < 2 ? (p << 4) | (d << 16) : p | (d << 8);
      c += 1;
      base = 10;
      d = 0;
      sign = 1;
    } else if (b >= '0' && b <= '9') {
      d = d * base + (b - '0') * sign;
    } else if (base == 16 && ((b >= 'A' && b <= 'F') || (b >= 'a' && b <= 'f'))) {
      // This branch stands before the search for names, so the A in "0xA" is read as a digit.
      d = d * 16 + static_cast<std::uint32_t>(lower(b) - 'a' + 10) * sign;
    } else if (d == 0 && is_letter(b)) {
      // The rest of the value from this letter on must be one whole name: "Network" gives 4. An
      // unknown name gives 0, and the scan ends either way.
      const Span rest = v.subspan(i);
      const auto it = std::find_if(std::begin(kValueNames), std::end(kValueNames),
                                   [&](const ValueName& n) { return same_ascii_case(rest, n.name); });
      d = it != std::end(kValueNames) ? static_cast<std::uint32_t>(it->value) : 0;
      break;
    }
  }
  // The last number has no comma after it and is added here.
  return static_cast<std::int32_t>(p + d);
}

std::int32_t parse_option_value(std::string_view v) { return parse_option_value(as_bytes(v)); }

// Records come out in line order, and a repeated key gives a record each time. A last line without
// a line feed is still read.
std::vector<OptionRecord> parse_setup_text(Span text) {
  std::vector<OptionRecord> out;
  while (!text.empty()) {
    const auto lf = std::find(text.begin(), text.end(), std::uint8_t{'\n'});
    const auto n = static_cast<std::size_t>(lf - text.begin());
    if (auto r = parse_line(text.first(n))) out.push_back(std::move(*r));
    text = lf == text.end() ? Span{} : text.subspan(n + 1);
  }
  return out;
}

std::vector<OptionRecord> parse_setup_text(std::string_view text) { return parse_setup_text(as_bytes(text)); }

}  // namespace kvq_net::options
