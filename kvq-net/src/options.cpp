/*
 * Cuts option messages into records, applies them to a store and builds the records that a host
 * sends. A record is a run of 32-bit words that starts with the option id, and the id alone
 * settles its form, so splitting needs no other marker. The apply functions look the id up in one
 * table sorted by id and use its bits to decide whether and where the words are stored. The
 * builders return records of the same shape, whose words, joined in order, are the input of
 * encode_option_message. No state is kept here: the store, the player table and the random state
 * belong to the caller.
 */
#include "kvq_net/options.hpp"

#include <algorithm>
#include <set>
#include <tuple>

#include "kvq_formats/text.hpp"
#include "kvq_net/message.hpp"

namespace kvq_net::options {
namespace {

namespace text = kvq_formats::text;
using Words = std::span<const std::uint32_t>;

// The form is derived from the id by the function that split_option_message also uses, so the
// table cannot disagree with the splitter about a record's shape.
constexpr OptionId row(std::uint32_t id, std::string_view key, std::uint16_t uses) {
  return {id, key, option_form(id), uses};
}

// The uses are a bit mask and a row may carry several. Each apply function looks at its own bits
// or ids, so one option can be stored in different places depending on the car index.
constexpr std::uint16_t kBandName = kUseBand | kUseCarName;
constexpr std::uint16_t kBandNamePlayer = kUseBand | kUseCarName | kUsePlayerCar;

// Sorted by id.
constexpr std::array kOptionIds{
    row(1, "IMPORT", kUseGeneral), row(3, "RAMP", kUseGeneral), row(4, "GHOSTCAR", kUseGeneral),
    row(5, "COMMPORT", kUseGeneral), row(6, "DEBUGMODE", kUseGeneral), row(7, "FE", kUseGeneral),
    row(8, "PRELOAD", kUseGeneral), row(9, "NOINTROMOVIES", kUseGeneral), row(10, "NOLOADINGSCREEN", kUseGeneral),
    row(11, "LOCKSIM", kUseGeneral), row(12, "TRACKLOCALEID0", kUseField), row(13, "TRACKDIRECTION0", kUseField),
    row(14, "TRACKTRAFFIC0", kUseField), row(15, "TRACKLAPS0", kUseField), row(16, "RACE_TYPE", kUseField),
    row(17, "NUM_LAPS", kUseField), row(18, "SKILL", kUseField), row(19, "COMM_MODE", kUseField),
    row(20, "COMMSPOSITIONAL", kUseField), row(21, "COPS", kUseField), row(22, "TRAFFIC_DENSITY", kUseGeneral),
    row(23, "CATCHUP_LOGIC", kUseGeneral), row(24, "SGGE", kUseGeneral), row(25, "RALLY", kUseField),
    row(26, "HEAVY", kUseField), row(27, "DERBY", kUseField), row(28, "SCENENUMBER", kUseDropped),
    row(29, "LINEAR_TRACK", kUseField), row(30, "WEATHER", kUseGeneral), row(31, "FOG", kUseGeneral),
    row(32, "DAMAGE", kUseField), row(33, "TIME", kUseGeneral), row(34, "MIRROR", kUseField),
    row(35, "REVERSE", kUseField), row(36, "MEASUREMENT", kUseGeneral), row(37, "RAND_SEED", kUseGeneral),
    row(38, "NUMCARS", kUseField), row(39, "NUMPLAYERRACECARS", kUseField), row(40, "NUMOPPONENTRACECARS", kUseField),
    row(41, "NOCOLLISION", kUseField), row(42, "NUMSMACKABLES", kUseGeneral), row(43, "DISPATCH_SPEECH", kUseGeneral),
    row(44, "REVERSE_CALL", kUseGeneral), row(45, "LANGUAGE_SPEECH", kUseGeneral),
    row(46, "SPEECHNUMLOCATIONS", kUseGeneral), row(271, "TRACK_NAME", kUseTrackName),
    row(272, "REPLAY_FILENAME", kUseGeneral), row(273, "FE_PLAYER_FILENAME", kUseGeneral),
    row(274, "SPEECHLOCATIONNAME0", kUseGeneral), row(275, "SPEECHLOCATIONNAME1", kUseGeneral),
    row(276, "SPEECHLOCATIONNAME2", kUseGeneral), row(277, "SPEECHLOCATIONNAME3", kUseGeneral),
    row(278, "SPEECHLOCATIONNAME4", kUseGeneral), row(279, "SPEECHLOCATIONNAME5", kUseGeneral),
    row(280, "SPEECHLOCATIONNAME6", kUseGeneral), row(281, "SPEECHLOCATIONNAME7", kUseGeneral),
    row(282, "SPEECHLOCATIONNAME8", kUseGeneral), row(283, "SPEECHLOCATIONNAME9", kUseGeneral),
    row(284, "SPEECHLOCATIONNAME10", kUseGeneral), row(285, "SPEECHLOCATIONNAME11", kUseGeneral),
    row(286, "SPEECHLOCATIONNAME12", kUseGeneral), row(287, "SPEECHLOCATIONNAME13", kUseGeneral),
    row(288, "SPEECHLOCATIONNAME14", kUseGeneral), row(289, "SPEECHLOCATIONNAME15", kUseGeneral),
    row(290, "SPEECHLOCATIONNAME16", kUseGeneral), row(291, "SPEECHLOCATIONNAME17", kUseGeneral),
    row(292, "SPEECHLOCATIONNAME18", kUseGeneral), row(293, "SPEECHLOCATIONNAME19", kUseGeneral),
    row(315, ".DRIVERNAME", kUseBand), row(316, ".LICENSE", kUseBand), row(317, ".FILENAME", kBandName),
    row(318, ".SPECNAME", kUseBand), row(319, ".AISPECNAME", kUseBand), row(320, ".SOUNDNAME", kUseBand),
    row(321, ".FEMULTIPLAYERCARNAME", kBandNamePlayer), row(323, "PLAYLIST", kUsePlaylist),
    row(324, "SPEECHSTARTSLICE", kUseGeneral), row(325, "SPEECHENDSLICE", kUseGeneral),
    row(328, ".CAMERA", kUseBand), row(329, ".COLORCONFIG", kUseBand), row(331, ".PARTINDEX", kUseBand),
    row(332, ".PARTDAMAGE", kUseBand), row(333, ".DAMAGEZONES", kUseBand), row(543, ".TYPE", kBandName),
    row(544, ".CLASS", kBandName), row(545, ".TRANSMISSION", kUseBand), row(549, ".COLOUR", kBandNamePlayer),
    row(550, ".FEMULTIPLAYERCARID", kUsePlayerCar), row(551, ".FINALRATIO", kUseBand),
    row(552, ".FIRSTRATIO", kUseBand), row(553, ".SECONDRATIO", kUseBand), row(554, ".THIRDRATIO", kUseBand),
    row(555, ".FOURTHRATIO", kUseBand), row(556, ".FIFTHRATIO", kUseBand), row(557, ".SIXTHRATIO", kUseBand),
    row(558, ".REVERSERATIO", kUseBand), row(559, ".FRONTDOWNFORCE", kUseBand), row(560, ".REARDOWNFORCE", kUseBand),
    row(561, ".BRAKEBIAS", kUseBand), row(562, ".RIDEHEIGHT", kUseBand), row(564, ".SUSPENSIONTRAVEL", kUseBand),
    row(565, ".STEERINGTOE", kUseBand), row(566, ".SHOCKRATE", kUseBand), row(567, ".FRONTTIREPRESSURE", kUseBand),
    row(568, ".REARTIREPRESSURE", kUseBand), row(570, ".ABS", kUseBand), row(571, ".TRACTION", kUseBand),
    row(572, ".BESTLINE", kUseBand), row(573, ".DRIVER", kUseBand), row(583, ".STARTINGPOS", kUseCarValueMap),
    row(584, ".SPEECHCOLOUR", kUseBand), row(585, ".COUNTRY", kUseBand), row(586, ".BODYSTYLE", kUseBand),
    row(587, ".CABRIODOWN", kUseBand), row(589, ".RACENUMBER", kUseBand), row(590, ".STRIPEPACKAGE", kUseBand),
    row(591, ".TINYCAR", kUseBand), row(592, ".GLASSCAR", kUseBand), row(593, ".TACH0RPM", kUseBand),
    row(594, ".TACH1000RPM", kUseBand), row(595, ".SPEEDO0KM", kUseBand), row(596, ".SPEEDO100KM", kUseBand),
    row(597, ".READY", kUsePlayerCar), row(598, ".LOADINGAMOUNT", kUseCarValueMap),
};

// The comparison rejects equal neighbours too, so an id cannot appear twice. find_option's binary
// search depends on this order, and a misplaced row stops the build.
constexpr bool sorted_ids() {
  for (std::size_t i = 1; i < kOptionIds.size(); ++i) {
    if (kOptionIds[i - 1].id >= kOptionIds[i].id) return false;
  }
  return true;
}
static_assert(sorted_ids());

// The car set-up's options in its order.
constexpr std::array<std::uint32_t, 17> kSetupIds{559, 560, 561, 562, 564, 565, 566, 567, 568,
                                                  558, 552, 553, 554, 555, 556, 557, 551};

// 63 bytes and their zero byte fill exactly 16 words.
constexpr std::size_t kCarNameLimit = 63;
// A text without a zero byte in this many words ends the message.
constexpr std::size_t kMaxTextWords = 65;

// The order of the bytes does not matter here: 0x41420043 counts as ending a text although its top
// bytes are not zero. text_bytes then finds the exact place.
bool has_zero_byte(std::uint32_t w) {
  return (w & 0xFFu) == 0 || (w & 0xFF00u) == 0 || (w & 0xFF0000u) == 0 || (w & 0xFF000000u) == 0;
}

// The bytes of text words up to the first zero byte.
std::vector<std::uint8_t> text_bytes(Words words) {
  // The low byte comes first, so the word 0x00434241 gives the bytes 41 42 43 and ends the text.
  // If no word holds a zero byte, the bytes of all the words are returned.
  std::vector<std::uint8_t> out;
  for (std::uint32_t w : words) {
    for (int i = 0; i < 4; ++i) {
      const auto b = static_cast<std::uint8_t>(w >> (8 * i));
      if (b == 0) return out;
      out.push_back(b);
    }
  }
  return out;
}

// The bytes, a zero byte and zero padding, four to a word, low byte first.
void put_text_words(OptionRecord& r, std::span<const std::uint8_t> bytes) {
  // The added word leaves room for the zero byte at any length: 3 bytes take 1 word, 4 bytes take
  // 2, and an empty text still takes 1 word of zeros.
  const std::size_t words = bytes.size() / 4 + 1;
  // The record may already hold its id and car index, so the text starts after them. The new words
  // must be zero because the bytes are merged in with OR.
  const std::size_t first = r.size();
  r.resize(first + words, 0);
  for (std::size_t i = 0; i < bytes.size(); ++i) r[first + i / 4] |= std::uint32_t{bytes[i]} << (8 * (i % 4));
}

// A reader stops at the first zero byte, so bytes after it would be dead weight in the record. The
// result is a view into the caller's bytes and lives no longer than they do.
std::span<const std::uint8_t> until_zero(std::span<const std::uint8_t> b) {
  return b.first(static_cast<std::size_t>(std::find(b.begin(), b.end(), std::uint8_t{0}) - b.begin()));
}

// The values of a count-then-values word list: as many as the count says
// and as are present.
std::vector<std::uint32_t> counted_values(Words words) {
  // Without a count word there is nothing to read, and the size minus one below would wrap.
  if (words.empty()) return {};
  // The count comes from the sender and may be larger than the record: the words 5, 10, 20 give
  // just 10 and 20. A count that is too small leaves the surplus words out.
  const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(words[0], words.size() - 1));
  return {words.begin() + 1, words.begin() + 1 + static_cast<std::ptrdiff_t>(n)};
}

}  // namespace

// The span points at a constant table with static lifetime, so callers may keep it.
std::span<const OptionId> option_ids() { return kOptionIds; }

// The search lands on the first id that is not smaller, so a gap in the table needs the equality
// test: 322 lands on 323 and gives null. The pointer refers to the constant table and stays valid.
const OptionId* find_option(std::uint32_t id) {
  const auto it = std::lower_bound(kOptionIds.begin(), kOptionIds.end(), id,
                                   [](const OptionId& r, std::uint32_t v) { return r.id < v; });
  return it != kOptionIds.end() && it->id == id ? &*it : nullptr;
}

// The match is exact, with case and the leading dot of the car keys: ".COLOUR" gives 549, "COLOUR"
// gives nothing.
std::optional<std::uint32_t> option_id_of(std::string_view key) {
  for (const auto& r : kOptionIds) {
    if (r.key == key) return r.id;
  }
  return std::nullopt;
}

// The pointer leads into the store, so the caller can set or clear the value, and it must not
// outlive the store. apply_option_record dereferences it unchecked for a row marked kUseField, so
// a new row of that kind needs a case here as well.
std::optional<std::uint32_t>* option_field(OptionStore& s, std::uint32_t id) {
  switch (id) {
    case kTrackLocaleId0: return &s.track_locale_id;
    case kTrackDirection0: return &s.track_direction;
    case kTrackTraffic0: return &s.track_traffic;
    case kTrackLaps0: return &s.track_laps;
    case kRaceType: return &s.race_type;
    case kNumLaps: return &s.num_laps;
    case kSkill: return &s.skill;
    case kCommMode: return &s.comm_mode;
    case kCommsPositional: return &s.comms_positional;
    case kCops: return &s.cops;
    case kRally: return &s.rally;
    case kHeavy: return &s.heavy;
    case kDerby: return &s.derby;
    case kLinearTrack: return &s.linear_track;
    case kDamage: return &s.damage;
    case kMirror: return &s.mirror;
    case kReverse: return &s.reverse;
    case kNumCars: return &s.num_cars;
    case kNumPlayerRaceCars: return &s.num_player_race_cars;
    case kNumOpponentRaceCars: return &s.num_opponent_race_cars;
    case kNoCollision: return &s.no_collision;
    default: return nullptr;
  }
}

// Records found before a broken one are kept. A broken record ends the split, because without its
// length the start of the next record is unknown.
std::vector<OptionRecord> split_option_message(std::span<const std::uint8_t> m) {
  std::vector<OptionRecord> records;
  if (m.size() < 4) return records;
  // The first four bytes are the message header and are skipped. One to three bytes left over at
  // the end are ignored: 15 bytes give 2 words.
  const std::size_t count = (m.size() - 4) / 4;
  // Low byte first, as encode_option_message writes it. The index is not checked here, so each
  // caller keeps it below count.
  const auto word = [&](std::size_t i) {
    const std::size_t at = 4 + 4 * i;
    return std::uint32_t{m[at]} | (std::uint32_t{m[at + 1]} << 8) | (std::uint32_t{m[at + 2]} << 16) |
           (std::uint32_t{m[at + 3]} << 24);
  };
  records.reserve(count / 2);  // a record has at least two words
  std::size_t pos = 0;
  // A pass moves on by at least two words, because the shortest record is an id and one more word.
  // That is what makes the loop end.
  while (pos < count) {
    // The id is not looked up in the table here, so an option that the apply functions refuse is
    // still measured and the records after it are found.
    const OptionForm form = option_form(word(pos));
    const std::size_t left = count - pos;
    std::uint64_t length = 0;  // 64 bits: a count word near 2^32 must not wrap
    switch (form) {
      case OptionForm::Value: length = 2; break;
      case OptionForm::CarValue: length = 3; break;
      case OptionForm::List:
      case OptionForm::CarList: {
        const std::size_t at = form == OptionForm::List ? 1 : 2;
        // The count word itself must lie inside the message before it is read.
        if (at >= left) return records;
        // The values, the words in front of the count and the count word: a count of 3 gives 5
        // words for a List and 6 for a CarList.
        length = std::uint64_t{word(pos + at)} + at + 1;
        break;
      }
      case OptionForm::Text:
      case OptionForm::CarText: {
        const std::size_t header = form == OptionForm::Text ? 1 : 2;
        if (header >= left) return records;
        std::size_t k = 0;
        for (;; ++k) {
          // This test comes before the read below, so the scan stays within the message. It also
          // comes before the limit, so a text that ends with the message is accepted.
          if (header + k == left) break;  // runs to the end without a zero byte
          // Here 65 words have been read without a zero byte and more words follow.
          if (k == kMaxTextWords) return records;
          if (has_zero_byte(word(pos + header + k))) {
            // The word with the zero byte belongs to the text, so it is counted before leaving the
            // loop.
            ++k;
            break;
          }
        }
        length = header + k;
        break;
      }
    }
    // Compared in 64 bits, before the length is narrowed for the allocation, so a huge count
    // cannot reserve memory or pass as a small one.
    if (length > left) return records;
    // Round brackets give a record of that many words; braces would give a record with the length
    // as its one word.
    OptionRecord r(static_cast<std::size_t>(length));
    for (std::size_t i = 0; i < r.size(); ++i) r[i] = word(pos + i);
    records.push_back(std::move(r));
    pos += static_cast<std::size_t>(length);
  }
  return records;
}

// The words are one or more records laid end to end, with no separator between them. Two words
// give 12 bytes: the message type, three zero bytes and eight bytes of data, low byte first.
std::vector<std::uint8_t> encode_option_message(std::span<const std::uint32_t> words) {
  std::vector<std::uint8_t> out{message::kOptions, 0, 0, 0};
  out.reserve(4 + 4 * words.size());
  for (std::uint32_t w : words) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(w >> (8 * i)));
  }
  return out;
}

// True means that the option was dealt with here, not that a value was stored: a dropped option or
// a car value without its third word also gives true. False leaves the record to the functions
// that take a number of players or a player table.
bool apply_option_record(OptionStore& s, Words r) {
  if (r.empty()) return false;
  const std::uint32_t id = r[0];
  const OptionId* row = find_option(id);
  if (row == nullptr) return false;
  if ((row->uses & kUseField) != 0) {
    auto& field = *option_field(s, id);
    // A record with nothing after its id clears the field, so an older value does not survive it.
    field = r.size() >= 2 ? std::optional(r[1]) : std::nullopt;
    return true;
  }
  // The option is known and deliberately has no effect on the store.
  if ((row->uses & kUseDropped) != 0) return true;
  if ((row->uses & kUseTrackName) != 0) {
    s.track_name = read_text_record(r);
    return true;
  }
  if ((row->uses & kUsePlaylist) != 0) {
    // Without the id the count is the first word, as counted_values expects: 323, 2, 7, 9 stores 7
    // and 9.
    s.playlist = counted_values(r.subspan(1));
    return true;
  }
  if ((row->uses & kUseCarValueMap) != 0) {
    // The length is tested before the index, so a record cut short is taken as handled and changes
    // nothing.
    if (r.size() < 3) return true;
    if (r[1] >= kMaxCarIndex) return false;
    (id == kStartingPos ? s.starting_positions : s.loading_amounts)[r[1]] = r[2];
    return true;
  }
  if ((row->uses & kUseGeneral) != 0) {
    // The words after the id are kept raw, with any count or text bytes still packed, and replace
    // the older ones. A bare id leaves an empty entry, which option_int reads as not set.
    s.general[id].assign(r.begin() + 1, r.end());
    return true;
  }
  return false;
}

// Takes the cars from players upwards, while apply_band_option takes those below. With 8 players,
// car 8 is handled here and car 3 there, so one record can be offered to both and at most one
// accepts it.
bool apply_text_option(OptionStore& s, Words r, std::uint32_t players) {
  if (r.size() < 2) return false;
  const std::uint32_t id = r[0];
  const std::uint32_t car = r[1];
  if (car < players || car >= kMaxCarIndex) return false;
  // The accepted ids are listed here and not read from the table's bits, so a new name option has
  // to be added in both places. kType and kClass are accepted, but no field is set from them.
  if (id != kFileName && id != kFeMultiplayerCarName && id != kType && id != kClass && id != kColour) {
    return false;
  }
  CarNameRecord& rec = s.car_names[car];
  if (id == kFileName) {
    // The id and the car index are skipped; the text starts at the third word.
    const auto bytes = text_bytes(r.subspan(2));
    rec.file_name.clear();
    text::decode_latin1(bytes, rec.file_name);
  } else if (id == kFeMultiplayerCarName) {
    rec.car_name = text_bytes(r.subspan(2));
  } else if (id == kColour) {
    // A record without a value word counts as colour 0.
    rec.colour = r.size() >= 3 ? r[2] : 0;
  }
  return true;
}

bool apply_band_option(OptionStore& s, Words r, std::uint32_t players) {
  if (r.size() < 2) return false;
  const std::uint32_t car = r[1];
  // The number of players comes from the caller and may be above the fixed limit, so both bounds
  // are tested.
  if (car >= players || car >= kMaxCarIndex) return false;
  const OptionId* row = find_option(r[0]);
  if (row == nullptr || (row->uses & kUseBand) == 0) return false;
  OptionMap& map = s.car_options[car];
  if (r.size() < 3) return false;
  // The words are stored without the id and car index. A list therefore starts with its count,
  // which is the layout that option_int_list reads.
  map[r[0]].assign(r.begin() + 2, r.end());
  return true;
}

// The car index is checked against the table's own size, and ids other than the four below give
// false and change nothing.
bool apply_player_car_record(PlayerCarChoice& table, Words r) {
  if (r.size() < 2 || r[1] >= table.size()) return false;
  PlayerCarRow& row = table[r[1]];
  // A missing value word counts as 0, so a short record resets a number and makes ready false.
  const std::uint32_t word2 = r.size() >= 3 ? r[2] : 0;
  switch (r[0]) {
    case kFeMultiplayerCarName: {
      auto bytes = text_bytes(r.subspan(2));
      // Names are cut on receipt too, because a sender need not have used car_text_record.
      if (bytes.size() > kCarNameLimit) bytes.resize(kCarNameLimit);
      row.car_name = std::move(bytes);
      return true;
    }
    case kFeMultiplayerCarId: row.car_id = word2; return true;
    case kColour: row.colour = word2; return true;
    case kReady: row.ready = word2 != 0; return true;
    default: return false;
  }
}

// An index outside the table is ignored. Inside it the whole row returns to its defaults, not just
// the car's name.
void clear_player_car_record(PlayerCarChoice& table, std::uint32_t car_index) {
  if (car_index < table.size()) table[car_index] = PlayerCarRow{};
}

// Covers the options kept in the general map. One with its own field, such as SKILL, is not found
// here even when it is set.
std::optional<std::uint32_t> state_option_int(const OptionStore& s, std::uint32_t id) {
  return option_int(s.general, id);
}

// An entry without words counts as missing, so the first word is read only when there is one.
std::optional<std::uint32_t> option_int(const OptionMap& map, std::uint32_t id) {
  const auto it = map.find(id);
  if (it == map.end() || it->second.empty()) return std::nullopt;
  return it->second.front();
}

// The first stored word is the count: 3, 5, 6 gives 5 and 6. A stored count of 0 gives an empty
// list, which differs from no list at all.
std::optional<std::vector<std::uint32_t>> option_int_list(const OptionMap& map, std::uint32_t id) {
  const auto it = map.find(id);
  if (it == map.end() || it->second.empty()) return std::nullopt;
  return counted_values(it->second);
}

// A zero marks no part and is removed while the order of the rest is kept: the stored words 4, 12,
// 0, 7, 0 give 12 and 7. A car without the option gives an empty list.
std::vector<std::uint32_t> option_part_ids(const OptionMap& car_options) {
  auto ids = option_int_list(car_options, kPartIndex).value_or(std::vector<std::uint32_t>{});
  std::erase(ids, 0u);
  return ids;
}

// All or nothing: a single missing value gives no set-up, so a caller does not get one with zeros
// in the gaps.
std::optional<CarSetup> option_car_setup(const OptionMap& car_options) {
  CarSetup setup{};
  // Places follow kSetupIds and not the ids' own order: 558 fills place 9, before 552, and 551
  // fills the last.
  for (std::size_t i = 0; i < kSetupIds.size(); ++i) {
    const auto v = option_int(car_options, kSetupIds[i]);
    if (!v) return std::nullopt;
    // Signed 16.16 fixed point; the double step rounds once.
    setup[i] = static_cast<float>(static_cast<double>(static_cast<std::int32_t>(*v)) / 65536.0);
  }
  return setup;
}

// The order of the records matters. A receiver that applies them in turn keeps the last value of
// an option, and drop_superseded_records also prefers the later record.
std::vector<OptionRecord> build_setup_records(const HostSetup& h) {
  std::vector<OptionRecord> out{
      {kCommsPositional, h.comms_positional}, {kTrackDirection0, h.track_direction},
      {kTrackLaps0, h.track_laps},           {kTrackLocaleId0, h.track_locale_id},
      {kTrackTraffic0, h.track_traffic}};
  // The count goes in front of the values, so the record can be measured by split_option_message.
  OptionRecord playlist{kPlaylist, static_cast<std::uint32_t>(h.playlist.size())};
  playlist.insert(playlist.end(), h.playlist.begin(), h.playlist.end());
  out.push_back(std::move(playlist));
  out.push_back({kCommMode, 4});
  out.push_back({kRaceType, 0});
  out.push_back({kSkill, h.skill});
  out.push_back({kDamage, h.damage});
  out.push_back(text_record(kTrackName, std::span(reinterpret_cast<const std::uint8_t*>(h.track_name.data()),
                                                  h.track_name.size())));
  out.push_back({kLinearTrack, h.linear_track});
  out.push_back({kSceneNumber, 0});
  // The direction is sent whole above and again as two flags, bit 0 for reverse and bit 1 for
  // mirror: 2 gives reverse 0 and mirror 1, 3 gives both.
  out.push_back({kReverse, h.track_direction & 1u});
  out.push_back({kMirror, (h.track_direction >> 1) & 1u});
  out.push_back({kNumLaps, h.num_laps});
  // The place matters: a further record overrides the same option above it and is itself
  // overridden by those below, such as the car counts.
  out.insert(out.end(), h.further_records.begin(), h.further_records.end());
  out.push_back({kNumPlayerRaceCars, 8});
  out.push_back({kNumOpponentRaceCars, 0});
  out.push_back({kCops, 0});
  const bool extra = h.extra_car_flag != 0;
  // Just the first extra car is described. The flag and the list are tested together, so front is
  // not called on an empty list.
  if (extra && !h.extra_cars.empty()) {
    const ExtraCar& car = h.extra_cars.front();
    const std::uint32_t at = h.extra_car_index;
    out.push_back(car_text_record(kFeMultiplayerCarName, at, text::encode_latin1(car.car_name)));
    out.push_back(car_text_record(kFileName, at, text::encode_latin1(car.file_name)));
    out.push_back({kType, at, 11});
    out.push_back({kColour, at, car.colour});
    out.push_back({kClass, at, 4});
  }
  // The count goes by the flag: 9 when it is set, otherwise 8.
  out.push_back({kNumCars, extra ? 9u : 8u});
  // These two are sent just for the value 1. Otherwise the option is absent, which a receiver sees
  // as not set and not as 0.
  if (h.rally == 1) out.push_back({kRally, 1});
  if (h.heavy == 1) out.push_back({kHeavy, 1});
  out.push_back({kNoCollision, h.no_collision});
  out.push_back({kDerby, h.derby});
  return out;
}

std::vector<OptionRecord> drop_superseded_records(std::vector<OptionRecord> records) {
  // Walking back, a record is kept when no later one had its key.
  using Key = std::tuple<bool, std::uint32_t, std::uint64_t>;
  // One above the largest 32-bit index, so a record without a car cannot share a key with a record
  // for some car.
  constexpr std::uint64_t kNoCar = std::uint64_t{1} << 32;
  const auto key = [&](const OptionRecord& r) -> Key {
    // Empty records share one key, so at most the last of them survives.
    if (r.empty()) return {true, 0, 0};
    // A car option too short to hold its index is keyed like one without a car, which avoids
    // reading past its end.
    const bool car = has_car_index(option_form(r[0])) && r.size() >= 2;
    return {false, r[0], car ? std::uint64_t{r[1]} : kNoCar};
  };
  std::set<Key> seen;
  std::vector<bool> keep(records.size());
  // The insert succeeds the first time a key is met from the back, which is its last record. For
  // A1, B1, A2 this marks A2 and B1.
  for (std::size_t i = records.size(); i-- > 0;) keep[i] = seen.insert(key(records[i])).second;
  std::vector<OptionRecord> out;
  // The second pass runs forwards so that the survivors keep their order: B1, then A2.
  for (std::size_t i = 0; i < records.size(); ++i) {
    if (keep[i]) out.push_back(std::move(records[i]));
  }
  return out;
}

// The length is not limited here. 259 bytes and their zero byte fill 65 words, the most that
// split_option_message reads back when other records follow.
OptionRecord text_record(std::uint32_t id, std::span<const std::uint8_t> bytes) {
  OptionRecord r{id};
  put_text_words(r, until_zero(bytes));
  return r;
}

// The name is first ended at its zero byte and then cut to the limit, so the zero byte added after
// it still fits the 16 words.
OptionRecord car_text_record(std::uint32_t id, std::uint32_t car_index, std::span<const std::uint8_t> bytes) {
  OptionRecord r{id, car_index};
  const auto t = until_zero(bytes);
  put_text_words(r, t.first(std::min(t.size(), kCarNameLimit)));
  return r;
}

std::vector<OptionRecord> assist_records(std::uint32_t car_index, const CarAssists& a) {
  return {{kAbs, car_index, a.abs}, {kCabrioDown, car_index, a.cabrio_down}, {kTraction, car_index, a.traction}};
}

// These are three of the records that apply_player_car_record reads; the fourth, readiness, is
// sent on its own by ready_record.
std::vector<OptionRecord> player_car_records(std::uint32_t car_index, std::uint32_t car_id,
                                             std::span<const std::uint8_t> car_name, std::uint32_t colour) {
  return {{kFeMultiplayerCarId, car_index, car_id},
          car_text_record(kFeMultiplayerCarName, car_index, car_name),
          {kColour, car_index, colour}};
}

// Just the low byte of the flag is sent: 0x101 goes out as 1 and 0x100 as 0.
OptionRecord ready_record(std::uint32_t car_index, std::uint32_t flag) { return {kReady, car_index, flag & 0xFFu}; }

// Deals the numbers 0 to count - 1 in random order, each exactly once. The state is updated in
// place, so the same starting state gives the same order and a later call continues the sequence.
// A count of 0 leaves the state untouched.
std::vector<OptionRecord> slot_order_records(std::uint32_t count, std::uint32_t& state) {
  std::vector<OptionRecord> out;
  if (count == 0) return out;
  const std::uint32_t n = count;
  std::vector<std::uint32_t> left(n);
  for (std::uint32_t i = 0; i < n; ++i) left[i] = i;
  out.reserve(n);
  for (std::uint32_t k = 0; k < n; ++k) {
    // The product wraps at 32 bits by design. From state 1 the new state is 2745024, whose upper
    // bits give 41; with 8 numbers left that is place 1.
    state = state * 214013u + 2531011u;
    std::uint32_t r = (state >> 16) & 0x7FFFu;
    if (r >= left.size()) r %= static_cast<std::uint32_t>(left.size());
    out.push_back({kStartingPos, k, left[r]});
    // Erasing keeps the remaining numbers in ascending order. Filling the gap with the last number
    // would be quicker but would give another order for the same state.
    left.erase(left.begin() + r);
  }
  return out;
}

// For records without a car index, since just the id is skipped. An empty record gives an empty
// string.
std::string read_text_record(Words record) {
  if (record.empty()) return {};
  return text::decode_utf8_lossy(text_bytes(record.subspan(1)));
}

}  // namespace kvq_net::options
