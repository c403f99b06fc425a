// The construction on lavapipe, once for the program: the back end from the
// layer's variable, a 0 x 0 client size, the minimal profile in capitals and
// the test error switched on; the front on that core.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "gpu_core_support.hpp"
#include "kvq_platform/gpu/testing.hpp"
#include "kvq_renderer/gpu/core.hpp"
#include "kvq_renderer/gpu/resources.hpp"
#include "kvq_testkit/log_capture.hpp"

namespace build_tests {

namespace gpu = kvq_renderer::gpu;
namespace front = kvq_renderer::front;
using gpu_core_support::GpuCoreTest;

// What the one construction leaves behind for the tests. The two error counts bracket the build,
// and the failure text is filled only when there is no front.
struct Built {
  std::optional<front::RendererFront> front;
  std::vector<std::string> log;
  std::uint32_t errors_before = 0;
  std::uint32_t errors_after = 0;
  std::string failure;
};

// A function-local static exists from its first use, so the environment and the tests reach the
// same object whatever the order of static initialisation.
Built& built() {
  static Built b;
  return b;
}

class FrontEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    // The final 0 keeps a value that is already set in the process.
    setenv("NODEVICE_SELECT", "1", 0);
    // The options below hold only pointers to this object and to the switches, so both must stay
    // alive until new_renderer_front has returned.
    const auto env = kvq_platform::env::Environment::from_map({{"WGPU_BACKEND", "vulkan"}});
    kvq_renderer::gpu::debug::GpuDebugSwitches switches;
    switches.profile = "MINIMAL";
    switches.test_gpu_error = true;
    gpu::BuildOptions options;
    options.width = 0;
    options.height = 0;
    options.env = &env;
    options.switches = &switches;
    auto& b = built();
    // The counter belongs to the process, so the tests use the difference of two readings and not
    // its absolute value.
    b.errors_before = gpu::gpu_error_count();
    kvq_testkit::LogCapture log;
    auto made = gpu::new_renderer_front(nullptr, options);
    b.log = log.lines();
    b.errors_after = gpu::gpu_error_count();
    // A failed build is not reported here: the message is kept, and each test that needs the front
    // prints it through its first assertion.
    if (!made) {
      b.failure = made.error().full_message();
      return;
    }
    b.front = std::move(*made);
    kvq_platform::gpu::testing::pin_vulkan_drivers();
  }
  // Releases the front and its core while the test program is still running, instead of leaving
  // them to the destruction of statics at exit.
  void TearDown() override { built().front.reset(); }
};

// The initialiser runs before main, so the environment is registered before the tests start.
// GoogleTest takes ownership of the pointer and deletes it.
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new FrontEnvironment);

// Throws when there is no front, and the cast to a reference throws std::bad_cast if the core is
// of another type, so a caller never receives an invalid reference.
gpu::Core& core_of() {
  auto& b = built();
  if (!b.front) throw std::runtime_error("no front: " + b.failure);
  return dynamic_cast<gpu::Core&>(*b.front->core);
}

// Returns the size of the list when no line holds the text, so callers compare the result with
// size() before they index.
std::size_t first_line(const std::vector<std::string>& lines, std::string_view text) {
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].find(text) != std::string::npos) return i;
  }
  return lines.size();
}

TEST_F(GpuCoreTest, ConstructionLogsEveryStepInOrder) {
  ASSERT_TRUE(built().front) << built().failure;
  const auto& log = built().log;
  const std::vector<std::string_view> steps{
      "gpu adapter available",
      "chosen adapter",
      "chosen adapter limits",
      "gpu adapter adapter=",
      "the chosen adapter is a software rasteriser",
      "KVQ_GPU_PROFILE=minimal: no optional device features",
      "requesting the device (if the log ends here",
      "wgpu error (uncaptured): ",
      "texture compression BC (ENHANCEMENT E41)",
      "surface present modes",
      "multisample counts (bit set of 2 / 4 / 8)",
      "E7 Rgba16Float target (multisample counts as a bit set)",
      "anisotropic filtering (ENHANCEMENT E2)",
  };
  // Each search starts at the line of the previous match, not after it, so one line may satisfy
  // two neighbouring steps and other lines may stand between them. A step that was logged only
  // earlier than its predecessor counts as missing.
  std::size_t at = 0;
  for (const auto step : steps) {
    std::size_t found = log.size();
    for (std::size_t i = at; i < log.size(); ++i) {
      if (log[i].find(step) != std::string::npos) {
        found = i;
        break;
      }
    }
    ASSERT_LT(found, log.size()) << "missing after line " << at << ": " << step;
    at = found;
  }
  EXPECT_LT(first_line(log, "kvq_renderer::gpu::setup"), log.size());
}

TEST_F(GpuCoreTest, TestErrorIsReportedOnceAndTurnsNothingOff) {
  ASSERT_TRUE(built().front) << built().failure;
  // The deliberate error must raise the counter by exactly one; the log is then searched for the
  // same error, to show that it was also printed once.
  EXPECT_EQ(built().errors_after - built().errors_before, 1u);
  std::size_t lines = 0;
  for (const auto& l : built().log) lines += l.find("wgpu error (uncaptured): ") != std::string::npos ? 1 : 0;
  EXPECT_EQ(lines, 1u);
  auto& core = core_of();
  // The mark already includes the test error, so the command run below finds nothing new and
  // leaves the enhancements on.
  EXPECT_EQ(core.gpu_error_mark, gpu::gpu_error_count());
  core.execute(front::EffectsMode{1}, {});
  EXPECT_FALSE(core.enhancements_disabled);
}

TEST_F(GpuCoreTest, ZeroClientSizeGivesOnePixelAndMinimalFacts) {
  ASSERT_TRUE(built().front) << built().failure;
  auto& f = *built().front;
  auto& core = core_of();
  EXPECT_EQ(f.surface_width, 1u);
  EXPECT_EQ(f.surface_height, 1u);
  EXPECT_EQ(core.surface_config.width, 1u);
  EXPECT_EQ(core.depth.width, 1u);
  EXPECT_EQ(core.depth.height, 1u);
  EXPECT_EQ(core.surface_config.format, kvq_platform::gpu::TextureFormat::Rgba8Unorm);
  EXPECT_TRUE(core.adapter_facts.minimal_profile);
  EXPECT_EQ(core.adapter_facts.msaa_counts, 0u);
  EXPECT_EQ(core.adapter_facts.float_msaa_counts, 0u);
  EXPECT_FALSE(core.adapter_facts.float_target);
  EXPECT_FALSE(core.supports_bc_textures());  // no optional features
  EXPECT_TRUE(gpu::gpu_label().has_value());
  // The default texture is the table's first entry, 1 x 1 white.
  EXPECT_EQ(f.default_texture, 0u);
  // Holds only while no other test has uploaded to this shared front. The tests further down do
  // upload, so this one has to run before them, as it does in the default order of declaration.
  EXPECT_EQ(f.next_texture_id, 1u);
  EXPECT_EQ(gpu_core_support::read_level(core.device, core.textures[0].texture, 0, 1, 1),
            (std::vector<std::uint8_t>{255, 255, 255, 255}));
}

TEST_F(GpuCoreTest, SampleCountProbesOnLavapipe) {
  // The probe is what the facts would hold without the minimal profile.
  ASSERT_TRUE(built().front) << built().failure;
  const auto& log = built().log;
  // The bit set is made of the sample counts themselves, so 4 stands for four samples alone and 6
  // would be two and four. The log shows the probe's answer although the facts in the core hold 0.
  const auto at = first_line(log, "multisample counts (bit set of 2 / 4 / 8)");
  ASSERT_LT(at, log.size());
  EXPECT_NE(log[at].find("supported=4"), std::string::npos) << log[at];
}

TEST_F(GpuCoreTest, FrontDrainsResultsOnce) {
  ASSERT_TRUE(built().front) << built().failure;
  auto& f = *built().front;
  // One sample waits in the front's own list and one in the core's. The drain joins them with the
  // front's first, which is why the 7 ms sample is at index 1, and it empties both, so the second
  // call returns nothing.
  f.results.push_back(front::LensSample{});
  core_of().results.push_back(front::LensSample{{}, 7, 1});
  const auto first = front::drain_gpu_results(f);
  ASSERT_EQ(first.size(), 2u);
  EXPECT_EQ(first[1].elapsed_ms, 7u);
  EXPECT_TRUE(front::drain_gpu_results(f).empty());
}

TEST_F(GpuCoreTest, QueuedLevelIsSeenAfterAFlush) {
  ASSERT_TRUE(built().front) << built().failure;
  auto& f = *built().front;
  front::ImageLevels image;
  image.width = 2;
  image.height = 2;
  // One 2 x 2 level of four bytes a texel, 16 bytes, each holding 10. The update below has 16
  // different bytes, so a lost or shifted write would show in the comparison.
  image.levels.push_back(std::vector<std::uint8_t>(16, 10));
  const auto id = front::upload_image(f, image);
  EXPECT_EQ(f.next_texture_id, id + 1);
  front::ImageLevels update = image;
  update.levels[0] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  front::update_image_levels(f, id, update);
  // A direct operation runs the queue first; its frame then writes the level.
  const auto pixels = front::read_frame_pixels(f, {}, {}, 2, 2);
  ASSERT_TRUE(pixels) << pixels.error().message();
  EXPECT_EQ(pixels->size(), 2u * 2 * 4);
  auto& core = core_of();
  // The frame has to use up the staged write; only then does the texture hold the updated level
  // and not the first upload.
  EXPECT_TRUE(core.staged_texture_writes.empty());
  EXPECT_EQ(gpu_core_support::read_level(core.device, core.textures[id].texture, 0, 2, 2), update.levels[0]);
}

TEST_F(GpuCoreTest, CreateResourceAgreesWithTheCore) {
  ASSERT_TRUE(built().front) << built().failure;
  auto& f = *built().front;
  // Three vertices of 48 bytes give the 144 bytes expected below.
  const std::vector<std::uint8_t> vertices(48 * 3, 0);
  const std::vector<std::uint32_t> indices{0, 1, 2};
  const auto id = front::create_resource(f, front::MeshResource{vertices, indices});
  ASSERT_LT(id, f.mesh_slots.size());
  EXPECT_EQ(f.mesh_slots[id].vertex_bytes, 144u);
  // A mesh id indexes the front's slots and the core's table alike, so the two must grow together.
  EXPECT_EQ(core_of().meshes.size(), f.mesh_slots.size());
  // Taken before the material is queued: the front hands out the next index at once, while the
  // core's table grows only when the queue runs.
  const auto before = core_of().materials.size();
  const auto mat = front::create_material(f, front::MaterialDesc{});
  EXPECT_EQ(mat, before);
  EXPECT_EQ(front::supports_bc_textures(f), false);  // flushes: the material exists on the core
  EXPECT_EQ(core_of().materials.size(), before + 1);
  EXPECT_EQ(core_of().materials[mat].base_texture, f.default_texture);
}

}  // namespace build_tests

namespace build_tests {

TEST_F(GpuCoreTest, Bc7UploadsWithoutBcSupportAreWhite) {
  ASSERT_TRUE(built().front) << built().failure;
  auto& f = *built().front;
  // A 4 x 4 BC7 level is a single block of 16 bytes.
  const std::vector<std::vector<std::uint8_t>> blocks{std::vector<std::uint8_t>(16, 0)};
  const front::LevelsUpload requests[2] = {{4, 4, blocks}, {4, 4, blocks}};
  const auto ids = front::upload_bc7_textures(f, requests);
  ASSERT_EQ(ids.size(), 2u);
  EXPECT_EQ(ids[1], ids[0] + 1);
  EXPECT_EQ(f.next_texture_id, ids[1] + 1);
  EXPECT_EQ(core_of().textures[ids[0]].width, 1u);  // the minimal profile has no BC textures
}

}  // namespace build_tests
