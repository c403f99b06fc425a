// Writes the seeds of the audio harnesses:
//   fuzz_audio_make_corpus kvq-audio/fuzz/corpus
#include <cstdint>
#include <string_view>
#include <vector>

#include "kvq_audio/music/stream.hpp"
#include "kvq_formats/bnk.hpp"
#include "kvq_testkit/corpus.hpp"
#include "kvq_formats/bigf.hpp"
#include "kvq_testkit/music.hpp"
#include "kvq_testkit/race_sound.hpp"
#include "kvq_testkit/sound.hpp"

namespace {

namespace tk = kvq_testkit;
using Bytes = std::vector<std::uint8_t>;

// A sawtooth of n samples between -15000 and 14999, as 2n bytes. With scale 997, sample 30 is
// 29910 - 15000 = 14910, and sample 31 wraps to 907 - 15000 = -14093.
Bytes ramp(std::size_t n, int scale) {
  std::vector<std::int16_t> s(n);
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<std::int16_t>((static_cast<int>(i) * scale) % 30000 - 15000);
  return tk::pcm16_bytes(s);
}

// A layered slot (envelope, both tables, the window, a stereo layer) and a
// simple looping slot.
Bytes layered_bank() {
  std::vector<tk::BnkSlot> slots(2);
  slots[0].data = ramp(64, 997);
  const Bytes stereo = ramp(64, 331);
  // The slot's data becomes 256 bytes: 128 for the mono layer's 64 samples, then 128 for the
  // stereo layer.
  slots[0].data.insert(slots[0].data.end(), stereo.begin(), stereo.end());
  // The header is built by a callback because its data offsets depend on where the data lands,
  // which arrives as the argument.
  slots[0].header = [](std::uint32_t at) {
    tk::PtLayer a;
    a.tags = {{0x01, 0}, {0x02, 100}, {0x07, 48}, {0x09, 3}, {0x1C, 90}, {0x11, 200},
              {0x22, 640}, {0x24, 30}, {0x0D, 10}, {0x0F, 5}, {0x1F, 3}, {0x23, 2}, {0x13, 100}};
    a.pairs = {{3, 127}, {0, 60}, {7, 0}};
    a.bytes_a = Bytes{127, 90, 40};
    a.bytes_b = Bytes{64, 80, 40, 64};
    Bytes w(256);
    // Two entries per step: 0, 0, 1, 1 and so on up to 127, 127.
    for (std::size_t i = 0; i < w.size(); ++i) w[i] = static_cast<std::uint8_t>(i / 2);
    a.window = w;
    a.flag = true;
    a.sample_count = 64;
    a.data_offsets = {at};
    tk::PtLayer b;
    b.tags = {{0x01, 40}, {0x02, 127}};
    b.channels = 2;
    b.sample_count = 32;
    b.sample_rate = 44100;
    // One offset per channel, each with 32 samples of 2 bytes: the first starts after the mono
    // layer's 128 bytes and the second 64 bytes later, ending exactly at 256.
    b.data_offsets = {at + 128, at + 192};
    b.loop = std::pair{4u, 30u};
    const tk::PtLayer layers[] = {a, b};
    return tk::pt_layered_patch(layers);
  };
  slots[1].data = ramp(100, 123);
  slots[1].header = [](std::uint32_t at) {
    return tk::pt_patch({.codec_83 = 8, .sample_count = 100, .data_offsets = {at}, .loop = std::pair{10u, 90u}});
  };
  return tk::bnk_bank(slots);
}

Bytes text(std::string_view t) { return Bytes(t.begin(), t.end()); }

}  // namespace

int main(int argc, char** argv) {
  // Each seed gives the harness it belongs to, a file name and a function that builds the bytes.
  // The harness name also selects the check in the lambda below.
  const std::vector<tk::corpus::Seed> seeds{
      {"patch_mix", "layered.bnk", layered_bank},
      {"audio_settings", "fe.txt", [] {
         // Mixes plain values with edge cases: a blank playlist entry, stray spaces, signs, an
         // empty level and 256, one more than a byte holds.
         return text("playlist=3, x, ,5,+7\nnumplaylistsongs=2\nrandomplaylist=00\nmusiclevel=200\n"
                     "sfxlevel=+5\nenginelevel=-5\nspeechlevel=256\nambientlevel=\naudioquality=2\n");
       }},
      {"music_archive", "zzzymus.viv", [] {
         // The two escapes are the UTF-8 bytes of an accented letter. The hyphen ends the second
         // one; a hex digit there would be read as part of it.
         const std::vector<tk::SongFile> songs{{"Menu-Caf\xC3\xA9-Band", tk::schl_song({.blocks = 1})},
                                               {"win-x", Bytes{1, 2, 3}}};
         return tk::song_archive(songs);
       }},
      {"voice_decode", "frames.bin", [] {
         Bytes b;
         for (int i = 0; i < 6; ++i) {
           // The second byte alternates between 0x50 and 0, so the decoder meets both kinds of
           // frame in turn. Six frames of 14 bytes make 84.
           const Bytes f{0x00, static_cast<std::uint8_t>(i % 2 == 0 ? 0x50 : 0), 200, 0x80, 0x7F, 0x80, 0x10,
                         0xF0, 0x80, 0x7F, 0x00, 0x40, 0xC0, 0};
           b.insert(b.end(), f.begin(), f.end());
         }
         return b;
       }},
      {"speech_names", "oneshots.txt", [] { return text("0 = \"Count3.bnk\"\r\n1 = \"go.bnk\"\r\n\"open"); }},
      {"race_archives", "car.viv", [] {
         tk::EngineSetPlan set;
         const std::uint32_t slots[] = {2, 20, 70};
         set.bank = tk::pcm_slot_bank(slots, 72, 8);
         // Slots 20 and 70 are filled in the bank, while 255 in the other file lies beyond its 72
         // slots. Layer files 1 and 3 are left unset.
         set.layer_files[0] = std::vector{tk::engine_layer(20, 3, 40, 90), tk::engine_layer(70, 0, 512, 5)};
         set.layer_files[2] = std::vector{tk::engine_layer(255, 0, 9, 1), tk::engine_layer(20, 0, 9, 1)};
         return tk::engine_sound_set(set);
       }},
      {"race_archives", "zzzwzzz.viv", [] {
         const std::vector<tk::AiBankPlan> cars{{"vxa"}, {"vxb", true, false}};
         return tk::ai_engine_archive(cars);
       }},
      {"race_archives", "track.viv", [] {
         // One name with three digits, one with a plus sign and two digits, and one with a letter
         // among the digits, which fits neither form of a bank id.
         const std::vector<tk::TrackBankPlan> banks{{"amb123.bnk", 5}, {"amb+07.bnk", 6, true, 8},
                                                    {"amb1x3.bnk", 7, false, 4}};
         return tk::track_sound_archive(banks);
       }},
  };
  // The check tells whether a seed gets past its reader's first parse, so that fuzzing starts from
  // input that reaches the deeper code.
  return tk::corpus::write_corpus(argc, argv, seeds, [](const std::string& reader, std::span<const std::uint8_t> b) {
    if (reader == "audio_settings" || reader == "voice_decode" || reader == "speech_names") return !b.empty();
    if (reader == "race_archives") return kvq_formats::bigf::parse_bigf(b).has_value();
    if (reader == "music_archive") {
      // The count is big-endian in bytes 8 to 11 and the directory starts at byte 16, read just as
      // the harness does; the two must change together.
      const std::uint32_t count = (std::uint32_t{b[8]} << 24) | (std::uint32_t{b[9]} << 16) |
                                  (std::uint32_t{b[10]} << 8) | std::uint32_t{b[11]};
      return kvq_audio::music::stream::read_music_directory(b.subspan(16), count, b.size()).has_value();
    }
    // Everything not named above is checked as a bank whose slots 0 and 1 both yield a patch. A
    // seed for a new harness needs its own branch before this.
    auto bank = kvq_formats::bnk::parse_bnk(b);
    return bank && kvq_formats::bnk::bnk_slot_patch(*bank, b, 0) && kvq_formats::bnk::bnk_slot_patch(*bank, b, 1);
  });
}
