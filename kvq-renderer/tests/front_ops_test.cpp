/*
 * Exercises the renderer front, which turns calls into queued commands and keeps its own tables of
 * texture, mesh and material ids. A front built on a RecordingCore shows what is queued and what
 * reaches the core, while a headless front must keep the same tables yet queue nothing. Ids pass
 * through a fixed cycle: a free is queued, CommitFrees makes the slot available, and a later
 * creation takes it again. Holder counts and id records sit on top of that cycle and decide which
 * frees are issued.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "kvq_base/panic.hpp"
#include "kvq_renderer/front.hpp"
#include "kvq_testkit/recording_core.hpp"

namespace front_ops_tests {

using namespace kvq_renderer::front;
using kvq_testkit::RecordingCore;

// Swaps in an empty panic hook for the length of a scope and puts the previous one back on leaving
// it, so a test can provoke a panic without the usual hook running.
struct Quiet {
  kvq_base::PanicHook previous = kvq_base::set_panic_hook([](const kvq_base::PanicInfo&) {});
  ~Quiet() { kvq_base::set_panic_hook(previous); }
};

RendererFront recorded_front() { return front_with_core(std::make_unique<RecordingCore>(), 640, 480); }

// Reduces the queue to its kind numbers, so that a test can compare a whole sequence at once. The
// numbers are positions in the list of the next test: 1 is TextureLevel, 8 Gamma, 18 Resize, 24
// EnvFaces.
std::vector<std::uint8_t> kinds_of(const RendererFront& f) {
  std::vector<std::uint8_t> out;
  for (const auto& c : f.commands) out.push_back(command_kind(c));
  return out;
}

TEST(FrontOps, EveryKindIsItsVariantIndex) {
  // The array must follow the order of the variant. A kind inserted in the middle shifts the
  // numbers after it, including those other tests write out as literals.
  const RenderCommand all[] = {MeshBytes{}, TextureLevel{}, NightMap{}, ProjectorTexture{}, HeadlightTexture{},
                               MirrorFlag{}, SpecialFxFull{}, EffectsMode{}, Gamma{}, UpscalerReset{},
                               EnhancementLevels{}, PipelineWarmup{}, PipelineSetSwitch{}, TextureOverride{},
                               MeshOverride{}, FreeTexture{}, FreeMesh{}, CommitFrees{}, Resize{}, LensReadback{},
                               CreateMaterial{}, DeriveMaterial{}, CreateDynamicMesh{}, OffscreenRenderCommand{},
                               EnvFaces{}, EnvCubeFromFaces{}, FreeMaterial{}};
  auto headless = new_headless_front(1, 1);
  for (std::size_t i = 0; i < std::size(all); ++i) {
    EXPECT_EQ(command_kind(all[i]), i);
    EXPECT_EQ(all[i].index(), i);
    push_command(headless, all[i]);  // a headless front drops every kind
  }
  EXPECT_TRUE(headless.commands.empty());
  EXPECT_EQ(headless.flush_mark, 0u);
}

TEST(FrontOps, ValueCommandsQueueOnlyOnChange) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  auto f = recorded_front();
  set_gamma(f, 1.0f);  // the value at construction
  EXPECT_TRUE(f.commands.empty());
  set_gamma(f, 2.2f);
  set_gamma(f, 2.2f);
  set_gamma(f, nan);
  set_gamma(f, nan);  // a NaN always differs
  // A size with a zero side is refused whole: after asking for 800 x 0 the width is still 640.
  resize_surface(f, 0, 600);
  resize_surface(f, 800, 0);
  EXPECT_EQ(f.surface_width, 640u);
  resize_surface(f, 800, 600);
  LevelBytes levels{};
  set_enhancement_levels(f, levels);  // equal to the all-zero record sent at construction
  levels[8] = 2;
  set_enhancement_levels(f, levels);
  set_enhancement_levels(f, levels);
  // One byte short of the full map, so nothing is queued for it.
  set_night_map(f, std::vector<std::uint8_t>(kNightMapBytes - 1, 0));
  set_night_map(f, std::vector<std::uint8_t>(kNightMapBytes, 3));
  // The three 8s are gamma 2.2 once and NaN twice. The repeats of 2.2 and of the levels, the zero
  // sizes and the short night map leave no trace.
  EXPECT_EQ(kinds_of(f), (std::vector<std::uint8_t>{8, 8, 8, 18, 10, 2}));
  EXPECT_EQ(std::get<Gamma>(f.commands[0]).value, 2.2f);
  EXPECT_TRUE(std::isnan(std::get<Gamma>(f.commands[2]).value));
  EXPECT_EQ(std::get<Resize>(f.commands[3]), (Resize{800, 600}));
  EXPECT_EQ(std::get<EnhancementLevels>(f.commands[4]).levels, levels);
  EXPECT_EQ(f.sent_levels, levels);
  EXPECT_EQ(std::get<NightMap>(f.commands[5]).bytes.size(), kNightMapBytes);
  EXPECT_EQ(f.surface_width, 800u);
  EXPECT_EQ(f.surface_height, 600u);

  auto headless = new_headless_front(640, 480);
  set_gamma(headless, 0.5f);
  resize_surface(headless, 320, 200);
  set_enhancement_levels(headless, levels);
  EXPECT_TRUE(headless.commands.empty());
  // Headless setters still store the value; they just queue no command.
  EXPECT_EQ(headless.gamma, 0.5f);
  EXPECT_EQ(headless.surface_width, 320u);
  EXPECT_EQ(headless.sent_levels, levels);
}

// A freed slot is taken again only after the committed frees, as the core
// takes it (the core's table and the front's stay alike).
TEST(FrontOps, DynamicMeshesTakeAFreedSlotElseTheNext) {
  for (bool headless : {false, true}) {
    SCOPED_TRACE(headless ? "headless" : "with a core");
    auto f = headless ? new_headless_front(1, 1) : recorded_front();
    const std::vector<std::uint8_t> two(96, 1);
    const std::vector<std::uint32_t> indices{0, 1, 1};
    EXPECT_EQ(create_dynamic_mesh(f, {}, {}), 0u);
    EXPECT_EQ(create_dynamic_mesh(f, two, indices), 1u);
    // The first number of a slot follows the vertex bytes, 96 for the filled mesh, but an empty
    // mesh is entered with 4 and not 0.
    EXPECT_EQ(f.mesh_slots, (std::vector<MeshSlot>{{4, 0}, {96, 0}}));
    if (headless) {
      EXPECT_TRUE(f.commands.empty());
    } else {
      ASSERT_EQ(kinds_of(f), (std::vector<std::uint8_t>{22, 22}));
      EXPECT_EQ(std::get<CreateDynamicMesh>(f.commands[1]).mesh, (DynamicMesh{two, indices}));
    }
    push_command(f, FreeMesh{0});
    push_command(f, FreeMesh{0});   // freed already: not listed twice
    push_command(f, FreeMesh{42});  // outside the table
    EXPECT_EQ(f.released_meshes, (std::vector<MeshId>{0}));
    // Mesh 0 is released but not committed, so a new mesh must take the next slot, 2. Handing out
    // 0 now would give the front an id the core has not yet given up.
    EXPECT_EQ(create_dynamic_mesh(f, {}, {}), 2u);
    push_command(f, CommitFrees{});
    push_command(f, FreeMesh{0});  // on the free list: ignored
    // The commit moved 0 to the free list, so it is taken before the table grows; the creation
    // after it finds the list empty and gets 3.
    EXPECT_EQ(create_dynamic_mesh(f, two, indices), 0u);
    EXPECT_EQ(f.mesh_slots, (std::vector<MeshSlot>{{96, 0}, {96, 0}, {4, 0}}));
    EXPECT_EQ(create_dynamic_mesh(f, {}, {}), 3u);
    EXPECT_TRUE(f.free_meshes.empty() && f.released_meshes.empty());
  }
}

TEST(FrontOps, OffscreenTargetsAreReusedOnlyAtTheirSize) {
  for (bool headless : {false, true}) {
    SCOPED_TRACE(headless ? "headless" : "with a core");
    auto f = headless ? new_headless_front(1, 1) : recorded_front();
    const TextureId first_free = f.next_texture_id;
    auto scene = kvq_renderer::scene::default_scene();
    scene.sprites.emplace_back();
    scene.draws.emplace_back();
    OffscreenRequest request;
    request.clear = ClearColour{0.1, 0.2, 0.3, 1.0};
    request.far_plane = 65000.0f;
    const TextureId a = render_offscreen_texture(f, scene, {}, request);  // 0 x 0 becomes 1 x 1
    EXPECT_EQ(a, first_free);
    EXPECT_EQ(f.offscreen_sizes.at(a), (std::pair<std::uint32_t, std::uint32_t>{1, 1}));
    request.reuse = a;
    request.width = 1;
    request.height = 1;
    // Same size, so the target is drawn again under its old id.
    EXPECT_EQ(render_offscreen_texture(f, scene, {}, request), a);
    request.width = 64;
    // Asking to reuse a 1 x 1 target at 64 x 1 gives a new id instead, and the old target is left
    // in place.
    const TextureId b = render_offscreen_texture(f, scene, {}, request);
    EXPECT_EQ(b, a + 1);
    EXPECT_EQ(f.offscreen_sizes.size(), 2u);  // the old size stays recorded
    EXPECT_EQ(f.next_texture_id, first_free + 2);
    if (headless) {
      EXPECT_TRUE(f.commands.empty());
      continue;
    }
    ASSERT_EQ(kinds_of(f), (std::vector<std::uint8_t>{23, 23, 23}));
    // The mark stands behind the last render, so commands up to there are closed to merging by
    // later updates.
    EXPECT_EQ(f.flush_mark, 3u);
    const auto& first = *std::get<OffscreenRenderCommand>(f.commands[0]).render;
    EXPECT_EQ(first.target, a);
    EXPECT_EQ(first.request.width, 1u);
    EXPECT_EQ(first.request.height, 1u);
    EXPECT_EQ(first.request.far_plane, 65000.0f);
    // The queued scene copy leaves the sprites out and keeps the draws and covered boxes.
    EXPECT_TRUE(first.scene.sprites.empty());
    EXPECT_EQ(first.scene.draws.size(), 1u);
    EXPECT_EQ(first.scene.covered_boxes, scene.covered_boxes);
  }
}

// The renders' scene copies are reused once no queued command holds them;
// one still queued is never written over.
TEST(FrontOps, RenderCopiesAreReusedOnlyOnceTheirCommandIsGone) {
  auto f = recorded_front();
  auto scene = kvq_renderer::scene::default_scene();
  scene.draws.resize(3);
  scene.sprites.emplace_back();
  const auto offscreen = [&] {
    render_offscreen_texture(f, scene, {}, {});
    return std::get<OffscreenRenderCommand>(f.commands.back()).render;
  };
  const auto faces = [&](bool pair) {
    if (pair) {
      render_env_faces_pair(f, scene, scene, {}, {});
    } else {
      render_env_faces(f, scene, {}, {});
    }
    return std::get<EnvFaces>(f.commands.back()).render;
  };
  // Only the address is kept. A stored handle would itself hold the copy and prevent the reuse
  // checked after the queue is cleared.
  const OffscreenRender* first = offscreen().get();
  const EnvFacesRender* first_faces = faces(true).get();
  scene.draws.resize(1);
  EXPECT_NE(offscreen().get(), first);  // the first still queued
  EXPECT_NE(faces(false).get(), first_faces);
  // The scene has shrunk to one draw since, but the queued copy must still have the three it was
  // queued with.
  EXPECT_EQ(std::get<OffscreenRenderCommand>(f.commands[0]).render->scene.draws.size(), 3u);
  EXPECT_TRUE(std::get<EnvFaces>(f.commands[1]).render->second.has_value());

  f.commands.clear();  // as the core does once it has run them
  const auto again = offscreen();
  // The same object comes back with new contents: one draw in place of three.
  EXPECT_EQ(again.get(), first);
  EXPECT_EQ(again->scene.draws.size(), 1u);
  EXPECT_TRUE(again->scene.sprites.empty());
  const auto faces_again = faces(false);
  EXPECT_EQ(faces_again.get(), first_faces);
  // This copy last served a pair, so its second scene has to be emptied, or a single render would
  // carry the old one along.
  EXPECT_FALSE(faces_again->second.has_value());
  EXPECT_EQ(faces_again->scene.draws.size(), 1u);
}

TEST(FrontOps, RendersBetweenRewritesKeepTheOlderBytes) {
  auto f = recorded_front();
  const ImageLevels image{{std::vector<std::uint8_t>(16, 1), std::vector<std::uint8_t>(4, 1)}, 2, 2};
  update_image_levels(f, 0, image);
  update_image_levels(f, 0, image);
  // Two levels make two commands. The second update replaces the bytes of those still waiting
  // instead of adding two more.
  EXPECT_EQ(f.commands.size(), 2u);  // merged
  render_env_faces(f, kvq_renderer::scene::default_scene(), {}, EnvFacesRequest{});
  update_image_levels(f, 0, image);
  // The render between the updates needs the older bytes, so the third update is queued behind it
  // as two new commands and not merged into the first two.
  EXPECT_EQ(kinds_of(f), (std::vector<std::uint8_t>{1, 1, 24, 1, 1}));
  render_env_faces_pair(f, kvq_renderer::scene::default_scene(), kvq_renderer::scene::default_scene(), {}, {});
  // Six faces of 64 x 64 texels with four floats each.
  build_env_cube(f, 64, std::vector<std::vector<float>>(6, std::vector<float>(64 * 64 * 4, 1.0f)));
  EXPECT_EQ(f.flush_mark, f.commands.size());
  EXPECT_TRUE(std::get<EnvFaces>(f.commands[5]).render->second.has_value());
  EXPECT_FALSE(std::get<EnvFaces>(f.commands[2]).render->second.has_value());
  auto headless = new_headless_front(1, 1);
  render_env_faces(headless, kvq_renderer::scene::default_scene(), {}, {});
  EXPECT_TRUE(headless.commands.empty());
}

TEST(FrontOps, HeadlessAnswers) {
  Quiet quiet;
  auto f = new_headless_front(640, 480);
  const ImageLevels image{{std::vector<std::uint8_t>(4, 0)}, 1, 1};
  // Ids are handed out as if a core were there, starting at 1 on a new front.
  EXPECT_EQ(upload_image(f, image), 1u);
  EXPECT_EQ(upload_image(f, image), 2u);
  EXPECT_FALSE(supports_bc_textures(f));
  const auto pixels = read_frame_pixels(f, kvq_renderer::scene::default_scene(), {}, 4, 4);
  ASSERT_FALSE(pixels);
  EXPECT_EQ(pixels.error().message(), "a headless renderer draws nothing");
  render_bench_target(f, kvq_renderer::scene::default_scene(), {}, 4, 4);
  EXPECT_TRUE(drain_gpu_results(f).empty());
  // Reading pixels returns an error that a caller can handle, whereas polling without a core
  // panics; that is why the test silences the hook.
  EXPECT_THROW(poll_readbacks(f), kvq_base::Panic);
  EXPECT_EQ(f.edr_available, false);
}

TEST(FrontOps, DirectOperationsReachTheCoreAfterTheQueue) {
  auto owned = std::make_unique<RecordingCore>();
  // The pointer is taken before the move and stays usable because the front owns the core until
  // the end of the test.
  auto* core = owned.get();
  core->bc_textures = true;
  core->pending_results.push_back(LensSample{{}, 5, 1});
  auto f = front_with_core(std::move(owned), 8, 8);
  f.results.push_back(LensSample{{}, 4, 0});
  set_gamma(f, 2.0f);
  // Even a plain question to the core flushes the queue first, so the gamma command has run by the
  // time the answer comes.
  EXPECT_TRUE(supports_bc_textures(f));
  EXPECT_EQ(core->executed.size(), 1u);  // the queue ran first
  const auto pixels = read_frame_pixels(f, kvq_renderer::scene::default_scene(), {}, 2, 3);
  ASSERT_TRUE(pixels);
  // Four bytes a pixel: 2 * 3 * 4 = 24.
  EXPECT_EQ(pixels->size(), 24u);
  poll_readbacks(f);
  render_bench_target(f, kvq_renderer::scene::default_scene(), {}, 2, 2);
  EXPECT_EQ(core->polls, 1u);
  EXPECT_EQ(core->bench_frames, 1u);
  const auto drained = drain_gpu_results(f);
  ASSERT_EQ(drained.size(), 2u);
  // Results already waiting in the front come out ahead of those the core still had, and draining
  // leaves neither behind.
  EXPECT_EQ(drained[0].elapsed_ms, 4u);
  EXPECT_EQ(drained[1].elapsed_ms, 5u);
  EXPECT_TRUE(drain_gpu_results(f).empty());
}

TEST(FrontOps, AssetTexturesOneLevelOnTheCoreAfterTheQueueOthersAsGiven) {
  auto owned = std::make_unique<RecordingCore>();
  auto* core = owned.get();
  auto f = front_with_core(std::move(owned), 8, 8);
  set_gamma(f, 2.0f);  // queued before the uploads
  const std::vector<std::vector<std::uint8_t>> one{std::vector<std::uint8_t>(4 * 4 * 4, 200)};
  const TextureId a = upload_asset_texture(f, 4, 4, one);
  const TextureId b = upload_asset_texture(f, 4, 4, one);
  EXPECT_NE(a, b);
  ASSERT_GE(core->steps.size(), 3u);
  EXPECT_EQ(core->steps[0].event, RecordingCore::Event::Command);  // the queue ran before the first upload
  EXPECT_EQ(core->steps[1].event, RecordingCore::Event::Texture);
  // A single given level is filled up to a full chain by the core, whereas the three-level texture
  // further down arrives with its levels unchanged.
  EXPECT_EQ(core->textures[a].levels.size(), 3u);  // 4x4, 2x2, 1x1 made on the core
  EXPECT_EQ(core->textures[a].mip_mode, 0);
  // The front counts ids on its own while the core appends textures, so the two must agree or
  // later ids would name the wrong texture.
  EXPECT_EQ(f.next_texture_id, core->texture_count());
  // Three levels of its own: kept, no chain generated.
  const std::vector<std::vector<std::uint8_t>> three{std::vector<std::uint8_t>(64, 1), std::vector<std::uint8_t>(16, 2),
                                                    std::vector<std::uint8_t>(4, 3)};
  const TextureId c = upload_asset_texture(f, 4, 4, three);
  EXPECT_EQ(core->textures[c].levels, three);
  EXPECT_EQ(core->textures[c].mip_mode, 2);

  auto headless = new_headless_front(1, 1);
  const TextureId h1 = upload_asset_texture(headless, 4, 4, one);
  EXPECT_EQ(upload_asset_texture(headless, 4, 4, one), h1 + 1);
}

TEST(FrontOps, ASharedIdIsFreedOnceWithItsLastHolder) {
  auto f = recorded_front();
  hold_texture(f, 7);
  hold_texture(f, 7);
  // Textures and meshes are counted apart, so mesh 7 does not add a holder to texture 7.
  hold_mesh(f, 7);
  release_texture(f, 7);
  EXPECT_TRUE(f.commands.empty());
  EXPECT_EQ(texture_holders(f, 7), 1u);
  release_texture(f, 7);
  release_texture(f, 7);  // no holder left: nothing more
  release_mesh(f, 9);     // never held: not this table's to free
  release_mesh(f, 7);
  ASSERT_EQ(f.commands.size(), 2u);
  EXPECT_EQ(f.commands[0], RenderCommand{FreeTexture{7}});
  EXPECT_EQ(f.commands[1], RenderCommand{FreeMesh{7}});
  EXPECT_EQ(texture_holders(f, 7) + mesh_holders(f, 7), 0u);
  // Materials alike.
  f.commands.clear();
  const MaterialId material = create_material(f, MaterialDesc{});
  // Creating a material adds no holder: after two holds and one release the count is 1, and the
  // next release frees it.
  hold_material(f, material);
  hold_material(f, material);
  release_material(f, material);
  release_material(f, material + 1);
  EXPECT_EQ(material_holders(f, material), 1u);
  release_material(f, material);
  release_material(f, material);
  // One creation and one free: neither the release of a material never held nor the one after the
  // last holder queues anything.
  EXPECT_EQ(f.commands, (std::vector<RenderCommand>{CreateMaterial{}, FreeMaterial{material}}));
}

// A freed material's id goes to the free list only with the committed
// frees, as on the core; a free of an id outside the table or freed already
// is dropped, so no id is handed out twice.
TEST(FrontOps, MaterialIdsAreTakenAgainAfterTheCommittedFrees) {
  auto f = recorded_front();
  const MaterialId first = create_material(f, MaterialDesc{});
  const MaterialId second = create_material(f, MaterialDesc{.base_texture = 5, .env_texture = {}});
  // A derived material gets an id of its own from the same table, here the next one.
  EXPECT_EQ(derive_material(f, second, 6), second + 1);
  f.commands.clear();
  free_material(f, second);
  free_material(f, second);
  free_material(f, second + 7);
  ASSERT_EQ(f.commands.size(), 1u);
  EXPECT_EQ(f.commands[0], RenderCommand{FreeMaterial{second}});
  // The freed slot falls back to the default texture, so it no longer names texture 5, which may
  // itself be freed.
  EXPECT_EQ(f.material_textures[second], f.default_texture);
  // Not committed yet: a new material takes a new slot.
  EXPECT_EQ(create_material(f, MaterialDesc{}), second + 2);
  push_command(f, CommitFrees{});
  free_material(f, second);  // on the free list: dropped
  // The three are the free, the creation and the commit; the refused free adds nothing.
  EXPECT_EQ(f.commands.size(), 3u);
  // Deriving draws on the free list as creating does. The slot then carries texture 9, and with
  // the list empty the next material gets second + 3.
  EXPECT_EQ(derive_material(f, first, 9), second);
  EXPECT_EQ(f.material_textures[second], 9u);
  EXPECT_EQ(create_material(f, MaterialDesc{}), second + 3);
  // The headless front keeps the same books.
  auto headless = new_headless_front(1, 1);
  const MaterialId h = create_material(headless, MaterialDesc{});
  free_material(headless, h);
  push_command(headless, CommitFrees{});
  EXPECT_EQ(create_material(headless, MaterialDesc{}), h);
  EXPECT_TRUE(headless.commands.empty());
}

// A record holds what was made while it was open, less what any owner has
// freed since (so an id taken again by another owner is not its to free);
// freeing it leaves alone what a shared holder still counts.
TEST(FrontOps, AnIdRecordFreesWhatItsOwnerMade) {
  auto f = recorded_front();
  const MeshId before = create_dynamic_mesh(f, {}, {});
  const IdRecord record = begin_id_record(f);
  {
    Quiet quiet;
    // One record can be open at a time, and beginning another before the end panics. The open
    // record carries on unharmed, as the ids checked below show.
    EXPECT_THROW(begin_id_record(f), kvq_base::Panic);
  }
  const std::vector<std::vector<std::uint8_t>> one{std::vector<std::uint8_t>(16, 255)};
  const TextureId kept = upload_image_levels(f, 2, 2, one);
  const TextureId shared = upload_image_levels(f, 2, 2, one);
  const TextureId freed = upload_asset_texture(f, 2, 2, one);
  const MeshId mesh = create_dynamic_mesh(f, {}, {});
  const MeshId gone = create_dynamic_mesh(f, {}, {});
  const MaterialId material = create_material(f, MaterialDesc{.base_texture = kept, .env_texture = {}});
  const MaterialId held_material = create_material(f, MaterialDesc{.base_texture = shared, .env_texture = {}});
  // This mesh goes while the record is open and the texture below after it has ended; both must be
  // missing from the recorded ids.
  push_command(f, FreeMesh{gone});
  end_id_record(f);
  push_command(f, FreeTexture{freed});  // freed later by another hand
  push_command(f, FreeMesh{before});    // made before the record: not its business
  // Made while no record is open, so it belongs to none.
  const TextureId after = upload_image_levels(f, 2, 2, one);
  const CreatedIds ids = recorded_ids(f, record);
  EXPECT_EQ(ids.textures, (std::vector<TextureId>{kept, shared}));
  EXPECT_EQ(ids.meshes, (std::vector<MeshId>{mesh}));
  EXPECT_EQ(ids.materials, (std::vector<MaterialId>{material, held_material}));
  // A default record, one that was never begun, yields no ids instead of those of some real
  // record.
  EXPECT_TRUE(recorded_ids(f, IdRecord{}).empty());
  // The next record is another one.
  const IdRecord next = begin_id_record(f);
  EXPECT_NE(next, record);
  const TextureId in_next = upload_image_levels(f, 2, 2, one);
  end_id_record(f);
  EXPECT_EQ(recorded_ids(f, next).textures, (std::vector<TextureId>{in_next}));

  hold_texture(f, shared);
  hold_material(f, held_material);
  f.commands.clear();
  free_record(f, record);
  // Textures go first, then meshes, then materials. The held texture and the held material are
  // passed over, since their holders free them with the last release.
  EXPECT_EQ(f.commands, (std::vector<RenderCommand>{FreeTexture{kept}, FreeMesh{mesh}, FreeMaterial{material}}));
  EXPECT_EQ(recorded_ids(f, record).textures, (std::vector<TextureId>{shared}));  // the holders' to free
  EXPECT_NE(after, kept);
}

}  // namespace front_ops_tests
