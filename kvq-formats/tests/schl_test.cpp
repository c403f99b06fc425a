/*
 * Assembles sound streams from testkit blocks and decodes them in two ways: whole, through
 * parse_schl_header and decode_schl_stream, and block by block, through read_scxl_block and
 * decode_qzxa_block. A stream is a SCHl header, an optional SCCl block count, SCDl data blocks and
 * a closing SCEl. Expected samples come from the channel decoder run on the same frames, so these
 * tests cover block order, seeds, interleaving and counts rather than the sample arithmetic.
 * Faults are compared by their full message text.
 */
#include "kvq_formats/schl.hpp"

#include <gtest/gtest.h>

#include <string>

#include <fmt/format.h>

#include "kvq_testkit/bytes.hpp"
#include "kvq_testkit/sound.hpp"

using namespace kvq_formats::schl;
using kvq_formats::bnk::QzxaHistory;
using kvq_testkit::ByteBuilder;
using kvq_testkit::concat;
using kvq_testkit::pt_mark;
using kvq_testkit::pt_start;
using kvq_testkit::pt_value;
using Bytes = std::vector<std::uint8_t>;
using Samples = std::vector<std::int16_t>;

namespace {

template <class T>
std::string schl_message(const kvq_formats::Result<T>& r) {
  return r ? std::string("ok") : r.error().message();
}

// The channel tag is left out for mono, so those streams rely on the reader's default of one
// channel. The values for 0x13 and 0x0E are there to show that the decoded stream does not take
// them over.
Bytes schl_header(std::uint32_t count, std::uint16_t channels = 1, std::uint32_t codec = 7) {
  ByteBuilder b;
  pt_start(b);
  pt_value(b, 0x83, codec, 1);
  if (channels != 1) pt_value(b, 0x82, channels, 1);
  pt_value(b, 0x84, 32000, 4);
  pt_value(b, 0x85, count, 4);
  pt_value(b, 0x13, 500, 2);
  pt_value(b, 0x0E, 10, 1);
  pt_mark(b, 0xFF);
  return b.take();
}

Bytes frames(std::size_t n, std::uint32_t seed) { return kvq_testkit::qzxa_noise(n, seed); }

// p1 and p2 are the history stored in front of the frames. Their defaults must equal those of
// channel_ref, or the reference samples would differ.
Bytes data_block(std::uint32_t samples, std::initializer_list<Bytes> channel_frames,
                 std::int16_t p1 = 100, std::int16_t p2 = -50) {
  std::vector<Bytes> chans;
  for (const Bytes& f : channel_frames) chans.push_back(kvq_testkit::scdl_channel(p1, p2, f));
  return kvq_testkit::scdl_block(samples, chans);
}

// What one channel of a block must decode to, through the channel decoder.
Samples channel_ref(const Bytes& f, std::uint32_t n, std::int16_t p1 = 100, std::int16_t p2 = -50) {
  Samples out;
  EXPECT_TRUE(kvq_formats::bnk::decode_qzxa_channel(f, 0, n, QzxaHistory{double(p1), double(p2)}, out, "ref"));
  return out;
}

std::string decode_message(const Bytes& file) {
  auto s = parse_schl_header(file);
  if (!s) return s.error().message();
  return schl_message(decode_schl_stream(*s, file));
}

}  // namespace

TEST(Schl, StereoStreamDecodesBlockByBlock) {
  // A frame holds 28 samples, so 50 samples need two frames and 20 need one; the rest of the last
  // frame is dropped. The header's 70 is the sum per channel, and the three bytes after the end
  // block are ignored.
  const Bytes a0 = frames(2, 1), b0 = frames(2, 2), a1 = frames(1, 3), b1 = frames(1, 4);
  const Bytes hb = kvq_testkit::schl_block(schl_header(70, 2));
  const Bytes file = concat({hb, kvq_testkit::sccl_block(2), data_block(50, {a0, b0}),
                             data_block(20, {a1, b1}), kvq_testkit::scel_block(), Bytes{1, 2, 3}});
  auto s = parse_schl_header(file);
  ASSERT_TRUE(s) << s.error().message();
  EXPECT_EQ(s->sccl_count, 2u);
  // The 12 bytes are the SCCl block: tag, size and count, 4 bytes each.
  EXPECT_EQ(s->data_position, hb.size() + 12);
  EXPECT_EQ(s->header.channels, 2);

  Samples expected;
  for (auto [a, b, n] : {std::tuple{&a0, &b0, 50u}, std::tuple{&a1, &b1, 20u}}) {
    const Samples l = channel_ref(*a, n), r = channel_ref(*b, n);
    for (std::size_t j = 0; j < n; ++j) {
      expected.push_back(l[j]);
      expected.push_back(r[j]);
    }
  }
  auto p = decode_schl_stream(*s, file);
  ASSERT_TRUE(p) << p.error().message();
  EXPECT_EQ(p->samples, expected);
  EXPECT_EQ(p->sample_rate, 32000u);
  EXPECT_EQ(p->channels, 2);
  EXPECT_EQ(p->volume, 1.0f);  // whatever 0x0E says
  EXPECT_EQ(p->tag_0c, 64);
  EXPECT_EQ(p->tag_13, 127);
  EXPECT_TRUE(p->regions.empty());

  // The streaming reader sees the same samples through one reused buffer.
  Samples streamed;
  std::uint64_t at = s->data_position;
  for (;;) {
    auto block = read_scxl_block(file, at, s->header.channels);
    ASSERT_TRUE(block) << block.error().message();
    // Must move on before the next read; block->end is where the following block starts. std::get
    // below relies on data_position lying past the SCCl block, so that just data and end blocks
    // turn up here.
    at = block->end;
    if (std::holds_alternative<ScelBlock>(block->kind)) break;
    ASSERT_TRUE(decode_qzxa_block(file, std::get<ScdlBlock>(block->kind), streamed));
  }
  EXPECT_EQ(streamed, expected);
}

TEST(Schl, StreamFaults) {
  const Bytes f1 = frames(1, 9), f2 = frames(2, 9);
  const Bytes hb = kvq_testkit::schl_block(schl_header(56));
  const Bytes end = kvq_testkit::scel_block();
  Bytes short_schl = hb;
  // A size of 7 is smaller than the 8 bytes of tag and size it has to include.
  short_schl[4] = 7;
  short_schl[5] = short_schl[6] = short_schl[7] = 0;
  Bytes f2_short(f2.begin(), f2.end() - 1);
  // The channel offset 2 leaves two of the four data bytes, too few for the 4-byte seed.
  const Bytes seedless = kvq_testkit::scxl_block("SCDl", Bytes{28, 0, 0, 0, 2, 0, 0, 0, 1, 2, 3, 4});
  ByteBuilder no_count;
  pt_start(no_count);
  pt_mark(no_count, 0xFF);
  struct Case {
    Bytes file;
    std::string message;
  };
  // A channel with 56 samples needs 4 seed bytes and two 15-byte frames; with one byte missing the
  // second frame fails at 4 + 15 = 0x13, counted within the channel data. With 40 samples and one
  // frame, the 12 in the message equals 40 - 28. The SCCl and sample counts can be compared once
  // the end block is reached.
  const std::vector<Case> cases = {
      {{'S', 'C', 'H'}, "SCHl: unknown magic at offset 0x0: expected [83, 67, 72, 108], found [83, 67, 72]"},
      {short_schl, fmt::format("SCxl block size: invalid offset 0x7 (file length 0x{:x})", short_schl.size())},
      {kvq_testkit::schl_block(schl_header(56, 1, 8)),
       "SCHl codec: unexpected value at offset 0x8: expected QZ-XA, found Pcm16"},
      {kvq_testkit::schl_block(no_count.span()),
       "SCHl PT sample count (0x85): unexpected value at offset 0x8: expected present, found absent"},
      {concat({hb, data_block(28, {f1}), data_block(28, {f1}), end}), "ok"},
      {concat({hb, kvq_testkit::sccl_block(3), data_block(28, {f1}), data_block(28, {f1}), end}),
       "SCCl block count: declared size 3 does not match actual 2"},
      {concat({hb, data_block(28, {f1}), hb, end}),
       "SCxl block order: unexpected value at offset 0x0: expected SCDl or SCEl, found SCHl/SCCl after data"},
      {concat({hb, data_block(56, {f2})}),
       fmt::format("SCEl end block: file truncated at offset 0x{:x} (needed 8 bytes)", hb.size() + 8 + 8 + 4 + 30)},
      {concat({hb, kvq_testkit::scxl_block("SCFl", {}), end}),
       fmt::format("SCxl block: unknown record type 0x6c464353 at offset 0x{:x}", hb.size())},
      {concat({hb, data_block(56, {f2_short}), end}),
       "SCDl QZ-XA frames: file truncated at offset 0x13 (needed 15 bytes)"},
      {concat({hb, data_block(40, {f1}), data_block(16, {f1}), end}),
       fmt::format("SCDl QZ-XA frames: file truncated at offset 0x{:x} (needed 12 bytes)", hb.size())},
      {concat({hb, seedless, end}),
       fmt::format("SCDl channel seed: file truncated at offset 0x{:x} (needed 4 bytes)", hb.size())},
      {concat({hb, data_block(28, {f1}), end}), "SCHl sample count (0x85): declared size 56 does not match actual 28"},
  };
  for (const Case& c : cases) EXPECT_EQ(decode_message(c.file), c.message);
}

TEST(Schl, BlockFaults) {
  struct Case {
    Bytes data;
    std::uint16_t channels;
    std::string message;
  };
  // The last two cases bracket the limit: data starts at 16 in a 20-byte file, so offset 5 gives
  // 0x15 and fails, while offset 4 gives an empty range at the very end and passes.
  const Case cases[] = {
      {{'S', 'C', 'D'}, 1, "SCxl block tag: file truncated at offset 0x0 (needed 4 bytes)"},
      {{'S', 'C', 'D', 'l', 9}, 1, "SCxl block size: file truncated at offset 0x4 (needed 4 bytes)"},
      {{'S', 'C', 'D', 'l', 7, 0, 0, 0}, 1, "SCxl block size: invalid offset 0x7 (file length 0x8)"},
      {kvq_testkit::scxl_block("SCDl", Bytes(3, 0)), 1, "SCDl samples per channel: file truncated at offset 0x8 (needed 4 bytes)"},
      {concat({kvq_testkit::scxl_block("SCCl", {})}), 1, "SCCl count: file truncated at offset 0x8 (needed 4 bytes)"},
      {kvq_testkit::scxl_block("SCDl", Bytes(8, 0)), 2, "SCDl offsets: file truncated at offset 0xc (needed 8 bytes)"},
      {kvq_testkit::scxl_block("SCDl", Bytes{0, 0, 0, 0, 5, 0, 0, 0, 1, 2, 3, 4}), 1,
       "SCDl channel data: invalid offset 0x15 (file length 0x14)"},
      {kvq_testkit::scxl_block("SCDl", Bytes{0, 0, 0, 0, 4, 0, 0, 0, 1, 2, 3, 4}), 1, "ok"},
  };
  for (const Case& c : cases) EXPECT_EQ(schl_message(read_scxl_block(c.data, 0, c.channels)), c.message);

  // A block's channel ranges are byte ranges after the offset table.
  const Bytes two = data_block(0, {Bytes{}, Bytes(15, 0)});
  auto b = read_scxl_block(two, 0, 2);
  ASSERT_TRUE(b);
  const auto& d = std::get<ScdlBlock>(b->kind);
  // Data starts after 8 header bytes, the sample count and two offsets, at 20. Both ranges run to
  // the end of the block at 43 (20 + 23 and 24 + 19), so the first also covers the second
  // channel's bytes.
  EXPECT_EQ(d.channels[0], (ByteRange{20, 23}));
  EXPECT_EQ(d.channels[1], (ByteRange{24, 19}));
}

// One frame yields 28 of the 40 samples before the fault. They must not reach out, because callers
// append block after block to the same buffer.
TEST(Schl, FailedBlockLeavesTheOutputAlone) {
  const Bytes f1 = frames(1, 5);
  const Bytes block = data_block(40, {f1});
  auto b = read_scxl_block(block, 0, 1);
  ASSERT_TRUE(b);
  Samples out = {1, 2, 3};
  EXPECT_FALSE(decode_qzxa_block(block, std::get<ScdlBlock>(b->kind), out));
  EXPECT_EQ(out, (Samples{1, 2, 3}));
}
