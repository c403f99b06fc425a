/*
 * Renders a plate's shadow into the sun, lamp and headlight maps, then asks the scene shader's own
 * light functions how floor points are lit. Each scenario plans and uploads its blocks, records
 * the depth passes with PlateDraw, submits them and waits; only then does receive run a compute
 * shader over the points and read the answers back. Comparisons are made between points under and
 * beside the plate, or between runs that differ in one setting. The last test checks instead when
 * the maps are remade and that the frame bind group can be rebuilt with them. The shadow states
 * are mostly local, but the objects buffer is the shared core's, and borrowed core state has to be
 * put back.
 */
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "core_env.hpp"
#include "gpu_core_support.hpp"
#include "kvq_base/geometry.hpp"
#include "kvq_renderer/gpu/classes.hpp"
#include "kvq_renderer/gpu/csm.hpp"
#include "kvq_renderer/gpu/csm/cover.hpp"
#include "kvq_renderer/gpu/globals.hpp"
#include "kvq_renderer/gpu/lamps.hpp"
#include "kvq_renderer/gpu/materials.hpp"
#include "kvq_renderer/gpu/shadow_casters.hpp"
#include "kvq_renderer/gpu/spot.hpp"

namespace shadow_round_trip_tests {

using gpu_core_support::GpuCoreTest;
namespace layer = kvq_platform::gpu;
namespace bu = layer::buffer_usage;
using namespace kvq_renderer::gpu;
namespace scene = kvq_renderer::scene;
using V3 = kvq_base::geometry::Vec3;

// A 2 x 2 m horizontal plate at y = 0 in model space.
MeshResource plate_mesh(const layer::Device& device) {
  // Same 48-byte vertex as the shadow pipelines read: position, then (0, 1, 0) pointing up, then
  // two and four more floats. The four corners take 192 of the buffer's 256 bytes.
  const std::vector<float> v{-1, 0, -1, 0, 1, 0, 0, 0, 1, 1, 1, 1, 1, 0, -1, 0, 1, 0, 1, 0, 1, 1, 1, 1,
                             1,  0, 1,  0, 1, 0, 1, 1, 1, 1, 1, 1, -1, 0, 1, 0, 1, 0, 0, 1, 1, 1, 1, 1};
  const std::uint32_t idx[6] = {0, 1, 2, 0, 2, 3};
  MeshResource m;
  m.vertex_buffer = device.create_buffer({"plate vertices", 256, bu::kVertex | bu::kCopyDst});
  m.index_buffer = device.create_buffer({"plate indices", 256, bu::kIndex | bu::kCopyDst});
  m.vertex_bytes = v.size() * 4;
  m.index_bytes = sizeof idx;
  m.index_count = 6;
  device.write_buffer(m.vertex_buffer, 0, std::span(reinterpret_cast<const std::uint8_t*>(v.data()), v.size() * 4));
  device.write_buffer(m.index_buffer, 0, std::span(reinterpret_cast<const std::uint8_t*>(idx), sizeof idx));
  return m;
}

// The test's own table of one mesh and one material, drawn with the state's
// shadow pipelines.
struct PlateDraw final : shadowmap::CasterDraw {
  Core local;
  shadow_casters::ShadowPipelines pipelines;
  // One default item, which means mesh 0, material 0 and object slot 0, so the only valid caster
  // index is 0.
  std::vector<scene::DrawItem> items{1};
  void draw(shadow_casters::ShadowPass& pass, std::span<const std::uint32_t> casters) override {
    shadow_casters::draw_shadow_casters(local, pipelines, pass, items, casters, {});
  }
};

// Appended to the scene shader, so it calls the real csm_visibility, lamp_light and spot_light.
// Each point owns two vec4s: the even one holds the position, the odd one takes the answer, so
// point 3 reads element 6 and writes element 7. Binding 30 must stay clear of the bindings the
// scene shader uses.
constexpr std::string_view kReceive = R"(
@group(0) @binding(30) var<storage, read_write> probe_io: array<vec4<f32>>;
@compute @workgroup_size(1)
fn receive(@builtin(global_invocation_id) id: vec3<u32>) {
  let world = probe_io[id.x * 2u].xyz;
  let n = vec3<f32>(0.0, 1.0, 0.0);
  let ll = lamp_light(world, n, FLOOR_TRACK);
  probe_io[id.x * 2u + 1u] = vec4<f32>(csm_visibility(world, n), ll.r, ll.w, spot_light(world, n, FLOOR_TRACK).r);
}
)";

// Copies the value byte for byte, so T must be trivially copyable and already laid out as the
// shader's uniform block expects.
template <typename T>
layer::Buffer block_of(const layer::Device& device, const T& value) {
  auto b = device.create_buffer({"receive block", sizeof(T), bu::kUniform | bu::kCopyDst});
  device.write_buffer(b, 0, std::span(reinterpret_cast<const std::uint8_t*>(&value), sizeof(T)));
  return b;
}

// The maps and blocks the receiving side reads.
struct Receivers {
  layer::Buffer globals;
  // Not owned; the state must outlive the receive call and must already have its image, which
  // receive dereferences.
  const shadowmap::CsmState* sun = nullptr;
  layer::Buffer lamps;
  layer::TextureView lamp_map;
  layer::Buffer spots;
  layer::TextureView spot_map;
};

// (sun visibility, lamp red, lamp loss, spot red) at each floor point.
std::vector<Vec4> receive(const layer::Device& device, const std::vector<V3>& points, const Receivers& r) {
  std::uint32_t mask = 0;
  for (const auto* flag : {"CSM", "LAMPS", "LSHAD", "SPOT", "MOON", "FOCUS"}) mask |= classes::scene_shader_flags(flag);
  auto module = device.create_shader_module("receive", classes::build_scene_shader(mask) + std::string(kReceive));
  if (!module) {
    ADD_FAILURE() << module.error().text;
    return {};
  }
  auto pipeline = device.create_compute_pipeline({"receive", *module, "receive"});
  if (!pipeline) {
    ADD_FAILURE() << pipeline.error().text;
    return {};
  }
  std::vector<Vec4> io;
  for (const auto& p : points) io.insert(io.end(), {Vec4{p[0], p[1], p[2], 0}, Vec4{}});
  const std::uint64_t bytes = io.size() * sizeof(Vec4);
  auto data = device.create_buffer({"receive io", bytes, bu::kStorage | bu::kCopyDst | bu::kCopySrc});
  device.write_buffer(data, 0, std::span(reinterpret_cast<const std::uint8_t*>(io.data()), bytes));
  // Each entry fills only one of buffer, view or sampler. The group is made against the pipeline's
  // own layout, so this list has to agree with the bindings the receive entry point reaches; a
  // change to the light functions or flags can change that set.
  const layer::BindGroupEntry entries[] = {{0, r.globals, 0, 0, {}, {}},
                                           {8, r.sun->csm.buffer, 0, 0, {}, {}},
                                           {6, {}, 0, 0, r.sun->image->array_view, {}},
                                           {7, {}, 0, 0, {}, r.sun->compare},
                                           {20, r.lamps, 0, 0, {}, {}},
                                           {25, {}, 0, 0, r.lamp_map, {}},
                                           {11, r.spots, 0, 0, {}, {}},
                                           {10, {}, 0, 0, r.spot_map, {}},
                                           {30, data, 0, 0, {}, {}}};
  const auto group = device.create_bind_group("receive", pipeline->bind_group_layout(0), entries);
  auto encoder = device.create_command_encoder("receive");
  auto pass = encoder.begin_compute_pass("receive");
  pass.set_pipeline(*pipeline);
  pass.set_bind_group(0, group);
  // The workgroup size is 1, so there is one invocation per point and id.x is the point's index.
  pass.dispatch(static_cast<std::uint32_t>(points.size()));
  pass.end();
  auto commands = encoder.finish();
  if (!commands) {
    ADD_FAILURE() << commands.error().text;
    return {};
  }
  (void)device.wait_for(device.submit(*commands));
  const auto raw = gpu_core_support::read_buffer(device, data, 0, bytes);
  std::vector<Vec4> out(points.size());
  // Picks the odd elements, 16 bytes each: the answer for point 2 starts at byte 80.
  for (std::size_t i = 0; i < points.size(); ++i) std::memcpy(&out[i], raw.data() + (2 * i + 1) * 16, 16);
  return out;
}

// A plate 2 m over the floor under the sun and under a street lamp: the
// floor below it is shadowed, the floor beside it lit; a covered box over
// the plate lifts the sun's shadow.
TEST_F(GpuCoreTest, SunAndLampShadowsReachTheFloor) {
  auto& core = core_env::core();
  const auto& device = core.device;
  // The light layout made with the sun's pipelines is shared by the lamp and spot resources, so
  // the sun's state comes first.
  auto sun = shadowmap::create_shadow_pipelines(device, core.layouts.object, core.layouts.material);
  auto lamp_state = shadowmap::create_lamp_shadow_resources(device, sun.light_layout);
  auto spots = shadowmap::create_spot_resources(device, sun.light_layout);
  PlateDraw draw;
  draw.local.buffers.objects_bind_group = core.buffers.objects_bind_group;
  draw.local.meshes.push_back(plate_mesh(device));
  draw.local.materials.resize(1);
  draw.pipelines = {sun.opaque, sun.cut_out};
  Object plate{};
  plate.model = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 2, 0, 1};  // y + 2
  plate.light = {1, 1, 1, 1};
  // Slot 0, since PlateDraw's only item draws as instance 0. The buffer belongs to the shared
  // core, so each test writes the slot it relies on.
  device.write_buffer(core.buffers.objects, 0, std::span(reinterpret_cast<const std::uint8_t*>(&plate), sizeof plate));

  kvq_renderer::front::LevelBytes levels{};
  levels[csm::mode::kE9Index] = 1;
  levels[csm::mode::kE23Index] = 1;
  levels[csm::mode::kE47Index] = 1;
  scene::SunSources sources;
  sources.sun.tag = scene::kLightSun;
  // Straight down, so the sun's shadow has the plate's own outline on the floor: x and z from -1
  // to 1.
  sources.sun.dir = {0.0f, -1.0f, 0.0f};
  sources.sun.reaches = 1;
  const shadowmap::CascadeCamera camera{{0, 10, -20}, {0, 0, 0}, 1.0f, 0.5f, 700.0f};
  // The clock is a fixed time point, so the result doesn't depend on when the test runs.
  const auto frame = csm::sun_frame(sun, sources, levels, false, std::chrono::steady_clock::time_point{});
  ASSERT_TRUE(frame.on);
  const auto plan = csm::plan_cascades(frame, levels, camera, 1.5f, true, false);
  ASSERT_EQ(plan.cascades.count, 3u);
  EXPECT_TRUE(csm::ensure_sun_image(sun, device, plan.map_size, plan.layers));
  // The same size and layer count again keeps the image, which the false result shows.
  EXPECT_FALSE(csm::ensure_sun_image(sun, device, plan.map_size, plan.layers));
  const std::vector<shadowmap::ShadowCaster> casters{{0, {0, 2, 0}, 1.5f, 0.0f, 0, 0, 1}};
  csm::build_sun_casters(casters, frame.source, sun.sun_casters);

  scene::LampBlock lamp_block;
  // From 6 m up over a plate at 2 m, the lamp's shadow is the plate scaled by 6 / (6 - 2) = 1.5,
  // so it covers the floor to 1.5 m either side. The point (6, 0, 6) is well outside it, about
  // 10.4 m from the lamp.
  lamp_block.slots[0] = {{0.0f, 6.0f, 0.0f}, {1.0f, 1.0f, 1.0f}, 12.0f, 1};
  lamp_block.count = 1;
  auto lamps_block = lamps::fill_lamps(lamp_block, levels, false);
  ASSERT_TRUE(lamps_block);
  ASSERT_EQ(lamps::choose_lamp_shadows(lamp_state, *lamps_block, camera.eye, casters, true), 1u);
  EXPECT_TRUE(lamps::ensure_lamp_image(lamp_state, device));
  lamps::write_lamps(lamp_state, device, lamps_block);

  // The view: view depth = z + 20.
  Globals g{};
  // Column-major, so the last four numbers are the translation. View z is -z - 20: the point (6,
  // 0, 6) has view z -26, a depth of 26.
  g.view = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -1, 0, 0, 0, -20, 1};
  const auto globals = block_of(device, g);
  const std::vector<V3> points{{0, 0, 0}, {0.5f, 0, -0.5f}, {6, 0, 6}, {-6, 0, 3}};

  // Makes the sun's uniform afresh for each set of boxes, redraws both maps and reads the points.
  // The plan, casters and images are shared between runs, so only the boxes differ.
  const auto run = [&](std::span<const scene::CoverBox> boxes) {
    auto c = csm::fill_csm_uniform(frame, plan, sources);
    std::vector<std::pair<float, std::size_t>> scratch;
    // Squeezes the surroundings to about the middle of clip space at depth 0.5; something 6 m out
    // lands at 0.0006. No box near the plate can then fall outside the view.
    const Mat4 wide{1e-4f, 0, 0, 0, 0, 1e-4f, 0, 0, 0, 0, 1e-4f, 0, 0, 0, 0.5f, 1};
    // Comes before the sun upload, which takes both the uniform it was handed and the box count it
    // returns.
    const auto n = csm::cover::upload_cover_boxes(c, boxes, camera.eye, wide, scratch);
    csm::upload_sun_shadow(sun, device, c, n, plan);
    auto encoder = device.create_command_encoder("shadow passes");
    shadowmap::EncoderDepthPasses passes(encoder);
    csm::record_sun_passes(sun, frame, plan, passes, draw);
    lamps::record_lamp_passes(lamp_state, passes, draw);
    auto commands = encoder.finish();
    EXPECT_TRUE(commands) << commands.error().text;
    // The maps must be finished before receive samples them, so the submission is waited for here.
    if (commands) (void)device.wait_for(device.submit(*commands));
    // No spots are lit in this test, so the spot resources' initial buffer and placeholder view
    // fill those bindings.
    const Receivers r{globals, &sun, block_of(device, *lamps_block), lamp_state.image->array_view,
                      spots.spots.buffer, spots.placeholder.view};
    return receive(device, points, r);
  };
  const auto open = run({});
  ASSERT_EQ(open.size(), points.size());
  EXPECT_LT(open[0][0], 0.05f) << "under the plate";
  EXPECT_LT(open[1][0], 0.05f);
  EXPECT_GT(open[2][0], 0.95f) << "beside it";
  EXPECT_GT(open[3][0], 0.95f);
  // The lamp: baked, so its shadow takes some of the baked colour away.
  EXPECT_LT(open[0][1], 0.05f * open[2][1] + 1e-4f);
  EXPECT_GT(open[0][2], 0.3f);
  // Exactly zero: away from the plate the shadow takes nothing from the lamp's baked light.
  EXPECT_EQ(open[2][2], 0.0f);
  EXPECT_GT(open[2][1], 0.0f);

  // The box reaches 3 m from the origin in x and z and has its ceiling at 4, so it holds the plate
  // and the first two points. The other two have x of 6 and -6 and stay outside.
  scene::CoverBox roof;
  roof.centre = {0, 0, 0};
  roof.forward = {0, 0, 1};
  roof.lateral = {1, 0, 0};
  roof.up = {0, 1, 0};
  roof.half_length = 3.0f;
  roof.nominal_half_length = 3.0f;
  roof.half_width = 3.0f;
  roof.ceiling = 4.0f;
  roof.weight_back = 1.0f;
  roof.weight_front = 1.0f;
  const auto covered = run(std::span(&roof, 1));
  // The plate is still drawn into the map, so full light here can only come from the box.
  EXPECT_GT(covered[0][0], 0.99f) << "the covered box lifts the sun's shadow";
  EXPECT_GT(covered[2][0], 0.95f);
}


// The plate's shadow from the headlight pair (the pool lights the floor
// beside it), from the moon and from the front end's focus box.
TEST_F(GpuCoreTest, HeadlightMoonAndFocusShadows) {
  auto& core = core_env::core();
  const auto& device = core.device;
  auto sun = shadowmap::create_shadow_pipelines(device, core.layouts.object, core.layouts.material);
  auto lamp_state = shadowmap::create_lamp_shadow_resources(device, sun.light_layout);
  auto spot_state = shadowmap::create_spot_resources(device, sun.light_layout);
  PlateDraw draw;
  draw.local.buffers.objects_bind_group = core.buffers.objects_bind_group;
  draw.local.meshes.push_back(plate_mesh(device));
  draw.local.materials.resize(1);
  draw.pipelines = {sun.opaque, sun.cut_out};
  Object plate{};
  plate.model = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 2, 0, 1};
  plate.light = {1, 1, 1, 1};
  device.write_buffer(core.buffers.objects, 0, std::span(reinterpret_cast<const std::uint8_t*>(&plate), sizeof plate));
  const std::vector<shadowmap::ShadowCaster> casters{{0, {0, 2, 0}, 1.5f, 0.0f, 0, 0, 1}};
  kvq_renderer::front::LevelBytes levels{};
  levels[csm::mode::kE9Index] = 1;
  levels[csm::mode::kE15Index] = 2;
  levels[csm::mode::kE50Index] = 1;
  const shadowmap::CascadeCamera camera{{0, 10, -20}, {0, 0, 0}, 1.0f, 0.5f, 700.0f};
  Globals g{};
  g.view = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -1, 0, 0, 0, -20, 1};
  const auto globals = block_of(device, g);
  // A zeroed block gives the lamp binding something to read without any lamp lit.
  const auto no_lamps = block_of(device, lamps::Lamps{});

  // Headlights 3 m up and 8 m back, tipped down onto the floor past the plate.
  scene::SpotList list;
  for (int i = 0; i < 2; ++i) {
    // The beams drop 0.3 for each metre forward, so from 3 m up at z = -8 their axes meet the
    // floor 10 m on, at z = 2.
    list.spots[static_cast<std::size_t>(i)] = {{i == 0 ? -0.6f : 0.6f, 3.0f, -8.0f}, {0.0f, -0.3f, 1.0f}, 2.0f};
  }
  list.count = 2;
  list.shadow_pairs = 2;
  const auto spot_frame = spot::assemble_spots(list, levels, false);
  // The headlight pass and the ratio checks below mean nothing without a shadow, so the test stops
  // here if none was assigned.
  ASSERT_TRUE(spot_frame.shadow);
  EXPECT_TRUE(spot::ensure_spot_image(spot_state, device));
  spot::write_spots(spot_state, device, spot_frame);

  // The same spots with the shadow term set to zero, so the two runs compare the shadow alone and
  // not a different beam.
  auto unshadowed = spot_frame.block;
  unshadowed.shadow[0] = 0.0f;
  const auto plain_spots = block_of(device, unshadowed);
  // Seen from 3 m up at z = -8, the plate's near edge (z = -1, y = 2) is 7 m away and 1 m lower,
  // so its shadow starts 21 m on, at z = 13; the far edge is 9 m away and gives 27 m, z = 19. The
  // point at z = 16 is inside that, the one at z = 8 short of it.
  const std::vector<V3> points{{0, 0, 0}, {0, 0, 16}, {4, 0, 4}, {0, 0, 8}};

  const auto shade = [&](const scene::SunSources& sources, bool with_spot, const layer::Buffer& spots) {
    const auto frame = csm::sun_frame(sun, sources, levels, false, std::chrono::steady_clock::time_point{});
    EXPECT_TRUE(frame.on);
    const auto plan = csm::plan_cascades(frame, levels, camera, 1.5f, true, false);
    csm::ensure_sun_image(sun, device, plan.map_size, plan.layers);
    csm::build_sun_casters(casters, frame.source, sun.sun_casters);
    csm::upload_sun_shadow(sun, device, csm::fill_csm_uniform(frame, plan, sources), 0, plan);
    auto encoder = device.create_command_encoder("shadow passes");
    shadowmap::EncoderDepthPasses passes(encoder);
    // The image is kept from one call to the next, so marks left by an earlier run are cleared
    // before the passes are recorded.
    std::fill(sun.image->empty.begin(), sun.image->empty.end(), 0);
    csm::record_sun_passes(sun, frame, plan, passes, draw);
    // Recorded only on request; later calls leave the headlight map as it was and pass the spots
    // whose shadow term is zero.
    if (with_spot) spot::record_headlight_pass(spot_state, spot_frame, casters, passes, draw);
    auto commands = encoder.finish();
    EXPECT_TRUE(commands) << commands.error().text;
    if (commands) (void)device.wait_for(device.submit(*commands));
    const Receivers r{globals, &sun, no_lamps, lamp_state.placeholder.view, spots, spot_state.image->layer_views[0]};
    return receive(device, points, r);
  };

  // Only the moon's entry is filled; the sun's keeps its defaults, so the shadow must come from
  // the moon.
  scene::SunSources moon;
  moon.moon.tag = scene::kLightSun;
  moon.moon.dir = {0.0f, -1.0f, 0.0f};
  moon.moon.reaches = 1;
  const auto m = shade(moon, true, spot_state.spots.buffer);
  const auto plain = shade(moon, false, plain_spots);
  ASSERT_EQ(m.size(), 4u);
  EXPECT_LT(m[0][0], 0.1f) << "moon: under the plate";
  EXPECT_GT(m[2][0], 0.9f) << "moon: beside it";
  // The headlights: the plate's shadow falls 13 to 19 m ahead; the pool
  // nearer in is lit as without the shadow.
  EXPECT_GT(plain[1][3], 0.01f);
  // The bound is relative, which works because the unshadowed value was just seen to be above
  // 0.01; with a dark floor it would compare against nothing.
  EXPECT_LT(m[1][3], 0.2f * plain[1][3]) << "headlight: in the plate's shadow";
  // Allows 2 percent either way, so shadowing that spills into the nearer pool fails as surely as
  // a missing beam.
  EXPECT_NEAR(m[3][3], plain[3][3], 0.02f * plain[3][3]) << "headlight: the lit pool";

  scene::SunSources focus;
  // Goes through the sun's entry like ordinary sunlight; the tag and focus_data are what set this
  // case apart.
  focus.sun.tag = scene::kLightFocus;
  focus.sun.dir = {0.0f, -1.0f, 0.0f};
  focus.sun.reaches = 1;
  focus.sun.focus_data = {0.0f, 1.0f, 0.0f, 5.0f, 0.05f, 0.7f, 0.02f, 0.5f, 0.3f};
  const auto f = shade(focus, false, plain_spots);
  ASSERT_EQ(f.size(), 4u);
  EXPECT_LT(f[0][0], 0.1f) << "focus: under the plate";
  EXPECT_GT(f[2][0], 0.9f) << "focus: beside it";
}

// A level change remakes the sun's map; the frame bind group then takes the
// real maps in place of the placeholders.
TEST_F(GpuCoreTest, MapsRemadeAndBoundInTheFrameGroup) {
  auto& core = core_env::core();
  const auto& device = core.device;
  auto sun = shadowmap::create_shadow_pipelines(device, core.layouts.object, core.layouts.material);
  EXPECT_TRUE(csm::ensure_sun_image(sun, device, 1024, 3));
  // Both size and layer count differ from the first call, so the image is replaced; the checks
  // below read the new one.
  EXPECT_TRUE(csm::ensure_sun_image(sun, device, 2048, 6));
  EXPECT_FALSE(csm::ensure_sun_image(sun, device, 2048, 6));
  EXPECT_EQ(sun.image->size, 2048u);
  EXPECT_EQ(sun.image->layer_views.size(), 6u);
  EXPECT_EQ(sun.image->texture.desc().layers, 6u);

  // Borrow the core's states for one rebuild, then put them back.
  std::swap(core.csm.image, sun.image);
  EXPECT_TRUE(spot::ensure_spot_image(core.spot, device));
  EXPECT_FALSE(spot::ensure_spot_image(core.spot, device));
  EXPECT_TRUE(lamps::ensure_lamp_image(core.lamp_shadows, device));
  // Has to follow the swap and both ensure calls, as it binds whatever images the core holds at
  // that moment.
  materials::rebuild_frame_bind_group(core);
  EXPECT_TRUE(core.frame_bind_group);
  std::swap(core.csm.image, sun.image);
  // The true results above show the core had neither image before, so dropping them restores its
  // earlier state.
  core.spot.image.reset();
  core.lamp_shadows.image.reset();
  // Rebuilt once more so that the shared core's group stops referring to this test's maps before
  // other tests use it.
  materials::rebuild_frame_bind_group(core);
}

}  // namespace shadow_round_trip_tests
