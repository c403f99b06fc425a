/*
 * Checks what the renderer front queues, what it passes on to a core and which ids it gives out. A
 * front with a RecordingCore is read twice: its own `commands` and `arena` before a flush, then
 * the core's `executed`, `steps` and `textures` after it. A headless front has no core, so only
 * its ids, sizes and versions can be checked. Queued writes keep their bytes in the arena, and a
 * later write to the same target may replace an earlier one there, so many cases count commands
 * and arena bytes together. `flush_mark` is the line behind which queued writes are no longer
 * replaced.
 */
#include "kvq_renderer/front.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <vector>

#include "kvq_base/panic.hpp"
#include "kvq_testkit/log_capture.hpp"
#include "kvq_testkit/recording_core.hpp"

namespace {

using namespace kvq_renderer::front;
using kvq_testkit::RecordingCore;

// Swaps in a panic hook that does nothing for as long as the object lives, so expected panics stay
// quiet. The member initializer does the swap and keeps the earlier hook, which the destructor
// puts back even when a check leaves the test early.
struct QuietPanics {
  kvq_base::PanicHook previous = kvq_base::set_panic_hook([](const kvq_base::PanicInfo&) {});
  ~QuietPanics() { kvq_base::set_panic_hook(previous); }
};

std::vector<std::uint8_t> filled(std::size_t n, std::uint8_t v) { return std::vector<std::uint8_t>(n, v); }

// A front over a recording core; the core stays reachable through `core`.
struct Recorded {
  // Borrowed: the front owns the core, so this pointer is good only while the front holds it.
  RecordingCore* core = nullptr;
  RendererFront front;
  Recorded() {
    auto owned = std::make_unique<RecordingCore>();
    // The pointer has to be taken before the move, because `owned` gives up the core on the next
    // line.
    core = owned.get();
    // The width of 0 is deliberate: DirectOperationsRunTheQueueFirst reads it back as 1.
    front = front_with_core(std::move(owned), 0, 600);
  }
};

std::vector<std::uint32_t> texture_levels(const RendererFront& front) {
  std::vector<std::uint32_t> out;
  for (const auto& c : front.commands) {
    // Packs a level into one number so that a failed comparison is easy to read: level 2 at 1x1
    // gives 2 * 100 + 1 * 10 + 1 = 211. This is unambiguous only while width and height stay below
    // 10.
    if (const auto* t = std::get_if<TextureLevel>(&c)) out.push_back(t->level * 100 + t->width * 10 + t->height);
  }
  return out;
}

TEST(Front, EdgeCases) {
  struct Case {
    const char* name;
    // A plain function pointer takes only lambdas without captures, so a case can't lean on locals
    // of the test and builds its own front.
    void (*run)();
  };
  const Case cases[] = {
      {"empty mesh bytes change no version, headless or not",
       [] {
         auto headless = new_headless_front(640, 480);
         const std::vector<std::uint8_t> vertex(48, 0);
         const MeshId id = create_resource(headless, MeshResource{vertex, {}});
         // An empty update returns with the version still 0, while the update with bytes below
         // raises it to 1 even though there is no core to receive them.
         update_mesh_data(headless, id, {});
         EXPECT_EQ(headless.mesh_slots[id].version, 0u);
         update_mesh_data(headless, id, vertex);
         EXPECT_EQ(headless.mesh_slots[id].version, 1u);
         EXPECT_TRUE(headless.commands.empty());
         EXPECT_TRUE(headless.arena.empty());

         Recorded r;
         const MeshId m = create_resource(r.front, MeshResource{vertex, {}});
         update_mesh_data(r.front, m, {});
         EXPECT_TRUE(r.front.commands.empty());
         update_mesh_data(r.front, m, vertex);
         EXPECT_EQ(r.front.mesh_slots[m].version, 1u);
         ASSERT_EQ(r.front.commands.size(), 1u);
         // Creating the mesh queued nothing, so this write is the first in the arena: it starts at
         // 0 and runs for 48 bytes.
         EXPECT_EQ(std::get<MeshBytes>(r.front.commands[0]), (MeshBytes{m, 0, 48}));
       }},
      {"a short level is skipped and the sizes still halve",
       [] {
         Recorded r;
         // Raises the bound by hand so that id 4 counts as known without any upload. An id is
         // known when it is below `next_texture_id`.
         r.front.next_texture_id = 5;
         // At 4 bytes a pixel the levels need 64, 16 and 4 bytes for 4x4, 2x2 and 1x1. The middle
         // one has 15 and is dropped, but the size is halved past it, so the last is still level 2
         // at 1x1.
         update_image_levels(r.front, 4, ImageLevels{{filled(64, 1), filled(15, 2), filled(8, 3)}, 4, 4});
         EXPECT_EQ(texture_levels(r.front), (std::vector<std::uint32_t>{44, 211}));
         // The last level brought 8 bytes, of which only the 4 that its size needs are kept.
         EXPECT_EQ(r.front.arena.size(), 64u + 4u);
       }},
      {"two writes before a run merge into one command per level",
       [] {
         Recorded r;
         update_image_levels(r.front, 0, ImageLevels{{filled(16, 1), filled(4, 1)}, 2, 2});
         // Same texture, levels and sizes as the write before, so the new bytes take the place of
         // the old ones in the arena: still 16 + 4 bytes and two commands, now with the values 7
         // and 8.
         update_image_levels(r.front, 0, ImageLevels{{filled(16, 7), filled(4, 8)}, 2, 2});
         EXPECT_EQ(texture_levels(r.front), (std::vector<std::uint32_t>{22, 111}));
         EXPECT_EQ(r.front.arena, ([] {
                     auto a = filled(16, 7);
                     a.insert(a.end(), 4, 8);
                     return a;
                   })());
         // Another size of the same level is a write of its own.
         update_image_levels(r.front, 0, ImageLevels{{filled(4, 9)}, 1, 1});
         // The two merged levels plus the 1x1 write of level 0. Had it been merged by level alone,
         // the 2x2 write would be lost.
         EXPECT_EQ(r.front.commands.size(), 3u);
       }},
      {"the mark keeps a rewrite from merging across it, and a flush resets it",
       [] {
         Recorded r;
         const ImageLevels image{{filled(4, 1)}, 1, 1};
         update_image_levels(r.front, 0, image);
         r.front.flush_mark = r.front.commands.size();  // as after a render that reads the texture
         // The first write sits at index 0, behind the mark of 1. Merging into it would change
         // what the render before the mark reads, so a second command is added.
         update_image_levels(r.front, 0, ImageLevels{{filled(4, 2)}, 1, 1});
         EXPECT_EQ(r.front.commands.size(), 2u);
         flush_to_core(r.front);
         EXPECT_EQ(r.front.flush_mark, 0u);
         EXPECT_TRUE(r.front.commands.empty());
         ASSERT_EQ(r.core->executed.size(), 2u);
         EXPECT_EQ(r.core->executed[0].bytes, filled(4, 1));
         EXPECT_EQ(r.core->executed[1].bytes, filled(4, 2));
         update_image_levels(r.front, 0, image);
         update_image_levels(r.front, 0, image);
         // With the mark back at 0 the two writes merge. A mark left at 1 would still cover the
         // first of them and leave two commands.
         EXPECT_EQ(r.front.commands.size(), 1u);
       }},
      {"a mesh rewritten over many undrawn ticks queues one write with its latest bytes",
       [] {
         Recorded r;
         const MeshId a = create_resource(r.front, MeshResource{filled(48, 0), {}});
         const MeshId b = create_resource(r.front, MeshResource{filled(48, 0), {}});
         // Both counts are taken after the meshes are created, so the checks below see only what
         // the ticks add.
         const std::size_t before = r.front.commands.size();
         const std::size_t arena_before = r.front.arena.size();
         // The counter is a byte: 200 ticks, and the 201 written to `b`, fit without wrapping. The
         // two meshes get different values, so bytes landing in the wrong mesh would show at the
         // end.
         for (std::uint8_t tick = 1; tick <= 200; ++tick) {
           update_mesh_data(r.front, a, filled(48, tick));
           update_mesh_data(r.front, b, filled(48, static_cast<std::uint8_t>(tick + 1)));
           push_command(r.front, Gamma{1.0f + static_cast<float>(tick)});  // other state between ticks
         }
         // The version counts each update, merged or not, so it can't be used to tell how many
         // writes are queued.
         EXPECT_EQ(r.front.mesh_slots[a].version, 200u);
         // The 400 updates would take 19200 bytes if each were kept. Replacing in place leaves one
         // block of 48 per mesh, and the Gamma commands in between don't prevent it.
         EXPECT_EQ(r.front.arena.size(), arena_before + 2 * 48);
         std::size_t writes = 0;
         for (std::size_t c = before; c < r.front.commands.size(); ++c) {
           writes += std::holds_alternative<MeshBytes>(r.front.commands[c]) ? 1 : 0;
         }
         EXPECT_EQ(writes, 2u);
         flush_to_core(r.front);
         std::vector<std::vector<std::uint8_t>> mesh_writes;
         for (const auto& e : r.core->executed) {
           if (std::holds_alternative<MeshBytes>(e.command)) mesh_writes.push_back(e.bytes);
         }
         EXPECT_EQ(mesh_writes, (std::vector<std::vector<std::uint8_t>>{filled(48, 200), filled(48, 201)}));
       }},
      {"a mesh rewrite stays its own write across a render, a free, a commit and a new length",
       [] {
         const auto mesh_writes = [](const RendererFront& f) {
           std::size_t n = 0;
           for (const auto& c : f.commands) n += std::holds_alternative<MeshBytes>(c) ? 1 : 0;
           return n;
         };
         // Three things that can come between two writes of equal length, each of which must keep
         // the second from replacing the first. Each one runs on a fresh front, so no mark or
         // command carries over.
         const std::vector<void (*)(RendererFront&, MeshId)> between = {
             [](RendererFront& f, MeshId) { f.flush_mark = f.commands.size(); },  // as a render does
             [](RendererFront& f, MeshId m) { push_command(f, FreeMesh{m}); },
             [](RendererFront& f, MeshId) { push_command(f, CommitFrees{}); },
         };
         for (std::size_t i = 0; i < between.size(); ++i) {
           Recorded r;
           const MeshId m = create_resource(r.front, MeshResource{filled(48, 0), {}});
           update_mesh_data(r.front, m, filled(48, 1));
           between[i](r.front, m);
           update_mesh_data(r.front, m, filled(48, 2));
           EXPECT_EQ(mesh_writes(r.front), 2u) << "case " << i;
         }
         Recorded r;
         const MeshId m = create_resource(r.front, MeshResource{filled(48, 0), {}});
         update_mesh_data(r.front, m, filled(48, 1));
         // The length differs, so this is a write of its own. Replacing the first with it would
         // lose bytes 24 to 47 of that write.
         update_mesh_data(r.front, m, filled(24, 2));
         EXPECT_EQ(mesh_writes(r.front), 2u);
       }},
      {"unknown textures, empty images and headless fronts queue nothing",
       [] {
         Recorded r;
         // `next_texture_id` is the first id not yet given out, which makes it the smallest
         // unknown one.
         update_image_levels(r.front, r.front.next_texture_id, ImageLevels{{filled(4, 1)}, 1, 1});
         update_image_levels(r.front, 0, ImageLevels{{}, 1, 1});
         EXPECT_TRUE(r.front.commands.empty());
         auto headless = new_headless_front(1, 1);
         update_image_levels(headless, 0, ImageLevels{{filled(4, 1)}, 1, 1});
         EXPECT_TRUE(headless.commands.empty());
       }},
      {"a headless front hands out ids only",
       [] {
         auto f = new_headless_front(640, 480);
         const std::vector<std::vector<std::uint8_t>> level{filled(4, 0)};
         // Texture ids start at 1, as 0 stands for the default texture. Single, batch and parallel
         // uploads all draw on the same count, hence 1 and 2 here, then 3 to 5, then 6 and 7.
         EXPECT_EQ(upload_image_levels(f, 1, 1, level), 1u);
         EXPECT_EQ(upload_image_levels(f, 1, 1, level), 2u);
         const std::vector<LevelsUpload> three(3, LevelsUpload{1, 1, level});
         EXPECT_EQ(upload_texture_batch(f, three), (std::vector<TextureId>{3, 4, 5}));
         const std::vector<TextureUpload> two(2, TextureUpload{level, 1, 1, 0, 10});
         EXPECT_EQ(upload_textures_parallel(f, two), (std::vector<TextureId>{6, 7}));
         const std::vector<std::uint8_t> vertices(96, 0);
         // Meshes and materials each have a count of their own, and both start at 0.
         EXPECT_EQ(create_resource(f, MeshResource{vertices, {}}), 0u);
         EXPECT_EQ(create_resource(f, MeshResource{{}, {}}), 1u);
         // A slot holds the vertex byte length and the version. The mesh without bytes takes a
         // slot too, so that ids go on matching indices into the list.
         EXPECT_EQ(f.mesh_slots, (std::vector<MeshSlot>{{96, 0}, {0, 0}}));
         EXPECT_EQ(create_material(f, MaterialDesc{}), 0u);
         MaterialDesc textured;
         textured.base_texture = 4;
         EXPECT_EQ(create_material(f, textured), 1u);
         // The new material is appended with texture 9 in place of the 4 that material 1 has, and
         // material 1 keeps its own.
         EXPECT_EQ(derive_material(f, 1, 9), 2u);
         EXPECT_EQ(f.material_textures, (std::vector<TextureId>{0, 4, 9}));
         push_command(f, FreeMesh{0});
         EXPECT_TRUE(f.commands.empty());
         EXPECT_EQ(f.surface_width, 640u);
       }},
      {"derive_material beyond the list gives no id and a warning",
       [] {
         kvq_testkit::LogCapture log;
         auto headless = new_headless_front(1, 1);
         // No material exists yet, so even id 0 is beyond the list. Below, one exists and id 1 is
         // the first beyond it.
         EXPECT_EQ(derive_material(headless, 0, 3), kNoMaterial);
         Recorded r;
         (void)create_material(r.front, MaterialDesc{});
         EXPECT_EQ(derive_material(r.front, 1, 3), kNoMaterial);
         EXPECT_EQ(r.front.material_textures.size(), 1u);
         EXPECT_EQ(r.front.commands.size(), 1u);
         // The refused call used up no id: the next material still gets 1.
         EXPECT_EQ(create_material(r.front, MaterialDesc{}), 1u);
         // One warning from each of the two fronts, so the capture has to be in place before
         // either call.
         EXPECT_EQ(log.count({"WARN", "derive_material"}), 2u);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.run();
  }
}

// Creating a mesh and uploading textures go straight to the core, while materials, overrides and
// mesh bytes wait in the queue. The test mixes both and checks that what was queued first also
// reaches the core first.
TEST(Front, DirectOperationsRunTheQueueFirst) {
  Recorded r;
  EXPECT_EQ(r.front.surface_width, 1u);  // a 0 becomes 1
  EXPECT_EQ(r.front.next_texture_id, 1u);
  const MaterialId m = create_material(r.front, MaterialDesc{});
  // A material described without a texture is listed with the core's default one.
  EXPECT_EQ(r.front.material_textures[m], r.core->default_texture());
  push_command(r.front, TextureOverride{0, 3});
  const std::vector<std::uint8_t> vertices(48, 1);
  const std::vector<std::uint32_t> indices{0, 0, 0};
  const MeshId mesh = create_resource(r.front, MeshResource{vertices, indices});
  EXPECT_EQ(mesh, 0u);
  EXPECT_EQ(r.front.mesh_slots, (std::vector<MeshSlot>{{48, 0}}));
  update_mesh_data(r.front, mesh, vertices);
  const std::vector<std::vector<std::uint8_t>> level{filled(16, 5)};
  const TextureId t = upload_image_levels(r.front, 2, 2, level);
  EXPECT_EQ(t, 1u);
  EXPECT_EQ(r.front.next_texture_id, 2u);
  EXPECT_EQ(derive_material(r.front, m, t), 1u);
  const std::vector<TextureUpload> uploads(3, TextureUpload{level, 2, 2, 2, 0});
  EXPECT_EQ(upload_textures_parallel(r.front, uploads, 3), (std::vector<TextureId>{2, 3, 4}));
  EXPECT_EQ(r.front.next_texture_id, 5u);

  using E = RecordingCore::Event;
  std::vector<std::pair<E, std::uint32_t>> steps;
  for (const auto& s : r.core->steps) steps.emplace_back(s.event, s.id);
  // The material and the override run before the mesh is made, the mesh bytes before texture 1,
  // and the derived material before textures 2 to 4. Run later, the derived material would still
  // be waiting when those textures arrive.
  EXPECT_EQ(steps, (std::vector<std::pair<E, std::uint32_t>>{{E::Command, 0},
                                                             {E::Command, 1},
                                                             {E::Mesh, 0},
                                                             {E::Command, 2},
                                                             {E::Texture, 1},
                                                             {E::Command, 3},
                                                             {E::Texture, 2},
                                                             {E::Texture, 3},
                                                             {E::Texture, 4}}));
  std::vector<std::uint8_t> kinds;
  for (const auto& e : r.core->executed) kinds.push_back(command_kind(e.command));
  // The kinds in queue order: new material, texture override, mesh bytes, derived material.
  EXPECT_EQ(kinds, (std::vector<std::uint8_t>{20, 13, 0, 21}));
  EXPECT_EQ(r.core->executed[2].bytes, vertices);
  EXPECT_EQ(r.core->materials, (std::vector<TextureId>{0, 1}));
  EXPECT_TRUE(r.front.commands.empty());
  EXPECT_TRUE(r.front.arena.empty());
}

TEST(Front, ParallelPrepKeepsRequestOrder) {
  std::vector<std::vector<std::vector<std::uint8_t>>> levels;
  // Each upload gets bytes of its own value, so a result in the wrong place can't pass for the
  // right one.
  for (std::uint8_t i = 0; i < 20; ++i) levels.push_back({filled(4, i)});
  std::vector<TextureUpload> uploads;
  for (const auto& l : levels) uploads.push_back(TextureUpload{l, 1, 1, 2, 0});
  // One processor, a few, and a count that doesn't divide the 20 uploads evenly.
  for (std::size_t processors : {1u, 4u, 16u}) {
    const auto out = parallel_texture_prep(uploads, processors);
    ASSERT_EQ(out.size(), 20u);
    for (std::uint8_t i = 0; i < 20; ++i) EXPECT_EQ(out[i].levels, levels[i]);
  }
}

TEST(Front, APanickingWorkerPanicsAtTheJoin) {
  QuietPanics quiet;
  std::vector<std::vector<std::uint8_t>> level{filled(4, 0)};
  const std::vector<TextureUpload> uploads(8, TextureUpload{level, 1, 1, 2, 0});
  std::atomic<int> prepared{0};
  const PrepareFn failing = [&](const TextureUpload& u) {
    // `fetch_add` returns the count before adding, so the sixth call panics, on whichever worker
    // makes it. The counter is atomic because the workers share it.
    if (prepared.fetch_add(1) == 5) kvq_base::panic("bad texture");
    return prepare_texture(u);
  };
  Recorded r;
  EXPECT_THROW((void)upload_textures_parallel(r.front, uploads, 4, failing), kvq_base::Panic);
  // The one texture is the core's default. Uploads prepared before the panic must not reach the
  // core either, or it would hold textures whose ids the caller never got.
  EXPECT_EQ(r.core->textures.size(), 1u);  // nothing registered
}

TEST(Front, MissingCoreAndSlotStop) {
  QuietPanics quiet;
  auto headless = new_headless_front(1, 1);
  // A flush needs a core, and a mesh update needs a slot that exists: both stop with a panic where
  // an unknown texture id is merely ignored.
  EXPECT_THROW(flush_to_core(headless), kvq_base::Panic);
  const std::vector<std::uint8_t> bytes(48, 0);
  EXPECT_THROW(update_mesh_data(headless, 0, bytes), kvq_base::Panic);
}

}  // namespace

// The same image uploaded again takes the texture of the first upload; other
// bytes, another size, a freed or a rewritten texture take a new one, and a
// headless front (ids only) counts each upload.
TEST(Front, SameImagesShareOneTexture) {
  Recorded r;
  const ImageLevels white{{filled(4, 255)}, 1, 1};
  const ImageLevels grey{{filled(4, 128)}, 1, 1};
  // Shares its pixel value with `white` but has another size, so it must not share its texture.
  const ImageLevels wide{{filled(8, 255)}, 2, 1};
  const TextureId a = upload_same_image(r.front, white);
  EXPECT_EQ(upload_same_image(r.front, white), a);
  const TextureId b = upload_same_image(r.front, grey);
  const TextureId c = upload_same_image(r.front, wide);
  EXPECT_NE(b, a);
  EXPECT_NE(c, a);
  EXPECT_NE(c, b);
  EXPECT_EQ(r.core->textures.size(), 4u);  // the default and three
  // Rewritten, `b` is no longer grey for later uploads.
  update_image_levels(r.front, b, white);
  // Sharing by the bytes first uploaded would return `b` here, which now shows white.
  EXPECT_NE(upload_same_image(r.front, grey), b);
  // Freed, `a` is never handed out again for white.
  push_command(r.front, FreeTexture{a});
  const TextureId again = upload_same_image(r.front, white);
  EXPECT_NE(again, a);
  EXPECT_EQ(upload_same_image(r.front, white), again);
  // A plain upload is the caller's own: not shared with later same images.
  const TextureId own = upload_image(r.front, wide);
  EXPECT_NE(own, c);
  // The plain upload of the same bytes doesn't take over the shared entry, so `c` is still the one
  // found.
  EXPECT_EQ(upload_same_image(r.front, wide), c);

  auto headless = new_headless_front(64, 64);
  const TextureId h = upload_same_image(headless, white);
  EXPECT_EQ(upload_same_image(headless, white), h + 1);
}
