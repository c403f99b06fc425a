/*
 * Builds and caches the sets of mesh pipelines, one set per combination of shader flags, sample
 * count, hdr and temporal. Work wanted ahead of time goes through want_pipeline_set to a builder
 * thread, whose results come back over a channel and enter the table through adopt_built_set. A
 * set needed at once goes through ensure_pipeline_set, which waits for a build already under way
 * or makes a list that creates each pipeline on first use. The table and the pending keys belong
 * to the calling thread; the builder shares only the locked queue, the stop flag and the channel.
 */
#include "kvq_renderer/gpu/pipelines.hpp"

#include <algorithm>
#include <bit>
#include <chrono>
#include <string>

#include "kvq_base/log.hpp"
#include "kvq_base/panic.hpp"
#include "kvq_base/thread.hpp"
#include "kvq_renderer/gpu/classes.hpp"
#include "kvq_renderer/gpu/kit.hpp"

namespace kvq_renderer::gpu::pipelines {

KVQ_LOG_TARGET("kvq_renderer::gpu::pipelines");

namespace {

using layer::BlendComponent;
using layer::BlendFactor;
using layer::BlendOperation;
using layer::BlendState;

float elapsed_ms(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<float, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// Uses one rule for colour and alpha alike.
BlendState same(BlendFactor src, BlendFactor dst, BlendOperation op = BlendOperation::Add) {
  return BlendState{{src, dst, op}, {src, dst, op}};
}

}  // namespace

// Samples fill bits 0 to 7, hdr is bit 8, temporal bit 9, and the flags start at bit 16. Flags 0x8
// with 4 samples and hdr give 0x80104; one sample with nothing else gives key 1.
PipelineSetKey set_key(const KeyFields& f) {
  return (static_cast<PipelineSetKey>(f.flags) << 16) | (f.samples & 0xFF) | (f.hdr ? 0x100u : 0u) |
         (f.temporal ? 0x200u : 0u);
}

// The position in this list is the index into a PipelineList, so the push order is a contract.
// Multisampling adds two kinds, one of them in the middle, so the same index can mean another
// variant at another sample count.
std::vector<MeshPipelineVariant> mesh_variants(std::uint32_t samples) {
  const bool msaa = samples >= 2;
  std::vector<MeshPipelineVariant> kinds;
  kinds.push_back({});  // opaque
  for (std::uint8_t p = 0; p < 4; ++p) kinds.push_back({Cull::Back, true, true, false, false, false, false, p});
  for (std::uint8_t p = 0; p < 4; ++p) kinds.push_back({Cull::Back, true, true, true, false, false, false, p});
  if (msaa) kinds.push_back({Cull::Back, false, true, false, true, false, false, 0});
  for (int p = 0; p < 2; ++p) kinds.push_back({Cull::Back, true, true, p == 1, false, true, false, 0});
  if (msaa) kinds.push_back({Cull::Back, false, true, false, false, false, true, 0});
  std::vector<MeshPipelineVariant> out;
  // 11 kinds give 66 variants, and with multisampling 13 give 78.
  out.reserve(kinds.size() * 6);
  for (const auto& kind : kinds) {
    // Overwrites the cull and depth test of each kind, so the values pushed above for those are
    // placeholders. The index is kind * 6 + cull * 2 + (0 if depth tested, else 1): kind 2 without
    // culling or depth test is 12 + 2 + 1 = 15.
    for (const Cull c : {Cull::Back, Cull::None, Cull::Front}) {
      for (const bool scene : {true, false}) {
        auto v = kind;
        v.cull = c;
        v.depth_tested = scene;
        out.push_back(v);
      }
    }
  }
  return out;
}

// Temporal is tested first among the opaque entries, so alpha to coverage and solid do not change
// the entry there.
std::string_view fragment_entry(const MeshPipelineVariant& v, bool temporal) {
  if (!v.blended) {
    if (temporal) return "fs_opaque_t";
    if (v.alpha_to_coverage) return "fs_opaque_a2c";
    return v.solid ? "fs_opaque_solid" : "fs_opaque";
  }
  if (v.layers) return temporal ? "fs_layers_t" : "fs_layers";
  return temporal ? "fs_main_t" : "fs_main";
}

std::optional<BlendState> colour_blend(const MeshPipelineVariant& v) {
  if (!v.blended || v.layers) {
    // Opaque replaces the target; layers add a source whose colour is taken as already multiplied
    // by its alpha.
    return same(BlendFactor::One, v.layers ? BlendFactor::OneMinusSrcAlpha : BlendFactor::Zero);
  }
  switch (v.blend_pair) {
    case 1: return same(BlendFactor::SrcAlpha, BlendFactor::One);
    // The source colour is dropped and only its alpha darkens the target: alpha 0.25 keeps 75 % of
    // it.
    case 2: return same(BlendFactor::Zero, BlendFactor::OneMinusSrcAlpha);
    // Multiplies source and target.
    case 3: return same(BlendFactor::Dst, BlendFactor::Zero);
    default:
      // Alpha needs its own rule so that coverage adds up: 0.5 drawn over 0.5 gives 0.5 + 0.5 *
      // 0.5 = 0.75, where the colour factors would give 0.5.
      return BlendState{{BlendFactor::SrcAlpha, BlendFactor::OneMinusSrcAlpha, BlendOperation::Add},
                        {BlendFactor::One, BlendFactor::OneMinusSrcAlpha, BlendOperation::Add}};
  }
}

namespace {

// Ties a step's bit in the feature word to the shader constant that switches the step off.
struct FeatureConstant {
  std::uint32_t bit;
  const char* name;
};

constexpr FeatureConstant kFeatureConstants[] = {{kFeatureEnv, "USE_ENV"},
                                                 {kFeatureSky, "USE_SKY"},
                                                 {kFeatureHead, "USE_HEAD"},
                                                 {kFeatureProj, "USE_PROJ"},
                                                 {kFeatureTest, "USE_TEST"},
                                                 {kFeatureFog, "USE_FOG"},
                                                 {kFeatureNight, "USE_NIGHT"},
                                                 {kFeatureBias, "USE_BIAS"},
                                                 {kFeatureDiffuse, "USE_DIFFUSE"}};

}  // namespace

// Translates a variant, the set's context and a feature word into a full description. It creates
// nothing on the device, so eager, on-demand and specialised pipelines can all share it.
layer::RenderPipelineDesc mesh_pipeline_desc(const PipelineContext& context, const MeshPipelineVariant& v,
                                             std::uint32_t features) {
  layer::RenderPipelineDesc d;
  d.label = "mesh pipeline";
  d.module = context.module;
  d.layout = context.layout;
  d.vertex_entry = "vs_main";
  d.fragment_entry = std::string(fragment_entry(v, context.temporal));
  // The attributes fill the 48 bytes without gaps: 12 + 12 + 8 + 16. The vertex data must be
  // packed the same way.
  d.buffers = {layer::VertexBufferLayout{48,
                                         {{layer::VertexFormat::Float32x3, 0, 0},
                                          {layer::VertexFormat::Float32x3, 12, 1},
                                          {layer::VertexFormat::Float32x2, 24, 2},
                                          {layer::VertexFormat::Float32x4, 32, 3}}}};
  d.front_clockwise = true;
  d.cull = v.cull == Cull::Back ? layer::CullMode::Back : v.cull == Cull::Front ? layer::CullMode::Front
                                                                                 : layer::CullMode::None;
  // Without the depth test nothing is written either, so such a draw leaves the depth buffer as it
  // was. Opaque variants that are tested do write, and blended ones follow their own switch.
  const bool depth_write = v.depth_tested && (v.blended ? v.blended_depth_write : true);
  d.depth = layer::DepthState{
      .format = layer::TextureFormat::Depth32Float,
      .write = depth_write,
      .compare = v.depth_tested ? layer::CompareFunction::LessEqual : layer::CompareFunction::Always};
  d.sample_count = context.samples;
  d.alpha_to_coverage = v.alpha_to_coverage;
  if (v.blended && context.temporal) d.constants.push_back({"PAIR", static_cast<double>(v.blend_pair)});
  // Only the steps left out are named: the shader keeps each by default.
  for (const auto& c : kFeatureConstants) {
    // A word with only the fog bit missing adds the single constant USE_FOG = 0; a full word adds
    // none.
    if ((features & c.bit) == 0) d.constants.push_back({c.name, 0.0});
  }
  d.targets.push_back({context.format, colour_blend(v), layer::kColourWriteAll});
  // The temporal entries write four targets, in this order: colour, motion, then two masks. The
  // pass must attach them in the same order.
  if (context.temporal) {
    const BlendState keep_alpha_mv{{BlendFactor::SrcAlpha, BlendFactor::OneMinusSrcAlpha, BlendOperation::Add},
                                   {BlendFactor::Zero, BlendFactor::One, BlendOperation::Add}};
    // Overlapping draws keep the larger mask value: 0.3 over 0.6 leaves 0.6, whatever the draw
    // order.
    const BlendState max_masks{{BlendFactor::One, BlendFactor::One, BlendOperation::Max},
                               {BlendFactor::Zero, BlendFactor::One, BlendOperation::Add}};
    const bool blended_no_write = v.blended && !v.blended_depth_write;
    const bool blended_write = v.blended && v.blended_depth_write;
    // Three cases: opaque draws overwrite the masks, blended draws without depth write raise them,
    // and blended draws with depth write leave them untouched through the zero write mask.
    const auto mask_target = [&](layer::TextureFormat f) {
      layer::ColourTargetDesc t{f, std::nullopt, layer::kColourWriteAll};
      if (blended_no_write) t.blend = max_masks;
      if (blended_write) t.write_mask = 0;
      return t;
    };
    layer::ColourTargetDesc mv{layer::TextureFormat::Rg16Float, std::nullopt, layer::kColourWriteAll};
    if (blended_no_write) mv.blend = keep_alpha_mv;
    d.targets.push_back(mv);
    d.targets.push_back(mask_target(layer::TextureFormat::R8Unorm));
    d.targets.push_back(mask_target(layer::TextureFormat::R8Unorm));
  }
  return d;
}

// A failure gives an empty pipeline instead of stopping, so the other variants of a set keep their
// indices.
layer::RenderPipeline create_mesh_pipeline(const PipelineContext& context, const MeshPipelineVariant& v,
                                           std::uint32_t features) {
  auto made = context.device.create_render_pipeline(mesh_pipeline_desc(context, v, features));
  // The layer has handed the error to the uncaptured-error handler already.
  return made ? std::move(*made) : layer::RenderPipeline{};
}

// A list built in full: each slot counts as made and no context is stored, so operator[] and get
// only look up.
PipelineList::PipelineList(std::vector<layer::RenderPipeline> built) : state_(std::make_shared<State>()) {
  state_->made.assign(built.size(), true);
  state_->pipelines = std::move(built);
}

// Starts with empty slots and keeps the context, which holds all that is needed to create a
// pipeline when it is first asked for.
PipelineList PipelineList::on_demand(PipelineContext context) {
  PipelineList list;
  list.state_ = std::make_shared<State>();
  list.state_->variants = mesh_variants(context.samples);
  list.state_->pipelines.resize(list.state_->variants.size());
  list.state_->made.assign(list.state_->variants.size(), false);
  list.state_->context = std::move(context);
  return list;
}

// Const for the caller, yet it fills the shared state on first use. No lock guards that state, so
// use a list from one thread at a time; the index must lie inside the set.
const layer::RenderPipeline& PipelineList::operator[](std::size_t index) const {
  State& s = *state_;
  if (!s.made[index]) {
    const auto start = std::chrono::steady_clock::now();
    s.pipelines[index] = create_mesh_pipeline(*s.context, s.variants[index]);
    // Set even when creation failed, so a bad variant is not compiled again at each draw.
    s.made[index] = true;
    KVQ_DEBUG("mesh pipeline made", field("variant", index), field("features", kAllFeatures),
              field("ms", elapsed_ms(start)));
  }
  return s.pipelines[index];
}

// A specialised pipeline's key: its variant above its steps.
constexpr std::uint32_t kKeyVariantShift = 16;
// Variant 5 with steps 0x3 has the key 0x50003; a step bit at 16 or above would run into the
// variant.
static_assert(kAllFeatures < (1u << kKeyVariantShift), "the steps fit below the variant in a specialised key");

// Returns a pipeline with only the requested steps, made on first request. It falls back to the
// full pipeline when all steps are asked for or when the list has no context, as with sets built
// by the builder thread.
const layer::RenderPipeline& PipelineList::get(std::size_t index, std::uint32_t features) const {
  features &= kAllFeatures;
  State& s = *state_;
  if (features == kAllFeatures || !s.context) return (*this)[index];
  const std::uint32_t key = static_cast<std::uint32_t>(index) << kKeyVariantShift | features;
  auto it = s.specialised.find(key);
  if (it == s.specialised.end()) {
    // Checked only when a pipeline is about to be made, since a key already in the map passed this
    // test earlier.
    if (index >= s.variants.size()) kvq_base::panic("pipeline index past the set");
    const auto start = std::chrono::steady_clock::now();
    it = s.specialised.emplace(key, create_mesh_pipeline(*s.context, s.variants[index], features)).first;
    KVQ_DEBUG("mesh pipeline made", field("variant", index), field("features", features),
              field("ms", elapsed_ms(start)));
  }
  return it->second;
}

// Counts the slots tried, failed ones included, but not the specialised pipelines. A list without
// state counts as 0.
std::size_t PipelineList::made_count() const {
  return state_ ? static_cast<std::size_t>(std::count(state_->made.begin(), state_->made.end(), true)) : 0;
}

// Creates all variants at once, spread over the workers. The result has no context, so what is
// empty at the end stays empty.
PipelineList build_pipeline_set(const layer::Device& device, const layer::ShaderModule& module,
                                const layer::PipelineLayout& layout, layer::TextureFormat format,
                                std::uint32_t samples, bool temporal, std::size_t workers,
                                const std::atomic<bool>* stop) {
  const PipelineContext context{format, temporal, device, layout, module, samples};
  const auto variants = mesh_variants(samples);
  return PipelineList(kit::run_build_workers(std::span<const MeshPipelineVariant>(variants), workers,
                                             [&](const MeshPipelineVariant& v) {
                                               // Polled before each variant: once stop is set the
                                               // remaining ones come back empty and the build ends
                                               // soon, while a pipeline already being created is
                                               // finished.
                                               if (stop && stop->load(std::memory_order_relaxed)) {
                                                 return layer::RenderPipeline{};
                                               }
                                               return create_mesh_pipeline(context, v);
                                             }));
}

// Half of the processors, from 1 up to 4: 0 and 1 give 1, 6 gives 3, 16 gives 4.
std::size_t hurried_workers(std::size_t n) {
  n = std::max<std::size_t>(n, 1);
  return n < 2 ? 1 : n < 8 ? n / 2 : 4;
}

// Leaves more room for the frame: below 8 processors this gives 1, from 8 on 2.
std::size_t background_workers(std::size_t n) {
  n = std::max<std::size_t>(n, 1);
  return n < 4 ? 1 : n < 8 ? n / 4 : 2;
}

// A failed compile gives an empty module, not an error value.
layer::ShaderModule compile_parts_module(const layer::Device& device, std::uint32_t flags) {
  auto module = device.create_shader_module("mesh shader (parts)", classes::build_scene_shader(flags));
  return module ? std::move(*module) : layer::ShaderModule{};
}

layer::ShaderModule create_base_module(const layer::Device& device) {
  auto module = device.create_shader_module("mesh shader", classes::build_scene_shader(0));
  return module ? std::move(*module) : layer::ShaderModule{};
}

void init_scene_pipelines(ScenePipelines& p, const layer::Device& device, const layer::ShaderModule& base_module,
                          const layer::PipelineLayout& mesh_layout, layer::TextureFormat surface_format,
                          std::size_t processors) {
  p.device = device;
  p.base_module = base_module;
  p.mesh_layout = mesh_layout;
  p.surface_format = surface_format;
  p.processors = processors;
  // No set is built here: a run that draws no frame needs none, and the
  // first frame builds the one it draws with (key 1 among them when it is
  // the frame's).
}

// Takes effect once. Requests made earlier have only been queued, and the thread starts here if
// some are waiting; otherwise the next want_pipeline_set starts it.
void begin_scene_frames(ScenePipelines& p) {
  if (p.frames_asked) return;
  p.frames_asked = true;
  if (p.builder && !p.builder->pending.empty()) p.builder->start();
}

// Runs on the builder thread. A request without a module has it compiled here, away from the
// frame, and the module travels back with the set so that adopt_built_set can keep it for other
// sets with the same flags.
BuiltSet build_requested_set(SetRequest request, std::size_t workers) {
  const auto start = std::chrono::steady_clock::now();
  layer::ShaderModule module =
      request.module ? std::move(*request.module) : compile_parts_module(request.device, request.fields.flags);
  auto list = build_pipeline_set(request.device, module, request.layout, request.format, request.fields.samples,
                                 request.fields.temporal, workers, request.stop.get());
  return BuiltSet{std::move(list), std::move(module), request.fields, elapsed_ms(start)};
}

// ---- the builder thread ----

PipelineSetBuilder::PipelineSetBuilder(BuildFn build, std::size_t processors, bool spawn_fails)
    : build_(std::move(build)), processors_(processors), spawn_fails_(spawn_fails) {
  // The thread is not started yet: the sending end waits in sender_ until start moves it into the
  // thread.
  auto [sender, receiver] = kvq_base::Channel<BuiltSet>::open();
  sender_ = std::move(sender);
  results = std::move(receiver);
}

PipelineSetBuilder::~PipelineSetBuilder() {
  // The order matters: stop first, so that a running build gives up early, then closed under the
  // lock so that the waiting thread cannot miss it, then the wake-up and the join.
  stop_->store(true);
  {
    std::lock_guard lock(queue_->mutex);
    queue_->closed = true;
  }
  queue_->ready.notify_all();
  if (thread_.joinable()) thread_.join();
}

bool PipelineSetBuilder::start() {
  // One attempt only: after a failure each later call returns false without trying again.
  if (state_ != State::NotStarted) return state_ == State::Running;
  try {
    if (spawn_fails_) throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    // The thread owns the sender and its own handle on the queue, and does not touch the builder
    // object itself.
    thread_ = kvq_base::spawn("pipeline sets", [queue = queue_, sender = std::move(sender_), build = build_,
                                                hurried = hurried_workers(processors_),
                                                background = background_workers(processors_)]() mutable {
      while (true) {
        SetRequest request;
        {
          std::unique_lock lock(queue->mutex);
          queue->ready.wait(lock, [&] { return queue->closed || !queue->requests.empty(); });
          // Closing wins over requests still queued; they are dropped.
          if (queue->closed) return;
          request = std::move(queue->requests.front());
          queue->requests.pop_front();
        }
        const std::size_t workers = request.hurried ? hurried : background;
        // Built outside the lock, so the frame can queue, hurry or withdraw other sets meanwhile.
        // A failed send ends the thread.
        if (!sender.send(build(std::move(request), workers))) return;
      }
    });
    state_ = State::Running;
  } catch (const std::system_error& e) {
    KVQ_WARN("pipeline set thread not started: the sets are built in the frame", field("error", e.what()));
    state_ = State::Failed;
    // Requests queued before the start would stay pending for ever: the
    // frame builds what it needs itself.
    std::lock_guard lock(queue_->mutex);
    queue_->requests.clear();
    pending.clear();
  }
  return state_ == State::Running;
}

// The key stays pending from here until the result is adopted or the request withdrawn, which is
// how callers avoid asking twice. A hurried request goes to the front, so the latest hurried one
// is taken first.
void PipelineSetBuilder::request(SetRequest request, bool hurried) {
  pending.insert(set_key(request.fields));
  request.hurried = hurried;
  request.stop = stop_;
  {
    std::lock_guard lock(queue_->mutex);
    if (hurried) {
      queue_->requests.push_front(std::move(request));
    } else {
      queue_->requests.push_back(std::move(request));
    }
  }
  // Does no harm before the thread starts, because the thread checks the queue before it sleeps.
  queue_->ready.notify_one();
}

namespace {

// The queued request of the key taken out of the queue (its lock held).
std::optional<SetRequest> take_queued(std::deque<SetRequest>& q, PipelineSetKey key) {
  const auto it = std::find_if(q.begin(), q.end(), [&](const SetRequest& r) { return set_key(r.fields) == key; });
  if (it == q.end()) return std::nullopt;
  SetRequest r = std::move(*it);
  q.erase(it);
  return r;
}

}  // namespace

// Moves a waiting request to the front and gives it the larger worker count. If the thread has
// already taken it there is nothing left to move, and the build goes on as it began.
void PipelineSetBuilder::hurry(PipelineSetKey key) {
  std::lock_guard lock(queue_->mutex);
  auto r = take_queued(queue_->requests, key);
  if (!r) return;
  r->hurried = true;
  queue_->requests.push_front(std::move(*r));
}

// True means the request was still waiting and no result will come, so the key must leave pending
// too. False means that the queue no longer holds it, and pending stays as it was.
bool PipelineSetBuilder::withdraw(PipelineSetKey key) {
  {
    std::lock_guard lock(queue_->mutex);
    if (!take_queued(queue_->requests, key)) return false;
  }
  pending.erase(key);
  return true;
}

// A snapshot in build order; the thread may take the first entry as soon as the lock is released.
std::vector<std::pair<PipelineSetKey, bool>> PipelineSetBuilder::queued() const {
  std::lock_guard lock(queue_->mutex);
  std::vector<std::pair<PipelineSetKey, bool>> out;
  for (const auto& r : queue_->requests) out.emplace_back(set_key(r.fields), r.hurried);
  return out;
}

// ---- the table ----

namespace {

struct Choice {
  layer::PipelineLayout layout;
  layer::TextureFormat format;
};

Choice layout_and_format(const ScenePipelines& p, const KeyFields& f) {
  // Temporal decides before hdr: its colour target is Rgba16Float either way, and it needs the
  // layout with the motion matrices.
  if (f.temporal) {
    if (!p.temporal_mesh_layout) kvq_base::panic("temporal gpu");
    return {*p.temporal_mesh_layout, layer::TextureFormat::Rgba16Float};
  }
  return {p.mesh_layout, f.hdr ? layer::TextureFormat::Rgba16Float : p.surface_format};
}

PipelineSetBuilder& builder_of(ScenePipelines& p) {
  // Created on first need and not started, so asking for the builder costs no thread.
  if (!p.builder) p.builder = std::make_unique<PipelineSetBuilder>(build_requested_set, p.processors);
  return *p.builder;
}

}  // namespace

namespace {

// Which start made the set's pipelines first: the log's "cache" field.
std::string_view kept_text(ScenePipelines& p, PipelineSetKey key) {
  // Asked before the key is noted, since the note would make a new set look like an old one.
  const bool before = p.kept.made_before(key);
  p.kept.note(key);
  return before ? "the driver's cache (made at an earlier start)" : "new";
}

}  // namespace

void adopt_built_set(ScenePipelines& p, BuiltSet built) {
  const PipelineSetKey key = set_key(built.fields);
  builder_of(p).pending.erase(key);
  // Flags 0 use base_module, which is held elsewhere, so only modules with flags are stored, and
  // the first one for a given word is kept.
  if (built.fields.flags != 0 && !p.parts_modules.contains(built.fields.flags)) {
    p.parts_modules.emplace(built.fields.flags, std::move(built.module));
  }
  // Noted whether or not the line is logged: the next start reads the record.
  const std::string_view cache = kept_text(p, key);
  KVQ_INFO("mesh pipeline set built (builder thread)", field("samples", built.fields.samples),
           field("hdr", built.fields.hdr), field("temporal", built.fields.temporal),
           field("parts", built.fields.flags), field("ms", built.ms), field("cache", cache));
  // Keeps a set already in the table, so pipelines drawn from it are not replaced by the late
  // arrival.
  p.sets.try_emplace(key, std::move(built.pipelines));
}

// On return the table holds the set for f. It may block, but only when the builder thread has
// already taken this very request.
void ensure_pipeline_set(ScenePipelines& p, const KeyFields& f) {
  const PipelineSetKey key = set_key(f);
  if (p.sets.contains(key)) return;
  const auto start = std::chrono::steady_clock::now();
  auto& builder = builder_of(p);
  // A queued set the thread has not begun is cheaper made here, variant by
  // variant as drawn, than built whole first; taken back before the thread
  // starts, so that the thread cannot take it first.
  const bool withdrawn = builder.pending.contains(key) && builder.withdraw(key);
  // A set needed now is a frame asked for: the builder starts on what waits.
  begin_scene_frames(p);
  // Tested again after the start, because a failed start empties pending and the set must then be
  // made here.
  if (!withdrawn && builder.pending.contains(key)) {
    while (true) {
      if (p.sets.contains(key)) {
        KVQ_INFO("mesh pipeline set waited for", field("parts", f.flags), field("ms", elapsed_ms(start)));
        return;
      }
      // Results arrive in build order, so others may come before the wanted one; each is adopted,
      // not lost. An empty result means the channel has ended, and the set is then made below.
      auto next = builder.results.recv();
      if (!next) break;
      adopt_built_set(p, std::move(*next));
    }
    if (p.sets.contains(key)) return;
  }
  const Choice choice = layout_and_format(p, f);
  layer::ShaderModule module = p.base_module;
  if (f.flags != 0) {
    auto it = p.parts_modules.find(f.flags);
    // Compiled at most once per flag word: the module stays in the table for later sets with other
    // samples or formats.
    if (it == p.parts_modules.end()) it = p.parts_modules.emplace(f.flags, compile_parts_module(p.device, f.flags)).first;
    module = it->second;
  }
  auto list = PipelineList::on_demand(PipelineContext{choice.format, f.temporal, p.device, choice.layout, module,
                                                      f.samples});
  const std::string_view cache = kept_text(p, key);
  KVQ_INFO("mesh pipeline set built (in the frame)", field("samples", f.samples), field("hdr", f.hdr),
           field("temporal", f.temporal), field("parts", f.flags), field("ms", elapsed_ms(start)),
           field("pipelines", "on first draw"), field("cache", cache));
  p.sets.insert_or_assign(key, std::move(list));
}

// Asks for a set without waiting for it. A set that exists already, or a temporal one before its
// layout does, needs no request.
void want_pipeline_set(ScenePipelines& p, const KeyFields& f, bool hurried) {
  const PipelineSetKey key = set_key(f);
  if (p.sets.contains(key)) return;
  if (f.temporal && !p.temporal_mesh_layout) return;
  auto& builder = builder_of(p);
  if (builder.pending.contains(key)) {
    if (hurried) builder.hurry(key);
    return;
  }
  // Before the first frame the request only waits in the queue.
  if (p.frames_asked && !builder.start()) {
    if (hurried) ensure_pipeline_set(p, f);
    return;
  }
  SetRequest request;
  // A module already at hand is passed along; otherwise the field stays empty and the builder
  // thread compiles it.
  if (f.flags == 0) {
    request.module = p.base_module;
  } else if (const auto it = p.parts_modules.find(f.flags); it != p.parts_modules.end()) {
    request.module = it->second;
  }
  const Choice choice = layout_and_format(p, f);
  request.layout = choice.layout;
  request.format = choice.format;
  request.device = p.device;
  request.fields = f;
  builder.request(std::move(request), hurried);
}

// ---- warm-up ----

namespace {

// Bits of one entry are switched together, as the two in 0x30. The order fixes the numbering of
// the groups below.
constexpr std::uint32_t kOffGroups[] = {0x1, 0x8, 0x30, 0x4, 0x2000, 0x4000, 0x10000};

struct Groups {
  // Bit i of a candidate refers to entry i here, not to a bit of the flag word.
  std::vector<std::uint32_t> flags;  // the groups present, numbered in order
  std::uint32_t switched = 0;        // B
};

// Flags 0x39 with switchable 0x8 give the groups 0x1, 0x8, 0x30 and switched = 0b010. One bit in
// common is enough for a group to count as present.
Groups present_groups(std::uint32_t flags, std::uint32_t switchable) {
  Groups g;
  for (const std::uint32_t group : kOffGroups) {
    if ((group & flags) == 0) continue;
    if ((group & switchable) != 0) g.switched |= 1u << g.flags.size();
    g.flags.push_back(group);
  }
  return g;
}

}  // namespace

// Lists which groups to turn off, as bit sets at most spread steps away from the switched set.
// With three groups, switched = 2 and spread 1 the result is 2, 0, 3, 6.
std::vector<std::uint32_t> warm_candidates(std::uint32_t flags, std::uint32_t switchable, std::uint32_t spread) {
  const Groups g = present_groups(flags, switchable);
  std::vector<std::uint32_t> out;
  for (std::uint32_t d = 0; d < (1u << g.flags.size()); ++d) {
    if (static_cast<std::uint32_t>(std::popcount(d ^ g.switched)) <= spread) out.push_back(d);
  }
  // Nearest first; the stable sort keeps equal distances in numeric order, so the list is the same
  // on each run.
  std::stable_sort(out.begin(), out.end(), [&](std::uint32_t a, std::uint32_t b) {
    return std::popcount(a ^ g.switched) < std::popcount(b ^ g.switched);
  });
  return out;
}

std::vector<std::uint32_t> warm_feature_words(std::uint32_t flags, std::uint32_t switchable, std::uint32_t spread) {
  const Groups g = present_groups(flags, switchable);
  std::vector<std::uint32_t> out;
  for (const std::uint32_t d : warm_candidates(flags, switchable, spread)) {
    std::uint32_t e = flags;
    for (std::size_t i = 0; i < g.flags.size(); ++i) {
      // Turning a group off clears all of its bits: 0x39 without group 0x8 becomes 0x31.
      if ((d >> i) & 1u) e &= ~g.flags[i];
    }
    // Each word comes with both, either or neither of two bit sets removed, 0x9DC0 being 0x1C00
    // and 0x81C0 together. Words without those bits come out four times over; want_pipeline_set
    // skips the repeats.
    for (const std::uint32_t word : {e & ~0x9DC0u, e & ~0x1C00u, e & ~0x81C0u, e}) out.push_back(word);
  }
  return out;
}

// Requests each word with the samples, hdr and temporal of fields. None is hurried, so they queue
// in list order and the likeliest are built first, behind hurried sets.
void warm_pipeline_sets(ScenePipelines& p, const KeyFields& fields, std::uint32_t switchable, std::uint32_t spread) {
  for (const std::uint32_t word : warm_feature_words(fields.flags, switchable, spread)) {
    KeyFields f = fields;
    f.flags = word;
    want_pipeline_set(p, f, false);
  }
}

}  // namespace kvq_renderer::gpu::pipelines
