// Writes the seed corpora of the application's harnesses of peer records:
//
//   fuzz_open_driftmoor_make_corpus open-driftmoor/fuzz/corpus
//
// The output is committed; regression inputs found by fuzzing are added to
// the same folders by hand, named regress-*, and never rewritten here.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kvq_formats/sav/file.hpp"
#include "kvq_net/comm.hpp"
#include "kvq_net/message.hpp"
#include "kvq_net/options.hpp"
#include "kvq_testkit/career.hpp"
#include "kvq_testkit/dash_hud.hpp"
#include "kvq_testkit/net.hpp"
#include "kvq_testkit/corpus.hpp"
#include "kvq_testkit/fsh.hpp"

namespace {

namespace m = kvq_net::message;
using Bytes = std::vector<std::uint8_t>;
using kvq_testkit::corpus::Seed;

// A switches byte, then each record with its length byte.
Bytes sequence(std::uint8_t switches, const std::vector<Bytes>& records) {
  // A record B2 00 00 05 after switches 2 becomes 02 04 B2 00 00 05.
  Bytes out{switches};
  for (const auto& r : records) {
    // The length is one byte, so a record may hold at most 255 bytes; 256 would be written as 0.
    out.push_back(static_cast<std::uint8_t>(r.size()));
    out.insert(out.end(), r.begin(), r.end());
  }
  return out;
}

// Passes the text's bytes without a terminating zero, since a string_view carries its own length.
Bytes text_message(std::uint8_t id, std::int32_t player, std::int32_t value, std::string_view text) {
  const std::span<const std::uint8_t> t(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  return m::encode_game_message(id, player, value, t);
}
// Passes nullopt for the text, which says there is none, rather than an empty span.
Bytes fixed(std::uint8_t id, std::int32_t player, std::int32_t value) {
  return m::encode_game_message(id, player, value, std::nullopt);
}

// A seed pairs a folder and a file name with a function that builds the bytes, so the list itself
// holds no corpus data.
std::vector<Seed> seeds() {
  const std::string r = "netplay_session_records";
  return {
      {r, "race", [] {
         // The order follows one race from player 1 joining to the same player leaving. Records
         // without a helper call are spelled out as raw bytes.
         return sequence(2, {m::encode_game_message(m::kJoined, 1, std::nullopt, std::nullopt),
                             text_message(m::kChat, 1, -1, "hello"), fixed(m::kStart, 0, 5000),
                             fixed(m::kPing, 1, 30), fixed(m::kTimeMark, 0, 12), Bytes{0xBD, 0, 0, 2},
                             fixed(m::kGo, 1, 6000), fixed(m::kFinishOrReturn, 1, 4000),
                             fixed(m::kFinishOrReturn, 1, -2), Bytes{0xC6, 0, 0, 14},
                             m::encode_game_message(m::kLeft, 1, std::nullopt, std::nullopt)});
       }},
      {r, "lobby", [] {
         // The second 0xB2 record stops after three bytes, one short of its neighbours, and a full
         // one follows it, so reading has to go on past the short record.
         return sequence(1, {Bytes{0xB2, 0, 0, 5}, Bytes{0xB2, 0, 0}, Bytes{0xB2, 0, 0, 9},
                             fixed(m::kLobbyEntry, 3, 0x00010002), Bytes{0xB9, 0, 0, 3}});
       }},
      {r, "options", [] {
         // 0xBC, then one two-word record (id 17, value 3), little-endian.
         return sequence(0, {Bytes{0xBC, 0, 0, 0, 17, 0, 0, 0, 3, 0, 0, 0}, Bytes(72, 0xC1), Bytes{0xC3, 0}});
       }},
  };
}

// Chunks of a kind byte, a length byte and the bytes (net_lobby_link).
Bytes chunks(const std::vector<std::pair<std::uint8_t, Bytes>>& parts) {
  // Unlike sequence, which has one leading byte for the whole input, a kind byte precedes each
  // length here. The 255-byte limit is the same.
  Bytes out;
  for (const auto& [kind, bytes] : parts) {
    out.push_back(kind);
    out.push_back(static_cast<std::uint8_t>(bytes.size()));
    out.insert(out.end(), bytes.begin(), bytes.end());
  }
  return out;
}

Bytes lobby_entry(std::uint32_t id, std::string_view name) {
  // Eight header bytes, the name and one zero byte that ends it: "Bob" makes 12 bytes. The zero
  // fill supplies the terminator.
  Bytes b(8 + name.size() + 1, 0);
  b[0] = m::kLobbyEntry;
  // Just the low byte of the id is stored, so ids here must stay below 256.
  b[3] = static_cast<std::uint8_t>(id);
  b[5] = 1;
  b[7] = 2;
  std::copy(name.begin(), name.end(), b.begin() + 8);
  return b;
}

Bytes lobby_game(std::uint32_t id, std::string_view name, std::uint8_t players) {
  Bytes b(80, 0);
  b[0] = m::kGameRecord;
  b[3] = static_cast<std::uint8_t>(id);
  // The name starts at 24 and the next field written is at 72, so a name may have at most 47
  // characters if a zero byte is to follow it. "Race~3.5" ends at 32.
  std::copy(name.begin(), name.end(), b.begin() + 24);
  b[72] = 8;
  b[76] = players;
  return b;
}

Bytes description(std::string_view name, std::array<std::uint8_t, 4> named, std::uint32_t mask) {
  kvq_net::comm::SessionDescription d;
  d.host_address = kvq_testkit::net::address_record(named, 9442);
  d.guid = kvq_net::comm::kApplicationGuid;
  d.game_name = kvq_net::comm::game_name_or_default(name, "3.5");
  d.max_players = 9;
  d.live_mask = mask;
  const auto bytes = kvq_net::comm::write_session_description(d);
  // Copies the written description into Bytes, the type chunks takes.
  return {bytes.begin(), bytes.end()};
}

std::vector<Seed> lobby_link_seeds() {
  const std::string r = "net_lobby_link";
  return {
      {r, "lobby", [] {
         // Entries, a game record and short raw messages are mixed. One name carries a terminal
         // escape sequence, and the last message has all three bytes after its id at 0xFF.
         return chunks({{0, lobby_entry(3, "10.0.0.9.7000.Bob")}, {0x20, Bytes{0xB2, 0, 0, 1}},
                        {0, lobby_game(5, "Race~3.5", 2)}, {0x42, Bytes{0x42}}, {0, lobby_entry(4, "Ann\x1b[2J")},
                        {0, Bytes{0xB9, 0, 0, 3}}, {0, Bytes{0xB5, 0, 0, 5}}, {0, Bytes{0xB2, 0xFF, 0xFF, 0xFF}}});
       }},
      {r, "answers", [] {
         // The first two descriptions share a name and address but differ in live mask, 1 and then
         // 3, so the second is a changed answer from the same host. "Late" ends in a control
         // character.
         return chunks({{0x03, description("Bob", {192, 168, 1, 5}, 1)},
                        {0x05, description("Bob", {192, 168, 1, 5}, 3)},
                        {0x27, description("Any", {0, 0, 0, 0}, 0)},
                        {0xE9, description("Late\x07", {10, 0, 0, 2}, 0)},
                        {0xEB, description("Later", {10, 0, 0, 3}, 0)}});
       }},
  };
}

// A peer's picture: one entry of the given format and size.
Bytes shpi_picture(kvq_testkit::fsh::PixelFormat format, std::uint16_t w, std::uint16_t h) {
  namespace tf = kvq_testkit::fsh;
  // Starting the product with a size_t keeps the multiplication out of int. A 16 x 8 picture needs
  // 512 bytes.
  std::vector<std::uint8_t> rgba(std::size_t{w} * h * 4);
  // The cast wraps at 256, so the pattern varies over the whole buffer: byte 36 is 252 and byte 37
  // is 259 - 256 = 3.
  for (std::size_t i = 0; i < rgba.size(); ++i) rgba[i] = static_cast<std::uint8_t>(i * 7);
  tf::ShpiFilePlan plan;
  plan.entries.push_back({"pict", {tf::image_block_rgba(format, w, h, rgba)}, std::nullopt});
  return tf::write_shpi(plan).bytes;
}

std::vector<Seed> picture_seeds() {
  namespace tf = kvq_testkit::fsh;
  const std::string r = "net_player_picture";
  return {
      {r, "argb32", [] { return shpi_picture(tf::PixelFormat::Argb32, 16, 8); }},
      {r, "rgb565", [] { return shpi_picture(tf::PixelFormat::Rgb565, 8, 8); }},
      {r, "packed", [] {
         // A flat picture with the same value in each byte, wrapped by tf::compressed below so the
         // entry holds a packed block instead of a plain one.
         std::vector<std::uint8_t> rgba(8 * 8 * 4, 0x33);
         tf::ShpiFilePlan plan;
         plan.entries.push_back({"pict", {tf::compressed(tf::image_block_rgba(tf::PixelFormat::Argb32, 8, 8, rgba))},
                                 std::nullopt});
         return tf::write_shpi(plan).bytes;
       }},
      {r, "claims_big", [] {
         // A 4 x 4 file whose block header claims 512 pixels wide.
         std::vector<std::uint8_t> rgba(4 * 4 * 4, 0x55);
         tf::ShpiFilePlan plan;
         plan.entries.push_back({"pict", {tf::image_block_rgba(tf::PixelFormat::Argb32, 4, 4, rgba)}, std::nullopt});
         auto w = tf::write_shpi(plan);
         // The writer reports where it put the blocks; this is the first block of the first entry,
         // so the patch doesn't depend on a fixed file layout.
         const auto at = static_cast<std::size_t>(w.positions[0][0]);
         // The width is little-endian at offset 4: 0x00 + 0x02 * 256 = 512. The pixel data stays
         // that of a 4 x 4 picture, so the claim exceeds what the file holds.
         w.bytes[at + 4] = 0x00;
         w.bytes[at + 5] = 0x02;
         return w.bytes;
       }},
  };
}

// The HUD art: the file index byte, then that DashHud file (small ones only).
std::vector<Seed> hud_art_seeds() {
  std::vector<Seed> out;
  const auto files = kvq_testkit::dash_hud::dash_hud_files();
  // The index i counts all files, including those skipped below, because the byte written must be
  // the position in the full list and not among the kept ones.
  for (std::size_t i = 0; i < files.size(); ++i) {
    const auto& [name, bytes] = files[i];
    if (name != "needle2.fsh" && name != "321go2.fsh" && name != "unviers9bi.ffn" && name != "replay.fsh") continue;
    // The lambda captures the index and fetches the files again, because files is a local that is
    // gone when the seed is built.
    out.push_back({"hud_art", name, [i] {
                     const auto f = kvq_testkit::dash_hud::dash_hud_files();
                     Bytes b{static_cast<std::uint8_t>(i)};
                     b.insert(b.end(), f[i].second.begin(), f[i].second.end());
                     return b;
                   }});
  }
  // The radar picture replaced by route floats, NaN and huge values among them.
  std::size_t radar = 0;
  while (radar < files.size() && files[radar].first != "radar.fsh") ++radar;
  out.push_back({"hud_art", "route_floats", [radar] {
                   Bytes b{static_cast<std::uint8_t>(radar)};
                   // Eight floats after the index byte make a 33-byte seed.
                   for (const float v : {0.0f, 0.0f, 100.0f, -50.0f, NAN, 3.0f, 1e30f, -1e30f}) {
                     std::uint8_t raw[4];
                     // Copies the bit pattern unchanged, NaN included, in the byte order of the
                     // machine that runs this tool.
                     std::memcpy(raw, &v, 4);
                     b.insert(b.end(), raw, raw + 4);
                   }
                   return b;
                 }});
  return out;
}

// The front end's rows: a mode byte, then camera rows, peers or an FSH file.
void put_le32(Bytes& b, std::uint32_t v) {
  // Writes the lowest byte first whatever the host's order: 7 becomes 07 00 00 00, and -1 cast to
  // unsigned becomes FF FF FF FF.
  for (int k = 0; k < 4; ++k) b.push_back(static_cast<std::uint8_t>(v >> (8 * k)));
}

std::vector<Seed> fe_rows_seeds() {
  namespace tf = kvq_testkit::fsh;
  const std::string r = "fe_rows";
  return {
      {r, "camera_rows", [] {
         Bytes b{0};
         // The keys vary what follows the dot: a plus sign, a word, a plain digit and a number too
         // large for 32 bits. One key also starts in lower case.
         const std::pair<std::string_view, std::int32_t> rows[] = {
             {"Camera.+2", 7}, {"Camera.Current", -1}, {"Camera.4", 5}, {"camera.1", 3}, {"Camera.100000000001", 1}};
         for (const auto& [key, value] : rows) {
           // A row is the key's length, the key and a four-byte value, so "Camera.4" with 5 takes
           // 1 + 8 + 4 = 13 bytes.
           b.push_back(static_cast<std::uint8_t>(key.size()));
           b.insert(b.end(), key.begin(), key.end());
           put_le32(b, static_cast<std::uint32_t>(value));
         }
         return b;
       }},
      {r, "lobby_players", [] {
         Bytes b{1};
         // Appends one peer to b: id, ping, name length, name. The reference capture is fine
         // because peer is used only while b is in scope.
         const auto peer = [&](std::uint32_t id, std::int32_t ping, Bytes name) {
           put_le32(b, id);
           put_le32(b, static_cast<std::uint32_t>(ping));
           b.push_back(static_cast<std::uint8_t>(name.size()));
           b.insert(b.end(), name.begin(), name.end());
         };
         peer(3, 12000, {'A', 'n', 'n'});
         // This name isn't valid UTF-8 and ends in a zero byte. The length byte before it keeps
         // that zero part of the name; the next peer has length 0.
         peer(5, -1, {0x80, 0x9F, 0x00});
         peer(8, 40, {});
         return b;
       }},
      {r, "room_picture", [] {
         std::vector<std::uint8_t> rgba(4 * 2 * 4);
         for (std::size_t i = 0; i < rgba.size(); ++i) rgba[i] = static_cast<std::uint8_t>(i * 11);
         auto picture = tf::image_block_rgba(tf::PixelFormat::Argb32, 4, 2, rgba);
         picture.misc = {2, 1, 10, 20};
         tf::ShpiBlockPlan bad;
         // A hand-filled block with kind 0x55 and 16 zero bytes for a 1 x 1 size. It follows the
         // ordinary "logo" entry, so the file has one usual and one odd picture.
         bad.kind = 0x55;
         bad.width = 1;
         bad.height = 1;
         bad.body.assign(16, 0);
         tf::ShpiFilePlan plan;
         plan.entries = {{"logo", {picture}, std::nullopt}, {"bad!", {bad}, std::nullopt}};
         Bytes b{2};
         const auto f = tf::write_shpi(plan).bytes;
         b.insert(b.end(), f.begin(), f.end());
         return b;
       }},
      {r, "room_packed", [] {
         std::vector<std::uint8_t> rgba(8 * 8 * 4, 0x44);
         tf::ShpiFilePlan plan;
         plan.entries.push_back({"flor", {tf::compressed(tf::image_block_rgba(tf::PixelFormat::Rgb565, 8, 8, rgba))},
                                 std::nullopt});
         // Mode byte 2, the same as in room_picture, so the packed file is taken as an FSH file
         // too.
         Bytes b{2};
         const auto f = tf::write_shpi(plan).bytes;
         b.insert(b.end(), f.begin(), f.end());
         return b;
       }},
  };
}

// The network race preparation's received option messages: the host's
// set-up, a seed and launch keys, and a record cut short.
std::vector<Seed> launch_plan_seeds() {
  namespace ko = kvq_net::options;
  // Joins the records' words end to end and encodes them as one message. Records may differ in
  // length: {33, 2} followed by {30, 1} gives the words 33, 2, 30, 1.
  const auto message = [](const std::vector<ko::OptionRecord>& records) {
    std::vector<std::uint32_t> words;
    for (const auto& r : records) words.insert(words.end(), r.begin(), r.end());
    return ko::encode_option_message(words);
  };
  const std::string d = "fe_launch_plan";
  return {
      {d, "host_setup", [message] {
         // The records come from build_setup_records, so their ids and order are those the library
         // writes, unlike the hand-written lists in the next two seeds.
         ko::HostSetup h;
         h.track_name = "alps";
         h.playlist = {1, 3};
         h.num_laps = 3;
         h.track_traffic = 2;
         h.extra_cars.push_back({"tfa", "Van", 0x11223344u});
         h.extra_car_flag = 1;
         return message(ko::build_setup_records(h));
       }},
      {d, "launch_keys", [message] {
         return message({{37, 123456789u}, {33, 2}, {30, 1}, {31, 0}, {ko::kStartingPos, 1, 2}});
       }},
      {d, "cut_short", [message] {
         auto b = message({{ko::kTrackName, 0x73706C61u}, {ko::kNumLaps, 4}});
         // Three bytes are less than one 32-bit word, so the cut falls inside the last value and
         // not between two records.
         b.resize(b.size() - 3);
         return b;
       }},
  };
}

// Profiles: value rows of every rule, binding rows and a cut file.
std::vector<Seed> profile_options_seeds() {
  namespace sav = kvq_formats::sav;
  namespace acc = kvq_formats::sav::accessor;
  const std::string r = "profile_options";
  // Wraps the rows in a complete profile. The cd_player words are the same in each one, so the
  // seeds differ in their rows.
  const auto file = [](std::vector<sav::SavAccessorRow> rows) {
    sav::SavFile f;
    f.accessors = std::move(rows);
    f.cd_player = std::vector<std::uint32_t>{3, 1};
    return sav::serialize_sav(f);
  };
  // Values are stored unsigned, so -1 goes into the file as 0xFFFFFFFF.
  const auto value = [](std::string name, std::int32_t v) {
    return sav::SavAccessorRow{std::move(name), acc::Value{static_cast<std::uint32_t>(v)}};
  };
  return {
      {r, "track_rows", [=] {
         // Most of these lie outside what profile_options.cpp accepts after loading: it has three
         // tracks against 9 here, and allows 8 laps against 20. The traffic of -1 reads as a huge
         // number if taken as unsigned.
         return file({value("Track1.Track", 9), value("Track3.Laps", 20), value("Track2.Direction", 3),
                      value("Track7.Traffic", -1), value("Knockout.TrackNumber", 30), value("Track1.Laps", 0)});
       }},
      {r, "options_levels_cameras", [=] {
         // Values in and out of range are mixed in one file. The harness requires a game type up
         // to 12 and an effects level up to 127, against 40 and 300 here.
         return file({value("Camera.Current", -1), value("Camera.2", 5), value("Game.GameType", 40),
                      value("Comms.GameMode", 2), value("Audio.SfxLevel", 300), value("FF.RoadVolume", 60),
                      value("Game.Difficutly", 9), value("LoopedTrack.Track", 4), value("Audio.Quality", 2),
                      value("Graphics.ViewDistance", 7)});
       }},
      {r, "bindings", [=] {
         // Binding rows hold six numbers, so they are written out directly; the value helper makes
         // single-number rows. One of those closes the list, so both kinds share a file.
         return file({{"Controller.Accel", acc::ControllerBinding{{3, 0, 44, 0, 0, 97}}},
                      {"Controller.Horn", acc::ControllerBinding{{99, 1, 2, 3, 4, 5}}}, value("OwnedCars.Car", 9)});
       }},
      {r, "cut", [=] {
         auto b = file({value("Game.Damage", 1), value("Track4.Track", 2)});
         // The cut depends on the serialized size and rounds down, so 101 bytes would leave 50.
         b.resize(b.size() / 2);
         return b;
       }},
  };
}

// Chronicle files: a split byte (icon set length / 16), the icon set padded
// to it, then the chronicle car file.
std::vector<Seed> chronicle_seeds() {
  namespace tf = kvq_testkit::fsh;
  const std::string r = "chronicle_files";
  // Takes the entries by value so their names can be moved into the plan. Each becomes one text
  // block, in the order given.
  const auto shpi = [](std::vector<std::pair<std::string, std::string>> entries) {
    tf::ShpiFilePlan plan;
    for (auto& [name, text] : entries) plan.entries.push_back({std::move(name), {tf::text_block(text)}, std::nullopt});
    return tf::write_shpi(plan).bytes;
  };
  const auto join = [](Bytes icons, const Bytes& car) {
    // Rounds up to a multiple of 16 with zero bytes, since the split is stored in units of 16: 40
    // bytes become 48 and the split byte is 3. One byte limits the icon set to 255 * 16 = 4080
    // bytes.
    icons.resize((icons.size() + 15) / 16 * 16);
    Bytes out{static_cast<std::uint8_t>(icons.size() / 16)};
    out.insert(out.end(), icons.begin(), icons.end());
    out.insert(out.end(), car.begin(), car.end());
    return out;
  };
  return {
      {r, "two_slots_of_fifty", [=] {
         // Four names share the prefix 50p and one has another year, while the second car text
         // opens with a signed number.
         return join(shpi({{"50pa", "Fifty"}, {"50pb", "b"}, {"50pc", "c"}, {"50pd", "d"}, {"52m1", "m"}}),
                     shpi({{"car0", "x"}, {"car1", "-5AB"}}));
       }},
      {r, "year_00_and_movies", [=] {
         // Holds the years 00 and 99, a name whose first character is no digit and one that is a
         // single character long.
         return join(shpi({{"00pa", "z"}, {"99v1", "v"}, {"x9pa", "bad"}, {"5", "short"}}),
                     shpi({{"car0", "x"}, {"car1", "07Logo"}}));
       }},
      {r, "one_entry_car", [=] { return join(shpi({{"60pa", "a"}}), shpi({{"car0", "+3Only"}})); }},
  };
}

// Refuses just an empty seed, whatever its name, so the files cut short on purpose pass as well.
bool accepted(const std::string&, std::span<const std::uint8_t> b) { return !b.empty(); }

}  // namespace

int main(int argc, char** argv) {
  // A new seed function takes effect only once its result is appended here.
  auto all = seeds();
  // The loop keeps the returned vector alive until it ends, so its seeds can be moved out instead
  // of copied.
  for (auto& s : lobby_link_seeds()) all.push_back(std::move(s));
  for (auto& s : picture_seeds()) all.push_back(std::move(s));
  for (auto& s : hud_art_seeds()) all.push_back(std::move(s));
  for (auto& s : fe_rows_seeds()) all.push_back(std::move(s));
  for (auto& s : launch_plan_seeds()) all.push_back(std::move(s));
  for (auto& s : profile_options_seeds()) all.push_back(std::move(s));
  for (auto& s : chronicle_seeds()) all.push_back(std::move(s));
  // The writer's result is the exit code, so its failures reach the calling script.
  return kvq_testkit::corpus::write_corpus(argc, argv, all, accepted);
}
