#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "kvq_audio/mixer/handle.hpp"
#include "kvq_audio/mixer/output.hpp"
#include "kvq_audio/rt.hpp"
#include "kvq_testkit/music.hpp"
#include "kvq_testkit/temp_dir.hpp"

// A mixer without a device: the test applies the commands and mixes blocks
// itself, and the song archive lives in a temporary folder.
namespace music_fixture {

struct MusicRig {
  kvq_testkit::TempDir dir;
  kvq_audio::mixer::output::AudioOutput out;
  std::unique_ptr<kvq_audio::rt::MixerRt> rt;

  MusicRig() {
    auto [h, m] = kvq_audio::mixer::rt_cmd::new_mixer(44100, false);
    out.handle = std::move(h);
    rt = std::move(m);
  }
  std::filesystem::path music() const { return dir.path() / "Music"; }
  std::filesystem::path sounds() const { return dir.path() / "Sounds"; }
  void write_songs(const std::vector<kvq_testkit::SongFile>& songs) const {
    const auto bytes = kvq_testkit::song_archive(songs);
    dir.write("Music/zzzymus.viv", bytes);
  }
  // Applies the queued commands and publishes.
  void apply() {
    kvq_audio::rt::mixer_render(*rt);
    kvq_audio::rt::retire_items(*rt);
  }
  // Applies, mixes one block and publishes.
  void mix() {
    kvq_audio::rt::mixer_render(*rt);
    kvq_audio::rt::render_ahead(*rt);
    kvq_audio::rt::retire_items(*rt);
  }
};

// Polls for up to two seconds.
inline bool eventually(const std::function<bool()>& done) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

inline std::vector<std::uint8_t> short_song(std::uint32_t seed, std::uint32_t rate = 22050) {
  return kvq_testkit::schl_song({.rate = rate, .channels = 1, .blocks = 2, .frames_per_block = 4, .seed = seed});
}

}  // namespace music_fixture
