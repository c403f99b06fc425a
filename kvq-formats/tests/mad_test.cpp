/*
 * Builds MAD movies, frames and code tables bit by bit and checks what the decoder makes of them,
 * from the chunk walk and table loading down to single blocks and finished pixels. A decoder is
 * set up from a header and tables; each decoded frame goes into one of two stores, and the index
 * `current` then flips, so the picture to show is in the other store. Inter frames read the
 * previous store for their copied blocks, which makes the order of decode calls matter. Expected
 * pictures are kept as plain signed samples in Picture and packed into the decoder's word layout
 * only for the comparison.
 */
#include "kvq_formats/mad.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "kvq_testkit/alloc_count.hpp"
#include "kvq_testkit/bytes.hpp"
#include "kvq_testkit/mad.hpp"

using namespace kvq_formats::mad;
using kvq_formats::FormatError;
using kvq_testkit::ByteBuilder;
using kvq_testkit::MadBitWriter;
using Bytes = std::vector<std::uint8_t>;

namespace {

// Turns success into "ok", so one string comparison covers both outcomes and a call that should
// have failed shows up as a readable mismatch.
template <class T>
std::string mad_message(const kvq_formats::Result<T>& r) {
  return r ? std::string("ok") : r.error().message();
}

MadHeader mad_header(std::int16_t w, std::int16_t h) {
  MadHeader m;
  m.tag = {'M', 'A', 'D', 'k'};
  m.width = w;
  m.height = h;
  return m;
}

// Large enough for any picture the cap allows.
constexpr std::uint64_t kRoomyFile = std::uint64_t{1} << 20;

// value() makes a refused size stop the test here, so this is for sizes that the setup accepts;
// tests of refusals call new_mad_decoder themselves.
MadDecoder decoder(std::int16_t w, std::int16_t h) {
  return new_mad_decoder(kvq_testkit::invented_mad_tables(), mad_header(w, h), kRoomyFile).value();
}

// Samples of a picture, as the test expects them stored.
struct Picture {
  int w, h;
  std::vector<int> y, cb, cr;
  // Chroma has half the resolution both ways: 32 x 16 gives 512 Y samples and 32 / 2 * 16 / 2 =
  // 128 each of Cb and Cr. The samples start at 0, so blocks a test leaves unfilled are expected
  // to be 0.
  Picture(int w_, int h_) : w(w_), h(h_), y(w_ * h_), cb(w_ / 2 * h_ / 2), cr(w_ / 2 * h_ / 2) {}
  int& Y(int row, int col) { return y[row * w + col]; }
  int& Cb(int row, int col) { return cb[row * (w / 2) + col]; }
  int& Cr(int row, int col) { return cr[row * (w / 2) + col]; }
  void fill_y(int r0, int c0, int v) {
    for (int r = 0; r < 8; ++r)
      for (int c = 0; c < 8; ++c) Y(r0 + r, c0 + c) = v;
  }
  // Takes no row argument: it fills an 8-row block from row 0, which is enough for pictures one
  // macroblock high.
  void fill_c(std::vector<int>& plane, int c0, int v) {
    for (int r = 0; r < 8; ++r)
      for (int c = 0; c < 8; ++c) plane[r * (w / 2) + c0 + c] = v;
  }
  // Packs two neighbouring Y samples with their shared Cb and Cr into one word, Y first in the
  // high byte. Each chroma row serves two picture rows, hence row / 2.
  std::vector<std::uint32_t> words() const {
    std::vector<std::uint32_t> out;
    // Samples are stored clamped to -64..63 and offset by 64. Y 10, Y 10, Cb -3, Cr 4 become 74,
    // 74, 61, 68, which is the word 0x4A4A3D44.
    auto s = [](int v) { return static_cast<std::uint32_t>(std::clamp(v, -64, 63) + 64); };
    for (int row = 0; row < h; ++row) {
      for (int k = 0; k < w / 2; ++k) {
        out.push_back((s(y[row * w + 2 * k]) << 24) | (s(y[row * w + 2 * k + 1]) << 16) |
                      (s(cb[row / 2 * (w / 2) + k]) << 8) | s(cr[row / 2 * (w / 2) + k]));
      }
    }
    return out;
  }
};

// `current` names the store the next frame will be written to, so the picture to look at is in the
// other one. For a new decoder that is frames[1]; after one frame it is frames[0].
const std::vector<std::uint32_t>& shown(const MadDecoder& d) {
  return d.frames[static_cast<std::size_t>(1 - d.current)];
}

void dc_block(MadBitWriter& w, int v) { w.dc(static_cast<std::int8_t>(v)).end_of_block(); }

// The key frame of the pixel tests, 32 × 16, and the samples it must give.
Bytes key_frame() {
  MadBitWriter w;
  dc_block(w, 10);
  // At quantiser scale 1 coefficient 32 has the factor 4096, so level 160 gives 655360 = 10 *
  // 65536, a swing of 10 around the DC of -20.
  w.dc(-20).escape(0, 160).end_of_block();  // coefficient 32 gets 10 sample steps
  dc_block(w, 70);                          // clamps to 63
  w.dc(5).coef(0, 1).escape(63, 5).end_of_block();  // a run past 63 is dropped
  dc_block(w, -3);
  dc_block(w, 4);
  // The second macroblock, to the right of the first. -100 lies below the stored range and must
  // come out as -64.
  for (int v : {-64, -100, 1, 2, 20, -20}) dc_block(w, v);
  return kvq_testkit::mad_frame_chunk('k', 32, 16, 1, 0x8000, w.finish());
}

Picture key_picture() {
  Picture p(32, 16);
  p.fill_y(0, 0, 10);
  // The sign of the fourth cosine harmonic at the eight sample positions: a lone coefficient 32
  // adds or subtracts the same amount across each row.
  static constexpr int kSign[8] = {1, -1, -1, 1, 1, -1, -1, 1};
  for (int r = 0; r < 8; ++r)
    for (int c = 0; c < 8; ++c) p.Y(r, 8 + c) = -20 + 10 * kSign[c];
  p.fill_y(8, 0, 63);
  // 5 · 65536 ± 4096: bits 16-23 hold 5 or 4.
  for (int r = 0; r < 8; ++r)
    for (int c = 0; c < 8; ++c) p.Y(8 + r, 8 + c) = kSign[c] > 0 ? 5 : 4;
  p.fill_c(p.cb, 0, -3);
  p.fill_c(p.cr, 0, 4);
  p.fill_y(0, 16, -64);
  // Kept unclamped here; words() does the clamping, as the decoder must when it stores the sample.
  p.fill_y(0, 24, -100);
  p.fill_y(8, 16, 1);
  p.fill_y(8, 24, 2);
  p.fill_c(p.cb, 8, 20);
  p.fill_c(p.cr, 8, -20);
  return p;
}

}  // namespace

TEST(MadMovie, ChunkWalkAndAudio) {
  const Bytes schl = kvq_testkit::mad_chunk("SCHl", Bytes{1, 2, 3});
  const Bytes frame = kvq_testkit::mad_frame_chunk('k', 16, 16, 1, 0x10000, Bytes(8, 0));
  const Bytes scdl = kvq_testkit::mad_chunk("SCDl", Bytes{4, 5});
  const Bytes other = kvq_testkit::mad_chunk("XXXX", Bytes{6});
  const Bytes scel = kvq_testkit::mad_chunk("SCEl", {});
  Bytes movie;
  for (const Bytes* c : {&schl, &frame, &scdl, &other, &frame, &scel}) movie.insert(movie.end(), c->begin(), c->end());
  Bytes tail = movie;
  ByteBuilder bad;
  // The stored length counts the 8 header bytes, so 7 cannot be a chunk. The valid SCDl appended
  // after it must not be reached.
  bad.str("SCDl").u32(7);
  tail.insert(tail.end(), bad.data().begin(), bad.data().end());
  tail.insert(tail.end(), scdl.begin(), scdl.end());

  Bytes audio;
  for (const Bytes* c : {&schl, &scdl, &scel}) audio.insert(audio.end(), c->begin(), c->end());
  // Audio chunks are kept whole, headers included and in movie order, while video frames and the
  // unknown XXXX chunk are left out.
  EXPECT_EQ(collect_movie_audio(movie), audio);
  EXPECT_EQ(collect_movie_audio(tail), audio);  // a length of 7 ends the walk
  Bytes past = movie;
  past.insert(past.end(), scdl.begin(), scdl.end() - 1);  // runs past the end
  EXPECT_EQ(collect_movie_audio(past), audio);
  EXPECT_TRUE(collect_movie_audio(frame).empty());

  const auto chunks = walk_mad_chunks(movie);
  ASSERT_EQ(chunks.size(), 6u);
  EXPECT_TRUE(is_video_frame(chunks[1]));
  EXPECT_FALSE(is_video_frame(chunks[3]));
  // A frame's bytes run up to 64 bytes past its chunk: 11 + 64 = 75, which still fits in this
  // movie.
  EXPECT_EQ(frame_bytes(movie, chunks[0]).size(), schl.size() + 64);
  // Here the extra 64 bytes are cut at the end of the movie, so only what remains from the chunk's
  // offset is given.
  EXPECT_EQ(frame_bytes(movie, chunks[4]).size(), movie.size() - chunks[4].offset);
}

TEST(MadMovie, FrameHeader) {
  // Negative height and quantiser scale check that these fields are read as signed 16-bit numbers;
  // the header itself accepts them.
  const Bytes frame = kvq_testkit::mad_frame_chunk('m', 175, -3, -2, 0x18000, Bytes(4, 0));
  auto h = parse_mad_header(frame);
  ASSERT_TRUE(h) << h.error().message();
  EXPECT_EQ(h->tag, (std::array<std::uint8_t, 4>{'M', 'A', 'D', 'm'}));
  EXPECT_EQ(h->chunk_len, 28u);
  EXPECT_EQ(h->frame_duration, 0x18000u);
  EXPECT_EQ(h->width, 175);
  EXPECT_EQ(h->height, -3);
  EXPECT_EQ(h->quant_scale, -2);

  Bytes x = kvq_testkit::mad_frame_chunk('x', 16, 16, 1, 0, {});
  // One byte less than the 24-byte header. Length is tested before the tag, so the 10-byte input
  // below, whose tag is good, gives the same message.
  EXPECT_EQ(mad_message(parse_mad_header(Bytes(frame.begin(), frame.begin() + 23))),
            "mad: file truncated at offset 0x0 (needed 24 bytes)");
  EXPECT_EQ(mad_message(parse_mad_header(x)),
            "mad: unknown magic at offset 0x0: expected [77, 65, 68, 107], found [77, 65, 68, 120]");
  EXPECT_EQ(mad_message(parse_mad_header(Bytes{'M', 'A', 'D', 'k', 0, 0, 0, 0, 0, 0})),
            "mad: file truncated at offset 0x0 (needed 24 bytes)");
}

TEST(MadDecoderSetup, SizesFromTheHeader) {
  const MadDecoder neg = decoder(-1, 16);
  // A negative size counts as an empty picture and not as a huge unsigned one.
  EXPECT_EQ(neg.width, 0u);
  EXPECT_TRUE(neg.frames[0].empty());
  // Each store is sized by the first frame decoded into it.
  MadDecoder odd = decoder(175, 3);
  // The stride counts words of two pixels: 175 / 2 = 87, which leaves the last column without a
  // word.
  EXPECT_EQ(odd.stride, 87u);
  EXPECT_TRUE(odd.frames[0].empty() && odd.frames[1].empty());
  // Until then a store reads as zero words: Y, Cb and Cr of 0 give (0, 135, 0).
  const Bytes blank = mad_frame_to_rgba(odd);
  ASSERT_EQ(blank.size(), 175u * 3 * 4);
  // Pixel 173 is the second half of the last word, 86. Its green is 2 * (0 + 22 + 45) + 1 = 135,
  // with both chroma bytes 63.5 below the middle; red and blue clamp to 0.
  EXPECT_EQ(Bytes(blank.begin() + 4 * 173, blank.begin() + 4 * 174), (Bytes{0, 135, 0, 255}));
  EXPECT_EQ(Bytes(blank.begin() + 4 * 174, blank.begin() + 4 * 175), (Bytes{0, 0, 0, 0}));
  const Bytes key = kvq_testkit::mad_flat_key_frame(175, 3, 0, 5);
  ASSERT_TRUE(mad_decode_frame(odd, key));
  EXPECT_EQ(odd.frames[0].size(), 87u * 3);
  EXPECT_TRUE(odd.frames[1].empty());
  // The second frame goes into the other store, which gets its size only now.
  ASSERT_TRUE(mad_decode_frame(odd, key));
  EXPECT_EQ(odd.frames[1].size(), 87u * 3);
  // The offset in the message tells which side is too large: 0x10 is the width field and 0x12 the
  // height field.
  EXPECT_EQ(mad_message(new_mad_decoder({}, mad_header(4097, 16), kRoomyFile)),
            "MAD picture size: unexpected value at offset 0x10: expected at most 4096x4096, found 4097x16");
  EXPECT_EQ(mad_message(new_mad_decoder({}, mad_header(16, 32767), kRoomyFile)),
            "MAD picture size: unexpected value at offset 0x12: expected at most 4096x4096, found 16x32767");
  EXPECT_TRUE(new_mad_decoder({}, mad_header(4096, 4096), kRoomyFile));
  // 256 RGBA bytes a file byte: 4096 x 4096 needs a file of 256 KiB.
  EXPECT_TRUE(new_mad_decoder({}, mad_header(4096, 4096), 256 * 1024));
  // One byte less allows 262143 * 256 = 67108608 bytes, 256 short of the 4096 * 4096 * 4 =
  // 67108864 the picture needs.
  EXPECT_EQ(mad_message(new_mad_decoder({}, mad_header(4096, 4096), 256 * 1024 - 1)),
            "MAD picture size: unexpected value at offset 0x10: expected a picture a 262143-byte movie can hold "
            "(at most 67108608 RGBA bytes), found 4096x4096");
}

TEST(MadDecoderSetup, AMovieClaimingMoreThanItsFileHoldsIsRefusedUnallocated) {
  // The shape found from outside: 62 bytes whose header claims two 10 MiB
  // stores.
  const Bytes movie = kvq_testkit::mad_claiming_movie(2048, 2560);
  ASSERT_EQ(movie.size(), 62u);
  // Read after the movie has been built, so that only the work of walking, parsing and refusing is
  // counted.
  const std::uint64_t before = kvq_testkit::allocated_bytes();
  const auto chunks = walk_mad_chunks(movie);
  ASSERT_EQ(chunks.size(), 3u);
  const auto header = parse_mad_header(frame_bytes(movie, chunks[2]));
  ASSERT_TRUE(header);
  // The cap is 62 * 256 = 15872 bytes, while 2048 x 2560 would take 20971520. The file size passed
  // in is that of the whole movie, not of the frame chunk.
  EXPECT_EQ(mad_message(new_mad_decoder(kvq_testkit::invented_mad_tables(), *header, movie.size())),
            "MAD picture size: unexpected value at offset 0x10: expected a picture a 62-byte movie can hold "
            "(at most 15872 RGBA bytes), found 2048x2560");
  EXPECT_LT(kvq_testkit::allocated_bytes() - before, 1u << 20);

  // A real movie still decodes; opening it allocates no store.
  Bytes real = kvq_testkit::mad_flat_key_frame(256, 256, 0, 9);
  const std::uint64_t picture = 256 * 256 * 4;
  // Guards the test's own input: the picture needs 262144 bytes, so the frame must be at least
  // 1024 bytes long for the setup to accept it.
  ASSERT_LE(picture, real.size() * kMaxPictureBytesPerFileByte);
  const std::uint64_t at_open = kvq_testkit::allocated_bytes();
  auto d = new_mad_decoder(kvq_testkit::invented_mad_tables(), parse_mad_header(real).value(), real.size());
  ASSERT_TRUE(d) << d.error().message();
  EXPECT_LT(kvq_testkit::allocated_bytes() - at_open, 4096u);
  const MadPicture shown = mad_next_frame(*d, real);
  EXPECT_EQ(shown.width, 256u);
  ASSERT_EQ(shown.rgba.size(), picture);
  // A flat value of 9 is stored as 9 + 64 = 73 = 0x49 in all four bytes of each word.
  EXPECT_EQ(d->frames[0], std::vector<std::uint32_t>(128 * 256, 0x49494949u));
  EXPECT_TRUE(d->frames[1].empty());
}

TEST(MadTablesSource, BinAndExeGiveTheSameTables) {
  const MadTables t = kvq_testkit::invented_mad_tables();
  const Bytes bin = kvq_testkit::madtables_bin(t);
  ASSERT_EQ(bin.size(), 5128u);
  EXPECT_EQ(parse_madtables_bin(bin).value(), t);
  // The executable holds code lists; building the lookup table from them must
  // give the entries the book places directly.
  const auto book = kvq_testkit::invented_mad_codebook();
  auto from_exe = read_mad_tables_from_exe(kvq_testkit::mad_exe_image(t, book));
  ASSERT_TRUE(from_exe) << from_exe.error().message();
  EXPECT_EQ(from_exe->codes, t.codes);
  EXPECT_EQ(*from_exe, t);

  // The size must match exactly: one byte too many gives the same message as a short file.
  Bytes longer = bin;
  longer.push_back(0);
  Bytes wrong = bin;
  wrong[7] = '2';
  EXPECT_EQ(mad_message(parse_madtables_bin(longer)), "madtables.bin: file truncated at offset 0x0 (needed 5128 bytes)");
  EXPECT_EQ(mad_message(parse_madtables_bin(wrong)),
            "madtables.bin: unknown magic at offset 0x0: expected [75, 86, 81, 77, 65, 68, 84, 49], found [75, 86, 81, "
            "77, 65, 68, 84, 50]");
}

TEST(MadTablesSource, ExeFaults) {
  const MadTables t = kvq_testkit::invented_mad_tables();
  const auto book = kvq_testkit::invented_mad_codebook();
  const Bytes exe = kvq_testkit::mad_exe_image(t, book);
  MadTables flat = t;
  std::fill(flat.quant.begin(), flat.quant.end(), 16);
  Bytes not_pe = exe;
  not_pe[0x81] = 'X';
  Bytes far_pe = exe;
  // Bytes 60 to 63 hold the PE header's offset in little-endian order. These three make it
  // 0xFFFF0, far past the end, so nothing is found there.
  far_pe[60] = 0xF0;
  far_pe[61] = 0xFF;
  far_pe[62] = 0x0F;
  // Ends 16 bytes into the optional header, which starts at 0x98. The image base lies 28 bytes in,
  // at 0xB4, and is the first field found missing.
  Bytes no_opt = Bytes(exe.begin(), exe.begin() + 0x80 + 40);
  // The section table starts at 0x80 + 24 + 0xE0 = 0x178. 50 bytes hold one 40-byte section
  // header, and the second, at 0x1A0, is cut.
  Bytes few_sections = Bytes(exe.begin(), exe.begin() + 0x80 + 24 + 0xE0 + 50);
  struct Case {
    Bytes data;
    std::string message;
  };
  const Case cases[] = {
      {Bytes{'M', 'Z'}, "kvq5.exe: unknown magic at offset 0x0: expected [77, 90], found [77, 90]"},
      {not_pe, "kvq5.exe: unknown magic at offset 0x80: expected [80, 69, 0, 0], found [80, 88, 0, 0]"},
      {far_pe, "kvq5.exe: unknown magic at offset 0xffff0: expected [80, 69, 0, 0], found []"},
      {no_opt, "kvq5.exe: file truncated at offset 0xb4 (needed 4 bytes)"},
      {few_sections, "kvq5.exe: file truncated at offset 0x1a0 (needed 40 bytes)"},
      {kvq_testkit::mad_exe_image(t, book, {.drop_scan_section = true}),
       "kvq5.exe: unexpected value at offset 0x5e283c: expected a mapped .rdata address, found unmapped"},
      {kvq_testkit::mad_exe_image(flat, book),
       "kvq5.exe: unexpected value at offset 0x5bed70: expected the MPEG-1 default intra quantiser matrix, found "
       "[16, 16, 16, 16, 16, 16, 16, 16]"},
  };
  for (const Case& c : cases) EXPECT_EQ(mad_message(read_mad_tables_from_exe(c.data)), c.message);

  auto sections = parse_exe_sections(exe);
  ASSERT_TRUE(sections);
  ASSERT_EQ(sections->size(), 2u);
  EXPECT_EQ((*sections)[0].start, kExeCodesA);
  // Reading the section list succeeds; the fault arises only when a table range is looked up at an
  // address that neither section covers.
  EXPECT_EQ(mad_message(read_exe_code_table(*sections, exe, kExeScan + 0x10000, kExeScan + 0x10010)),
            "kvq5.exe: unexpected value at offset 0x5f2940: expected a mapped .rdata address, found unmapped");
}

TEST(MadTablesSource, CodeRangesAreCutAtTheTableEnd) {
  // Length 3 with a code whose bits 10-15 are set: 2^6 entries from code >> 7.
  auto a3 = build_mad_codes(std::vector<ExeCode>{{3, (2u << 10) | 5, 0x6000}}, {});
  const std::uint32_t e = (5u << 22) | (2u << 16) | 3;
  EXPECT_EQ(std::count(a3.begin(), a3.end(), e), 64);
  // 0x6000 >> 7 = 192, so the 64 entries are 192 to 255.
  EXPECT_EQ(a3[0x6000 >> 7], e);
  // Length 10: exponent 31, skipped; length 11: 2^30 entries, cut at 1088.
  const auto base = build_mad_codes({}, {});
  EXPECT_EQ(build_mad_codes(std::vector<ExeCode>{{10, 1, 0xFC00}}, {}), base);
  auto a11 = build_mad_codes(std::vector<ExeCode>{{11, 1, 0x0400}}, {});
  // 0x0400 >> 7 = 8 is the first entry of the range, so entry 7 below keeps the filler value 31.
  EXPECT_EQ(a11[8], (1u << 22) | 11);
  EXPECT_EQ(a11[1023], (1u << 22) | 11);
  EXPECT_EQ(a11[1087], base[1087]);  // the small values are set last
  EXPECT_EQ(a11[7], 31u);
  EXPECT_EQ(base[1024], 1u);
  // The small signed values sit from entry 1024 on. Entry 1056 is value 1 and entry 1087 is value
  // -1, written as 0x3FF in 10 bits, both with code length 6.
  EXPECT_EQ(base[1056], (1u << 22) | 6);
  EXPECT_EQ(base[1087], (0x3FFu << 22) | 6);
}

TEST(MadTablesSource, LoadPrefersTheTableFile) {
  // The process id in the name keeps test processes that run at the same time out of each other's
  // directory.
  const auto dir = std::filesystem::temp_directory_path() / ("mad_tables_" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  auto write = [&](const std::string& name, const Bytes& b) {
    // The stream is a temporary, so the file is closed at the end of this statement and its bytes
    // are on disk before the next load.
    std::ofstream(dir / name, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), static_cast<long>(b.size()));
  };
  EXPECT_EQ(mad_message(load_mad_tables(dir)), "kvq5.exe: file truncated at offset 0x0 (needed 1 bytes)");
  const MadTables t = kvq_testkit::invented_mad_tables();
  // The upper-case name must be found too, although messages call the file kvq5.exe.
  write("KVQ5.EXE", kvq_testkit::mad_exe_image(t, kvq_testkit::invented_mad_codebook()));
  EXPECT_EQ(load_mad_tables(dir).value(), t);
  write("MadTables.bin", Bytes(10, 0));
  // A damaged table file is reported even though the good executable is still there; there is no
  // fall back from one to the other.
  EXPECT_EQ(mad_message(load_mad_tables(dir)), "madtables.bin: file truncated at offset 0x0 (needed 5128 bytes)");
  std::filesystem::remove_all(dir);
}

TEST(MadBlock, CodesEscapesEndsAndDroppedCoefficients) {
  MadTables t = kvq_testkit::invented_mad_tables();
  std::array<std::int32_t, 64> deq{};
  // Factors of 1 leave the levels unscaled, so the checks below can compare coefficients with the
  // levels written.
  deq.fill(1);
  std::array<std::int32_t, 64> c{};
  // Reads one block into the shared array c and returns the number of scan positions passed. It
  // holds t by reference, so the later change to the scan table takes effect here.
  auto read = [&](const MadBitWriter& w, std::size_t zero_words = 4) {
    const Bytes b = w.finish(zero_words);
    detail::BitReader bits(b.data(), b.size());
    return detail::mad_read_block(bits, t, deq, c);
  };
  // Escape 1111111111 000011: level -1, run 3.
  EXPECT_EQ(read(MadBitWriter().dc(3).bits(0b000001, 6).bits(0b1111111111000011, 16).end_of_block()), 5u);
  EXPECT_EQ(c[0], 3);
  EXPECT_EQ(c[4], -1);
  // Every code of the book, through all three second-level groups.
  MadBitWriter all;
  all.dc(-2);
  // Counts positions as the reader does: one for the DC, then run + 1 for each code. The whole
  // book has to fit in 64 positions, or its last code would be dropped.
  std::uint64_t n = 1;
  for (const auto& code : kvq_testkit::invented_mad_codebook()) {
    all.coef(code.run, code.level);
    n += code.run + 1;
  }
  EXPECT_EQ(read(all.end_of_block()), n);
  EXPECT_EQ(c[0], -2);
  EXPECT_EQ(c[t.scan[n - 1]], -100);  // the last code of the book
  // A first-level entry no code filled (prefix 00001) ends the block.
  EXPECT_EQ(read(MadBitWriter().dc(1).coef(0, 1).bits(0b00001, 5).coef(0, 1)), 2u);
  // A run past 63 drops the coefficient; the block goes on to its end code.
  EXPECT_EQ(read(MadBitWriter().dc(1).escape(63, 9).coef(0, 2).end_of_block()), 66u);
  // Only the DC is left, which also shows that coefficients from the earlier reads are cleared.
  EXPECT_EQ(std::count(c.begin(), c.end(), 0), 63);
  // A scan entry of 64 or more drops the coefficient too.
  t.scan[1] = 64;
  EXPECT_EQ(read(MadBitWriter().dc(1).coef(0, 1).end_of_block()), 2u);
  EXPECT_EQ(std::count(c.begin(), c.end(), 0), 63);
  // Past the window's end the block stops.
  EXPECT_EQ(read(MadBitWriter().dc(1), 100), 64u);
}

TEST(MadBlock, InverseTransformOfSimpleBlocks) {
  std::array<std::int32_t, 64> c{}, out{};
  c[0] = 1000;
  detail::mad_idct_block(c, out);
  // A lone DC passes through unscaled: each of the 64 outputs equals the coefficient.
  EXPECT_EQ(std::count(out.begin(), out.end(), 1000), 64);
  c[4] = 300;  // line 0, x4: rows alternate
  detail::mad_idct_block(c, out);
  static constexpr int kSign[8] = {1, -1, -1, 1, 1, -1, -1, 1};
  for (int j = 0; j < 8; ++j) EXPECT_EQ(out[8 * j], 1000 + 300 * kSign[j]) << j;
  // Any input, however large, wraps instead of trapping.
  c.fill(0x7FFFFFFF);
  // Nothing is compared here; the call only has to finish, which matters in builds that trap
  // signed overflow.
  detail::mad_idct_block(c, out);
}

TEST(MadBlock, DequantiserWidensHostileTables) {
  MadTables t = kvq_testkit::invented_mad_tables();
  auto deq = detail::mad_dequantiser(t, 1);
  EXPECT_EQ(deq[0], 65536);
  EXPECT_EQ(deq[32], 4096);
  // The product is rounded by adding half before the shift: (268435456 + 32768) >> 16 = 4096.
  EXPECT_EQ(deq[1], (16 * 4096 * 4096 + 32768) >> 16);
  EXPECT_EQ(detail::mad_dequantiser(t, -1)[32], -4096);
  t.quant.fill(INT32_MIN);
  t.scales.fill(INT32_MIN);
  (void)detail::mad_dequantiser(t, -128);  // wraps, no overflow
}

TEST(MadFrame, KeyFramePixelForPixel) {
  MadDecoder d = decoder(32, 16);
  const Bytes frame = key_frame();
  auto pos = mad_decode_frame(d, frame);
  ASSERT_TRUE(pos) << pos.error().message();
  EXPECT_EQ(d.current, 1);
  const Picture p = key_picture();
  EXPECT_EQ(shown(d), p.words());

  const Bytes rgba = mad_frame_to_rgba(d);
  ASSERT_EQ(rgba.size(), 32u * 16 * 4);
  // Cb 61, Cr 68: dR = rint(4.5 × 1.402) = 6, dG = rint(-2.5 × -0.3441) +
  // rint(4.5 × -0.7141) = 1 - 3, dB = rint(-2.5 × 1.772) = -4.
  auto px = [&](int row, int col) {
    const std::size_t at = (static_cast<std::size_t>(row) * 32 + col) * 4;
    return std::array<int, 4>{rgba[at], rgba[at + 1], rgba[at + 2], rgba[at + 3]};
  };
  // Y 10 is stored as 74, so red is 2 * (74 + 6) + 1 = 161, green 145 and blue 141.
  EXPECT_EQ(px(0, 0), (std::array<int, 4>{2 * (74 + 6) + 1, 2 * (74 - 2) + 1, 2 * (74 - 4) + 1, 255}));
  // Stored Y 127 would give red 2 * 133 + 1 = 267, which is clamped to 255.
  EXPECT_EQ(px(8, 3), (std::array<int, 4>{255, 2 * (127 - 2) + 1, 2 * (127 - 4) + 1, 255}));
  EXPECT_EQ(px(0, 9), (std::array<int, 4>{2 * (34 + 6) + 1, 2 * (34 - 2) + 1, 2 * (34 - 4) + 1, 255}));
}

TEST(MadFrame, InterFrameCopiesWithMotion) {
  MadDecoder d = decoder(32, 16);
  // The inter frame copies from this picture, so the key frame must be decoded first on the same
  // decoder.
  ASSERT_TRUE(mad_decode_frame(d, key_frame()));
  const Picture prev = key_picture();

  MadBitWriter w;
  w.mode_coded();
  for (int v : {7, 7, 7, 7, 0, 0}) dc_block(w, v);
  // Mask bits follow block order: 0x11 marks block 0 (the first Y) and block 4 (Cb) as copied. The
  // motion vector comes once, before the six blocks.
  w.mode_copy_mask(0x11).small(-3).small(1);
  // A copied block carries just one small number, which is added to its samples; the others are
  // coded in full.
  w.small(0);  // Y0 copied unchanged
  dc_block(w, 9);
  dc_block(w, -9);
  dc_block(w, 0);
  w.small(3);  // Cb copied, plus 3
  dc_block(w, 1);
  const Bytes inter = kvq_testkit::mad_frame_chunk('m', 32, 16, 1, 0x8000, w.finish());
  ASSERT_TRUE(mad_decode_frame(d, inter));

  Picture p(32, 16);
  p.fill_y(0, 0, 7);
  p.fill_y(0, 8, 7);
  p.fill_y(8, 0, 7);
  p.fill_y(8, 8, 7);
  // mx = -3: two words left and the odd pixel; my = 1: one row down.
  for (int r = 0; r < 8; ++r)
    for (int k = 0; k < 8; ++k) p.Y(r, 16 + k) = std::clamp(prev.y[(r + 1) * 32 + 13 + k], -64, 63);
  p.fill_y(0, 24, 9);
  p.fill_y(8, 16, -9);
  p.fill_y(8, 24, 0);
  for (int r = 0; r < 8; ++r)
    for (int k = 0; k < 8; ++k) p.Cb(r, 8 + k) = prev.cb[r * 16 + 6 + k] + 3;
  p.fill_c(p.cr, 8, 1);
  EXPECT_EQ(shown(d), p.words());

  // An inter frame whose blocks are all copied from the start of a picture
  // with no previous frame reads zeros (words outside the store read 0).
  MadDecoder fresh = decoder(16, 16);
  MadBitWriter all;
  all.mode_all_copied().small(-16).small(-16);
  for (int b = 0; b < 6; ++b) all.small(5);
  ASSERT_TRUE(mad_decode_frame(fresh, kvq_testkit::mad_frame_chunk('e', 16, 16, 1, 0, all.finish())));
  // The added 5 goes onto the raw byte 0, not onto a stored sample zero of 64, hence 0x05 in each
  // byte.
  EXPECT_EQ(shown(fresh), std::vector<std::uint32_t>(8 * 16, 0x05050505u));
}

TEST(MadFrame, EdgesClipAndFaultsKeepThePicture) {
  // 40 × 20: 3 × 2 macroblocks, stride 20; the last column stores 4 words
  // per row, the last row 4 rows.
  MadDecoder d = decoder(40, 20);
  MadBitWriter w;
  for (int mb = 0; mb < 6; ++mb) {
    for (int b = 0; b < 4; ++b) dc_block(w, mb);
    dc_block(w, 0);
    dc_block(w, 0);
  }
  ASSERT_TRUE(mad_decode_frame(d, kvq_testkit::mad_frame_chunk('k', 40, 20, 1, 0, w.finish())));
  Picture p(40, 20);
  for (int row = 0; row < 20; ++row)
    for (int col = 0; col < 40; ++col) p.Y(row, col) = (row / 16) * 3 + col / 16;
  EXPECT_EQ(shown(d), p.words());

  const auto before = mad_frame_to_rgba(d);
  Bytes broken = kvq_testkit::mad_frame_chunk('k', 40, 20, 1, 0, {});
  broken[3] = 'z';
  // On a frame that cannot be decoded, mad_next_frame gives the previous picture again and reports
  // no error, while mad_decode_frame below returns it.
  auto again = mad_next_frame(d, broken);
  EXPECT_EQ(again.rgba, before);
  EXPECT_EQ(again.width, 40u);
  EXPECT_EQ(mad_message(mad_decode_frame(d, kvq_testkit::mad_frame_chunk('k', 5000, 20, 1, 0, {}))),
            "MAD picture size: unexpected value at offset 0x10: expected at most 4096x4096, found 5000x20");
  EXPECT_EQ(mad_frame_to_rgba(d), before);

  // An empty window still completes the picture from zero bits.
  MadDecoder z = decoder(16, 16);
  // The position starts at 4 and each of the six blocks adds 2, which makes 16.
  EXPECT_EQ(mad_decode_frame(z, kvq_testkit::mad_frame_chunk('k', 16, 16, 1, 0, {})).value(), 4u + 2 * 6);
  MadDecoder empty = decoder(0, 16);
  // With width 0 there is no macroblock to decode, so the position stays at 4 even though the
  // frame given says 32 x 16.
  EXPECT_EQ(mad_decode_frame(empty, key_frame()).value(), 4u);
}

TEST(MadFrame, RgbaOfAGreyWord) {
  MadDecoder d = decoder(4, 1);
  // Filled by hand without decoding: a new decoder shows frames[1].
  d.frames[1] = {0x40404040u, 0x40404040u};
  const Bytes rgba = mad_frame_to_rgba(d);
  for (int i = 0; i < 4; ++i) {
    // Byte 64 is 0.5 above the chroma middle. Red and blue gain rint(0.701) = 1 and rint(0.886) =
    // 1, giving 2 * 65 + 1 = 131; green gains 0 and stays at 129.
    EXPECT_EQ(rgba[4 * i], 131);
    EXPECT_EQ(rgba[4 * i + 1], 129);
    EXPECT_EQ(rgba[4 * i + 2], 131);
    EXPECT_EQ(rgba[4 * i + 3], 255);
  }
  MadDecoder odd = decoder(3, 1);
  odd.frames[1] = {0x40404040u};
  const Bytes three = mad_frame_to_rgba(odd);
  EXPECT_EQ(three[8], 0);  // the last odd column stays transparent black
  EXPECT_EQ(three[11], 0);
}
