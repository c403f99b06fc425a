#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

// Writers of the songs' files: SCHl streams of QZ-XA noise and the song
// archive (a BIGF whose names are stored as Latin-1).
namespace kvq_testkit {

struct SongPlan {
  std::uint32_t rate = 22050;
  std::uint16_t channels = 1;
  std::uint32_t blocks = 2;
  std::uint32_t frames_per_block = 4;  // 28 samples per channel each
  std::uint32_t seed = 1;
  bool end_block = true;
};
std::vector<std::uint8_t> schl_song(const SongPlan& plan);

struct SongFile {
  std::string name;  // UTF-8; every character must be below U+0100
  std::vector<std::uint8_t> data;
};
std::vector<std::uint8_t> song_archive(std::span<const SongFile> songs);

}  // namespace kvq_testkit

namespace kvq_testkit {

// The speech archive's list of bank names: one quoted name a line.
std::string oneshots_txt(std::span<const std::string> names);

}  // namespace kvq_testkit
