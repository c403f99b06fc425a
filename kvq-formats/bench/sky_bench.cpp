// One frame's sky sampling: every level colour (four levels, both pairs),
// every key frame channel, both key frame colours and the curve, for one time.
#include <benchmark/benchmark.h>

#include <array>
#include <optional>
#include <string>

#include "kvq_formats/sky.hpp"
#include "kvq_testkit/sky.hpp"

namespace {

using namespace kvq_formats::sky;

// Handed to every sampler as the period; the times sampled below stay in 0 to kPeriod - 1.
constexpr std::int32_t kPeriod = 86400;

// Holds one frame's results together, so that a single DoNotOptimize on it covers every sampler
// call.
struct FrameSky {
  std::array<std::optional<SkyColor>, 8> levels;
  std::array<float, kSkyKeyframeChannels> channels;
  std::array<std::optional<SkyColorStrength>, 2> colours;
  std::optional<float> curve;
};

FrameSky sample_frame(const SkyBin& bin, std::int32_t time) {
  FrameSky f;
  for (std::size_t i = 0; i < kSkyLevelCount; ++i) {
    // Each level takes two neighbouring slots, the false flag first: level 3 fills slots 6 and 7.
    // The array's 8 slots therefore need kSkyLevelCount to be no more than 4.
    f.levels[2 * i] = sky_level_colors(bin, i, false, time, kPeriod);
    f.levels[2 * i + 1] = sky_level_colors(bin, i, true, time, kPeriod);
  }
  for (std::size_t c = 0; c < kSkyKeyframeChannels; ++c)
    f.channels[c] = sky_keyframe_sample(bin, c, time, kPeriod);
  f.colours[0] = sky_keyframe_colors(bin, 0, time, kPeriod);
  f.colours[1] = sky_keyframe_colors(bin, 1, time, kPeriod);
  f.curve = sky_curve_at(bin, time, kPeriod);
  return f;
}

// `keys` key frames and curve points spread over the day; levels 0 and 2
// follow the key frames with one pair, the curve with the other.
SkyBin make_bin(std::size_t keys) {
  kvq_testkit::SkyBinImage im;
  im.lead_value = 1;
  for (std::size_t i = 0; i < 4; ++i) {
    auto& lv = im.levels[i];
    lv.present = 1;
    lv.keys_a = i % 2 == 0;
    lv.pair_a = {20, 40, 120, 200, 220, 254};
    lv.pair_b = {254, 180, 90, 30, 20, 60};
  }
  // Whole-number spacing, so keys must lie between 1 and kPeriod: zero would divide by zero, and a
  // larger count would put every key at time 0. 24 keys are 3600 apart and end at 82800; 400 are
  // 216 apart and end at 86184.
  const auto step = static_cast<std::int32_t>(kPeriod / static_cast<std::int32_t>(keys));
  for (std::size_t k = 0; k < keys; ++k) {
    const auto t = static_cast<std::int32_t>(k) * step;
    const float x = static_cast<float>(k) / static_cast<float>(keys);
    im.curve.push_back({t, x});
    kvq_testkit::SkyKeyRow row{t, {}};
    // With 400 rows the added k carries out of the low byte: the last row, k = 399, holds
    // 0x00FF81CF here and 0x00407F70 in word 4.
    row.value(0, 0.25f + x).value(1, 1.0f - x).word(3, 0x00FF8040u + static_cast<std::uint32_t>(k));
    row.word(4, 0x004080FFu - static_cast<std::uint32_t>(k));
    for (std::size_t c : {2u, 5u, 6u, 7u, 8u, 9u, 10u}) row.value(c, x * static_cast<float>(c));
    im.keyframes.push_back(row);
  }
  return *parse_sky_bin(kvq_testkit::sky_default_bin(im));
}

void BM_SkyFrame(benchmark::State& state) {
  const SkyBin bin = make_bin(static_cast<std::size_t>(state.range(0)));
  std::int32_t time = 0;
  for (auto _ : state) {
    FrameSky f = sample_frame(bin, time);
    benchmark::DoNotOptimize(f);
    // 37 shares no factor with 86400, so the time takes every value in the period before it
    // repeats. The first wrap goes from 86395 to 32.
    time = (time + 37) % kPeriod;
  }
}
BENCHMARK(BM_SkyFrame)->Arg(24)->Arg(400);

// The worst case of the linear bracket search: a time after the last key.
void BM_SkyFrameAfterLastKey(benchmark::State& state) {
  const SkyBin bin = make_bin(static_cast<std::size_t>(state.range(0)));
  // 86399 lies past the last key of both sizes, 82800 and 86184.
  const std::int32_t time = kPeriod - 1;
  for (auto _ : state) {
    FrameSky f = sample_frame(bin, time);
    benchmark::DoNotOptimize(f);
  }
}
BENCHMARK(BM_SkyFrameAfterLastKey)->Arg(24)->Arg(400);

void BM_ParseSkyBin(benchmark::State& state) {
  kvq_testkit::SkyBinImage im;
  im.lead_value = 1;
  // The index doubles as the time, so the 400 records of each list come in rising order with no
  // duplicates.
  for (std::int32_t k = 0; k < 400; ++k) {
    im.curve.push_back({k, 0.5f});
    im.keyframes.push_back({k, {}});
    im.marks.push_back({k, 1, {}});
  }
  const auto bytes = kvq_testkit::sky_default_bin(im);
  for (auto _ : state) {
    auto bin = parse_sky_bin(bytes);
    benchmark::DoNotOptimize(bin);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_ParseSkyBin);

void BM_ParseSkyDescription(benchmark::State& state) {
  std::string text = "# sky\n";
  for (const char* name : {"low_sky", "medium_sky", "high_sky", "amazing_sky"}) {
    text += "begin\n";
    text += name;
    text += "\nmultiadditive\nno\n";
    // The same 18-line block goes in twice, which makes 44 lines per sky and 177 in the whole
    // text, counting its first line.
    for (int i = 0; i < 2; ++i)
      text +=
          "a.fsh\nb.fsh\nnone\n1.5\n1.5\n2\n0.5\n0.5\n0.5\n1\n0.25\n0.25\n0\n0.001\n0.002\n"
          "0.003\n45\n90\n";
    text += "c.fsh\nnone\nd.fsh\nend\n";
  }
  for (auto _ : state) {
    auto desc = parse_sky(text);
    benchmark::DoNotOptimize(desc);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParseSkyDescription);

}  // namespace

BENCHMARK_MAIN();
