#include <numeric>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "kvq_testkit/car.hpp"
#include "kvq_testkit/demo.hpp"
#include "kvq_testkit/level_files.hpp"
#include "kvq_testkit/music.hpp"
#include "kvq_testkit/race_sound.hpp"

namespace kvq_testkit::demo {

namespace {

// The car's engine tone: a sawtooth of 100 frames at 22050 Hz (220.5 Hz
// at unit pitch), loud enough to stand above everything else of the race.
constexpr std::uint32_t kEnginePeriod = 100;
constexpr std::int16_t kEngineLevel = 12000;
// The horn, the other cars' engines, the tyres and the ambience: other
// tones, each well below the engine.
constexpr std::uint32_t kHornPeriod = 55;
constexpr std::uint32_t kOtherEnginePeriod = 150;
constexpr std::int16_t kOtherLevel = 1500;

// The engine set: layers over every rpm bin in the four layer files (low
// and high load, outside and inside views), the gear click and the horns.
std::vector<std::uint8_t> demo_engine_set(const std::string& set) {
  EngineSetPlan plan;
  plan.set = set;
  // Slots 2 (gear change), 3-5 (horns) and 64-67 (the layers: slots from
  // 64 on are the ones heard beside the car as well as behind it); no run
  // or stop sounds, so the layers are heard from the first tick.
  std::vector<ToneSlot> tones{{2, kHornPeriod, kOtherLevel, 2}};
  for (std::uint32_t horn = 3; horn <= 5; ++horn) tones.push_back({horn, kHornPeriod, kOtherLevel});
  for (std::uint32_t layer = 64; layer <= 67; ++layer) tones.push_back({layer, kEnginePeriod, kEngineLevel});
  plan.bank = tone_bank(tones, 68);
  for (std::size_t f = 0; f < 4; ++f) {
    plan.layer_files[f] = std::vector<EngineLayerPlan>{engine_layer(static_cast<std::uint8_t>(64 + f), 0, 512, 127)};
  }
  return engine_sound_set(plan);
}

}  // namespace

void write_demo_sounds(const std::filesystem::path& root) {
  const auto sounds = root / "GameData" / "Sounds";
  car::write_bytes(sounds / (std::string(kDemoCar) + ".viv"), demo_engine_set(kDemoCar));

  // The opponents', traffic cars' and cop's engines, by their short names.
  std::vector<AiBankPlan> others;
  for (const char* name : kDemoOpponents) others.push_back({name, true, true, {{kOtherEnginePeriod, kOtherLevel}}});
  // The cop car's catalogue short name is "siren".
  for (const char* name : {"tfa", "TBus", kDemoCop, "siren"}) others.push_back({name, true, true, {{kOtherEnginePeriod, kOtherLevel}}});
  car::write_bytes(sounds / "zzzwzzz.viv", ai_engine_archive(others));

  // The effects bank: tyre loops, collisions and the siren, quiet tones.
  std::vector<std::uint32_t> effects(130);
  std::iota(effects.begin(), effects.end(), 0u);
  car::write_bytes(sounds / "SND_coll.bnk", tone_slot_bank(effects, 130, kHornPeriod, kOtherLevel / 2, 64));

  // The track's ambience: the bank of the audio scene's element (patch 40),
  // and the nine thunder claps the sky's lightning picks from (991 to 999),
  // each a second long.
  std::vector<TrackBankPlan> track_banks{{"amb040.bnk", kOtherLevel, true, 2048}};
  for (int n = 991; n <= 999; ++n) track_banks.push_back({fmt::format("thn{}.bnk", n), kOtherLevel, false, 22050});
  car::write_bytes(sounds / "track.viv", track_sound_archive(track_banks));

  // The menus' clicks: thirteen short tones in both front-end banks.
  std::vector<std::uint32_t> clicks(kDemoFeSoundSlots);
  std::iota(clicks.begin(), clicks.end(), 0u);
  for (const char* bank : {"fesfx.bnk", "lilfesfx.bnk"})
    car::write_bytes(sounds / bank, tone_slot_bank(clicks, kDemoFeSoundSlots, kHornPeriod, kOtherLevel, 4));
  // The sound-level file: the title's levels (the front end's is the third).
  const std::vector<std::uint32_t> levels{80, 127, 127, 127, 127, 95, 20, 127, 127, 127, 70, 70, 70, 0, 0};
  car::write_bytes(sounds / "game.spl", spl_file(levels));

  // The songs: the one the races play, then a menu song and a game song.
  const std::vector<SongFile> songs{{"demo", schl_song({.blocks = 8, .frames_per_block = 40})},
                                    {"menu-demo", schl_song({.blocks = 8, .frames_per_block = 40, .seed = 2})},
                                    {"game-demo", schl_song({.blocks = 8, .frames_per_block = 40, .seed = 3})}};
  car::write_bytes(root / "GameData" / "Music" / "zzzymus.viv", song_archive(songs));
}

}  // namespace kvq_testkit::demo
