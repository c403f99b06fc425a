/*
 * Parses a settings text of KEY=value assignments into a table of lower-case keys and text values.
 * parse_fetxt runs one Parser over the main text and then over the override lines; an '=' or '['
 * makes it look back for the key, find its Keyword and read the value as the keyword's kind asks.
 * Imports recurse through the loader and append to the same entry list, so the last assignment of
 * a key wins. Overrides sit in a process-wide pointer that load_fe_txt reads when called, so they
 * must be set before that. The getters turn stored text back into numbers.
 */
#include "kvq_formats/fetxt.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <charconv>
#include <limits>
#include <utility>

#include "kvq_formats/files.hpp"
#include "kvq_formats/text.hpp"

namespace kvq_formats::fetxt {
namespace {

using Bytes = std::span<const std::uint8_t>;

// ---- keyword tables -------------------------------------------------------

constexpr std::uint16_t kTypeCode = 543;

struct KeywordTable {
  std::vector<Keyword> rows;
  std::unordered_map<std::string, std::size_t> by_name;  // upper case
};

// The code alone picks the kind, so these bounds must agree with the order in which build_keywords
// adds names: VOICEOVERNET, the last of the numbers, gets 269 and CAR gets 542.
KeywordKind kind_of_code(std::uint16_t code) {
  if (code == 1) return KeywordKind::Import;
  if (code <= 269) return KeywordKind::Number;
  if (code <= 313) return KeywordKind::ShortText;
  if (code <= 321) return KeywordKind::CarText;
  if (code <= 325) return KeywordKind::NumberList;
  if (code <= 333) return KeywordKind::CarList;
  if (code <= 541) return KeywordKind::Binding;
  if (code == 542) return KeywordKind::Car;
  return KeywordKind::CarNumber;
}

// Codes come from position, not from the names. Inserting or removing a name shifts every later
// code, moves names across the bounds in kind_of_code and breaks kTypeCode, which must land on
// .TYPE. A name added with the flag off is still recognised and its value consumed.
KeywordTable build_keywords() {
  std::vector<std::string> names;
  std::vector<bool> stored;
  const auto add = [&](std::string n, bool on = true) {
    names.push_back(std::move(n));
    stored.push_back(on);
  };
  const auto range = [&](std::string_view prefix, int from, int to) {
    for (int i = from; i <= to; ++i) add(std::string(prefix) + std::to_string(i));
  };
  const auto list = [&](std::initializer_list<std::string_view> items) {
    for (auto n : items) add(std::string(n));
  };

  add("IMPORT", false);
  add("RAMP", false);
  add("GHOSTCAR", false);
  add("COMMPORT", false);
  list({"DEBUGMODE", "FE", "PRELOAD", "NOINTROMOVIES", "NOLOADINGSCREEN", "LOCKSIM",
        "TRACKLOCALEID0", "TRACKDIRECTION0", "TRACKTRAFFIC0", "TRACKLAPS0", "RACE_TYPE",
        "NUM_LAPS", "SKILL", "COMM_MODE", "COMMSPOSITIONAL", "COPS", "TRAFFIC_DENSITY",
        "CATCHUP_LOGIC", "SGGE", "RALLY", "HEAVY", "DERBY", "SCENENUMBER", "LINEAR_TRACK",
        "WEATHER", "FOG", "DAMAGE", "TIME", "MIRROR", "REVERSE", "MEASUREMENT", "RAND_SEED",
        "NUMCARS", "NUMPLAYERRACECARS", "NUMOPPONENTRACECARS", "NOCOLLISION", "NUMSMACKABLES",
        "DISPATCH_SPEECH", "REVERSE_CALL", "LANGUAGE_SPEECH", "SPEECHNUMLOCATIONS",
        "FEGAME_TYPE"});
  add("WASREPLAY", false);
  list({"LANGUAGE", "VIEWDISTANCE", "AUDIOOFF", "AUDIOQUALITY", "AUDIO3D", "MUSICLEVEL",
        "SFXLEVEL", "ENGINELEVEL", "SPEECHLEVEL", "AMBIENTLEVEL", "NUMPLAYLISTSONGS", "LOCAL_CAR",
        "WIDTH", "HEIGHT", "DEPTH", "WINDOW", "RENDERDEVICE", "RANDOMPLAYLIST", "WIDESCREEN",
        "CARCHROME", "CARDETAIL", "SPECIALFX", "SPECULAR", "TRIPLEBUFFER",
        "ADJUSTABLEVIEWDISTANCE", "HEADLIGHTS", "LENSFLARE", "GAMMACORRECTION", "MIPMAPPING",
        "TEXTUREDETAIL", "TEXTUREDDAMAGE", "SHADOWMAPPING", "DETAILEDSHADOWS", "REFLECTIONS",
        "SKYRENDERING", "DRAWSYNC", "NOMIP", "SKYRED", "SKYGREEN", "SKYBLUE", "SKYOFF",
        "SCREENLAYOUT", "SPEEDOMETER", "SPEEDUNITS", "HUDTACHOMETER", "DAMAGEDISPLAY", "MAP",
        "MAPSCALE", "OPPONENTLIST", "SPLITTIMES", "DISPLAYCOLORS", "DRIVERSNAPSHOT",
        "TRANSLUCENCY", "REARVIEWMIRRROR", "RECORDTIME", "GEAR", "SPEEDOSTYLEKMH",
        "SPEEDOSTYLEMPH", "NEEDLESTYLE", "NEEDLEPIVOT", "TACHSTYLE", "TACHSTARTANGLE",
        "TACHDEGREESPERUNIT", "TACHTOTALUNITS", "SPEEDOSTARTANGLE", "SPEEDODEGREESPERUNIT",
        "SPEEDOTOTALUNITS", "FESFXENABLED", "FEBIGOLOVALENABLED", "FEMOVIESENABLED",
        "FEDEBUGPRINTSENABLED", "FEHEADERTEXTENABLED", "FEZBUFFERCLEARENABLED",
        "FETRANSITIONSENABLED", "FEFADESENABLED", "FEALPHAENABLED", "FELOWENDCARD",
        "FENOUSELESSART", "CONFIGP0", "DEADSPOT0", "STEERINGRANGE0", "IIMAXRANGE0", "IMAXRANGE0",
        "J1MAX0", "J1MIN0", "J2MAX0", "J2MIN0", "FFTOTALVOLUME0", "FFROADVOLUME0",
        "FFENGINEVOLUME0", "FFCOLLISIONVOLUME0", "FFROADGRIPVOLUME0", "CONFIGP1", "DEADSPOT1",
        "STEERINGRANGE1", "IIMAXRANGE1", "IMAXRANGE1", "J1MAX1", "J1MIN1", "J2MAX1", "J2MIN1",
        "REPLAY"});
  range("TRACKRECORDS", 1, 8);
  range("LAPRECORDS", 1, 8);
  range("TOURNAMENTRACEPOINTS", 1, 8);
  range("TOURNAMENTTOTALPOINTS", 1, 8);
  list({"TOURNAMENTSAFEDRIVINGBONUS", "TOURNAMENTLASTRACE", "TOURNAMENTENDOFERA",
        "TOURNAMENTERA", "TOURNRACEINDEX"});
  range("TOURNRACEPRIZEMONEY", 1, 8);
  add("TOURNRACESAFEBONUS");
  range("TOURNPLAYEREARNINGS", 1, 8);
  range("TOURNBONUSPRIZEMONEY", 1, 8);
  add("TOURNAMENTRALLY");
  range("TOURNAMENTTOTALTIME", 1, 8);
  range("TOURNAMENTRACEWINNINGS", 1, 10);
  range("TOURNAMENTRACESAFEBONUSES", 1, 10);
  add("TOURNAMENTNUMRACESCOMPLETED");
  range("FACTORYDRIVERPASSID", 1, 3);
  range("FACTORYDRIVERFAILID", 1, 3);
  list({"FACTORYDRIVERTIMELIMIT", "FACTORYDRIVERDAMAGELIMIT", "FACTORYDRIVERCONEIMIT",
        "FACTORYDRIVERTCONEPENALTY", "FACTORYDRIVERCHARACTER", "FACTORYDRIVERMINRANK", "CHEAT",
        "CASTANET", "MISSION"});
  for (auto n : {"VIDEOSTART", "VIDEOEND", "SLICE", "DEBUGUSER", "SPEEDRECORD", "WHICHRECORD",
                 "METHODRECORD", "VIDEO", "FLAREDATABASE"})
    add(n, false);
  list({"HOSTGAME", "VOICEOVERNET"});
  const std::size_t number_end = names.size();

  list({"TRACK_NAME", "REPLAY_FILENAME", "FE_PLAYER_FILENAME"});
  range("SPEECHLOCATIONNAME", 0, 19);
  list({"DRIVER", "USERNAME", "JOINGAME"});
  range("TRACKRECORDSNAME", 1, 8);
  range("TRACKRECORDSCAR", 1, 8);
  list({".DRIVERNAME", ".LICENSE", ".FILENAME", ".SPECNAME", ".AISPECNAME", ".SOUNDNAME",
        ".FEMULTIPLAYERCARNAME"});
  list({"PLAYLIST", "SPEECHSTARTSLICE", "SPEECHENDSLICE"});
  list({".CAMERA", ".COLORCONFIG", ".GEOMCONFIG", ".PARTINDEX", ".PARTDAMAGE", ".DAMAGEZONES"});

  const std::array<std::string_view, 18> actions = {
      "LEAVERACE",  "SHIFTUP",    "SHIFTDOWN", "ABORT",     "RESET",       "AIDRIVE",
      "CALLBACKUP", "CALLROADBLOCK", "CALLSPIKEBELT", "SIGNALLEFT", "SIGNALRIGHT", "SIREN",
      "LIGHTSON",   "LIGHTOFF",   "HIGHBEAMS", "SWITCHMUSIC", "CYCLECAMERA", "TOGGLEHUD"};
  // Bindings carry the flag off and are stored all the same.
  const auto bind = [&](std::string n) { add(std::move(n), false); };
  for (std::string_view p : {"C1_", "C2_"}) {
    for (auto n : {"COMMAND1", "COMMAND2", "LEFT", "RIGHT", "GAS", "BRAKE", "HANDBRAKE", "HORN"})
      bind(std::string(p) + n);
    // The empty middle part yields the bare action names, so each prefix adds 8 + 4 * 18 = 80
    // bindings.
    for (std::string_view mid : {"LONGPRESS_", "", "COMMAND1_", "COMMAND2_"})
      for (auto a : actions) bind(std::string(p) + std::string(mid) + std::string(a));
  }
  bind("MAINEXIT");
  for (auto n : {"UP", "DOWN", "LEFT", "RIGHT", "SELECT", "CANCEL", "SWITCH", "PAUSE", "PAUSEJOY",
                 "ROTCAMCCLOCK", "ROTCAMSTOP", "ROTCAMCLOCK", "SCREENSHOT", "TOGGLEPAUSEMENU",
                 "VIEWDISTANCE", "HORIZON", "SFX", "MUSIC", "LOOKBEHIND", "LOOKLEFT", "LOOKRIGHT",
                 "LOOKFORWARD", "CYCLECAMERA", "TOGGLEHUD", "CYCLEHUD", "TOGGLEREARVIEW",
                 "TOGGLEMAP", "CYCLEMAP", "ZOOMINMAP", "ZOOMOUTMAP", "HUDTRANSPARENCY"})
    bind(std::string("I_") + n);
  for (auto n : {"SELECT", "LEFTSTICK", "RIGHTSTICK", "START", "UP", "RIGHT", "DOWN", "LEFT",
                 "LEFTSHIFT2", "RIGHTSHIFT2", "LEFTSHIFT1", "RIGHTSHIFT1", "TRIANGLE", "CIRCLE",
                 "CROSS", "SQUARE"})
    bind(std::string("PSX_") + n);
  add("CAR", false);
  list({".TYPE", ".CLASS", ".TRANSMISSION", ".RAMPS", ".RAMPG", ".RAMPB", ".COLOUR",
        ".FEMULTIPLAYERCARID", ".FINALRATIO", ".FIRSTRATIO", ".SECONDRATIO", ".THIRDRATIO",
        ".FOURTHRATIO", ".FIFTHRATIO", ".SIXTHRATIO", ".REVERSERATIO", ".FRONTDOWNFORCE",
        ".REARDOWNFORCE", ".BRAKEBIAS", ".RIDEHEIGHT", ".SUSPENSIONSTIFFNESS",
        ".SUSPENSIONTRAVEL", ".STEERINGTOE", ".SHOCKRATE", ".FRONTTIREPRESSURE",
        ".REARTIREPRESSURE", ".AIDRIVE", ".ABS", ".TRACTION", ".BESTLINE", ".DRIVER",
        ".PERSONALITY", ".SKILLSLOW", ".SKILLMEDIUM", ".SKILLFAST", ".SKILLDEFAULT",
        ".SKILLRANGESLOW", ".SKILLRANGEMEDIUM", ".SKILLRANGEFAST", ".SKILLRANGEDEFAULT",
        ".STARTINGPOS", ".SPEECHCOLOUR", ".COUNTRY", ".BODYSTYLE", ".CABRIODOWN", ".PASSENGER",
        ".RACENUMBER", ".STRIPEPACKAGE", ".TINYCAR", ".GLASSCAR", ".TACH0RPM", ".TACH1000RPM",
        ".SPEEDO0KM", ".SPEEDO100KM", ".READY", ".LOADINGAMOUNT"});
  (void)number_end;

  KeywordTable t;
  constexpr std::array<std::uint16_t, 8> kUnused = {2, 47, 270, 294, 314, 322, 326, 327};
  std::uint16_t code = 0;
  for (std::size_t i = 0; i < names.size(); ++i) {
    // A loop and not a single test, because unused codes can be neighbours: after 325 it passes
    // 326 and 327 and gives .CAMERA 328.
    do {
      ++code;
    } while (std::find(kUnused.begin(), kUnused.end(), code) != kUnused.end());
    t.rows.push_back(Keyword{names[i], code, stored[i], kind_of_code(code)});
    t.by_name.try_emplace(names[i], i);
  }
  return t;
}

// Built on first use and not changed afterwards, so the pointers into rows that find_keyword hands
// out stay valid.
const KeywordTable& keywords() {
  static const KeywordTable table = build_keywords();
  return table;
}

struct ValueKeyword {
  std::string_view name;
  std::int32_t value;
};

// Words that fetxt_keyword_mask accepts in place of a number. The key plays no part in the search,
// so a word means the same value wherever it is used, and the first match in list order counts.
constexpr ValueKeyword kValueKeywords[] = {
    {"SingleRace", 0}, {"Pursuit", 1}, {"Tournament", 2}, {"KnockOut", 3}, {"SkillsTest", 4},
    {"GameSetup_kNoComm", 0}, {"GameSetup_kSplitScreen", 1}, {"Network", 4}, {"numCars", 9},
    {"Human", 1}, {"AI", 2}, {"Traffic", 4}, {"Cop", 8}, {"SuperCop", 16}, {"Smackable", 128},
    {"HumanCop", 65},
    {"manual", 0}, {"auto", 1}, {"Fly", 1},
    {"English", 0}, {"German", 1}, {"French", 2}, {"Spanish", 3}, {"Italian", 4},
    {"Swedish", 5}, {"British", 6},
    {"BumperCam", 0}, {"BumperCam2", 1}, {"TailCam0", 2}, {"TailCam1", 3}, {"TailCam2", 4},
    {"HeliCam0", 5}, {"HeliCam1", 6}, {"HeliCam2", 7}, {"ShotgunCam2", 8}, {"ShotgunCam3", 9},
    {"CircleCam", 10}, {"SplineCam", 11}, {"TVCam", 12}, {"BlimpCam", 13}, {"AnimCam", 14},
    {"ReverseCam1", 15}, {"CopCam1", 17}, {"CopCam2", 18}, {"CopCam3", 19},
    {"DirectorsCam", 20}, {"LastCam", 21},
    {"UP", 16}, {"RIGHT", 32}, {"DOWN", 64}, {"LEFT", 128}, {"TRIANGLE", 4096},
    {"CIRCLE", 8192}, {"CROSS", 16384}, {"SQUARE", 32768}, {"START", 8}, {"SELECT", 1},
    {"LEFTSHIFT1", 1024}, {"LEFTSHIFT2", 256}, {"RIGHTSHIFT1", 2048}, {"RIGHTSHIFT2", 512},
    // Make codes of scan-code set 1.
    {"SC_ESC", 1}, {"SC_1", 2}, {"SC_2", 3}, {"SC_3", 4}, {"SC_4", 5}, {"SC_5", 6},
    {"SC_6", 7}, {"SC_7", 8}, {"SC_8", 9}, {"SC_9", 10}, {"SC_0", 11}, {"SC_MINUS", 12},
    {"SC_EQUAL", 13}, {"SC_BS", 14}, {"SC_TAB", 15}, {"SC_Q", 16}, {"SC_W", 17}, {"SC_E", 18},
    {"SC_R", 19}, {"SC_T", 20}, {"SC_Y", 21}, {"SC_U", 22}, {"SC_I", 23}, {"SC_O", 24},
    {"SC_P", 25}, {"SC_LBRACKET", 26}, {"SC_RBRACKET", 27}, {"SC_ENTER", 28}, {"SC_CTRL", 29},
    {"SC_A", 30}, {"SC_S", 31}, {"SC_D", 32}, {"SC_F", 33}, {"SC_G", 34}, {"SC_H", 35},
    {"SC_J", 36}, {"SC_K", 37}, {"SC_L", 38}, {"SC_COLON", 39}, {"SC_QUOTE", 40},
    {"SC_BQUOTE", 41}, {"SC_LSHIFT", 42}, {"SC_Z", 44}, {"SC_X", 45}, {"SC_C", 46},
    {"SC_V", 47}, {"SC_B", 48}, {"SC_N", 49}, {"SC_M", 50}, {"SC_COMMA", 51},
    {"SC_PERIOD", 52}, {"SC_QUESTION", 53}, {"SC_RSHIFT", 54}, {"SC_PRTSRC", 55},
    {"SC_ALT", 56}, {"SC_SPACE", 57}, {"SC_CAPLOCK", 58}, {"SC_F1", 59}, {"SC_F2", 60},
    {"SC_F3", 61}, {"SC_F4", 62}, {"SC_F5", 63}, {"SC_F6", 64}, {"SC_F7", 65}, {"SC_F8", 66},
    {"SC_F9", 67}, {"SC_F10", 68}, {"SC_NUMLOCK", 69}, {"SC_SCROLLLOCK", 70}, {"SC_HOME", 71},
    {"SC_UP", 72}, {"SC_PGUP", 73}, {"SC_NPMINUS", 74}, {"SC_CENTER", 76}, {"SC_PLUS", 78},
    {"SC_END", 79}, {"SC_DOWN", 80}, {"SC_PGDN", 81}, {"SC_INS", 82}, {"SC_DEL", 83},
    {"SC_LEFT", 75}, {"SC_RIGHT", 77},
};
static_assert(std::size(kValueKeywords) == 143);

std::string_view as_text(Bytes b) {
  return {reinterpret_cast<const char*>(b.data()), b.size()};
}
Bytes as_bytes(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// Matches without regard to ASCII case by raising the key to upper case, the form by_name uses.
// Keys over 63 bytes are turned away before the copy.
const Keyword* find_keyword(std::string_view key) {
  if (key.empty() || key.size() > 63) return nullptr;
  std::string upper(key);
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  const auto& t = keywords();
  const auto it = t.by_name.find(upper);
  return it == t.by_name.end() ? nullptr : &t.rows[it->second];
}

// ---- the scanner ----------------------------------------------------------

bool is_blank(std::uint8_t b) { return b == '\t' || b == '\r' || b == ' '; }

struct Field {
  std::string bytes;
  std::size_t next;  // one past the byte where collection ended
};

enum class Stops { Line, Comma, Bracket, Equals };

// A NUL ends collection in each mode. A newline does so only with Line; in the other modes it is
// collected like any other byte.
bool stops_at(Stops s, std::uint8_t b) {
  if (b == 0) return true;
  switch (s) {
    case Stops::Line: return b == '\n';
    case Stops::Comma: return b == ',';
    case Stops::Bracket: return b == ']';
    case Stops::Equals: return b == '=';
  }
  return false;
}

// Collects bytes from `pos`: blanks skipped, up to a stop byte (consumed) or
// the end; after `limit` bytes the next byte is passed over unread.
Field collect(Bytes t, std::size_t pos, std::size_t limit, Stops stops = Stops::Line) {
  Field f{{}, t.size()};
  for (std::size_t i = pos; i < t.size(); ++i) {
    const std::uint8_t b = t[i];
    // The limit is tested before the byte is looked at. With limit 3, abcdef gives abc and next =
    // 4: the d is passed over and scanning resumes at the e.
    if (f.bytes.size() == limit || (!is_blank(b) && stops_at(stops, b))) {
      f.next = i + 1;
      return f;
    }
    if (!is_blank(b)) f.bytes.push_back(static_cast<char>(b));
  }
  return f;
}

// The key before a trigger at `trigger`: back to the line start, at most 63
// bytes, blanks removed.
std::string fetxt_collect_token(Bytes t, std::size_t trigger) {
  std::size_t start = trigger;
  while (start > 0 && t[start - 1] != '\n' && t[start - 1] != 0) --start;
  if (trigger - start > 63) start = trigger - 63;
  std::string key;
  for (std::size_t i = start; i < trigger; ++i) {
    if (!is_blank(t[i])) key.push_back(static_cast<char>(t[i]));
  }
  return key;
}

std::string lossy(std::string_view bytes) { return text::decode_utf8_lossy(as_bytes(bytes)); }

std::string lower_name(std::string_view upper) { return text::ascii_lower(upper); }

std::string first_15(std::string_view v) { return lossy(v.substr(0, 15)); }

// One instance serves a whole parse: the import counters and entries are shared by the main text,
// the files it pulls in and the overrides. It keeps a reference to the loader, which must outlive
// it.
class Parser {
 public:
  Parser(const ImportLoader& loader, CarDesignations designations)
      : loader_(loader), designations_(designations) {}

  // Bytes other than the four triggers are passed over here and picked up later by the look back
  // for the key. A '#' opens a comment only outside a value, since assignment consumes the value
  // first: SKILL=2 # hard is collected as 2#hard, which still yields 2.
  void scan(Bytes t) {
    std::size_t i = 0;
    while (i < t.size()) {
      const std::uint8_t b = t[i];
      if (b == '#') {
        while (i < t.size() && t[i] != '\n' && t[i] != 0) ++i;
        if (i < t.size()) ++i;
      } else if (b == '=' || b == '[') {
        i = assignment(t, i);
      } else if (b == '@') {
        i = include(t, i);
      } else {
        ++i;
      }
    }
  }

  // Differs from scan in that the first NUL ends the line and '#' has no meaning of its own.
  void scan_override(Bytes line) {
    std::size_t i = 0;
    while (i < line.size() && line[i] != 0) {
      const std::uint8_t b = line[i];
      if (b == '=' || b == '[') {
        i = assignment(line, i);
      } else if (b == '@') {
        i = include(line, i);
      } else {
        ++i;
      }
    }
  }

  std::vector<std::pair<std::string, std::string>> entries;

 private:
  // The name after '@' gets .txt added, while IMPORT= uses its name as written. Scanning goes on
  // behind the name once the included file is done.
  std::size_t include(Bytes t, std::size_t at) {
    const Field name = collect(t, at + 1, 48);
    import(name.bytes + ".txt");
    return name.next;
  }

  void import(const std::string& name_bytes) {
    // depth_ bounds the nesting and imports_ the total, so a file that imports itself comes to an
    // end. Names that cannot be loaded count towards the total as well.
    if (depth_ >= kMaxImportDepth || imports_ >= kMaxImports || !loader_) return;
    ++imports_;
    const auto bytes = loader_(lossy(name_bytes));
    if (!bytes) return;
    ++depth_;
    scan(*bytes);
    --depth_;
  }

  void store(std::string key, std::string value) {
    entries.emplace_back(std::move(key), std::move(value));
  }

  // Returns the position where scanning goes on. That lies past the value even when the value is
  // dropped, so that an '=' or '@' inside it is not taken as a new trigger. The limit differs by
  // kind, and a value longer than its limit leaves its tail to the scanner.
  std::size_t assignment(Bytes t, std::size_t trigger) {
    const Keyword* k = find_keyword(fetxt_collect_token(t, trigger));
    const std::size_t from = trigger + 1;
    if (k == nullptr) return collect(t, from, 63).next;
    switch (k->kind) {
      case KeywordKind::Import: {
        const Field f = collect(t, from, 15);
        import(f.bytes);
        return f.next;
      }
      case KeywordKind::Number: {
        const Field f = collect(t, from, 63);
        // Stored as plain decimal text, so a value of 0x1F becomes 31.
        if (k->stored) store(lower_name(k->name), i32_decimal_text(fetxt_keyword_mask(f.bytes)));
        return f.next;
      }
      case KeywordKind::ShortText: {
        const Field f = collect(t, from, 63);
        if (k->stored) store(lower_name(k->name), first_15(f.bytes));
        return f.next;
      }
      // Car fields are stored only through CAR[...]; a line such as .TYPE=3 on its own is read
      // past.
      case KeywordKind::CarText:
      case KeywordKind::CarNumber:
        return collect(t, from, 63).next;
      case KeywordKind::CarList:
        return collect(t, from, 1023).next;
      case KeywordKind::NumberList: {
        const Field f = collect(t, from, 1023);
        if (k->stored) store(lower_name(k->name), fetxt_keywords_to_numbers(f.bytes));
        return f.next;
      }
      case KeywordKind::Binding: {
        const Field first = collect(t, from, 63, Stops::Comma);
        // Starts one past the comma that ended the first part. C1_LEFT=SC_A, SC_LEFT is stored
        // under c1_left as SC_A,SC_LEFT, in words and not as numbers.
        const Field second = collect(t, first.next, 63);
        store(lower_name(k->name), lossy(first.bytes) + "," + lossy(second.bytes));
        return second.next;
      }
      case KeywordKind::Car:
        return car_assignment(t, from);
    }
    return from;
  }

  // Entered just behind the '['. CAR[1to3].RAMPS=2 stores 2 under car[1].ramps, car[2].ramps and
  // car[3].ramps. A single index is a range of one, and a range that runs backwards stores
  // nothing.
  std::size_t car_assignment(Bytes t, std::size_t from_pos) {
    const Field index = collect(t, from_pos, 63, Stops::Bracket);
    std::string range = index.bytes;
    std::optional<std::size_t> last_t;
    // The t of "to" becomes a NUL, which ends the first number for fetxt_keyword_mask. A t as the
    // very last byte is left alone, and with several the last one marks the split.
    for (std::size_t i = 0; i + 1 < range.size(); ++i) {
      if (range[i] == 't' || range[i] == 'T') {
        range[i] = '\0';
        last_t = i;
      }
    }
    const std::int32_t from = fetxt_keyword_mask(range);
    std::int32_t to = from;
    if (last_t) {
      // Two steps past the t skip the o as well: in 1to3 the t is at index 1, so the second number
      // starts at index 3.
      const std::size_t at = *last_t + 2;
      to = fetxt_keyword_mask(at < range.size() ? std::string_view(range).substr(at)
                                                : std::string_view{});
    }
    const Field name = collect(t, index.next, 63, Stops::Equals);
    const Field value = collect(t, name.next, 1023);
    const Keyword* k = find_keyword(name.bytes);
    if (k == nullptr) return value.next;

    std::optional<std::string> text;
    // A type can be a name from designations_, stored as its index there, or a number. Names are
    // tried first, and the last equal name wins because the loop does not stop at a hit.
    if (k->code == kTypeCode) {
      std::optional<std::size_t> hit;
      for (std::size_t i = 0; i < designations_.size(); ++i) {
        if (text::equals_ascii_nocase(designations_[i], value.bytes)) hit = i;
      }
      text = hit ? std::to_string(*hit) : i32_decimal_text(fetxt_keyword_mask(value.bytes));
    } else if (k->kind == KeywordKind::CarNumber) {
      text = i32_decimal_text(fetxt_keyword_mask(value.bytes));
    } else if (k->kind == KeywordKind::CarText) {
      text = first_15(value.bytes);
    } else if (k->kind == KeywordKind::CarList) {
      text = fetxt_keywords_to_numbers(value.bytes);
    }
    if (text && from <= to && k->stored) {
      const std::string field = lower_name(k->name);
      // Indexes are clamped to 0 through 8, so 7to20 fills cars 7 and 8 only.
      for (std::int32_t i = std::max(from, 0); i <= std::min(to, 8); ++i) {
        store("car[" + std::to_string(i) + "]" + field, *text);
      }
    }
    return value.next;
  }

  const ImportLoader& loader_;
  CarDesignations designations_;
  int depth_ = 0;
  int imports_ = 0;
};

// Takes decimal digits with an optional plus; anything else, an empty text or a value over max
// gives no result. Testing after each digit keeps acc from overflowing for the 8-bit and 32-bit
// limits used here: with max 255, the text 256 fails at the 6.
std::optional<std::uint64_t> read_unsigned(std::string_view v, std::uint64_t max) {
  if (v.starts_with('+')) v.remove_prefix(1);
  if (v.empty()) return std::nullopt;
  std::uint64_t acc = 0;
  for (char c : v) {
    if (c < '0' || c > '9') return std::nullopt;
    acc = acc * 10 + static_cast<std::uint64_t>(c - '0');
    if (acc > max) return std::nullopt;
  }
  return acc;
}

// Set at most once and never freed afterwards, so spans from fetxt_overrides stay valid.
std::atomic<const std::vector<std::string>*> g_overrides{nullptr};

}  // namespace

std::span<const Keyword> fetxt_keywords() { return keywords().rows; }

std::string i32_decimal_text(std::int32_t v) {
  // The longest value, -2147483648, takes 11 characters, so to_chars cannot run out of room.
  std::array<char, 16> buf{};
  const auto r = std::to_chars(buf.data(), buf.data() + buf.size(), v);
  return std::string(buf.data(), r.ptr);
}

// Reads a number, a value word or a comma-separated group packed into one integer. For 1,2,3,4 acc
// goes through 0x10000, 0x120000 and 0x120300, and the last part is added to give 0x120304. The
// text ends at the first NUL, and bytes that fit no branch are ignored.
std::int32_t fetxt_keyword_mask(std::span<const std::uint8_t> t) {
  // Signed 32-bit arithmetic with wrap-around, done unsigned.
  std::uint32_t acc = 0;
  std::uint32_t current = 0;
  std::uint32_t base = 10;
  std::uint32_t sign = 1;
  int commas = 0;
  for (std::size_t i = 0; i < t.size() && t[i] != 0; ++i) {
    const std::uint8_t b = t[i];
    const bool hex_letter = (b >= 'A' && b <= 'F') || (b >= 'a' && b <= 'f');
    if (b == ',') {
      // The first two commas shift the earlier parts up by four bits and put the new part at bit
      // 16; later commas put it at bit 8 without a shift.
      acc = commas < 2 ? (acc << 4) | (current << 16) : acc | (current << 8);
      ++commas;
      base = 10;
      current = 0;
      sign = 1;
    } else if (b == ' ') {
      // A space drops the digits read so far but keeps the base, so "12 34" reads as 34.
      current = 0;
      sign = 1;
    } else if (b == '-') {
      sign = static_cast<std::uint32_t>(-1);
    } else if (b == 'x' || b == 'X') {
      // Works while nothing but zeros has been read: 0x1F gives 31, whereas in 10x2 the x is
      // ignored and 102 comes out.
      if (current == 0) base = 16;
    } else if (b >= '0' && b <= '9') {
      // The sign goes into each digit, so -12 is built as -1 and then -10 - 2.
      current = current * base + static_cast<std::uint32_t>(b - '0') * sign;
    } else if (base == 16 && hex_letter) {
      const std::uint32_t d = b <= 'F' ? b - 'A' + 10u : b - 'a' + 10u;
      current = current * 16u + d * sign;
    } else if (current == 0 && ((b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z'))) {
      // The word runs to the end of the text, commas included, so a value word must be the last
      // part: 1,Cop gives 0x10000 + 8. An unknown word ends the read with just the parts packed so
      // far. In base 16 the letters A to F are taken as digits before this branch is reached.
      std::size_t end = i;
      while (end < t.size() && t[end] != 0) ++end;
      const std::string_view word = as_text(t.subspan(i, end - i));
      for (const auto& k : kValueKeywords) {
        if (text::equals_ascii_nocase(k.name, word)) {
          return static_cast<std::int32_t>(acc + static_cast<std::uint32_t>(k.value));
        }
      }
      return static_cast<std::int32_t>(acc);
    }
  }
  return static_cast<std::int32_t>(acc + current);
}

std::int32_t fetxt_keyword_mask(std::string_view t) { return fetxt_keyword_mask(as_bytes(t)); }

// Converts each part on its own and joins the results, leaving out empty parts: 1,,Cop becomes
// 1,8. A part stops at 63 bytes, and the byte after it is passed over like a comma.
std::string fetxt_keywords_to_numbers(std::string_view s) {
  std::string out;
  if (s.empty() || s[0] == '\0') return out;
  std::size_t i = 0;
  while (true) {
    const std::size_t start = i;
    while (i < s.size() && s[i] != ',' && s[i] != '\0' && i - start < 63) ++i;
    if (i > start) {
      if (!out.empty()) out.push_back(',');
      out += i32_decimal_text(fetxt_keyword_mask(s.substr(start, i - start)));
    }
    if (i >= s.size() || s[i] == '\0') break;
    if (i + 1 >= s.size() || s[i + 1] == '\0') break;
    ++i;
  }
  return out;
}

// Text first, overrides second, through one parser: since insert_or_assign keeps the last value,
// an override beats both the text and what it imports.
FeTextTable parse_fetxt(std::span<const std::uint8_t> text, std::span<const std::string> overrides,
                        const ImportLoader& loader, CarDesignations designations) {
  Parser p(loader, designations);
  p.scan(text);
  for (const auto& line : overrides) p.scan_override(as_bytes(line));
  FeTextTable table;
  for (auto& [k, v] : p.entries) table.insert_or_assign(std::move(k), std::move(v));
  return table;
}

FeTextTable load_fe_txt(const std::filesystem::path& folder, CarDesignations designations) {
  const ImportLoader loader =
      [folder](std::string_view name) -> std::optional<std::vector<std::uint8_t>> {
    const auto path = files::find_file_nocase(folder, name);
    if (!path) return std::nullopt;
    auto bytes = files::read_file(*path);
    if (!bytes) return std::nullopt;
    return std::move(*bytes);
  };
  const auto main = loader("fe.txt");
  const std::vector<std::uint8_t> none;
  // Without a fe.txt the overrides are still parsed, after an empty text.
  return parse_fetxt(main ? *main : none, fetxt_overrides(), loader, designations);
}

// The first call wins, even with an empty list; later calls have no effect.
void set_fetxt_overrides(std::vector<std::string> lines) {
  if (g_overrides.load(std::memory_order_acquire) != nullptr) return;
  auto* stored = new std::vector<std::string>(std::move(lines));
  const std::vector<std::string>* expected = nullptr;
  // Two threads can both pass the test above. The one that loses the exchange deletes its own
  // list, which was never published.
  if (!g_overrides.compare_exchange_strong(expected, stored, std::memory_order_acq_rel)) {
    delete stored;
  }
}

std::span<const std::string> fetxt_overrides() {
  const auto* lines = g_overrides.load(std::memory_order_acquire);
  if (lines == nullptr) return {};
  return *lines;
}

// Keys are stored in lower case, so the query is lowered to match. The view points into the table
// and must not outlive the entry.
std::optional<std::string_view> fetxt_get(const FeTextTable& table, std::string_view key) {
  const auto it = table.find(text::unicode_lower(key));
  if (it == table.end()) return std::nullopt;
  return it->second;
}

// A missing key, a negative number and other text that read_unsigned rejects all give the
// fallback.
std::uint32_t fetxt_get_u32(const FeTextTable& table, std::string_view key, std::uint32_t fallback) {
  const auto v = fetxt_get(table, key);
  if (!v) return fallback;
  const auto n = read_unsigned(*v, std::numeric_limits<std::uint32_t>::max());
  return n ? static_cast<std::uint32_t>(*n) : fallback;
}

RaceOptions read_race_options(const FeTextTable& table) {
  const auto u8_of = [&](std::string_view key) -> std::uint8_t {
    const auto v = fetxt_get(table, key);
    if (!v) return 0;
    // Out of range means 0 here, not a clamp: a skill of 300 becomes 0, while 7 is cut to 2 below.
    return static_cast<std::uint8_t>(read_unsigned(*v, 255).value_or(0));
  };
  const auto flag = [&](std::string_view key) {
    const auto v = fetxt_get(table, key);
    // Present and not exactly 0 counts as on. The parser stores numbers in plain decimal form, so
    // 00 in the file arrives here as 0.
    return v && *v != "0";
  };
  RaceOptions o;
  o.skill = std::min<std::uint8_t>(u8_of("skill"), 2);
  o.num_laps = std::max<std::uint32_t>(fetxt_get_u32(table, "num_laps", 1), 1);
  o.traffic_density = std::min<std::uint8_t>(u8_of("traffic_density"), 3);
  o.cops = flag("cops");
  o.race_type = u8_of("race_type");
  o.catchup_logic = flag("catchup_logic");
  return o;
}

}  // namespace kvq_formats::fetxt
