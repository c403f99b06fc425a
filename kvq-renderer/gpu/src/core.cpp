/*
 * Builds the GPU core step by step: adapter, device, error hooks, surface and capability facts,
 * then the layouts, pipelines, buffers and samplers that build on them. Once built, the core's
 * methods mostly pass the front's calls on to the resource, frame and readback code. Failures to
 * get an adapter, a device or a usable surface come back as errors, while a bad mesh id or a
 * failed wait panics. The error count and the adapter label belong to the process, not to one
 * core. Bulk texture calls build entries on worker threads but register them on the calling
 * thread.
 */
#include "kvq_renderer/gpu/core.hpp"

#include "kvq_renderer/gpu/frame.hpp"

#include <algorithm>
#include <cctype>
#include <deque>
#include <mutex>
#include <thread>

#include "kvq_base/log.hpp"
#include "kvq_base/panic.hpp"
#include "kvq_base/processors.hpp"
#include "kvq_renderer/gpu/classes.hpp"
#include "kvq_renderer/gpu/env_passes.hpp"
#include "kvq_renderer/gpu/temporal_passes.hpp"
#include "kvq_renderer/gpu/kit.hpp"
#include "kvq_renderer/gpu/materials.hpp"
#include "kvq_renderer/gpu/pipeline_record.hpp"
#include "kvq_renderer/gpu/prof.hpp"
#include "kvq_renderer/gpu/resources.hpp"
#include "kvq_renderer/gpu/resources_commands.hpp"

namespace kvq_renderer::gpu {

KVQ_LOG_TARGET("kvq_renderer::gpu::setup");

namespace {

using layer::AdapterType;
using layer::Backend;
using layer::TextureFormat;

// The layer's short name in the two handlers' messages.
constexpr std::string_view kLayerName = "wgpu";

// Grows over the whole process and is not reset for a new core, so readers compare it with a mark
// rather than with zero. Atomic, so that reports from several threads each get their own number.
std::atomic<std::uint32_t> g_gpu_errors{0};

// The mutex guards text, which stays empty until the first set_gpu_label call.
struct LabelCell {
  std::mutex mutex;
  std::optional<std::string> text;
};
// A function-local static is made on first use, and C++ makes that first use thread-safe.
LabelCell& label_cell() {
  static LabelCell cell;
  return cell;
}

std::string lower(std::string_view text) {
  std::string out(text);
  // The lambda takes unsigned char because std::tolower is undefined for negative values, which a
  // plain char above 127 can be.
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// Other leaves the switch for the final return, which also covers a value outside the enum.
std::string_view device_type_name(AdapterType type) {
  switch (type) {
    case AdapterType::Integrated: return "IntegratedGpu";
    case AdapterType::Discrete: return "DiscreteGpu";
    case AdapterType::Virtual: return "VirtualGpu";
    case AdapterType::Cpu: return "Cpu";
    case AdapterType::Other: break;
  }
  return "Other";
}

// Pads to at least four digits: 26 becomes 0x001a, and longer ids are not cut.
std::string hex_id(std::uint32_t id) { return fmt::format("0x{:04x}", id); }

// This text goes to the log and also into the pipeline record's key, so a change of wording here
// changes that key.
std::string adapter_text(const layer::AdapterInfo& info) {
  return fmt::format("AdapterInfo {{ name: \"{}\", vendor: {}, device: {}, device_type: {}, driver: \"{}\", "
                     "driver_info: \"{}\", backend: {} }}",
                     info.name, info.vendor_id, info.device_id, device_type_name(info.type), info.vendor, info.driver,
                     layer::backend_name(info.backend));
}

// A 4 x 4 render target of the format and sample count, made under a
// validation scope: the layer has no format-feature query.
bool probe_samples(const layer::Device& device, TextureFormat format, std::uint32_t samples) {
  // What counts is whether the scope caught an error; the texture itself is dropped. Because the
  // scope takes the error, an unsupported count does not reach the uncaptured hook or raise the
  // error count.
  const auto made = device.scoped(layer::ErrorFilter::Validation, [&] {
    layer::TextureDesc desc;
    desc.label = "sample count probe";
    desc.width = 4;
    desc.height = 4;
    desc.format = format;
    desc.sample_count = samples;
    desc.usage = layer::texture_usage::kRenderAttachment;
    (void)device.create_texture(desc);
  });
  return made.has_value();
}

std::uint32_t sample_set(const layer::Device& device, TextureFormat colour) {
  std::uint32_t set = 0;
  // Colour and depth must both accept a count, since the attachments of one pass share it. Each
  // count is its own bit, so adding works as a bitwise or: support for 2 and 4 gives 6.
  for (const std::uint32_t n : {2u, 4u, 8u}) {
    if (probe_samples(device, colour, n) && probe_samples(device, TextureFormat::Depth32Float, n)) set += n;
  }
  return set;
}

std::string error_text(const kvq_base::Error& error) { return error.full_message(); }

}  // namespace

// The enum value indexes the table, so the names must stay in the order of layer::PresentMode.
std::string_view present_mode_name(layer::PresentMode mode) {
  static constexpr std::string_view kNames[] = {"Fifo", "FifoRelaxed", "Immediate", "Mailbox", "Other"};
  return kNames[static_cast<std::size_t>(mode)];
}

std::string present_modes_text(std::span<const layer::PresentMode> modes) {
  std::string out = "[";
  for (std::size_t i = 0; i < modes.size(); ++i) out += (i == 0 ? "" : ", ") + std::string(present_mode_name(modes[i]));
  return out + "]";
}

// ---- process-wide state ----

GpuClass classify_gpu(AdapterType type, Backend backend, std::string_view name) {
  // Outside Metal the adapter type decides alone: integrated and CPU adapters are weak, while
  // discrete, virtual and other ones are strong.
  if (backend != Backend::Metal) return type == AdapterType::Integrated || type == AdapterType::Cpu ? GpuClass::Weak : GpuClass::Strong;
  if (type == AdapterType::Cpu) return GpuClass::Weak;
  // On Metal an integrated adapter is strong if its name starts with "apple" in any letter case,
  // and weak otherwise.
  if (type == AdapterType::Integrated) return lower(name).starts_with("apple") ? GpuClass::Strong : GpuClass::Weak;
  return GpuClass::Strong;
}

std::string_view gpu_class_name(GpuClass c) { return c == GpuClass::Weak ? "Weak" : "Strong"; }

// Returns a copy made under the lock, so the caller holds nothing that needs the mutex.
std::optional<std::string> gpu_label() {
  auto& cell = label_cell();
  std::lock_guard lock(cell.mutex);
  return cell.text;
}

// The first call wins. A second core in the same process leaves the label as it is and gets false.
bool set_gpu_label(std::string_view adapter, Backend backend) {
  auto& cell = label_cell();
  std::lock_guard lock(cell.mutex);
  if (cell.text) return false;
  cell.text = fmt::format("{} \u00b7 {}", adapter, layer::backend_name(backend));
  return true;
}

std::uint32_t gpu_error_count() { return g_gpu_errors.load(); }

void on_uncaptured_gpu_error(const layer::GpuError& error) {
  // fetch_add returns the old value, so adding 1 gives this error's own number, counted from 1.
  const std::uint32_t n = g_gpu_errors.fetch_add(1) + 1;
  // Keeps an error repeated each frame from flooding the log: errors 1 to 40 are written, 41 to
  // 999 are just counted, and 1000 is written again.
  if (n <= 40 || n % 1000 == 0) {
    KVQ_ERROR(fmt::format("{} error (uncaptured): {}", kLayerName, error.text), field("count", n));
  }
}

// A lost device is logged but does not raise the error count.
void on_device_lost(const layer::GpuError& error) {
  KVQ_ERROR(fmt::format("{} device lost: {}", kLayerName, error.text), field("reason", "lost"));
}

// An unset switch or any other value means the normal profile; letter case does not matter.
bool minimal_gpu_profile(const debug::GpuDebugSwitches& switches) {
  return switches.profile && lower(*switches.profile) == "minimal";
}

// No value means no debug view, while 0 is a real one, so callers must test the optional and not
// the number. Unknown text warns and still turns view 0 on.
std::optional<std::uint8_t> temporal_debug_view(const debug::GpuDebugSwitches& switches) {
  if (!switches.temporal_debug) return std::nullopt;
  const std::string v = lower(*switches.temporal_debug);
  if (v.empty() || v == "0" || v == "off") return std::nullopt;
  if (v == "1" || v == "on" || v == "plain") return 0;
  if (v == "mv" || v == "velocity") return 1;
  if (v == "reactive") return 2;
  if (v == "jitter") return 3;
  if (v == "taa") return 4;
  if (v == "reproj") return 5;
  kvq_base::log::emit(kvq_base::log::Level::Warn, "kvq_renderer::temporal",
                      "KVQ_TEMPORAL_DEBUG=" + *switches.temporal_debug +
                          ": unknown view (1, velocity, reactive, jitter, taa, reproj), taking 1",
                      {});
  return 0;
}

// Prefers an 8-bit UNORM format wherever it stands in the list, then the first format that is not
// sRGB, then simply the first. The list must not be empty, or front() is undefined; build_gpu_core
// checks that before calling.
TextureFormat choose_surface_format(const std::vector<TextureFormat>& formats) {
  for (const auto f : formats) {
    if (f == TextureFormat::Rgba8Unorm || f == TextureFormat::Bgra8Unorm) return f;
  }
  for (const auto f : formats) {
    if (!layer::is_srgb(f)) return f;
  }
  return formats.front();
}

// ---- step 2 ----

std::expected<Attempt, kvq_base::Error> choose_adapter(const AttemptFn& attempt,
                                                       std::optional<layer::BackendSet> override_set) {
  // An explicit choice is tried alone: there is no fallback, even if it fails or ends on a
  // software adapter.
  if (override_set) return attempt(*override_set);
  auto a = attempt(kPrimaryBackends);
  // A hardware adapter on the primary back ends ends the search; the steps below handle a software
  // adapter or an error.
  if (a && a->desc.type != AdapterType::Cpu) return a;
  if (a) {
    const std::string software = a->desc.name;
    // Gives up this attempt's hold on its port before OpenGL opens the same window.
    a->held.reset();
    auto b = attempt(layer::kGl);
    if (b && b->desc.type != AdapterType::Cpu) {
      KVQ_WARN(fmt::format("the Vulkan adapter for the window is a software rasteriser: using the hardware OpenGL "
                           "adapter instead ({} overrides)",
                           layer::kBackendVariable),
               field("software", software), field("gl", b->desc.name));
      return b;
    }
    KVQ_INFO("the Vulkan adapter for the window is a software rasteriser and OpenGL has no hardware one either: "
             "keeping it",
             field("software", software));
    // The first attempt cannot be returned, as its port was given up above and the caller takes
    // instance, surface and adapter from it. The primary back ends are therefore opened afresh.
    auto again = attempt(kPrimaryBackends);
    if (b) b->held.reset();
    return again;
  }
  // The primary error lives on only in this log line; the caller gets whatever the OpenGL attempt
  // returns, success or failure.
  KVQ_WARN("no Vulkan / Metal / Direct3D 12 for the window: trying OpenGL", field("error", error_text(a.error())));
  return attempt(layer::kGl);
}

// ---- construction ----

std::expected<std::unique_ptr<Core>, kvq_base::Error> build_gpu_core(std::shared_ptr<const GpuWindow> window,
                                                                     const BuildOptions& options) {
  // Null pointers in the options fall back to the process-wide environment and switches, so a
  // caller can supply its own set for one build.
  const auto& env = options.env != nullptr ? *options.env : kvq_platform::env::Environment::process();
  const auto& switches = options.switches != nullptr ? *options.switches : debug::gpu_debug_switches();

  // 1. the client size
  auto [width, height] = window ? window->client_size() : std::pair{options.width, options.height};

  // 2. back end and adapter
  const auto override_set = layer::backend_override(env);
  const bool env_override = override_set.has_value();
  const auto dxc_path = setup::find_dxc_libraries();
  // Without a window the handle stays empty. The tests of core->surface further down then choose
  // the path without a surface.
  std::optional<layer::WindowHandle> handle;
  if (window) handle = window->handle();
  // Each call opens a new port, and the returned Attempt shares its ownership. The port thus lives
  // until held is reset or the attempt goes away.
  const AttemptFn attempt = [&](layer::BackendSet set) -> std::expected<Attempt, kvq_base::Error> {
    auto port = std::make_shared<setup::LayerPort>(handle);
    auto desc = setup::open_adapter_for_window(*port, setup::AttemptOptions{env_override, set, dxc_path, false});
    if (!desc) return std::unexpected(std::move(desc).error());
    return Attempt{std::move(*desc), port};
  };
  auto chosen = choose_adapter(attempt, override_set);
  if (!chosen) return std::unexpected(std::move(chosen).error());
  // The cast is unchecked, but the lambda above is the sole source of attempts here and puts a
  // LayerPort into held.
  const auto port = std::static_pointer_cast<setup::LayerPort>(chosen->held);

  auto core = std::make_unique<Core>();
  core->enhancement_summary = options.enhancement_summary;
  core->instance = port->instance();
  core->surface = port->surface();
  core->adapter = port->adapter();
  const layer::AdapterInfo info = core->adapter.info();

  // 3. adapter report
  std::vector<std::string> passed_over;
  for (const auto& a : core->instance.enumerate_adapters(layer::kAllBackends)) {
    const auto i = a.info();
    KVQ_INFO("gpu adapter available", field("name", i.name), field("backend", layer::backend_name(i.backend)),
             field("device_type", device_type_name(i.type)), field("driver", i.vendor),
             field("driver_info", i.driver), field("vendor", hex_id(i.vendor_id)), field("device", hex_id(i.device_id)));
    // Collects hardware adapters for the warning further down, which is given when the chosen
    // adapter is a CPU one.
    if (i.type != AdapterType::Cpu) passed_over.push_back(fmt::format("{} ({})", i.name, layer::backend_name(i.backend)));
  }
  KVQ_INFO("chosen adapter", field("info", adapter_text(info)), field("features", core->adapter.features_text()));
  KVQ_INFO("chosen adapter limits", field("limits", core->adapter.limits_text()),
           field("downlevel", "DownlevelCapabilities { flags: all (compliant adapter), shader_model: Sm5 }"));

  // 4. class
  const GpuClass gpu_class = classify_gpu(info.type, info.backend, info.name);
  KVQ_INFO("gpu adapter", field("adapter", info.name), field("backend", layer::backend_name(info.backend)),
           field("device_type", device_type_name(info.type)), field("gpu_class", gpu_class_name(gpu_class)));
  if (info.type == AdapterType::Cpu) {
    std::string list = "[";
    for (std::size_t i = 0; i < passed_over.size(); ++i) list += (i == 0 ? "\"" : ", \"") + passed_over[i] + "\"";
    KVQ_WARN("the chosen adapter is a software rasteriser (the CPU draws every frame): expect a low frame rate; no "
             "hardware adapter can present to this window",
             field("adapter", info.name), field("passed_over", list + "]"));
  }

  // 5. label
  set_gpu_label(info.name, info.backend);

  // 6. profile
  const bool minimal = minimal_gpu_profile(switches);
  if (minimal) {
    KVQ_WARN("KVQ_GPU_PROFILE=minimal: no optional device features, default limits, no multisampling, no float "
             "scene target");
  }
  KVQ_INFO("requesting the device (if the log ends here, the driver crashed creating it: the next start runs in "
           "safe mode)",
           field("minimal", minimal));

  // 7. the device
  layer::DeviceRequest request;
  request.label = "kvq-renderer";
  if (!minimal) {
    // A WebGPU device request fails if it names a feature the adapter lacks, so each one is
    // checked first. In the minimal profile the list stays empty.
    for (const auto f : {layer::Feature::TextureFormat16BitNorm, layer::Feature::AdapterSpecificFormatFeatures,
                         layer::Feature::ClearTexture, layer::Feature::TextureCompressionBc,
                         layer::Feature::Float32Filterable, layer::Feature::TimestampQuery}) {
      if (core->adapter.has_feature(f)) request.features.push_back(f);
    }
    if (info.backend == Backend::Vulkan && switches.fsr_passthrough) {
      KVQ_INFO("KVQ_FSR_PASSTHROUGH: this GPU layer has no pass-through shader feature; not requested");
    }
    const auto limits = core->adapter.limits();
    // Asks for what the renderer can use but no more than the adapter offers: an adapter limit of
    // 16 gives 8, and a limit of 4 gives 4.
    request.max_storage_textures_per_stage = std::min<std::uint32_t>(8, limits.max_storage_textures_per_stage);
    request.max_workgroup_storage = std::min<std::uint32_t>(32768, limits.max_workgroup_storage);
  }
  auto device = core->adapter.request_device(request);
  if (!device) return std::unexpected(kvq_base::Error(device.error().text).context("request device"));
  core->device = std::move(*device);

  // 8. handlers and checks
  core->device.set_uncaptured_error_hook(on_uncaptured_gpu_error);
  // Both hooks are set before the objects below are made, so an error raised while making those is
  // logged.
  core->device.set_lost_hook(on_device_lost);
  prof::init_gpu_profiler(core->device, switches);  // 8
  core->renders.gpu_timing = switches.gpu_time;
  core->renders.near_debug = switches.near_debug;
  // A texture of size 0 is invalid, and no error scope is open here, so this creation exercises
  // the uncaptured hook.
  if (switches.test_gpu_error) {
    layer::TextureDesc invalid;
    invalid.label = "test glue: invalid";
    invalid.width = 0;
    invalid.height = 0;
    invalid.usage = layer::texture_usage::kTextureBinding;
    (void)core->device.create_texture(invalid);
  }
  KVQ_INFO("texture compression BC (ENHANCEMENT E41)",
           field("adapter_has_bc", core->adapter.has_feature(layer::Feature::TextureCompressionBc)),
           field("device_has_bc", core->device.has_feature(layer::Feature::TextureCompressionBc)));

  // 9. surface
  width = std::max<std::uint32_t>(width, 1);
  height = std::max<std::uint32_t>(height, 1);
  auto& config = core->surface_config;
  config.width = width;
  config.height = height;
  config.present_mode = layer::PresentMode::Fifo;
  config.max_frame_latency = 2;
  if (core->surface) {
    const auto caps = core->surface.capabilities(core->adapter);
    // choose_surface_format and alpha_modes.front() both need a non-empty list, so this test must
    // stay ahead of them.
    if (caps.formats.empty() || caps.alpha_modes.empty()) return std::unexpected(kvq_base::Error("surface reports no formats"));
    config.format = choose_surface_format(caps.formats);
    config.alpha_mode = caps.alpha_modes.front();
    core->present_modes = caps.present_modes;
    KVQ_INFO("surface present modes", field("present_modes", present_modes_text(core->present_modes)));
    // Configured last, once size, format, alpha mode and present mode are all set in config.
    core->surface.configure(core->device, config);
  } else {
    config.format = TextureFormat::Rgba8Unorm;
    KVQ_INFO("surface present modes", field("present_modes", present_modes_text(core->present_modes)));
  }

  // 10. capability sets
  auto& facts = core->adapter_facts;
  const std::uint32_t msaa = sample_set(core->device, config.format);
  KVQ_INFO("multisample counts (bit set of 2 / 4 / 8)", field("supported", msaa));
  const bool hdr = true;  // WebGPU guarantees Rgba16Float's usages, filtering and blending
  const std::uint32_t float_msaa = sample_set(core->device, TextureFormat::Rgba16Float);
  KVQ_INFO("E7 Rgba16Float target (multisample counts as a bit set)", field("hdr", hdr), field("supported", float_msaa));
  facts.gpu_class = gpu_class;
  facts.minimal_profile = minimal;
  // The minimal profile still probes and logs the counts; just the facts handed on are zeroed,
  // which turns multisampling and the float target off.
  facts.msaa_counts = minimal ? 0 : msaa;
  facts.float_msaa_counts = minimal ? 0 : float_msaa;
  facts.float_target = minimal ? false : hdr;
  // lavapipe's anisotropic filter loops over its taps per pixel without a
  // usable bound in multisampled views: a 4x mirror took minutes a frame.
  // The software rasteriser keeps plain trilinear filtering.
  facts.aniso_supported = info.type != AdapterType::Cpu;

  // 11. base objects
  const auto& dev = core->device;
  core->depth = base::create_depth_target(dev, width, height);
  const auto mesh_shader = pipelines::create_base_module(dev);  // 11.2
  core->layouts = base::create_base_layouts(dev);
  core->csm = shadowmap::create_shadow_pipelines(dev, core->layouts.object, core->layouts.material);
  // The spot and lamp resources take light_layout from core->csm, so the shadow pipelines must be
  // made first.
  core->spot = shadowmap::create_spot_resources(dev, core->csm.light_layout);
  core->lamp_shadows = shadowmap::create_lamp_shadow_resources(dev, core->csm.light_layout);
  core->contacts = shadowmap::create_uniform_block(dev, "contact uniform", shadowmap::kContactsBytes);
  // The position in this array is the bind group index, 0 for globals up to 3 for the sky map, and
  // must agree with the group numbers in the mesh shader.
  const layer::BindGroupLayout mesh_layouts[4] = {core->layouts.globals, core->layouts.object, core->layouts.material,
                                                  core->layouts.sky_map};
  core->mesh_pipeline_layout = base::make_pipeline_layout(dev, "mesh pipeline layout", mesh_layouts);
  pipelines::init_scene_pipelines(core->scene_pipelines, dev, mesh_shader, core->mesh_pipeline_layout, config.format,
                                  kvq_base::usable_processors());  // 11.7, 11.10
  core->scene_pipelines.frames_make_sets = info.type == AdapterType::Cpu;
  {
    const std::string adapter = adapter_text(info);
    const std::string version = layer::layer_version();
    // A change of shader source, layer version or adapter text gives another key. The views point
    // at the two strings above, which must outlive the record_key call.
    const std::string_view key_parts[] = {classes::kSceneShaderSource, version, adapter};
    core->scene_pipelines.kept =
        pipeline_record::KeptSets::open(options.pipeline_record, pipeline_record::record_key(key_parts),
                                        !pipeline_record::driver_cache_disabled(env));
  }
  core->buffers = base::create_base_buffers(dev, core->layouts);
  core->samplers = base::create_scene_samplers(dev, options.point_filtering);
  materials::rebuild_frame_bind_group(*core);
  base::report_anisotropy(facts.aniso_supported);
  base::create_late_samplers(dev, options.point_filtering, core->samplers);
  const layer::BindGroupLayoutEntry sprite[2] = {
      {0, layer::shader_stage::kFragment, layer::BindingType::Texture},
      {1, layer::shader_stage::kFragment, layer::BindingType::Sampler}};
  core->sprite_layout = dev.create_bind_group_layout("sprite", sprite);
  sprites::create_sprite_pipelines(core->sprite_set, dev, core->sprite_layout, config.format);  // 11.9
  core->staging_belt = belt::StagingBelt(dev);
  sprites::create_sprite_buffer(core->sprite_set, dev);  // 11.9
  core->temporal_debug = temporal_debug_view(switches);
  // emplace creates the temporal state so that the view has a place to live. View 0 gets here too,
  // as the test looks at the optional and not at its value.
  if (core->temporal_debug) core->enhanced.temporal.emplace().view = *core->temporal_debug;
  core->enhanced.eye_dt = switches.eye_dt;
  // One pixel with its four channels at 255 samples as 1.0 in each, so multiplying by this texture
  // changes nothing.
  const std::vector<std::vector<std::uint8_t>> white{{255, 255, 255, 255}};
  core->default_texture_id = resources::insert_texture(
      *core, resources::upload_texture(resources::upload_context(*core), 1, 1, white, 2, 0));

  // Where frames end: the window's surface, else a stand-in texture.
  if (core->surface) {
    // The surface object gets a pointer to surface_config inside the core. That stays valid when
    // the unique_ptr is moved, since the Core itself keeps its address.
    core->frame_surface = std::make_unique<surface::WindowSurface>(core->surface, dev, &core->surface_config);
    core->present_finished_frames = info.type == AdapterType::Cpu;
  } else {
    // Uses the clamped size and the same format as the config, so pipelines made for config.format
    // fit this target as well.
    core->frame_surface = std::make_unique<surface::StandInSurface>(dev, width, height, config.format);
  }

  screen_passes::install_screen_passes(core->scene_passes);
  env_passes::fill_env_passes(core->scene_passes);
  temporal_passes::fill_temporal_passes(core->scene_passes);

  // The GPU-error mark starts after construction: a test error turns nothing off.
  core->gpu_error_mark = gpu_error_count();
  return core;
}

std::expected<front::RendererFront, kvq_base::Error> new_renderer_front(std::shared_ptr<const GpuWindow> window,
                                                                        const BuildOptions& options) {
  auto core = build_gpu_core(std::move(window), options);
  if (!core) return std::unexpected(std::move(core).error());
  // Read before the core is moved into the front below, and from the config because it holds the
  // clamped size rather than the requested one.
  const auto w = (*core)->surface_config.width;
  const auto h = (*core)->surface_config.height;
  return front::front_with_core(std::move(*core), w, h);
}

// ---- the front's view of the core ----

// The process's profiler goes with its core, before the device.
Core::~Core() { prof::release_gpu_profiler(device); }

void Core::run_commands(std::vector<front::RenderCommand>& commands, std::vector<std::uint8_t>& arena) {
  resources::run_render_commands(*this, commands, arena);
}

void Core::execute(const front::RenderCommand& command, std::span<const std::uint8_t> bytes) {
  // Commands of a kind that submits work need earlier staged writes flushed first, or the
  // submission could run ahead of data it depends on.
  if (resources::submits_first(front::command_kind(command))) resources::flush_staged_writes(*this);
  resources::RunWarnings warnings;
  resources::execute_render_command(*this, command, bytes, warnings);
}

front::MeshId Core::create_gpu_resource(const front::MeshResource& mesh) {
  return resources::create_gpu_resource(*this, mesh.vertex_bytes, mesh.indices);
}

// A mesh id is a plain index, so an id equal to meshes.size() is already out of range. It panics
// instead of reading past the table.
std::uint64_t Core::mesh_vertex_bytes(front::MeshId mesh) const {
  if (mesh >= meshes.size()) kvq_base::panic("mesh outside the table");
  return meshes[mesh].vertex_bytes;
}

namespace {

// A prepared texture's entry; its levels come decided (a generated chain
// included), the host checks still apply.
TextureEntry entry_of_prepared(const resources::UploadContext& context, const front::PreparedTexture& texture) {
  // The prepared texture is const, so decide_levels works with local copies of the size and this
  // flag.
  std::uint8_t checked = 2;
  std::uint32_t width = texture.width;
  std::uint32_t height = texture.height;
  auto levels = resources::decide_levels(width, height, texture.levels, checked, texture.alpha_ref);
  // The texture's own mip mode matters just when there is more than one level; a single level
  // takes mode 2, like the default white texture.
  const std::uint8_t mode = levels.size() > 1 ? texture.mip_mode : 2;
  return resources::create_texture_entry(context, width, height, std::move(levels), mode, texture.alpha_ref);
}

}  // namespace

front::TextureId Core::insert_texture(front::PreparedTexture texture) {
  return resources::insert_texture(*this, entry_of_prepared(resources::upload_context(*this), texture));
}

std::vector<front::TextureId> Core::insert_textures(std::vector<front::PreparedTexture> textures,
                                                    std::size_t workers) {
  // The device and its queue serve several threads: the GPU textures are
  // made on the build workers, registered here in order.
  const auto context = resources::upload_context(*this);
  // The lambda borrows context and the entries come back as a finished list, so the build is over
  // before registration starts.
  auto entries = kit::run_build_workers(std::span<const front::PreparedTexture>(textures), workers,
                                        [&](const front::PreparedTexture& t) { return entry_of_prepared(context, t); });
  std::vector<front::TextureId> ids;
  ids.reserve(entries.size());
  // Registration changes the core's texture table, so it stays on this thread. ids[i] belongs to
  // textures[i].
  for (auto& e : entries) ids.push_back(resources::insert_texture(*this, std::move(e)));
  return ids;
}

// The position in the result is the mesh id, so no slot may be skipped or reordered.
std::vector<front::MeshSlot> Core::mesh_slots() const {
  std::vector<front::MeshSlot> out;
  out.reserve(meshes.size());
  for (const auto& m : meshes) out.push_back(front::MeshSlot{m.vertex_bytes, m.version});
  return out;
}

// Entry i is the base texture of material i; repeated textures are kept so that the positions
// still match.
std::vector<front::TextureId> Core::material_textures() const {
  std::vector<front::TextureId> out;
  out.reserve(materials.size());
  for (const auto& m : materials) out.push_back(m.base_texture);
  return out;
}

void Core::throttle_frames_in_flight() { frame::throttle_frames_in_flight(*this); }

std::optional<kvq_base::Error> Core::encode_frame(const front::Scene& scene, const front::Camera& camera) {
  return frame::encode_frame(*this, scene, camera);
}

// The exchange leaves results empty, so a sample is handed out once, and later readbacks start a
// new list.
std::vector<front::LensSample> Core::take_results() { return std::exchange(results, {}); }

std::expected<std::vector<std::uint8_t>, kvq_base::Error> Core::read_frame_pixels(const front::Scene& scene,
                                                                                  const front::Camera& camera,
                                                                                  std::uint32_t width,
                                                                                  std::uint32_t height) {
  return frame::render_offscreen_pixels(*this, scene, camera, width, height);
}

void Core::render_bench_target(const front::Scene& scene, const front::Camera& camera, std::uint32_t width,
                               std::uint32_t height) {
  frame::encode_bench_frame(*this, scene, camera, width, height);
}

void Core::poll_readbacks() {
  // With nothing submitted there is nothing to wait for, and one poll is enough. Otherwise the
  // call blocks until the last submission is done, for at most five minutes, and a failed wait
  // panics.
  if (!last_submission) {
    device.poll();
  } else if (auto waited = device.wait_for(*last_submission, std::chrono::minutes(5)); !waited) {
    kvq_base::panic("Device::poll: " + waited.error().text);
  }
  // Runs after the wait, when the copies of that submission are complete. The flag tells the
  // readback code whether the surface format has its red and blue channels swapped; finished
  // samples go to results for take_results.
  readback::finish_readbacks(readbacks, device, readback::is_bgra(surface_config.format), results);
}

// Asks the device and not the adapter: under the minimal profile the feature is not requested, so
// this is false even on hardware that has it.
bool Core::supports_bc_textures() const { return device.has_feature(layer::Feature::TextureCompressionBc); }

// BC7 textures need the compression feature on the device, so supports_bc_textures() must be true
// before this is called.
std::vector<front::TextureId> Core::insert_bc7_textures(std::span<const front::LevelsUpload> requests) {
  // The device and its queue serve several threads: the entries are made on
  // the build workers and registered here in request order.
  const auto context = resources::upload_context(*this);
  // The worker count comes from the usable processors and the number of requests, while
  // insert_textures leaves that choice to its caller.
  auto entries = kit::run_build_workers(
      requests, kit::texture_workers(kvq_base::usable_processors(), requests.size()),
      [&](const front::LevelsUpload& r) { return resources::upload_texture_bc7(context, r.width, r.height, r.levels); });
  std::vector<front::TextureId> ids;
  ids.reserve(entries.size());
  // Entries are moved into the table one by one, so ids[i] answers requests[i].
  for (auto& e : entries) ids.push_back(resources::insert_texture(*this, std::move(e)));
  return ids;
}

}  // namespace kvq_renderer::gpu
