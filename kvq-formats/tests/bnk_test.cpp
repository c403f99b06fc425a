/*
 * Checks the PT patch reader, its sample decoders and the BNKl bank reader against byte buffers
 * built in memory. A typical test builds a header with the testkit helpers, parses it with
 * read_pt_patch_header, and then hands the parsed header and the same bytes to decode_pt_patch,
 * because the header holds offsets into them. Bank tests go one level up: parse_bnk reads the
 * slots and bnk_slot_patch decodes one on request. Many failures are compared as full message
 * text, so a changed wording, offset or order of checks in the readers shows up here.
 */
#include "kvq_formats/bnk.hpp"

#include <gtest/gtest.h>

#include <string>

#include "kvq_testkit/bytes.hpp"
#include "kvq_testkit/sound.hpp"

using namespace kvq_formats::bnk;
using kvq_formats::FormatError;
using kvq_testkit::ByteBuilder;
using kvq_testkit::pt_mark;
using kvq_testkit::pt_raw;
using kvq_testkit::pt_start;
using kvq_testkit::pt_value;
using Bytes = std::vector<std::uint8_t>;

namespace {

// Folds success and failure into one string, so that a table of cases can hold both. A success
// gives "ok" whatever value it carries.
template <class T>
std::string bnk_message(const kvq_formats::Result<T>& r) {
  return r ? std::string("ok") : r.error().message();
}

// Builds the magic and a two-byte platform, then the items as given, so the first item sits at
// offset 4. Expected offsets count from there: in {0x05, 0x03, 1, 2} the code is at 4, the size at
// 5 and the value at 6. The end mark 0xFF is not added, which lets a caller cut the header off at
// any point.
Bytes header_of(std::initializer_list<std::uint8_t> items) {
  ByteBuilder b;
  pt_start(b, 0x1234);
  b.bytes(items);
  return b.take();
}

// A header with the given slots and data appended after it; offsets in the
// header are relative to the start of the returned bytes.
struct Patch {
  Bytes bytes;
  // Length of the header, and so the index in bytes at which the data begins.
  std::uint32_t data_at = 0;
};

// Works in two passes, because the offsets stored in the header depend on how long the header is.
// The first pt_patch call measures it, the offsets then move up by that length, and the second
// call writes the final header. An offset of 6 in the argument therefore means byte 6 of data.
Patch patch_with(const kvq_testkit::PtPatch& p, const Bytes& data) {
  auto layout = p;
  // Header length does not depend on the offsets' values (4-byte values).
  const std::size_t header_len = kvq_testkit::pt_patch(layout).size();
  for (auto& o : layout.data_offsets) o += static_cast<std::uint32_t>(header_len);
  Patch out{kvq_testkit::pt_patch(layout), static_cast<std::uint32_t>(header_len)};
  out.bytes.insert(out.bytes.end(), data.begin(), data.end());
  return out;
}

}  // namespace

// A lone 0xFF ends the header at once: four bytes of start and one end mark make header_len 5. One
// segment exists without any 0xFE, while sub_headers stays empty. No slot is filled, so the
// channel count and sample rate seen here are defaults. The sample count has none, which is why
// decoding fails.
TEST(PtHeader, BareHeaderHasEveryDefault) {
  const Bytes d = header_of({0xFF});
  auto h = read_pt_patch_header(d, 0);
  ASSERT_TRUE(h) << h.error().message();
  EXPECT_EQ(h->platform, 0x1234);
  EXPECT_EQ(h->channels, 1);
  EXPECT_EQ(h->sample_rate, 22050u);
  EXPECT_EQ(h->segments.size(), 1u);
  EXPECT_TRUE(h->sub_headers.empty());
  EXPECT_EQ(h->header_len, 5u);
  for (auto s : h->value_slots) EXPECT_FALSE(s);
  EXPECT_EQ(select_codec(*h).value(), SchlCodec::QzXa);
  EXPECT_EQ(bnk_message(decode_pt_patch(*h, d)),
            "PT sample count (0x85): unexpected value at offset 0x0: expected present, found absent");
}

// The offset in a message is absolute, also when reading starts at 1 and not 0. A truncation names
// the full width wanted, not the shortfall: in {0x05, 0xFF, 0, 0} the size byte 0xFF calls for a
// four-byte size at offset 6, and with two bytes left the message still says 4. A value that
// breaks a rule, such as 3 channels, is reported at the value's own position, 6, not at its code.
TEST(PtHeader, FaultsAreReportedAtTheirField) {
  struct Case {
    Bytes data;
    std::uint64_t pos;
    std::string message;
  };
  const Case cases[] = {
      {{'P'}, 0, "PT header: unknown magic at offset 0x0: expected [80, 84], found [80]"},
      {{'X', 'P', 'Q'}, 1, "PT header: unknown magic at offset 0x1: expected [80, 84], found [80, 81]"},
      {{'P', 'T', 0}, 0, "PT platform: file truncated at offset 0x2 (needed 2 bytes)"},
      {header_of({0xFC, 0xFD}), 0, "PT code: file truncated at offset 0x6 (needed 1 bytes)"},
      {header_of({0x05}), 0, "PT size: file truncated at offset 0x5 (needed 1 bytes)"},
      {header_of({0x05, 0xFF, 0, 0}), 0, "PT extended size: file truncated at offset 0x6 (needed 4 bytes)"},
      {header_of({0x05, 0x03, 1, 2}), 0, "PT value: file truncated at offset 0x6 (needed 3 bytes)"},
      {header_of({0x82, 0x01, 3, 0xFF}), 0,
       "PT channels (0x82): unexpected value at offset 0x6: expected 1 or 2, found 3"},
      {header_of({0x85, 0x05, 0, 0, 0, 0, 1, 0xFF}), 0,
       "PT value size: unexpected value at offset 0x6: expected <= 4 bytes for code 0x85, found 5 bytes"},
      {header_of({0x30, 0x05, 0, 0, 0, 0, 1, 0xFF}), 0,
       "PT value size: unexpected value at offset 0x6: expected <= 4 bytes for code 0x30, found 5 bytes"},
  };
  for (const Case& c : cases) EXPECT_EQ(bnk_message(read_pt_patch_header(c.data, c.pos)), c.message);
}

TEST(PtHeader, ItemsLandInTheirLists) {
  ByteBuilder b;
  pt_start(b);
  pt_mark(b, 0xFC);
  pt_mark(b, 0xFD);
  // The stored byte 0xFF is kept twice: as 255 in codes and, sign-extended from its one byte, as
  // -1 in segment_tags. The two-byte 0x8001 below likewise gives 32769 and 32769 - 65536 = -32767.
  pt_value(b, 0x05, 0xFF, 1);
  pt_value(b, 0x10, 0x8001, 2);
  // This code goes to codes but not to segment_tags.
  pt_value(b, 0x30, 7, 1);
  const Bytes blob = {1, 2, 3, 4, 5, 6};
  // Six bytes would be refused under 0x85 or 0x30, where four is the limit. Under 0x90 they are
  // kept raw in extra_codes.
  pt_raw(b, 0x90, blob, true);
  pt_value(b, 0x84, 44100, 4);
  // With a size of zero the 9 is not stored. The slot still counts as present and reads as 0.
  pt_value(b, 0x8A, 9, 0);
  pt_mark(b, 0xFF);
  auto h = read_pt_patch_header(b.span(), 0);
  ASSERT_TRUE(h) << h.error().message();
  EXPECT_TRUE(h->fd_seen);
  EXPECT_FALSE(h->fe_seen);
  EXPECT_EQ(h->sample_rate, 44100u);
  EXPECT_EQ(h->slot(0x8A), 0u);
  EXPECT_EQ(h->codes, (std::vector<PtCode>{{0x05, 255}, {0x10, 0x8001}, {0x30, 7}}));
  ASSERT_EQ(h->segment_tags.size(), 1u);
  EXPECT_EQ(h->segment_tags[0], (std::vector<PtTag>{{0x05, -1}, {0x10, -32767}}));
  ASSERT_EQ(h->extra_codes.size(), 1u);
  EXPECT_EQ(h->extra_codes[0].code, 0x90);
  EXPECT_EQ(h->extra_codes[0].bytes, blob);
  EXPECT_EQ(h->header_len, b.size());
}

// A 0xFE mark closes one segment and opens the next. With two segments, sub_headers holds one
// header for each, carrying that segment's own slots, while the outer header keeps the latest
// value of a code: 0x85 is 10 and 20 in the sub-headers and 20 outside. Positions inside a segment
// count from the value that holds them, so the test has to know where each value lands.
TEST(PtHeader, SegmentsGiveSubHeadersRegionsAndTables) {
  ByteBuilder b;
  pt_start(b);
  pt_value(b, 0x85, 10, 4);
  pt_value(b, 0x09, 3, 1);    // three pair-table entries
  pt_value(b, 0x19, 40, 1);   // pair table 40 bytes after this value
  pt_value(b, 0x0E, 100, 1);
  pt_mark(b, 0xFE);
  pt_value(b, 0x85, 20, 4);
  pt_value(b, 0x1E, 3, 1);
  // An item is a code byte, a size byte and then the value, so the next value starts two bytes
  // past the current end.
  const std::size_t a_at = b.size() + 2;
  pt_value(b, 0x1D, 0xFE, 1);  // -2: two bytes before this value
  pt_value(b, 0x12, 0, 1);     // window around this value
  pt_value(b, 0x17, 0, 1);
  pt_mark(b, 0xFF);
  // Four bytes of start, six for 0x85, three for 0x09, then the code and size of 0x19: the value
  // is at 15 and its table at 15 + 40 = 55. Adding an item before 0x19 means changing this sum.
  const std::size_t table_at = 4 + 6 + 3 + 2;  // the 0x19 value's position
  // Pads the buffer up to the table at 55 and adds 24 bytes for it, enough for three pairs of
  // 32-bit words. This must come before the pokes, which overwrite bytes already there.
  b.zeros(table_at + 40 - b.size() + 24);
  for (std::uint32_t k = 0; k < 3; ++k) {
    b.poke_u32(table_at + 40 + 8 * k, 100 + k).poke_u32(table_at + 44 + 8 * k, 200 + k);
  }
  auto h = read_pt_patch_header(b.span(), 0);
  ASSERT_TRUE(h) << h.error().message();
  EXPECT_TRUE(h->fe_seen);
  EXPECT_EQ(h->slot(0x85), 20u);  // the last occurrence over all segments
  ASSERT_EQ(h->segments.size(), 2u);
  ASSERT_EQ(h->sub_headers.size(), 2u);
  EXPECT_EQ(h->sub_headers[0].slot(0x85), 10u);
  EXPECT_EQ(h->sub_headers[1].slot(0x85), 20u);

  const PtSegment& s0 = h->segments[0];
  EXPECT_EQ(s0.count, 3);
  EXPECT_EQ(s0.pairs, (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{100, 200}, {101, 201}, {102, 202}}));
  EXPECT_FALSE(s0.window);
  EXPECT_FALSE(s0.flag);
  const PtSegment& s1 = h->segments[1];
  // With neither 0x09 nor 0x19 in this segment, the count falls back to 1 and the table to a
  // single default pair.
  EXPECT_EQ(s1.count, 1);
  EXPECT_EQ(s1.pairs, (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{2147483647u, 127u}}));
  ASSERT_TRUE(s1.bytes_a);
  // The value of 0x1D is at 31, so -2 leads to 29, and 0x1E asks for three bytes. The region is
  // thus the 0x1D item itself: its code, its size and 0xFE.
  EXPECT_EQ(*s1.bytes_a, Bytes(b.data().begin() + static_cast<long>(a_at - 2),
                               b.data().begin() + static_cast<long>(a_at + 1)));
  ASSERT_TRUE(s1.window);
  // The whole buffer is just 79 bytes long, yet the window keeps its full size; places outside the
  // data are filled.
  EXPECT_EQ(s1.window->size(), 256u);
  EXPECT_EQ((*s1.window)[0], 0);  // from before the data's start
  EXPECT_TRUE(s1.flag);
  EXPECT_FALSE(s1.bytes_b);
  EXPECT_EQ(h->sub_headers[0].segments[0], s0);
}

// An item 0x12 takes three bytes in the header but yields a window of 256, so 200 of them would
// turn 805 bytes of input into at least 51,200 bytes of output. The reader caps its output at a
// multiple of the input size plus a floor. The error carries that cap in actual, not the amount
// reached.
TEST(PtHeader, ManySegmentsPastTheSharingLimitFail) {
  ByteBuilder b;
  pt_start(b);
  for (int i = 0; i < 200; ++i) {
    pt_value(b, 0x12, 0, 1);
    pt_mark(b, 0xFE);
  }
  pt_mark(b, 0xFF);
  auto h = read_pt_patch_header(b.span(), 0);
  ASSERT_FALSE(h);
  const auto* e = h.error().as<FormatError::SizeMismatch>();
  ASSERT_NE(e, nullptr) << h.error().message();
  EXPECT_EQ(e->what, "PT header bytes");
  EXPECT_EQ(e->actual, kPtShareFactor * b.size() + kPtShareFloor);
}

// Shows which slots decide the codec. With no slots, or 0x83 at 7, it is QzXa. A 0x83 of 0 also
// depends on 0x81: absent, it gives Pcm16, but with 8 there the pair is refused. Once 0x80 is
// present, 0x83 no longer decides: 0x83 = 9 alone means Pcm8, with 0x80 it gives QzXa, and adding
// 0xA0 = 2 gives Pcm8 again. A 0xA0 of 4 is selected without error here and is refused later, when
// decoding.
TEST(PtCodec, SelectionTable) {
  struct Case {
    std::vector<std::pair<std::uint8_t, std::uint32_t>> slots;
    std::string result;
  };
  const Case cases[] = {
      {{}, "QzXa"},
      {{{0x83, 7}}, "QzXa"},
      {{{0x83, 8}}, "Pcm16"},
      {{{0x83, 9}}, "Pcm8"},
      {{{0x83, 0}}, "Pcm16"},
      {{{0x83, 0}, {0x81, 8}},
       "PT codec class (0x81,0x83): unexpected value at offset 0x0: expected (\u00b7,7) | (\u00b7,8) | "
       "(\u00b7,9) | (0x10,0), found (0x8,0)"},
      {{{0x80, 0}, {0x83, 9}}, "QzXa"},
      {{{0x80, 0}, {0x83, 9}, {0xA0, 2}}, "Pcm8"},
      {{{0xA0, 10}}, "QzXa"},
      {{{0xA0, 0}}, "Pcm16"},
      {{{0xA0, 4}}, "Unknown4"},
      {{{0xA0, 5}},
       "PT codec byte (0xA0): unexpected value at offset 0x0: expected 0x0A|3 (QZ-XA), 8|0 (PCM16), "
       "9|2 (PCM8), 4, found 0x5"},
  };
  for (const Case& c : cases) {
    ByteBuilder b;
    pt_start(b);
    for (auto [code, v] : c.slots) pt_value(b, code, v, 1);
    pt_mark(b, 0xFF);
    auto h = read_pt_patch_header(b.span(), 0);
    ASSERT_TRUE(h);
    auto codec = select_codec(*h);
    EXPECT_EQ(codec ? std::string(codec_name(*codec)) : codec.error().message(), c.result);
  }
}

TEST(PtDecode, PcmSamplesLoopAndTags) {
  // PCM8 is widened by a factor of 256, so -128 becomes -32768 and 127 becomes 32512. A count of 3
  // leaves the fourth byte unread, and a loop end of 3, equal to the count, is accepted.
  const Bytes pcm8 = kvq_testkit::pcm8_bytes(std::vector<std::int8_t>{-128, 0, 127, 1});
  auto p8 = patch_with({.codec_83 = 9, .sample_count = 3, .data_offsets = {0}, .loop = std::pair{0u, 3u}}, pcm8);
  auto h8 = read_pt_patch_header(p8.bytes, 0);
  ASSERT_TRUE(h8);
  auto b8 = decode_pt_patch(*h8, p8.bytes);
  ASSERT_TRUE(b8) << b8.error().message();
  EXPECT_EQ(b8->samples, (std::vector<std::int16_t>{-32768, 0, 32512}));
  EXPECT_EQ(b8->loop_points, (std::pair{0u, 3u}));
  EXPECT_EQ(b8->volume, 1.0f);
  EXPECT_EQ(b8->tag_0c, 64);
  EXPECT_EQ(b8->tag_25, 1);
  EXPECT_EQ(b8->regions.size(), 1u);

  // Stereo PCM16 interleaves the two channels' data.
  const Bytes pcm16 = kvq_testkit::pcm16_bytes(std::vector<std::int16_t>{1, -2, 30000, 7, 8, -9});
  // Channel 1 starts at byte 6, right after the three 16-bit samples of channel 0. Taking one
  // sample from each channel in turn gives 1, 7, then -2, 8, then 30000, -9.
  auto p16 = patch_with({.codec_83 = 8, .channels = 2, .sample_count = 3, .data_offsets = {0, 6}}, pcm16);
  auto h16 = read_pt_patch_header(p16.bytes, 0);
  ASSERT_TRUE(h16);
  auto b16 = decode_pt_patch(*h16, p16.bytes);
  ASSERT_TRUE(b16) << b16.error().message();
  EXPECT_EQ(b16->samples, (std::vector<std::int16_t>{1, 7, -2, 8, 30000, -9}));
  EXPECT_EQ(b16->channels, 2);

  // A patch of zero samples decodes without any sample data, which leaves the tags to be tested on
  // their own.
  ByteBuilder t;
  pt_start(t);
  pt_value(t, 0x85, 0, 1);
  pt_value(t, 0x88, 0, 1);
  pt_value(t, 0x0E, 200, 1);
  // Read as a signed byte this is -2, which comes out as -200 after scaling by 100.
  pt_value(t, 0x0A, 0xFE, 1);
  pt_value(t, 0x13, 300, 2);
  pt_value(t, 0x06, 0x1FF, 2);
  // Comes out as 0, whereas a patch without this code gives 64, as the PCM8 patch above shows.
  pt_value(t, 0x0C, 0x80, 1);
  pt_value(t, 0x25, 3, 1);
  pt_mark(t, 0xFF);
  auto ht = read_pt_patch_header(t.span(), 0);
  ASSERT_TRUE(ht);
  auto bt = decode_pt_patch(*ht, t.span());
  ASSERT_TRUE(bt) << bt.error().message();
  // The 200 stored under 0x0E does not lift the volume above 1.0, but the region keeps the raw
  // number.
  EXPECT_EQ(bt->volume, 1.0f);
  EXPECT_EQ(bt->tag_0a_x100, -200);
  EXPECT_EQ(bt->tag_13, 127);
  EXPECT_EQ(bt->tag_06, 0xFF);
  EXPECT_EQ(bt->tag_0c, 0);
  EXPECT_EQ(bt->tag_25, 3);
  EXPECT_EQ(bt->regions[0].tag_0e, 200);
}

// Covers the limits of sample decoding. A loop from 0 to 5000 is refused for 4000 samples, but 100
// to 50 passes with four samples, so the end is not held against the count when it lies before the
// start. A data offset equal to the buffer length is fine for zero samples, and one byte more is
// not. Each channel needs its own offset. Codec 4 parses and then fails here.
TEST(PtDecode, SampleFaults) {
  struct Case {
    kvq_testkit::PtPatch patch;
    std::size_t data_len;
    std::string message;
  };
  const Case cases[] = {
      {{.codec_83 = 8, .sample_count = 4000, .data_offsets = {0}, .loop = std::pair{0u, 5000u}}, 8000,
       "PT loop end (0x87): unexpected value at offset 0x0: expected <= sample count 4000 (start 0), found 5000"},
      {{.codec_83 = 8, .sample_count = 4, .data_offsets = {0}, .loop = std::pair{100u, 50u}}, 8, "ok"},
      {{.codec_83 = 8, .channels = 2, .sample_count = 1, .data_offsets = {0}}, 4,
       "PT data offset (0x88+ch): unexpected value at offset 0x0: expected offset for channel 1, found absent"},
      {{.codec_83 = 8, .sample_count = 0, .data_offsets = {4}}, 4, "ok"},
      {{.codec_83 = 8, .sample_count = 0, .data_offsets = {5}}, 4,
       "PT sample data: invalid offset 0x{:x} (file length 0x{:x})"},
      {{.codec_83 = 8, .sample_count = 3, .data_offsets = {0}}, 5,
       "PCM16 sample data: file truncated at offset 0x{:x} (needed 6 bytes)"},
      {{.codec_83 = 9, .sample_count = 3, .data_offsets = {0}}, 2,
       "PCM8 sample data: file truncated at offset 0x{:x} (needed 3 bytes)"},
      {{.codec_a0 = 4, .sample_count = 3, .data_offsets = {0}}, 2,
       "PT codec: unexpected value at offset 0x{:x}: expected QZ-XA, PCM16 or PCM8, found codec 4 (unsupported "
       "low-rate codec)"},
  };
  for (const Case& c : cases) {
    auto p = patch_with(c.patch, Bytes(c.data_len, 0));
    auto h = read_pt_patch_header(p.bytes, 0);
    ASSERT_TRUE(h) << h.error().message();
    std::string expected = c.message;
    // Offsets in the messages are relative to the data; place them.
    if (auto at = expected.find("0x{:x}"); at != std::string::npos) {
      // The placeholder stands for the start of the failing channel's data, which depends on the
      // header length. The last offset is used, so a row with a placeholder has to fail on its
      // last channel.
      const std::uint64_t off = c.patch.data_offsets.back() + p.data_at;
      expected.replace(at, 6, kvq_formats::bytes::hex(off));
      // The first placeholder must be replaced before this search, or it would be found again. The
      // second one stands for the length of the whole buffer.
      if (auto at2 = expected.find("0x{:x}"); at2 != std::string::npos) {
        expected.replace(at2, 6, kvq_formats::bytes::hex(p.bytes.size()));
      }
    }
    EXPECT_EQ(bnk_message(decode_pt_patch(*h, p.bytes)), expected);
  }
}

// The same 4000 bytes are named by every segment, so 4644 bytes of input would decode to 160,000
// samples. The limit has the same form as the one for header bytes, but it is checked in
// decode_pt_patch: reading the header still succeeds.
TEST(PtDecode, SubPatchesPastTheSharingLimitFail) {
  // Forty segments each decode all 4000 samples of one PCM8 block.
  ByteBuilder b;
  pt_start(b);
  for (int s = 0; s < 40; ++s) {
    if (s) pt_mark(b, 0xFE);
    pt_value(b, 0x83, 9, 1);
    pt_value(b, 0x85, 4000, 4);
    pt_value(b, 0x88, 0, 4);
  }
  pt_mark(b, 0xFF);
  const std::size_t data_at = b.size();
  // The data offset is known only once the header is complete, so it is written in afterwards,
  // big-endian, two bytes past each 0x88 code. The scan takes any byte 0x88 for that code. This
  // works because no other header byte has that value: 4000 is 0x0FA0 and data_at is 644, or
  // 0x0284. Check this again when changing the numbers.
  for (std::size_t i = 0; i < b.size(); ++i) {
    if (b.data()[i] == 0x88) b.poke_u32_be(i + 2, static_cast<std::uint32_t>(data_at));
  }
  b.zeros(4000);
  auto h = read_pt_patch_header(b.span(), 0);
  ASSERT_TRUE(h) << h.error().message();
  auto p = decode_pt_patch(*h, b.span());
  ASSERT_FALSE(p);
  const auto* e = p.error().as<FormatError::SizeMismatch>();
  ASSERT_NE(e, nullptr) << p.error().message();
  EXPECT_EQ(e->what, "PT decoded samples");
  EXPECT_EQ(e->actual, kPtShareFactor * b.size() + kPtShareFloor);
}

TEST(Qzxa, FrameSamplesByHand) {
  // Coefficients 0 (head 0x40 and above): nibble × 4096 >> shift.
  std::array<std::int8_t, 28> n{};
  n[0] = 7;
  n[1] = -8;
  n[2] = 1;
  n[3] = -1;
  QzxaHistory h{5.0, 9.0};
  std::vector<std::int16_t> out;
  // In the head byte 0x44 the high digit picks the filter and the low digit is the shift. For
  // nibble 7 that gives 7 × 4096 >> 4 = 1792. The history of 5 and 9 has no effect, since both
  // coefficients are 0.
  decode_qzxa_frame(kvq_testkit::qzxa_frame(0x44, n), h, out);
  ASSERT_EQ(out.size(), 28u);
  EXPECT_EQ(out[0], 1792);
  EXPECT_EQ(out[1], -2048);
  EXPECT_EQ(out[2], 256);
  EXPECT_EQ(out[3], -256);
  EXPECT_EQ(out[4], 0);

  // Filter 1 (0.9375) from history 24: 22.5 rounds away from zero to 23,
  // then 21.09375 → 21 and 19.775390625 → 20.
  std::array<std::int8_t, 28> zero{};
  QzxaHistory h1{24.0, 0.0};
  out.clear();
  // With zero nibbles the output is the filtered history alone. The history keeps the unrounded
  // 22.5: 22.5 × 0.9375 = 21.09375 gives 21, while a stored 23 would give 21.5625 and so 22.
  decode_qzxa_frame(kvq_testkit::qzxa_frame(0x1C, zero), h1, out);
  EXPECT_EQ(out[0], 23);
  EXPECT_EQ(out[1], 21);
  EXPECT_EQ(out[2], 20);
  QzxaHistory h2{-24.0, 0.0};
  out.clear();
  decode_qzxa_frame(kvq_testkit::qzxa_frame(0x1C, zero), h2, out);
  EXPECT_EQ(out[0], -23);

  // Filter 2: x = p2·(-0.8125) + p1·1.796875 + d; the output clamps, the
  // history does not.
  std::array<std::int8_t, 28> big{};
  big[0] = 7;
  // The first history field is the latest sample, p1, so it contributes 30000 × 1.796875 =
  // 53906.25. With shift 0 the nibble 7 adds the full 28672.
  QzxaHistory h3{30000.0, 0.0};
  out.clear();
  decode_qzxa_frame(kvq_testkit::qzxa_frame(0x20, big), h3, out);
  EXPECT_EQ(out[0], 32767);  // 53906.25 + 28672
  EXPECT_EQ(out[1], 32767);  // 1.796875 × 82578.25 − 0.8125 × 30000
}

// A frame is 15 bytes and holds 28 samples, so 30 samples need a second frame of which two samples
// are used. If that frame is wholly absent, two zeros are appended and the call returns 2. If only
// 7 of its bytes are there, the call fails instead and leaves out as it was.
TEST(Qzxa, ChannelCountsAndShortfalls) {
  const Bytes two = kvq_testkit::qzxa_noise(2, 7);
  const Bytes one(two.begin(), two.begin() + 15);
  Bytes one_plus7 = one;
  one_plus7.resize(22, 0);
  std::vector<std::int16_t> full;
  ASSERT_EQ(decode_qzxa_channel(two, 0, 56, {}, full, "x").value(), 0u);

  std::vector<std::int16_t> out;
  EXPECT_EQ(decode_qzxa_channel(two, 0, 30, {}, out, "x").value(), 0u);
  EXPECT_EQ(out, std::vector<std::int16_t>(full.begin(), full.begin() + 30));
  out.clear();
  EXPECT_EQ(decode_qzxa_channel(one, 0, 30, {}, out, "x").value(), 2u);
  ASSERT_EQ(out.size(), 30u);
  EXPECT_EQ(std::vector<std::int16_t>(out.begin(), out.begin() + 28),
            std::vector<std::int16_t>(full.begin(), full.begin() + 28));
  EXPECT_EQ(out[28], 0);
  EXPECT_EQ(out[29], 0);
  out.assign(3, 5);
  EXPECT_EQ(bnk_message(decode_qzxa_channel(one_plus7, 0, 30, {}, out, "QZ-XA sample data")),
            "QZ-XA sample data: file truncated at offset 0xf (needed 15 bytes)");
  EXPECT_EQ(out.size(), 3u);
  // 57 samples need two full frames and one sample of a third. More than a partly used last frame
  // is missing, so this is an error and not padding.
  EXPECT_EQ(bnk_message(decode_qzxa_channel(one, 0, 57, {}, out, "x")),
            "x: file truncated at offset 0xf (needed 15 bytes)");
  EXPECT_EQ(decode_qzxa_channel(one, 0, 0, {}, out, "x").value(), 0u);
  EXPECT_EQ(out.size(), 3u);
  // With a count of 0 the start position is not checked: 99 lies far beyond the 15 bytes.
  EXPECT_EQ(decode_qzxa_channel(one, 99, 0, {}, out, "x").value(), 0u);
}

// No codec is given, so the patch falls under the default QzXa. One frame gives 28 of the 30
// samples, and the two zeros added show up in padded_samples.
TEST(Qzxa, PatchDecodesAndPads) {
  const Bytes frames = kvq_testkit::qzxa_noise(1, 3);
  auto p = patch_with({.sample_count = 30, .data_offsets = {0}}, frames);
  auto h = read_pt_patch_header(p.bytes, 0);
  ASSERT_TRUE(h);
  auto b = decode_pt_patch(*h, p.bytes);
  ASSERT_TRUE(b) << b.error().message();
  EXPECT_EQ(b->samples.size(), 30u);
  EXPECT_EQ(b->padded_samples, 2u);
}

TEST(Interleave, OneManyNone) {
  const std::vector<std::vector<std::int16_t>> two = {{1, 2}, {3, 4}};
  EXPECT_EQ(interleave_channels(two), (std::vector<std::int16_t>{1, 3, 2, 4}));
  EXPECT_EQ(interleave_channels(std::span(two).first(1)), (std::vector<std::int16_t>{1, 2}));
  EXPECT_TRUE(interleave_channels({}).empty());
}

namespace {

// The header is a function because the position of the data is known only when the bank is laid
// out; it is then passed in as the data offset. The lambda captures n by value, since it runs
// after this function has returned.
kvq_testkit::BnkSlot pcm8_slot(std::vector<std::int8_t> samples) {
  kvq_testkit::BnkSlot s;
  s.data = kvq_testkit::pcm8_bytes(samples);
  const auto n = static_cast<std::uint32_t>(samples.size());
  s.header = [n](std::uint32_t at) {
    return kvq_testkit::pt_patch({.codec_83 = 9, .sample_count = n, .data_offsets = {at}});
  };
  return s;
}

}  // namespace

TEST(Bnk, ReadsSlotsAndDecodesThemOnDemand) {
  std::vector<kvq_testkit::BnkSlot> slots = {pcm8_slot({1, 2}), {.empty = true, .data = {}, .header = {}}, pcm8_slot({-1})};
  kvq_testkit::BnkLayout layout;
  const Bytes file = kvq_testkit::bnk_bank(slots, {.byte_plus5 = 9, .value_plus16 = 77}, &layout);
  auto bank = parse_bnk(file);
  ASSERT_TRUE(bank) << bank.error().message();
  EXPECT_EQ(bank->version, 4);
  EXPECT_EQ(bank->byte_plus5, 9);
  EXPECT_EQ(bank->value_plus16, 77u);
  EXPECT_EQ(bank->directory_size, file.size());
  ASSERT_EQ(bank->slots.size(), 3u);
  EXPECT_FALSE(bank->slots[1]);
  EXPECT_EQ(bank->slots[2]->position, layout.header_positions[2]);
  EXPECT_EQ(bnk_slot_patch(*bank, file, 0).value().samples, (std::vector<std::int16_t>{256, 512}));
  EXPECT_EQ(bnk_slot_patch(*bank, file, 2).value().samples, (std::vector<std::int16_t>{-256}));
  // The offset is that of the slot's entry in the table, which starts at 20 with four bytes per
  // slot: 20 + 4 × 1 = 0x18. For index 3 below it is 0x20, where a fourth entry would be.
  EXPECT_EQ(bnk_message(bnk_slot_patch(*bank, file, 1)),
            "BNKl slot: unexpected value at offset 0x18: expected a used slot, found empty slot");
  EXPECT_EQ(bnk_message(bnk_slot_patch(*bank, file, 3)),
            "BNKl slot: unexpected value at offset 0x20: expected a used slot, found index 3 >= slot count 3");

  // The offset counts from its own field: 100 at position 24 is 124.
  ByteBuilder b;
  // Slot 0 holds offset 0 and so is empty; slot 1, at position 24, holds the 100.
  b.str("BNKl").u8(4).u8(0).u16(2).u32(200).u32(0).u32(0).u32(0).u32(100);
  b.zeros(124 - b.size());
  b.bytes(kvq_testkit::pt_patch({}));
  b.zeros(200 - b.size());
  auto far = parse_bnk(b.span());
  ASSERT_TRUE(far) << far.error().message();
  EXPECT_EQ(far->slots[1]->position, 124u);
}

// The rows cut the file a little later each time, which pins the order in which fields are read.
// Version 5 is refused before the byte after it is missed. A directory of 27 bytes is too small
// for two slots, which end at 20 + 2 × 4 = 28, and one of 41 runs past a file of 40.
TEST(Bnk, FaultsInReadingOrder) {
  auto head = [](std::uint16_t n, std::uint32_t dir) {
    ByteBuilder b;
    b.str("BNKl").u8(4).u8(0).u16(n).u32(dir).u32(0).u32(0);
    return b;
  };
  // Cuts the bytes to n or fills them up with zeros.
  auto sized = [](ByteBuilder b, std::size_t n) {
    Bytes d = b.take();
    d.resize(n, 0);
    return d;
  };
  // The entry at 20 holds 4 and so points to 24, exactly the end of the directory. A header has to
  // start before that end.
  ByteBuilder at_dir = head(1, 24);
  at_dir.u32(4);
  // Points to 20 + 8 = 28, inside the directory, where the fill gives zeros and not the magic.
  ByteBuilder bad_header = head(1, 40);
  bad_header.u32(8);
  struct Case {
    Bytes data;
    std::string message;
  };
  const Case cases[] = {
      {{'B', 'N'}, "BNKl: unknown magic at offset 0x0: expected [66, 78, 75, 108], found [66, 78]"},
      {{'B', 'N', 'K', 'l'}, "BNKl version: file truncated at offset 0x4 (needed 1 bytes)"},
      {{'B', 'N', 'K', 'l', 5}, "BNKl: unsupported version 5 (supported: 4)"},
      {{'B', 'N', 'K', 'l', 4}, "BNKl +5: file truncated at offset 0x5 (needed 1 bytes)"},
      {{'B', 'N', 'K', 'l', 4, 0, 1}, "BNKl slot count: file truncated at offset 0x6 (needed 2 bytes)"},
      {{'B', 'N', 'K', 'l', 4, 0, 1, 0, 9}, "BNKl dir size: file truncated at offset 0x8 (needed 4 bytes)"},
      {sized(head(0, 20), 15), "BNKl data size: file truncated at offset 0xc (needed 4 bytes)"},
      {sized(head(0, 20), 19), "BNKl +16: file truncated at offset 0x10 (needed 4 bytes)"},
      {sized(head(0, 20), 20), "ok"},
      {sized(head(2, 27), 40), "BNKl dir size: invalid offset 0x1b (file length 0x28)"},
      {sized(head(0, 41), 40), "BNKl dir size: invalid offset 0x29 (file length 0x28)"},
      {sized(at_dir, 24), "BNKl slot header: invalid offset 0x18 (file length 0x18)"},
      {sized(bad_header, 40), "PT header: unknown magic at offset 0x1c: expected [80, 84], found [0, 0]"},
  };
  for (const Case& c : cases) EXPECT_EQ(bnk_message(parse_bnk(c.data)), c.message);
}

// The slots repeat one small header, yet each would get its own window: 2000 × 256 = 512,000 bytes
// from a file of 8028. The limit therefore has to hold over the bank as a whole, as a single
// header stays far below it.
TEST(Bnk, SlotsSharingOneHeaderPastTheLimitFail) {
  // 2000 slots all naming one header with a 256-byte window.
  const std::uint16_t n = 2000;
  ByteBuilder b;
  b.str("BNKl").u8(4).u8(0).u16(n).u32(0).u32(0).u32(0);
  const std::size_t header_at = 20 + 4u * n;
  // Offsets count from their own entry, so they must shrink by four per slot to meet at one place:
  // 8000 for the first slot, 4 for the last.
  for (std::size_t i = 0; i < n; ++i) b.u32(static_cast<std::uint32_t>(header_at - (20 + 4 * i)));
  pt_start(b);
  pt_value(b, 0x12, 0, 1);
  pt_mark(b, 0xFF);
  // Fills in the directory size at offset 8, which can be known only now, so that the header lies
  // inside the directory.
  b.poke_u32(8, static_cast<std::uint32_t>(b.size()));
  auto bank = parse_bnk(b.span());
  ASSERT_FALSE(bank);
  const auto* e = bank.error().as<FormatError::SizeMismatch>();
  ASSERT_NE(e, nullptr) << bank.error().message();
  EXPECT_EQ(e->what, "BNKl header bytes");
}
