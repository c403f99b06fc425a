#pragma once

// Scene pipelines: the variants of one pipeline set in the order the draw
// code indexes, their GPU state, the table of sets by key, the background
// builder thread with its request queue, and the warm-up of likely sets.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "kvq_base/channel.hpp"
#include "kvq_platform/gpu.hpp"
#include "kvq_renderer/gpu/pipeline_record.hpp"

namespace kvq_renderer::gpu::pipelines {

namespace layer = kvq_platform::gpu;

using PipelineSetKey = std::uint64_t;

struct KeyFields {
  std::uint32_t flags = 0;
  std::uint32_t samples = 1;
  bool hdr = false;
  bool temporal = false;
  friend bool operator==(const KeyFields&, const KeyFields&) = default;
};

PipelineSetKey set_key(const KeyFields& fields);

// Culling with clockwise front faces.
enum class Cull : std::uint8_t { Back, None, Front };

struct MeshPipelineVariant {
  Cull cull = Cull::Back;
  bool blended = false;
  bool depth_tested = true;
  bool blended_depth_write = false;
  bool alpha_to_coverage = false;
  bool layers = false;
  bool solid = false;
  std::uint8_t blend_pair = 0;
  friend bool operator==(const MeshPipelineVariant&, const MeshPipelineVariant&) = default;
};

// The expanded list of a set: 78 pipelines from two samples on, else 66.
std::vector<MeshPipelineVariant> mesh_variants(std::uint32_t samples);
// Where kind v, cull state c (0 back, 1 none, 2 front) and the scene bit go.
constexpr std::size_t pipeline_index(std::size_t v, std::size_t cull, bool scene) {
  return v * 6 + cull * 2 + (scene ? 0 : 1);
}

std::string_view fragment_entry(const MeshPipelineVariant& v, bool temporal);
// Colour target 0's blend; none for a replacing target.
std::optional<layer::BlendState> colour_blend(const MeshPipelineVariant& v);

struct PipelineContext {
  layer::TextureFormat format = layer::TextureFormat::Rgba8Unorm;
  bool temporal = false;
  layer::Device device;
  layer::PipelineLayout layout;
  layer::ShaderModule module;
  std::uint32_t samples = 1;
};

// The per-draw steps of the scene shader that a pipeline may leave out, as
// the bits of a draw's feature word: a bit set, the draw's object uses the
// step. On a software rasteriser a step's branch costs every pixel its
// texture samples even where no pixel takes it.
inline constexpr std::uint32_t kFeatureEnv = 1;   // sphere map
inline constexpr std::uint32_t kFeatureSky = 2;   // sky map
inline constexpr std::uint32_t kFeatureHead = 4;  // headlight decal
inline constexpr std::uint32_t kFeatureProj = 8;  // car shadow projector
inline constexpr std::uint32_t kFeatureTest = 16; // alpha test
inline constexpr std::uint32_t kFeatureFog = 32;  // fog
inline constexpr std::uint32_t kFeatureNight = 64;  // headlights and beacons in the vertex colours
inline constexpr std::uint32_t kFeatureBias = 128;  // a texture level bias
inline constexpr std::uint32_t kFeatureDiffuse = 256;  // the sun's light by pixel, for a draw not layer-lit
inline constexpr std::uint32_t kAllFeatures = 511;

// The full description of one pipeline ("mesh pipeline"), keeping the steps
// of `features` (all: the general pipeline).
layer::RenderPipelineDesc mesh_pipeline_desc(const PipelineContext& context, const MeshPipelineVariant& v,
                                             std::uint32_t features = kAllFeatures);
// Errors go to the device's uncaptured-error handler; the pipeline is kept as made.
layer::RenderPipeline create_mesh_pipeline(const PipelineContext& context, const MeshPipelineVariant& v,
                                           std::uint32_t features = kAllFeatures);

// A set's pipelines in the draw code's order. A set built whole holds them
// all; a set made in the frame creates each one on its first draw, so that a
// frame pays only for the variants it draws (on a software rasteriser one
// pipeline of the full scene shader costs about a tenth of a second, a whole
// set ten seconds on two cores). Such a set also makes, on first use, a
// variant specialised for the steps a draw uses; a set built whole answers
// every draw with its general pipelines. Copies share the pipelines made.
class PipelineList {
 public:
  PipelineList() = default;
  // `n` empty pipelines, all counted as made (tests).
  explicit PipelineList(std::size_t n) : PipelineList(std::vector<layer::RenderPipeline>(n)) {}
  explicit PipelineList(std::vector<layer::RenderPipeline> built);
  // Nothing made yet: each variant of `samples`' list on its first use.
  static PipelineList on_demand(PipelineContext context);

  std::size_t size() const { return state_ ? state_->pipelines.size() : 0; }
  bool empty() const { return size() == 0; }
  // Makes the pipeline first when it is not made yet.
  const layer::RenderPipeline& operator[](std::size_t index) const;
  // Variant `index` keeping the steps of `features` (kFeature bits); the
  // general one for every step, or when the set was built whole.
  const layer::RenderPipeline& get(std::size_t index, std::uint32_t features) const;
  bool is_made(std::size_t index) const { return state_ && state_->made[index]; }
  std::size_t made_count() const;
  // The specialised pipelines made so far.
  std::size_t specialised_count() const { return state_ ? state_->specialised.size() : 0; }
  void clear() { state_.reset(); }

 private:
  struct State {
    std::optional<PipelineContext> context;  // none: built whole
    std::vector<MeshPipelineVariant> variants;
    std::vector<layer::RenderPipeline> pipelines;
    std::vector<bool> made;
    // Variant index x 256 + feature word.
    std::unordered_map<std::uint32_t, layer::RenderPipeline> specialised;
  };
  std::shared_ptr<State> state_;
};

// Once `stop` is set the pipelines not begun are left empty (a closing
// builder does not finish a set nobody will draw).
PipelineList build_pipeline_set(const layer::Device& device, const layer::ShaderModule& module,
                                const layer::PipelineLayout& layout, layer::TextureFormat format,
                                std::uint32_t samples, bool temporal, std::size_t workers,
                                const std::atomic<bool>* stop = nullptr);

// Background worker counts from the processor count (0 counts as 1).
std::size_t hurried_workers(std::size_t processors);
std::size_t background_workers(std::size_t processors);

struct SetRequest {
  std::optional<layer::ShaderModule> module;  // none: the thread compiles it
  layer::PipelineLayout layout;
  layer::Device device;
  KeyFields fields;
  layer::TextureFormat format = layer::TextureFormat::Rgba8Unorm;
  bool hurried = false;
  std::shared_ptr<const std::atomic<bool>> stop;  // set by the builder when it closes
};

struct BuiltSet {
  PipelineList pipelines;
  layer::ShaderModule module;
  KeyFields fields;
  float ms = 0;
};

// What the thread does with one request; the default compiles the module when
// the request has none and builds the set.
using BuildFn = std::function<BuiltSet(SetRequest request, std::size_t workers)>;
BuiltSet build_requested_set(SetRequest request, std::size_t workers);

class PipelineSetBuilder {
 public:
  enum class State : std::uint8_t { NotStarted, Running, Failed };

  // `spawn_fails` stands in for a thread start that fails (tests).
  explicit PipelineSetBuilder(BuildFn build = build_requested_set, std::size_t processors = 0,
                              bool spawn_fails = false);
  // Closes the queue and joins the thread: no thread holds the device past this.
  ~PipelineSetBuilder();
  PipelineSetBuilder(const PipelineSetBuilder&) = delete;
  PipelineSetBuilder& operator=(const PipelineSetBuilder&) = delete;

  bool start();
  State state() const { return state_; }
  void request(SetRequest request, bool hurried);
  void hurry(PipelineSetKey key);
  // Takes a request the thread has not begun out of the queue.
  bool withdraw(PipelineSetKey key);

  std::unordered_set<PipelineSetKey> pending;
  kvq_base::Channel<BuiltSet>::Receiver results;

  // The queued keys in order (tests).
  std::vector<std::pair<PipelineSetKey, bool>> queued() const;

 private:
  struct Queue {
    std::mutex mutex;
    std::condition_variable ready;
    std::deque<SetRequest> requests;
    bool closed = false;
  };
  std::shared_ptr<std::atomic<bool>> stop_ = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<Queue> queue_ = std::make_shared<Queue>();
  kvq_base::Channel<BuiltSet>::Sender sender_;
  BuildFn build_;
  std::size_t processors_;
  bool spawn_fails_;
  State state_ = State::NotStarted;
  std::jthread thread_;
};

// The scene's pipeline state of a core.
struct ScenePipelines {
  layer::Device device;
  layer::ShaderModule base_module;  // "mesh shader"
  layer::PipelineLayout mesh_layout;
  std::optional<layer::PipelineLayout> temporal_mesh_layout;
  layer::TextureFormat surface_format = layer::TextureFormat::Rgba8Unorm;
  std::size_t processors = 0;
  // Set by the first frame that asks for a set: until then requests wait in
  // the queue and no thread builds (a run that draws nothing builds nothing).
  bool frames_asked = false;
  // The CPU draws the frames (a software rasteriser): a set built in the
  // background takes the cores the frame draws with and a few hundred
  // megabytes, so frames make their exact sets themselves and nothing is
  // warmed ahead.
  bool frames_make_sets = false;
  std::unordered_map<PipelineSetKey, PipelineList> sets;
  std::unordered_map<std::uint32_t, layer::ShaderModule> parts_modules;
  // The sets earlier starts made on this adapter with these shaders.
  pipeline_record::KeptSets kept;
  std::unique_ptr<PipelineSetBuilder> builder;
};

// Construction: the base module "mesh shader" (mask 0).
layer::ShaderModule create_base_module(const layer::Device& device);
// Construction: the handles every set is built from; no set is built yet.
void init_scene_pipelines(ScenePipelines& p, const layer::Device& device, const layer::ShaderModule& base_module,
                          const layer::PipelineLayout& mesh_layout, layer::TextureFormat surface_format,
                          std::size_t processors);
// The first frame asks for sets: the builder thread starts on the requests
// queued so far (warm-ups). Later calls do nothing.
void begin_scene_frames(ScenePipelines& p);

// "mesh shader (parts)" for the flags.
layer::ShaderModule compile_parts_module(const layer::Device& device, std::uint32_t flags);

void adopt_built_set(ScenePipelines& p, BuiltSet built);
// The set is in the table when it returns: one the thread is building is
// waited for; otherwise it is made in the frame, its pipelines on first draw.
void ensure_pipeline_set(ScenePipelines& p, const KeyFields& fields);
void want_pipeline_set(ScenePipelines& p, const KeyFields& fields, bool hurried);

// The warm-up's candidate group sets in order, and what it asks for.
std::vector<std::uint32_t> warm_candidates(std::uint32_t flags, std::uint32_t switchable, std::uint32_t spread);
std::vector<std::uint32_t> warm_feature_words(std::uint32_t flags, std::uint32_t switchable, std::uint32_t spread);
void warm_pipeline_sets(ScenePipelines& p, const KeyFields& fields, std::uint32_t switchable, std::uint32_t spread);

}  // namespace kvq_renderer::gpu::pipelines
