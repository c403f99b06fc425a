/*
 * Builds test songs as a run of sound blocks, packs songs into an archive and writes the numbered
 * text list of one-shot names. A song is a header, a block count, the data blocks and, if the plan
 * asks for it, an end block. Archive names are converted from UTF-8 to Latin-1 on the way in.
 */
#include "kvq_testkit/music.hpp"

#include <stdexcept>

#include "kvq_testkit/bigf.hpp"
#include "kvq_testkit/bytes.hpp"
#include "kvq_testkit/sound.hpp"

namespace kvq_testkit {

namespace {

std::string utf8_to_latin1(const std::string& s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const auto b = static_cast<std::uint8_t>(s[i]);
    if (b < 0x80) {
      out.push_back(static_cast<char>(b));
    } else if ((b == 0xC2 || b == 0xC3) && i + 1 < s.size()) {
      // The lead byte supplies the top two bits and the next byte the low six: C3 A9 becomes E9.
      // Other lead bytes, or one at the very end, throw.
      out.push_back(static_cast<char>(((b & 0x03) << 6) | (static_cast<std::uint8_t>(s[++i]) & 0x3F)));
    } else {
      throw std::invalid_argument("song name outside Latin-1");
    }
  }
  return out;
}

}  // namespace

std::vector<std::uint8_t> schl_song(const SongPlan& plan) {
  ByteBuilder h;
  pt_start(h);
  pt_value(h, 0x83, 7, 1);  // QZ-XA
  // The channel count is written only when it is not 1.
  if (plan.channels != 1) pt_value(h, 0x82, plan.channels, 1);
  pt_value(h, 0x84, plan.rate, 4);
  pt_value(h, 0x85, plan.blocks * plan.frames_per_block * 28, 4);
  pt_mark(h, 0xFF);
  const auto header = h.take();
  std::vector<std::uint8_t> out = schl_block(header);
  const auto count = sccl_block(plan.blocks);
  out.insert(out.end(), count.begin(), count.end());
  for (std::uint32_t b = 0; b < plan.blocks; ++b) {
    std::vector<std::vector<std::uint8_t>> channels;
    for (std::uint16_t c = 0; c < plan.channels; ++c) {
      // Each block and channel gets its own noise seed as long as there are at most 10 channels
      // and 100 blocks: seed 1, block 2, channel 1 gives 1021.
      const auto frames = qzxa_noise(plan.frames_per_block, plan.seed * 1000 + b * 10 + c);
      channels.push_back(scdl_channel(0, 0, frames));
    }
    const auto block = scdl_block(plan.frames_per_block * 28, channels);
    out.insert(out.end(), block.begin(), block.end());
  }
  if (plan.end_block) {
    const auto end = scel_block();
    out.insert(out.end(), end.begin(), end.end());
  }
  return out;
}

std::vector<std::uint8_t> song_archive(std::span<const SongFile> songs) {
  std::vector<BigfFile> files;
  for (const auto& s : songs) files.push_back(BigfFile{utf8_to_latin1(s.name), s.data});
  return bigf_archive(files);
}

}  // namespace kvq_testkit

namespace kvq_testkit {

std::string oneshots_txt(std::span<const std::string> names) {
  std::string out;
  for (std::size_t i = 0; i < names.size(); ++i) out += std::to_string(i) + " = \"" + names[i] + "\"\r\n";
  return out;
}

}  // namespace kvq_testkit
