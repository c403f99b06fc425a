#include "kvq_renderer/gpu/pipelines.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "kvq_base/log.hpp"
#include "kvq_base/panic.hpp"
#include "kvq_testkit/log_capture.hpp"
#include "kvq_testkit/temp_dir.hpp"

namespace pipelines_tests {

using namespace kvq_renderer::gpu::pipelines;
namespace pipeline_record = kvq_renderer::gpu::pipeline_record;
namespace layer = kvq_platform::gpu;

TEST(ScenePipelineSets, VariantCountsAndIndices) {
  const auto single = mesh_variants(1);
  const auto multi = mesh_variants(4);
  ASSERT_EQ(single.size(), 66u);
  ASSERT_EQ(multi.size(), 78u);
  // The layered kind without depth write, back faces culled, depth tested.
  const MeshPipelineVariant layered{Cull::Back, true, true, false, false, true, false, 0};
  EXPECT_EQ(pipeline_index(9, 0, true), 54u);
  EXPECT_EQ(single[54], layered);
  EXPECT_EQ(multi[pipeline_index(10, 0, true)], layered);
  EXPECT_EQ(pipeline_index(10, 0, true), 60u);
  // Cull states and the sky twin of a kind.
  EXPECT_EQ(single[pipeline_index(3, 2, false)], (MeshPipelineVariant{Cull::Front, true, false, false, false, false, false, 2}));
  EXPECT_EQ(multi[pipeline_index(9, 1, true)], (MeshPipelineVariant{Cull::None, false, true, false, true, false, false, 0}));
  EXPECT_TRUE(multi[pipeline_index(12, 0, true)].solid);
  EXPECT_TRUE(single[pipeline_index(10, 0, true)].blended_depth_write);
  EXPECT_EQ(set_key({0, 1, false, false}), 1u);
  EXPECT_EQ(set_key({0x2039, 4, true, true}), (0x2039ull << 16) | 0x304u);
}

TEST(ScenePipelineSets, EntriesAndBlends) {
  using F = layer::BlendFactor;
  const MeshPipelineVariant opaque{};
  MeshPipelineVariant a2c = opaque, solid = opaque, layers{Cull::Back, true, true, false, false, true, false, 0};
  a2c.alpha_to_coverage = true;
  solid.solid = true;
  EXPECT_EQ(fragment_entry(opaque, false), "fs_opaque");
  EXPECT_EQ(fragment_entry(a2c, false), "fs_opaque_a2c");
  EXPECT_EQ(fragment_entry(solid, false), "fs_opaque_solid");
  EXPECT_EQ(fragment_entry(a2c, true), "fs_opaque_t");
  EXPECT_EQ(fragment_entry(layers, false), "fs_layers");
  EXPECT_EQ(fragment_entry(layers, true), "fs_layers_t");

  struct Case {
    std::uint8_t pair;
    layer::BlendState blend;
  };
  const layer::BlendComponent add_sa{F::SrcAlpha, F::One}, mul{F::Dst, F::Zero}, keep{F::Zero, F::OneMinusSrcAlpha};
  const Case cases[] = {
      {0, {{F::SrcAlpha, F::OneMinusSrcAlpha}, {F::One, F::OneMinusSrcAlpha}}},
      {1, {add_sa, add_sa}},
      {2, {keep, keep}},
      {3, {mul, mul}},
      {7, {{F::SrcAlpha, F::OneMinusSrcAlpha}, {F::One, F::OneMinusSrcAlpha}}},
  };
  for (const auto& c : cases) {
    MeshPipelineVariant v{Cull::Back, true, true, false, false, false, false, c.pair};
    EXPECT_EQ(colour_blend(v), c.blend) << int(c.pair);
    EXPECT_EQ(fragment_entry(v, false), "fs_main");
  }
  EXPECT_EQ(colour_blend(opaque), (layer::BlendState{{F::One, F::Zero}, {F::One, F::Zero}}));
  EXPECT_EQ(colour_blend(layers), (layer::BlendState{{F::One, F::OneMinusSrcAlpha}, {F::One, F::OneMinusSrcAlpha}}));

  // Depth state and the temporal set's targets and override.
  PipelineContext context;
  context.samples = 4;
  const auto sky = mesh_pipeline_desc(context, MeshPipelineVariant{Cull::None, true, false, true, false, false, false, 1});
  ASSERT_TRUE(sky.depth);
  EXPECT_EQ(sky.depth->compare, layer::CompareFunction::Always);
  EXPECT_FALSE(sky.depth->write);
  EXPECT_EQ(sky.sample_count, 4u);
  EXPECT_TRUE(sky.constants.empty());
  context.temporal = true;
  const auto t = mesh_pipeline_desc(context, MeshPipelineVariant{Cull::Back, true, true, true, false, false, false, 3});
  ASSERT_EQ(t.targets.size(), 4u);
  ASSERT_EQ(t.constants.size(), 1u);
  EXPECT_EQ(t.constants[0].name, "PAIR");
  EXPECT_EQ(t.constants[0].value, 3.0);
  EXPECT_TRUE(t.depth->write);
  EXPECT_FALSE(t.targets[1].blend);
  EXPECT_EQ(t.targets[2].write_mask, 0u);
  const auto tb = mesh_pipeline_desc(context, MeshPipelineVariant{Cull::Back, true, true, false, false, false, false, 0});
  ASSERT_TRUE(tb.targets[3].blend);
  EXPECT_EQ(tb.targets[3].blend->colour.op, layer::BlendOperation::Max);
}

// A pipeline for some of the draw steps names each step it leaves out (the
// shader keeps a step by default); the general one names none.
TEST(ScenePipelineSets, FeatureConstantsNameTheStepsLeftOut) {
  const auto names = [](const layer::RenderPipelineDesc& d) {
    std::vector<std::string> out;
    for (const auto& c : d.constants) {
      EXPECT_EQ(c.value, c.name == "PAIR" ? 2.0 : 0.0) << c.name;
      out.push_back(c.name);
    }
    return out;
  };
  using V = std::vector<std::string>;
  PipelineContext context;
  const MeshPipelineVariant opaque{};
  EXPECT_EQ(names(mesh_pipeline_desc(context, opaque)), V{});
  EXPECT_EQ(names(mesh_pipeline_desc(context, opaque, kAllFeatures)), V{});
  EXPECT_EQ(names(mesh_pipeline_desc(context, opaque, 0)),
            (V{"USE_ENV", "USE_SKY", "USE_HEAD", "USE_PROJ", "USE_TEST", "USE_FOG", "USE_NIGHT", "USE_BIAS", "USE_DIFFUSE"}));
  EXPECT_EQ(names(mesh_pipeline_desc(context, opaque, kFeatureSky | kFeatureTest | kFeatureFog | kFeatureNight | kFeatureBias | kFeatureDiffuse)),
            (V{"USE_ENV", "USE_HEAD", "USE_PROJ"}));
  context.temporal = true;
  const MeshPipelineVariant blended{Cull::Back, true, true, false, false, false, false, 2};
  EXPECT_EQ(names(mesh_pipeline_desc(context, blended, kAllFeatures & ~kFeatureProj)), (V{"PAIR", "USE_PROJ"}));
  // The same variant otherwise.
  auto a = mesh_pipeline_desc(context, blended, 0);
  auto b = mesh_pipeline_desc(context, blended);
  EXPECT_EQ(a.fragment_entry, b.fragment_entry);
  EXPECT_EQ(a.targets.size(), b.targets.size());
}

// A list of empty pipelines (built whole) answers every feature word with
// its general pipeline and makes nothing more.
TEST(ScenePipelineSets, ABuiltSetDrawsEveryWordWithItsGeneralPipelines) {
  const PipelineList list(3);
  for (const std::uint32_t features : {0u, kFeatureEnv, kAllFeatures}) {
    EXPECT_EQ(list.get(2, features).raw(), list[2].raw());
  }
  EXPECT_EQ(list.specialised_count(), 0u);
}

TEST(ScenePipelineSets, WorkerCounts) {
  struct Row {
    std::size_t n, hurried, background;
  };
  for (const Row r : {Row{0, 1, 1}, Row{1, 1, 1}, Row{2, 1, 1}, Row{4, 2, 1}, Row{6, 3, 1}, Row{8, 4, 2},
                      Row{64, 4, 2}}) {
    EXPECT_EQ(hurried_workers(r.n), r.hurried) << r.n;
    EXPECT_EQ(background_workers(r.n), r.background) << r.n;
  }
}

TEST(ScenePipelineSets, WarmUpCandidates) {
  EXPECT_EQ(warm_candidates(0x2039, 0x12030, 0), (std::vector<std::uint32_t>{0b1100}));
  EXPECT_EQ(warm_feature_words(0x2039, 0x12030, 0), (std::vector<std::uint32_t>{0x9, 0x9, 0x9, 0x9}));
  EXPECT_EQ(warm_candidates(0x2039, 0x12030, 1), (std::vector<std::uint32_t>{0b1100, 0b0100, 0b1000, 0b1101, 0b1110}));
  EXPECT_EQ(warm_candidates(0, 0x12030, 1), (std::vector<std::uint32_t>{0}));
}

// A build that waits at a gate and notes what it was asked for.
struct Gate {
  std::mutex mutex;
  std::condition_variable cv;
  bool open = false;
  std::vector<std::pair<PipelineSetKey, std::size_t>> built;
};

BuildFn gated(const std::shared_ptr<Gate>& gate) {
  return [gate](SetRequest r, std::size_t workers) {
    std::unique_lock lock(gate->mutex);
    gate->cv.wait(lock, [&] { return gate->open; });
    gate->built.emplace_back(set_key(r.fields), workers);
    return BuiltSet{PipelineList(1), {}, r.fields, 0.5f};
  };
}

void open_gate(Gate& gate) {
  {
    std::lock_guard lock(gate.mutex);
    gate.open = true;
  }
  gate.cv.notify_all();
}

void wait_until_taken(const PipelineSetBuilder& b) {
  for (int i = 0; i < 2000 && !b.queued().empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

TEST(ScenePipelineSets, RequestsHurryAndPending) {
  auto gate = std::make_shared<Gate>();
  ScenePipelines p;
  p.builder = std::make_unique<PipelineSetBuilder>(gated(gate), 4);
  begin_scene_frames(p);
  const KeyFields a{0x1, 1, false, false}, b{0x8, 1, false, false}, c{0x8, 4, false, false};
  want_pipeline_set(p, a, false);
  wait_until_taken(*p.builder);  // the thread holds a at the gate
  want_pipeline_set(p, b, false);
  want_pipeline_set(p, c, false);
  want_pipeline_set(p, b, false);
  EXPECT_EQ(p.builder->queued(), (std::vector<std::pair<PipelineSetKey, bool>>{{set_key(b), false}, {set_key(c), false}}));
  want_pipeline_set(p, c, true);
  EXPECT_EQ(p.builder->queued(), (std::vector<std::pair<PipelineSetKey, bool>>{{set_key(c), true}, {set_key(b), false}}));
  EXPECT_EQ(p.builder->pending.size(), 3u);
  // Temporal keys without the temporal layout are not asked for.
  want_pipeline_set(p, KeyFields{0, 1, false, true}, true);
  EXPECT_EQ(p.builder->pending.size(), 3u);

  p.builder->hurry(set_key(b));
  EXPECT_EQ(p.builder->queued(), (std::vector<std::pair<PipelineSetKey, bool>>{{set_key(b), true}, {set_key(c), true}}));
  open_gate(*gate);
  wait_until_taken(*p.builder);  // a set the thread has begun is waited for
  ensure_pipeline_set(p, b);  // a is adopted on the way
  EXPECT_TRUE(p.sets.contains(set_key(a)));
  EXPECT_TRUE(p.sets.contains(set_key(b)));
  ensure_pipeline_set(p, c);
  EXPECT_EQ(p.sets.size(), 3u);
  EXPECT_TRUE(p.builder->pending.empty());
  EXPECT_EQ(p.parts_modules.size(), 2u);  // one module per feature word
  std::lock_guard lock(gate->mutex);
  EXPECT_EQ(gate->built, (std::vector<std::pair<PipelineSetKey, std::size_t>>{
                             {set_key(a), 1}, {set_key(b), 2}, {set_key(c), 2}}));
}

// A set still in the queue can be taken back (the frame then makes it
// itself); one the thread holds cannot.
TEST(ScenePipelineSets, WithdrawTakesOnlyWhatTheThreadHasNotBegun) {
  auto gate = std::make_shared<Gate>();
  ScenePipelines p;
  p.builder = std::make_unique<PipelineSetBuilder>(gated(gate), 4);
  begin_scene_frames(p);
  const KeyFields a{0x1, 1, false, false}, b{0x8, 1, false, false};
  want_pipeline_set(p, a, false);
  wait_until_taken(*p.builder);
  want_pipeline_set(p, b, false);
  EXPECT_FALSE(p.builder->withdraw(set_key(a)));
  EXPECT_TRUE(p.builder->withdraw(set_key(b)));
  EXPECT_FALSE(p.builder->withdraw(set_key(b)));
  EXPECT_TRUE(p.builder->queued().empty());
  EXPECT_EQ(p.builder->pending, (std::unordered_set<PipelineSetKey>{set_key(a)}));
  open_gate(*gate);
  ensure_pipeline_set(p, a);
  EXPECT_TRUE(p.builder->pending.empty());
}

// The warm-up of 0x2039 through the builder: spread 0 asks for one word four
// times and `pending` keeps one request; spread 1 asks for each distinct
// word once, in first-seen order.
TEST(ScenePipelineSets, WarmUpRequests) {
  auto gate = std::make_shared<Gate>();
  ScenePipelines p;
  p.builder = std::make_unique<PipelineSetBuilder>(gated(gate), 4);
  begin_scene_frames(p);
  const KeyFields fields{0x2039, 1, false, false};
  warm_pipeline_sets(p, fields, 0x12030, 0);
  EXPECT_EQ(p.builder->pending.size(), 1u);
  EXPECT_TRUE(p.builder->pending.contains(set_key(KeyFields{0x9, 1, false, false})));
  wait_until_taken(*p.builder);  // the thread holds 0x9 at the gate
  EXPECT_TRUE(p.builder->queued().empty());

  warm_pipeline_sets(p, fields, 0x12030, 1);
  std::vector<std::uint32_t> distinct;
  for (const auto w : warm_feature_words(0x2039, 0x12030, 1)) {
    if (std::find(distinct.begin(), distinct.end(), w) == distinct.end()) distinct.push_back(w);
  }
  ASSERT_GT(distinct.size(), 1u);
  EXPECT_EQ(p.builder->pending.size(), distinct.size());
  std::vector<std::pair<PipelineSetKey, bool>> want;
  for (const auto w : distinct) {
    if (w != 0x9) want.emplace_back(set_key(KeyFields{w, 1, false, false}), false);
  }
  EXPECT_EQ(p.builder->queued(), want);
  open_gate(*gate);  // the drop joins once the builds pass the gate
}

// Until a frame asks for a set, requests (the warm-up's) only wait: no
// thread starts and nothing is built. The first frame starts the builder on
// them; a builder that cannot start then drops them rather than leave them
// pending for ever.
TEST(ScenePipelineSets, NothingIsBuiltBeforeTheFirstFrame) {
  auto gate = std::make_shared<Gate>();
  open_gate(*gate);
  ScenePipelines p;
  p.builder = std::make_unique<PipelineSetBuilder>(gated(gate), 4);
  const KeyFields a{0x1, 1, false, false}, b{0x8, 1, false, false};
  warm_pipeline_sets(p, KeyFields{0x2039, 1, false, false}, 0x12030, 1);
  want_pipeline_set(p, a, false);
  want_pipeline_set(p, b, true);
  EXPECT_EQ(p.builder->state(), PipelineSetBuilder::State::NotStarted);
  const std::size_t waiting = p.builder->pending.size();
  EXPECT_GT(waiting, 2u);
  EXPECT_EQ(p.builder->queued().size(), waiting);
  EXPECT_EQ(p.builder->queued().front(), (std::pair<PipelineSetKey, bool>{set_key(b), true}));
  EXPECT_TRUE(p.sets.empty());
  {
    std::lock_guard lock(gate->mutex);
    EXPECT_TRUE(gate->built.empty());
  }

  begin_scene_frames(p);
  EXPECT_EQ(p.builder->state(), PipelineSetBuilder::State::Running);
  wait_until_taken(*p.builder);
  ensure_pipeline_set(p, a);  // waits for the thread, adopting what comes first
  ensure_pipeline_set(p, b);
  EXPECT_TRUE(p.sets.contains(set_key(a)));
  EXPECT_TRUE(p.sets.contains(set_key(b)));

  ScenePipelines failing;
  failing.builder = std::make_unique<PipelineSetBuilder>(gated(gate), 4, true);
  want_pipeline_set(failing, a, false);
  EXPECT_EQ(failing.builder->pending.size(), 1u);
  begin_scene_frames(failing);
  EXPECT_EQ(failing.builder->state(), PipelineSetBuilder::State::Failed);
  EXPECT_TRUE(failing.builder->pending.empty());
  EXPECT_TRUE(failing.builder->queued().empty());
}

TEST(ScenePipelineSets, LateSetDroppedAndTemporalStops) {
  ScenePipelines p;
  p.builder = std::make_unique<PipelineSetBuilder>(gated(std::make_shared<Gate>()), 1);
  const KeyFields k{0x4, 1, false, false};
  p.sets[set_key(k)] = PipelineList(2);
  p.builder->pending.insert(set_key(k));
  adopt_built_set(p, BuiltSet{PipelineList(5), {}, k, 1});
  EXPECT_EQ(p.sets[set_key(k)].size(), 2u);
  EXPECT_TRUE(p.builder->pending.empty());

  const auto previous = kvq_base::set_panic_hook([](const kvq_base::PanicInfo&) {});
  try {
    ensure_pipeline_set(p, KeyFields{0, 1, false, true});
    ADD_FAILURE() << "no panic";
  } catch (const kvq_base::Panic& e) {
    EXPECT_STREQ(e.what(), "temporal gpu");
  }
  kvq_base::set_panic_hook(previous);
}

TEST(ScenePipelineSets, FailedThreadAndDropJoins) {
  ScenePipelines p;
  p.builder = std::make_unique<PipelineSetBuilder>(gated(std::make_shared<Gate>()), 8, true);
  begin_scene_frames(p);
  want_pipeline_set(p, KeyFields{0x1, 1, false, false}, false);
  EXPECT_EQ(p.builder->state(), PipelineSetBuilder::State::Failed);
  EXPECT_TRUE(p.builder->pending.empty());
  EXPECT_TRUE(p.builder->queued().empty());

  // Dropping the builder closes the queue and joins the thread, which ends
  // its current build first.
  auto gate = std::make_shared<Gate>();
  auto builder = std::make_unique<PipelineSetBuilder>(gated(gate), 2);
  ASSERT_TRUE(builder->start());
  builder->request(SetRequest{{}, {}, {}, KeyFields{0x1, 1, false, false}, {}, false, {}}, false);
  wait_until_taken(*builder);
  builder->request(SetRequest{{}, {}, {}, KeyFields{0x2, 1, false, false}, {}, false, {}}, false);
  std::jthread opener([gate] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    open_gate(*gate);
  });
  builder.reset();
  opener.join();
  EXPECT_EQ(gate.use_count(), 1);  // the thread and its copy of the build are gone
  EXPECT_EQ(gate->built.size(), 1u);  // the queued request is not built
}

// A set an earlier start made is logged as the driver's, a new one as new,
// and both are in the record for the next start.
TEST(ScenePipelineSets, TheLogSaysWhichSetsAnEarlierStartMade) {
  kvq_testkit::TempDir dir;
  const auto file = dir.path() / "pipelines.txt";
  const KeyFields earlier{0, 1, false, false}, fresh{0, 4, true, false};
  pipeline_record::KeptSets::open(file, 7).note(set_key(earlier));

  ScenePipelines p;
  p.frames_make_sets = true;
  p.kept = pipeline_record::KeptSets::open(file, 7);
  kvq_testkit::LogCapture log;
  ensure_pipeline_set(p, earlier);
  ensure_pipeline_set(p, fresh);
  EXPECT_EQ(log.count({"mesh pipeline set built (in the frame)", "samples=1", "cache=\"the driver's cache"}), 1u);
  EXPECT_EQ(log.count({"mesh pipeline set built (in the frame)", "samples=4", "cache=\"new\""}), 1u);
  const auto next = pipeline_record::KeptSets::open(file, 7);
  EXPECT_TRUE(next.made_before(set_key(earlier)));
  EXPECT_TRUE(next.made_before(set_key(fresh)));
}

// The record is written with the log quieter than its line.
TEST(ScenePipelineSets, TheRecordIsKeptWithTheLogOff) {
  kvq_testkit::TempDir dir;
  const auto file = dir.path() / "pipelines.txt";
  const KeyFields f{0, 1, false, false};
  ScenePipelines p;
  p.frames_make_sets = true;
  p.kept = pipeline_record::KeptSets::open(file, 7);
  kvq_base::log::set_filter(kvq_base::log::Filter::parse("warn"));
  ensure_pipeline_set(p, f);
  kvq_base::log::set_filter(kvq_base::log::Filter::parse("info"));
  EXPECT_TRUE(pipeline_record::KeptSets::open(file, 7).made_before(set_key(f)));
}

}  // namespace pipelines_tests
