// The CPU side of a scripted run's capture at 1280 x 800, without the GPU
// work: the queued commands run on the core, the pixels copied out as a
// read-back hands them over, and the PNG written through its buffer.
// Goal: at most 25 ms beyond the GPU's own work. The core is a recording
// one whose read-back is a copy of a prepared picture: /0 a race-like one
// (a sky gradient over a flat road), /1 the same with noise in every pixel,
// the encoder's worst case. The file goes to a scratch folder.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "kvq_base/log.hpp"
#include "kvq_renderer/front.hpp"
#include "kvq_testkit/recording_core.hpp"
#include "kvq_testkit/temp_dir.hpp"
#include "open_driftmoor/app/glue/scripted.hpp"
#include "open_driftmoor/app/glue/scripted/frames.hpp"
#include "open_driftmoor/app/state.hpp"
#include "race_fixture.hpp"

namespace {

namespace fr = kvq_renderer::front;
namespace sc = open_driftmoor::app::glue::scripted;

class PictureCore final : public kvq_testkit::RecordingCore {
 public:
  explicit PictureCore(std::vector<std::uint8_t> picture) : picture_(std::move(picture)) {}
  std::expected<std::vector<std::uint8_t>, kvq_base::Error> read_frame_pixels(const fr::Scene&, const fr::Camera&,
                                                                             std::uint32_t, std::uint32_t) override {
    executed.clear();  // the record of commands is no part of a real core
    return picture_;
  }

 private:
  std::vector<std::uint8_t> picture_;
};

std::vector<std::uint8_t> sample_picture(std::uint32_t w, std::uint32_t h, bool noisy) {
  std::vector<std::uint8_t> p(std::size_t{w} * h * 4);
  std::uint32_t noise = 12345;
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      noise = noise * 1664525u + 1013904223u;
      const std::size_t i = (std::size_t{y} * w + x) * 4;
      const bool sky = y < h / 2;
      p[i] = static_cast<std::uint8_t>(sky ? 90 + y * 100 / h : 88);
      p[i + 1] = static_cast<std::uint8_t>(sky ? 140 + y * 80 / h : 74);
      p[i + 2] = static_cast<std::uint8_t>((sky ? 230 : 60) + (noisy ? (noise >> 28) : 0));
      p[i + 3] = 255;
    }
  }
  return p;
}

void BM_CaptureSequenceCpu(benchmark::State& state) {
  kvq_base::log::set_filter(*kvq_base::log::Filter::try_parse("off"));
  const auto size = sc::env_shot_size();
  kvq_testkit::TempDir dir;
  open_driftmoor::app::state::AppState app;
  open_driftmoor::testing::build_race(app, {.opponents = 1, .track_world = false});
  app.front = fr::front_with_core(std::make_unique<PictureCore>(sample_picture(size.width, size.height, state.range(0) != 0)), 64, 48);
  const auto file = (dir.path() / "shot.png").string();
  for (auto _ : state) {
    // The commands a scripted run queues before its picture.
    fr::push_command(*app.front, fr::SpecialFxFull{1});
    fr::push_command(*app.front, fr::EffectsMode{2});
    fr::set_gamma(*app.front, app.front->gamma == 1.0f ? 1.5f : 1.0f);
    auto pixels = sc::offscreen_capture(app);
    if (!pixels) state.SkipWithError("capture");
    if (sc::write_png_picture(file, *pixels, size.width, size.height)) state.SkipWithError("write");
  }
  state.counters["width"] = size.width;
  state.counters["height"] = size.height;
}
BENCHMARK(BM_CaptureSequenceCpu)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
