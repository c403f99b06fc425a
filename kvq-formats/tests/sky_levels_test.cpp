#include "kvq_formats/sky/levels.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <string>

#include "kvq_testkit/sky.hpp"

using kvq_formats::FormatError;
using namespace kvq_formats::sky;
using kvq_testkit::SkyBinImage;
using kvq_testkit::SkyKeyRow;
using kvq_testkit::sky_default_bin;
using kvq_testkit::truncated_copy;

namespace {

std::uint32_t bits(float f) { return std::bit_cast<std::uint32_t>(f); }

SkyBin sky_parse_ok(std::span<const std::uint8_t> bytes) {
  auto bin = parse_sky_bin(bytes);
  EXPECT_TRUE(bin) << bin.error().message();
  return bin ? *bin : SkyBin{};
}

// An image where every fixed field differs from its default.
SkyBinImage distinctive_image() {
  SkyBinImage im;
  im.lead_value = 0xA1B2C3D4;
  im.lead_scale = 1.5f;
  im.lead_indices = {3, 7, 11};
  im.lead_range = {-2.0f, 2.0f};
  for (std::size_t b = 0; b < 32; ++b) im.segments[b] = static_cast<std::uint8_t>(b + 1);
  im.params_a = {0.5f, 0.25f, 0.125f, 4.0f};
  im.params_b = {10, 20, 30, 40};
  im.tail_words = {0xDEAD, 0xBEEF};
  im.tail_scale = 0.75f;
  for (std::size_t i = 0; i < 4; ++i) {
    auto& lv = im.levels[i];
    lv.present = 1;
    lv.keys_a = i % 2;
    lv.keys_b = 1 - i % 2;
    for (std::size_t k = 0; k < 6; ++k) {
      lv.pair_a[k] = static_cast<float>(10 * i + k);
      lv.pair_b[k] = static_cast<float>(100 + 10 * i + k);
    }
  }
  im.tail_flag = 0;
  im.curve = {{0, 0.0f}, {600, 1.0f}};
  im.keyframes = {SkyKeyRow{100, {}}.value(0, 1.0f).word(3, 0x00FF8000),
                  SkyKeyRow{300, {}}.value(0, 0.5f).word(3, 0x000080FF)};
  im.marks = {{5, 9, {1, 2, 3}}, {0, 255, {}}};
  return im;
}

SkyKeyframe key(std::int32_t time, std::initializer_list<std::pair<std::size_t, float>> values,
                std::initializer_list<std::pair<std::size_t, std::uint32_t>> words = {}) {
  SkyKeyframe k;
  k.time = time;
  for (auto [c, v] : values) k.channels[c] = bits(v);
  for (auto [c, w] : words) k.channels[c] = w;
  return k;
}

// Channel 0 is 1 at row 0 and 0 at row 1, channel 2 the other way round:
// sampled, each gives exactly the weight of its row's key.
SkyBin weight_probe(std::int32_t t0, std::int32_t t1) {
  SkyBin bin;
  bin.keyframes.rows = {key(t0, {{0, 1.0f}, {2, 0.0f}}), key(t1, {{0, 0.0f}, {2, 1.0f}})};
  return bin;
}

}  // namespace

TEST(SkyBin, FilesShorterThanTheLeadingWordFail) {
  const std::vector<std::uint8_t> bytes = {1, 2, 3};
  for (std::size_t len = 0; len < 4; ++len) {
    auto bin = parse_sky_bin(std::span(bytes).first(std::min<std::size_t>(len, 3)));
    ASSERT_FALSE(bin);
    EXPECT_EQ(bin.error().message(), "sky .bin: file truncated at offset 0x0 (needed 4 bytes)");
  }
}

TEST(SkyBin, AFourByteFileGivesDefaults) {
  const std::vector<std::uint8_t> bytes = {0x78, 0x56, 0x34, 0x12};
  const SkyBin bin = sky_parse_ok(bytes);
  SkyBin expected;
  expected.lead_value = 0x12345678;
  EXPECT_EQ(bin, expected);
  EXPECT_EQ(bin.lead_indices, (std::array<std::int32_t, 3>{-1, -1, -1}));
  EXPECT_TRUE(bin.tail_flag);
  for (const auto& lv : bin.levels) EXPECT_FALSE(lv.present);
  EXPECT_TRUE(bin.curve.empty() && bin.keyframes.rows.empty() && bin.marks.empty());
}

TEST(SkyBin, ReadsEveryFieldOfAFullFile) {
  const SkyBin bin = sky_parse_ok(sky_default_bin(distinctive_image()));
  EXPECT_EQ(bin.lead_value, 0xA1B2C3D4u);
  EXPECT_EQ(bin.lead_scale, 1.5f);
  EXPECT_EQ(bin.lead_indices, (std::array<std::int32_t, 3>{3, 7, 11}));
  EXPECT_EQ(bin.lead_range, (std::array<float, 2>{-2.0f, 2.0f}));
  EXPECT_EQ(bin.segments[0], (std::array<std::uint8_t, 2>{1, 2}));
  EXPECT_EQ(bin.segments[15], (std::array<std::uint8_t, 2>{31, 32}));
  EXPECT_EQ(bin.params_a, (std::array<float, 4>{0.5f, 0.25f, 0.125f, 4.0f}));
  EXPECT_EQ(bin.params_b, (std::array<float, 4>{10, 20, 30, 40}));
  EXPECT_EQ(bin.tail_words, (std::array<std::uint32_t, 2>{0xDEAD, 0xBEEF}));
  EXPECT_EQ(bin.tail_scale, 0.75f);
  EXPECT_FALSE(bin.tail_flag);

  const SkyBinLevel& l1 = bin.levels[1];
  EXPECT_TRUE(l1.present);
  EXPECT_TRUE(l1.keys_a);
  EXPECT_FALSE(l1.keys_b);
  EXPECT_EQ(l1.colors, (std::array<float, 12>{10, 11, 12, 13, 14, 15, 110, 111, 112, 113, 114,
                                              115}));
  for (std::size_t k = 0; k < 12; ++k) EXPECT_EQ(l1.scaled[k], l1.colors[k] / 254.0f);

  EXPECT_EQ(bin.curve, (std::vector<SkyCurvePoint>{{0, 0.0f}, {600, 1.0f}}));
  ASSERT_EQ(bin.keyframes.rows.size(), 2u);
  EXPECT_EQ(bin.keyframes.rows[1].time, 300);
  EXPECT_EQ(bin.keyframes.rows[1].f32(0), 0.5f);
  EXPECT_EQ(bin.keyframes.rows[1].u32(3), 0x000080FFu);
  // Record bytes 5-7 of a mark are not read.
  EXPECT_EQ(bin.marks, (std::vector<SkyMark>{{5, 9}, {0, 255}}));
}

// Each fixed field is read only when the file holds all of its bytes.
TEST(SkyBin, EachFieldNeedsAllOfItsBytes) {
  using Probe = std::function<std::vector<std::uint32_t>(const SkyBin&)>;
  std::map<std::string, Probe> probes = {
      {"lead_value", [](const SkyBin& b) { return std::vector<std::uint32_t>{b.lead_value}; }},
      {"lead_scale",
       [](const SkyBin& b) { return std::vector<std::uint32_t>{bits(b.lead_scale)}; }},
      {"tail_scale",
       [](const SkyBin& b) { return std::vector<std::uint32_t>{bits(b.tail_scale)}; }},
      {"tail_flag", [](const SkyBin& b) { return std::vector<std::uint32_t>{b.tail_flag}; }},
  };
  for (std::size_t i = 0; i < 3; ++i)
    probes["lead_indices[" + std::to_string(i) + "]"] = [i](const SkyBin& b) {
      return std::vector<std::uint32_t>{static_cast<std::uint32_t>(b.lead_indices[i])};
    };
  for (std::size_t i = 0; i < 2; ++i) {
    probes["lead_range[" + std::to_string(i) + "]"] = [i](const SkyBin& b) {
      return std::vector<std::uint32_t>{bits(b.lead_range[i])};
    };
    probes["tail_words[" + std::to_string(i) + "]"] = [i](const SkyBin& b) {
      return std::vector<std::uint32_t>{b.tail_words[i]};
    };
  }
  for (std::size_t i = 0; i < 4; ++i) {
    probes["params_a[" + std::to_string(i) + "]"] = [i](const SkyBin& b) {
      return std::vector<std::uint32_t>{bits(b.params_a[i])};
    };
    probes["params_b[" + std::to_string(i) + "]"] = [i](const SkyBin& b) {
      return std::vector<std::uint32_t>{bits(b.params_b[i])};
    };
    probes["levels[" + std::to_string(i) + "]"] = [i](const SkyBin& b) {
      const SkyBinLevel& l = b.levels[i];
      std::vector<std::uint32_t> v = {l.present, l.keys_a, l.keys_b};
      for (float c : l.colors) v.push_back(bits(c));
      for (float c : l.scaled) v.push_back(bits(c));
      return v;
    };
  }
  for (std::size_t i = 0; i < 32; ++i)
    probes["segments[" + std::to_string(i) + "]"] = [i](const SkyBin& b) {
      return std::vector<std::uint32_t>{b.segments[i / 2][i % 2]};
    };

  const auto full_bytes = sky_default_bin(distinctive_image());
  const SkyBin full = sky_parse_ok(full_bytes);
  const SkyBin defaults;
  for (const auto& field : kvq_testkit::sky_bin_fields()) {
    const auto probe = probes.find(std::string(field.name));
    ASSERT_NE(probe, probes.end()) << field.name;
    const std::size_t end = field.offset + field.width;
    ASSERT_NE(probe->second(full), probe->second(defaults)) << field.name;
    EXPECT_EQ(probe->second(sky_parse_ok(truncated_copy(full_bytes, end))), probe->second(full))
        << field.name;
    if (end - 1 >= 4) {
      EXPECT_EQ(probe->second(sky_parse_ok(truncated_copy(full_bytes, end - 1))),
                probe->second(defaults))
          << field.name;
    }
  }
}

TEST(SkyBin, AFileOf3400BytesHoldsLevelZeroOnly) {
  const SkyBin bin = sky_parse_ok(truncated_copy(sky_default_bin(distinctive_image()), 3400));
  EXPECT_TRUE(bin.levels[0].present);
  for (std::size_t i = 1; i < 4; ++i) EXPECT_EQ(bin.levels[i], SkyBinLevel{}) << i;
  EXPECT_TRUE(bin.tail_flag);
  EXPECT_TRUE(bin.curve.empty());
}

TEST(SkyBin, ALevelWhoseFirstWordIsZeroIsAbsentWhateverItsColours) {
  SkyBinImage im = distinctive_image();
  im.levels[2].present = 0;
  im.levels[2].keys_a = 1;
  const SkyBin bin = sky_parse_ok(sky_default_bin(im));
  EXPECT_EQ(bin.levels[2], SkyBinLevel{});
  EXPECT_TRUE(bin.levels[3].present);
}

TEST(SkyBin, ListsEndAtANegativeNumberAWholeRecordOrFourHundred) {
  SkyBinImage im;
  im.close_lists = false;
  im.curve = {{0, 1.0f}, {10, 2.0f}, {-1, 3.0f}, {30, 4.0f}};
  im.keyframes = {SkyKeyRow{0, {}}, SkyKeyRow{std::numeric_limits<std::int32_t>::min(), {}},
                  SkyKeyRow{5, {}}};
  for (std::int32_t i = 0; i < 400; ++i) im.marks.push_back({i, 1, {}});
  const auto bytes = sky_default_bin(im);

  const SkyBin bin = sky_parse_ok(bytes);
  EXPECT_EQ(bin.curve.size(), 2u);
  EXPECT_EQ(bin.keyframes.rows.size(), 1u);
  EXPECT_EQ(bin.marks.size(), 400u);

  // A record cut by the end of the file is not taken.
  EXPECT_EQ(sky_parse_ok(truncated_copy(bytes, kvq_testkit::kSkyCurveOffset + 8 + 7)).curve.size(), 1u);
  EXPECT_EQ(sky_parse_ok(truncated_copy(bytes, kvq_testkit::kSkyMarksOffset + 8 * 3)).marks.size(), 3u);

  // A full list of 400 stops at its area's end even when the next area's
  // first record would read as one more.
  SkyBinImage full;
  for (std::int32_t i = 0; i < 400; ++i) full.curve.push_back({i, 0.5f});
  full.keyframes = {SkyKeyRow{7, {}}};
  const SkyBin capped = sky_parse_ok(sky_default_bin(full));
  EXPECT_EQ(capped.curve.size(), 400u);
  EXPECT_EQ(capped.curve.back(), (SkyCurvePoint{399, 0.5f}));
  EXPECT_EQ(capped.keyframes.rows.size(), 1u);
}

TEST(SkyKeyframes, BracketingAndWeightsAcrossTheCycle) {
  const SkyBin bin = weight_probe(100, 300);
  struct Case {
    std::int32_t time;
    std::size_t prev;  // row
    float weight;
  };
  const Case cases[] = {
      {200, 0, 0.5f},   // inside the only bracket
      {350, 1, 0.75f},  // after the last key: last to first, S = 200
      {50, 1, 0.25f},   // before the first key: same pair, Wrap(-250) = 150
      {100, 0, 1.0f},   // on the first key
      {300, 1, 1.0f},   // on the last key: no bracket holds it, d = 0
      {299, 0, std::bit_cast<float>(0x3BA3D700u)},  // 1 - f32(199 / 200), not the float 0.005
  };
  // Channel 0 is 1 only at row 0, channel 2 only at row 1.
  for (const Case& c : cases) {
    const std::size_t prev_channel = c.prev == 0 ? 0 : 2;
    const std::size_t next_channel = c.prev == 0 ? 2 : 0;
    EXPECT_EQ(sky_keyframe_sample(bin, prev_channel, c.time, 400), c.weight) << c.time;
    EXPECT_EQ(sky_keyframe_sample(bin, next_channel, c.time, 400), 1.0f - c.weight) << c.time;
  }
}

TEST(SkyKeyframes, TheFirstHoldingBracketWinsAmongSeveral) {
  SkyBin bin;
  bin.keyframes.rows = {key(0, {{5, 0.0f}}), key(100, {{5, 10.0f}}), key(200, {{5, 20.0f}}),
                        key(400, {{5, 40.0f}})};
  EXPECT_EQ(sky_keyframe_sample(bin, 5, 150, 800), 15.0f);
  EXPECT_EQ(sky_keyframe_sample(bin, 5, 300, 800), 30.0f);
  // After the last key the segment runs from 400 back to 0 over 400 units.
  EXPECT_EQ(sky_keyframe_sample(bin, 5, 600, 800), 20.0f);
  // Period 0 counts as 1: S = Wrap(100) = 99, d = Wrap(50) = 49.
  EXPECT_EQ(bits(sky_keyframe_sample(bin, 5, 150, 0)), 0x416F3121u);
}

TEST(SkyKeyframes, EqualKeyTimesGiveTheLastKeyAtFullWeight) {
  // No bracket holds any time, so prev is the last row, and equal times weigh 1.
  const SkyBin bin = weight_probe(100, 100);
  for (std::int32_t t : {0, 100, 250}) {
    EXPECT_EQ(sky_keyframe_sample(bin, 0, t, 400), 0.0f) << t;
    EXPECT_EQ(sky_keyframe_sample(bin, 2, t, 400), 1.0f) << t;
  }
}

TEST(SkyKeyframes, ChannelsAboveTenOrFewerThanTwoRowsGiveZero) {
  SkyBin bin = weight_probe(100, 300);
  EXPECT_EQ(sky_keyframe_sample(bin, 11, 200, 400), 0.0f);
  EXPECT_EQ(sky_keyframe_sample(bin, 10, 200, 400), 0.0f);
  bin.keyframes.rows.pop_back();
  EXPECT_EQ(sky_keyframe_sample(bin, 0, 200, 400), 0.0f);
  EXPECT_EQ(sky_keyframe_colors(bin, 0, 200, 400), std::nullopt);
}

TEST(SkyKeyframes, WeightAndSampleBitsAreFixed) {
  // w = 1 - f32(1/3): 0x3F2AAAAA, one unit below the float nearest 2/3.
  SkyBin bin = weight_probe(0, 3);
  EXPECT_EQ(bits(sky_keyframe_sample(bin, 0, 1, 1000)), 0x3F2AAAAAu);
  bin.keyframes.rows[0].channels[6] = bits(10.0f);
  bin.keyframes.rows[1].channels[6] = bits(20.0f);
  EXPECT_EQ(bits(sky_keyframe_sample(bin, 6, 1, 1000)), 0x41555556u);
}

TEST(SkyKeyframes, TimesAtTheEndsOfTheRangeWrapWithoutOverflow) {
  constexpr auto lo = std::numeric_limits<std::int32_t>::min();
  constexpr auto hi = std::numeric_limits<std::int32_t>::max();
  // S = Wrap(-21) + p = 2147483626, d = Wrap(2147483638) = 2147483638: both
  // round to 2^31 as floats, so the weight is 0.
  const SkyBin bin = weight_probe(lo + 10, hi - 10);
  EXPECT_EQ(sky_keyframe_sample(bin, 0, 0, hi), 0.0f);
  EXPECT_TRUE(std::isfinite(sky_keyframe_sample(bin, 0, lo, lo)));
  EXPECT_TRUE(std::isfinite(sky_keyframe_sample(bin, 0, hi, 2)));
  const SkyCurvePoint pts[] = {{lo, 0.0f}, {hi, 1.0f}};
  EXPECT_TRUE(cyclic_curve_at(pts, 0, hi).has_value());
  EXPECT_TRUE(cyclic_curve_at(pts, lo, lo).has_value());
}

TEST(BlendPackedRgb, MixesInSixteenBitFixedPoint) {
  struct Case {
    std::uint32_t a;
    std::uint32_t b;
    float w;
    std::uint32_t expected;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const Case cases[] = {
      {0x00FF0000, 0x000000FF, 0.5f, 0xFF7F007F},
      {0x00123456, 0x00ABCDEF, 1.0f, 0xFF123456},
      {0x00123456, 0x00ABCDEF, 0.0f, 0xFFABCDEF},
      {0xAAFFFFFF, 0x00000000, 1.0f, 0xFFFFFFFF},  // the input's top byte is dropped
      // 514.5 rounds to the even 514: 255 * 514 / 65536 floors to 1 (515 would give 2).
      {0x00FF0000, 0x00000000, 514.5f / 65536.0f, 0xFF010000},
      {0x00FF0000, 0x00000000, 515.5f / 65536.0f, 0xFF020000},
      {0x00123456, 0x00ABCDEF, nan, 0xFFABCDEF},  // not a number weighs 0
      // Infinity saturates to the largest 64-bit value; its low 32 bits are
      // -1, so 128 * -1 floors to -1 and the colour fills every bit.
      {0x00808080, 0x00000000, inf, 0xFFFFFFFF},
      {0x00000000, 0x00808080, -inf, 0xFF808080},
      // Weights outside 0..1 extrapolate: r = -65536, 16 * r floors to -16,
      // and each channel keeps its low byte.
      {0x00000010, 0x00000000, 2.0f, 0xFF000020},
      {0x00000000, 0x00101010, 2.0f, 0xFFF0F0F0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(blend_packed_rgb(c.a, c.b, c.w), c.expected)
        << std::hex << c.a << " " << c.b << " " << c.w;
}

TEST(SkyKeyframes, ColoursFollowTheSelectorAndTheStrength) {
  SkyBin bin;
  // Selector 0: strength channel 1 with colour channel 4; selector 1:
  // strength channel 0 with colour channel 3.
  bin.keyframes.rows = {key(100, {{0, 1.0f}, {1, 1.0f}}, {{3, 0x00FF0000}, {4, 0x0000FF00}}),
                        key(300, {{0, 1.0f}, {1, 1.0f}}, {{3, 0x000000FF}, {4, 0x00FF0000}})};
  auto c0 = sky_keyframe_colors(bin, 0, 200, 400);
  ASSERT_TRUE(c0);
  EXPECT_EQ(*c0, (SkyColorStrength{127.0f / 255.0f, 127.0f / 255.0f, 0.0f, 1.0f}));
  auto c1 = sky_keyframe_colors(bin, 1, 100, 400);
  ASSERT_TRUE(c1);
  EXPECT_EQ(*c1, (SkyColorStrength{1.0f, 0.0f, 0.0f, 1.0f}));
  EXPECT_EQ(sky_keyframe_colors(bin, 2, 200, 400), std::nullopt);
}

TEST(SkyKeyframes, FaintStrengthsGiveNothingOrThePreviousColour) {
  SkyBin bin;
  bin.keyframes.rows = {key(100, {{1, 1.0f}}, {{4, 0x00FF0000}}),
                        key(300, {{1, 3e-6f}}, {{4, 0x000000FF}})};
  // Next key faint: its colour is not blended in at all.
  auto c = sky_keyframe_colors(bin, 0, 200, 400);
  ASSERT_TRUE(c);
  EXPECT_EQ((*c)[0], 1.0f);
  EXPECT_EQ((*c)[2], 0.0f);
  const double level = 0.5 * 1.0 + (1.0 - 0.5) * static_cast<double>(3e-6f);
  EXPECT_EQ(bits((*c)[3]), bits(static_cast<float>(level * level * level)));

  // L^3 at or below the float 3e-6 gives nothing.
  EXPECT_EQ(static_cast<double>(3e-6f), 3.000000106112566e-6);
  bin.keyframes.rows[0].channels[1] = bits(0.0f);
  EXPECT_EQ(sky_keyframe_colors(bin, 0, 200, 400), std::nullopt);
  const float cube_root = static_cast<float>(std::cbrt(3.000000106112566e-6));
  bin.keyframes.rows[0].channels[1] = bits(cube_root * 1.01f);
  EXPECT_TRUE(sky_keyframe_colors(bin, 0, 100, 400).has_value());
  bin.keyframes.rows[0].channels[1] = bits(cube_root * 0.99f);
  EXPECT_EQ(sky_keyframe_colors(bin, 0, 100, 400), std::nullopt);

  // A strength that is not a number is as faint as none, on either key.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  bin.keyframes.rows[0].channels[1] = bits(nan);
  EXPECT_EQ(sky_keyframe_colors(bin, 0, 100, 400), std::nullopt);
  EXPECT_EQ(sky_keyframe_colors(bin, 0, 200, 400), std::nullopt);
  bin.keyframes.rows[0].channels[1] = bits(1.0f);
  bin.keyframes.rows[1].channels[1] = bits(nan);
  EXPECT_EQ(sky_keyframe_colors(bin, 0, 200, 400), std::nullopt);
}

TEST(SkyKeyframes, StrengthIsMixedAndCubedInDoublePrecision) {
  // w = 0x3F2AAAAA, strengths 0.3 and 0.7: the double path gives 0x3DA6A584,
  // single precision throughout would give 0x3DA6A585.
  SkyBin bin;
  bin.keyframes.rows = {key(0, {{0, 0.3f}}), key(3, {{0, 0.7f}})};
  auto c = sky_keyframe_colors(bin, 1, 1, 1000);
  ASSERT_TRUE(c);
  EXPECT_EQ(bits((*c)[3]), 0x3DA6A584u);
}

TEST(CyclicCurve, PointsSegmentsAndTheWrapBack) {
  EXPECT_EQ(cyclic_curve_at({}, 5, 100), std::nullopt);
  const SkyCurvePoint one[] = {{50, 2.5f}};
  EXPECT_EQ(cyclic_curve_at(one, 5, 100), 2.5f);

  // Span -600 is not below -(1200 / 2), so it is not wrapped and passed over;
  // 900 wraps to -300: no segment holds the time.
  const SkyCurvePoint two[] = {{0, 1.0f}, {600, 3.0f}};
  EXPECT_EQ(cyclic_curve_at(two, 900, 1200), 1.0f);
  EXPECT_EQ(cyclic_curve_at(two, 300, 1200), 2.0f);

  const SkyCurvePoint three[] = {{0, 0.0f}, {200, 2.0f}, {400, 4.0f}};
  struct Case {
    std::int32_t time;
    std::int32_t period;
    float value;
  };
  const Case cases[] = {
      {100, 600, 1.0f},  {200, 600, 2.0f},  {300, 600, 3.0f},
      {400, 600, 4.0f},  // end of the middle segment
      {500, 600, 2.0f},  // last point back to the first: span 200 after wrapping
      {-100, 600, 2.0f},  // before the first point, wrapped forward
      {500, 0, 0.0f},    // no period: no wrapping, nothing holds 500
      {300, -5, 3.0f},
  };
  for (const Case& c : cases)
    EXPECT_EQ(cyclic_curve_at(three, c.time, c.period), c.value) << c.time << " " << c.period;

  // Single-precision steps: 0.1 + (0.7 - 0.1) * (1 / 3) is 0x3E999999.
  const SkyCurvePoint fine[] = {{0, 0.1f}, {3, 0.7f}};
  EXPECT_EQ(bits(*cyclic_curve_at(fine, 1, 1000)), 0x3E999999u);

  SkyBin bin;
  EXPECT_EQ(sky_curve_at(bin, 0, 100), std::nullopt);
  bin.curve.assign(std::begin(three), std::end(three));
  EXPECT_EQ(sky_curve_at(bin, 100, 600), 1.0f);
}

TEST(SkyLevelColors, FallsBackToTheFirstPresentLevelBelow) {
  SkyBin bin;
  for (std::size_t i = 0; i < 4; ++i) {
    bin.levels[i].present = true;
    bin.levels[i].colors[0] = static_cast<float>(i + 1);
    bin.levels[i].colors[3] = static_cast<float>(i + 1);
  }
  // The level's red, as the number written in its record.
  const auto level_of = [&](std::size_t level) -> std::optional<float> {
    auto c = sky_level_colors(bin, level, false, 0, 100);
    if (!c) return std::nullopt;
    for (float k = 1; k <= 4; ++k)
      if ((*c)[0] == k / 255.0f) return k - 1;
    return -1.0f;
  };
  EXPECT_EQ(level_of(9), 3.0f);  // beyond the last level: the last
  bin.levels[3].present = false;
  bin.levels[2].present = false;
  EXPECT_EQ(level_of(3), 1.0f);
  bin.levels[1].present = false;
  EXPECT_EQ(level_of(3), 0.0f);
  bin.levels[0].present = false;
  EXPECT_EQ(level_of(3), std::nullopt);
  bin.levels[0].present = true;
  bin.levels[2].present = true;
  EXPECT_EQ(level_of(0), 0.0f);
  EXPECT_EQ(level_of(2), 2.0f);
}

TEST(SkyLevelColors, PairsFromTheCurveRoundTiesToEvenAndKeepTheLowByte) {
  SkyBin bin;
  bin.levels[0].present = true;
  const auto colors = [&](std::array<float, 6> pair, bool pair_b) {
    std::copy(pair.begin(), pair.end(), bin.levels[0].colors.begin() + (pair_b ? 6 : 0));
    return *sky_level_colors(bin, 0, pair_b, 50, 1000);
  };
  // No curve: u = 0, the first colour.
  EXPECT_EQ(colors({254, 0, 127, 1, 2, 3}, false),
            (SkyColor{254.0f / 255.0f, 0.0f, 127.0f / 255.0f}));

  // u = 0.5 from the curve: 127.5 -> 128, 126.5 -> 126.
  bin.curve = {{0, 0.0f}, {100, 1.0f}};
  EXPECT_EQ(colors({0, 0, 0, 255, 253, 1}, true),
            (SkyColor{128.0f / 255.0f, 126.0f / 255.0f, 0.0f}));
  // 300 keeps its low byte 44; -1 gives 255; huge values saturate to
  // 2147483647 (low byte 255); not a number gives 0.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  EXPECT_EQ(colors({300, -1, 1e30f, 300, -1, 1e30f}, false),
            (SkyColor{44.0f / 255.0f, 1.0f, 1.0f}));
  EXPECT_EQ(colors({nan, -1e30f, 0, nan, -1e30f, 0}, false), (SkyColor{0.0f, 0.0f, 0.0f}));
}

TEST(SkyLevelColors, TheMixIsInDoublePrecision) {
  // u = 0.85: 166 * 0.15 + 76 * 0.85 is 89.4999979 in double, which rounds to
  // the float 89.5 and then to 90; in single precision it would give 89.
  // u = 0.05: 213.50000001 -> 213.5 -> 214 (single precision: 213).
  SkyBin bin;
  bin.levels[0].present = true;
  bin.levels[0].colors = {166, 213, 0, 76, 223, 0};
  bin.curve = {{0, 0.85f}};
  EXPECT_EQ((*sky_level_colors(bin, 0, false, 0, 100))[0], 90.0f / 255.0f);
  bin.curve = {{0, 0.05f}};
  EXPECT_EQ((*sky_level_colors(bin, 0, false, 0, 100))[1], 214.0f / 255.0f);
}

TEST(SkyLevelColors, KeyedPairsBlendTheKeyFrameColours) {
  SkyBin bin;
  bin.levels[0].present = true;
  bin.levels[0].keys_b = true;
  bin.levels[0].colors.fill(254.0f);
  // Fewer than two rows: black.
  EXPECT_EQ(sky_level_colors(bin, 0, true, 200, 400), (SkyColor{0, 0, 0}));
  bin.keyframes.rows = {key(100, {}, {{3, 0x00FF0000}, {4, 0x0000FF00}}),
                        key(300, {}, {{3, 0x000000FF}, {4, 0x0000FF00}})};
  EXPECT_EQ(sky_level_colors(bin, 0, true, 200, 400),
            (SkyColor{127.0f / 255.0f, 0.0f, 127.0f / 255.0f}));
  // After the last key: prev is the blue key at weight 0.75.
  EXPECT_EQ(sky_level_colors(bin, 0, true, 350, 400),
            (SkyColor{63.0f / 255.0f, 0.0f, 191.0f / 255.0f}));
  // Pair A does not follow the key frames: its colours stand.
  EXPECT_EQ(sky_level_colors(bin, 0, false, 200, 400), (SkyColor{254.0f / 255.0f, 254.0f / 255.0f,
                                                                 254.0f / 255.0f}));
}

TEST(SkyLevelColors, ParsedFileRoundTrip) {
  SkyBinImage im;
  im.levels[0] = {1, 0, {254, 0, 127, 0, 254, 0}, 1, {}};
  im.curve = {{0, 0.0f}, {600, 1.0f}};
  im.keyframes = {SkyKeyRow{100, {}}.word(3, 0x00FF0000), SkyKeyRow{300, {}}.word(3, 0x000000FF)};
  const SkyBin bin = sky_parse_ok(sky_default_bin(im));
  EXPECT_EQ(sky_level_colors(bin, 3, false, 0, 1200),
            (SkyColor{254.0f / 255.0f, 0.0f, 127.0f / 255.0f}));
  EXPECT_EQ(sky_level_colors(bin, 3, false, 300, 1200),
            (SkyColor{127.0f / 255.0f, 127.0f / 255.0f, 64.0f / 255.0f}));
  EXPECT_EQ(sky_level_colors(bin, 0, true, 200, 400),
            (SkyColor{127.0f / 255.0f, 0.0f, 127.0f / 255.0f}));
}
