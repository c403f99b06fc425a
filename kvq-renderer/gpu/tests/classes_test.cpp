/*
 * Runs the shader text functions on short inputs and compares the results as plain strings. The
 * mask given to preprocess_shader decides which blocks stay, and scene_shader_flags maps names to
 * the same bits. Bad input panics, so the fixture silences the global panic hook around each test
 * and a helper turns the panic into its message. The later tests look at the generated constants
 * and at the order in which shader pieces are joined.
 */
#include "kvq_renderer/gpu/classes.hpp"

#include <gtest/gtest.h>

#include <string>

#include "kvq_base/panic.hpp"

namespace classes_tests {

using namespace kvq_renderer::gpu::classes;

// Panics report through the hook; keep them off the test's output.
class ClassesTest : public ::testing::Test {
 protected:
  // The hook is global, so the previous one is kept here and put back in TearDown; otherwise later
  // tests in the same program would lose their panic output.
  void SetUp() override { previous_ = kvq_base::set_panic_hook([](const kvq_base::PanicInfo&) {}); }
  void TearDown() override { kvq_base::set_panic_hook(previous_); }

  // Gives the panic message, or "no failure" if the call returns, so a missing panic shows up as a
  // plain string mismatch.
  static std::string failure(std::string_view source, std::uint32_t mask) {
    try {
      (void)preprocess_shader(source, mask);
    } catch (const kvq_base::Panic& p) {
      return p.what();
    }
    return "no failure";
  }

 private:
  kvq_base::PanicHook previous_;
};

TEST_F(ClassesTest, FlagNamesAndUnknownName) {
  // These flags are single bits: 1 is bit 0, 4096 is bit 12 and 65536 is bit 16.
  EXPECT_EQ(scene_shader_flags("CSM"), 1u);
  EXPECT_EQ(scene_shader_flags("HDRB"), 4096u);
  EXPECT_EQ(scene_shader_flags("FOCUS"), 65536u);
  // The bits looked up by name must rebuild the full mask, so a table entry left out of
  // kAllSceneShaderFlags fails here.
  std::uint32_t all = 0;
  for (const auto& f : kSceneShaderFlags) all |= scene_shader_flags(f.name);
  EXPECT_EQ(all, kAllSceneShaderFlags);
  // Names are case-sensitive: `csm` is unknown although mask 1 sets CSM.
  EXPECT_EQ(failure("//@if csm\n//@endif\n", 1), "shader.wgsl: unknown part `csm`");
}

struct PreprocessCase {
  const char* name;
  const char* source;
  std::uint32_t mask;
  const char* expected;  // or the failure message
};

TEST_F(ClassesTest, PreprocessorCases) {
  // Mask 1 sets CSM and 8 sets SPOT. Names in a list are tried from left to right and the first
  // set one ends the search, so `CSM|NOPE` passes with mask 1 but panics with mask 0. After `!`
  // the rest of the line is one name, and conditions inside a dropped block are not looked up.
  const PreprocessCase cases[] = {
      {"plain lines keep their line feeds and a last line without one", "a\nb\n\nc", 0, "a\nb\n\nc"},
      {"mask 0 drops blocks, keeps negated ones", "a\n//@if CSM\nb\n//@endif\n//@if !CSM\nc\n//@endif\nd\n", 0,
       "a\nc\nd\n"},
      {"a listed flag keeps its block", "//@if CSM | SPOT\nx\n//@endif\n", 8, "x\n"},
      {"the first met name decides; later names are not looked up", "//@if CSM|NOPE\nx\n//@endif\n", 1, "x\n"},
      {"a negated flag drops its block", "//@if !CSM\nx\n//@endif\ny\n", 1, "y\n"},
      {"a block in a dropped block is dropped, its endif still pops",
       "//@if CSM\n//@if !SPOT\nx\n//@endif\n//@if NOPE\n//@endif\n//@endif\ny\n", 0, "y\n"},
      {"indented directives count; an endif with text is a plain line",
       "  \t//@if CSM  \nx\n  //@endif // note\n\t//@endif\r\n", 1, "x\n  //@endif // note\n"},
      {"an if without a condition is a plain line", "//@if\n//@if \nz\n", 0, "//@if\n//@if \nz\n"},
      {"unicode white space is trimmed", "\xC2\xA0//@if SPOT\xE3\x80\x80\nx\n//@endif\n", 8, "x\n"},
      {"unknown name where evaluated", "//@if CSM|NOPE\nx\n//@endif\n", 0, "shader.wgsl: unknown part `NOPE`"},
      {"negation takes one name", "//@if ! CSM|SPOT\n//@endif\n", 0, "shader.wgsl: unknown part `CSM|SPOT`"},
      {"endif without if", "a\n//@endif\n", 0, "shader.wgsl: //@endif without //@if"},
      {"if not closed", "//@if !CSM\na\n", 0, "shader.wgsl: an //@if is not closed"},
  };
  for (const auto& c : cases) {
    const std::string expected = c.expected;
    // The prefix picks the path: expected messages go through failure, anything else calls the
    // preprocessor directly, where an unexpected panic escapes and fails the test.
    if (expected.starts_with("shader.wgsl:")) {
      EXPECT_EQ(failure(c.source, c.mask), expected) << c.name;
    } else {
      EXPECT_EQ(preprocess_shader(c.source, c.mask), expected) << c.name;
    }
  }
}

TEST_F(ClassesTest, ConstantsText) {
  const std::string& text = constants_wgsl();
  EXPECT_TRUE(text.starts_with("// the object classes, emitted from `classes.rs`\nconst REFL_NONE: f32 = 0.0;\n"
                               "const REFL_PAINT: f32 = 1.0;\n"));
  for (const char* line :
       {"const RECV_GROUND_MARK: f32 = 0.25;\n", "const MIN_BAKE_LIT: f32 = 0.05;\nconst ROLE_OPAQUE: f32 = 0.0;\n",
        "const LAMP_CONE_START: f32 = 0.1;\n", "const COAT_LAST_MIP: f32 = 4.0;\nconst MAX_SPOTS: u32 = 8u;\n",
        "const NEAR_OWN_LAYER: u32 = 6u;\nconst B_GLOBALS: u32 = 0u;\n", "const B_PROBE_SH: u32 = 16u;\n",
        "const B_LAMP_SHADOW: u32 = 25u;\n"
        "const COAT_MIP_ALPHA: array<f32, 5> = array<f32, 5>(0.0, 0.03, 0.08, 0.2, 0.45);\n"
        "const COAT_MIP_SPAN: array<f32, 4> = array<f32, 4>(0.03, 0.05, 0.12, 0.25);\n"}) {
    EXPECT_NE(text.find(line), std::string::npos) << line;
  }
  EXPECT_TRUE(text.ends_with("0.25);\n"));
  // 34 classes, 6 counts, 16 bindings, 2 arrays and the header.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 59);
}

TEST_F(ClassesTest, AssembledShaderOrderAndFaces) {
  const std::string text = build_scene_shader_from("//@if CSM\nCSM_ONLY\n//@endif\nBODY\n", 0);
  EXPECT_TRUE(text.starts_with("// the object classes, emitted from `classes.rs`\nconst REFL_NONE"));
  // find gives npos, the largest size_t, for absent text, so a missing piece fails wherever it is
  // the left operand.
  const auto at = [&](std::string_view s) { return text.find(s); };
  EXPECT_LT(at("fn ign("), at("const TAU"));
  EXPECT_LT(at("const TAU"), at("const BYTE"));
  EXPECT_LT(at("const BYTE"), at("fn ndc_uv("));
  EXPECT_LT(at("fn ndc_uv("), at("fn linear_z("));
  EXPECT_LT(at("fn linear_z("), at("const SH_Y00"));
  EXPECT_LT(at("const LUMA"), at("gpu::REFL_FACES"));
  EXPECT_LT(at("fn face_of("), at("struct Object {"));
  EXPECT_TRUE(text.ends_with("};\nBODY\n"));
  EXPECT_EQ(at("CSM_ONLY"), std::string::npos);
  EXPECT_NE(faces_wgsl().find("    default: { return vec3<f32>(0.0, -1.0, 0.0); }"), std::string::npos);
  EXPECT_NE(faces_wgsl().find("    case 4: { return vec3<f32>(0.0, 0.0, 1.0); }"), std::string::npos);
}

TEST_F(ClassesTest, BloomGroupAndDepthPieces) {
  const std::string bloom = bloom_add_wgsl(3);
  // The number given replaces the BLOOM_GROUP placeholder, so 3 yields `@group(3)` and the name
  // itself must be gone.
  EXPECT_EQ(bloom.find("BLOOM_GROUP"), std::string::npos);
  EXPECT_NE(bloom.find("@group(3) @binding(3) var bloom_wide_t"), std::string::npos);
  EXPECT_LT(bloom.find("fn bloom_tent("), bloom.find("fn bloom_add("));

  const std::string_view extra[] = {"\nEXTRA_A\n", "EXTRA_B\n"};
  const std::string depth = depth_snippets_wgsl(1, extra);
  EXPECT_LT(depth.find("fn vs("), depth.find("fn ign("));
  EXPECT_LT(depth.find("fn ign("), depth.find("depth_ms"));
  EXPECT_LT(depth.find("depth_ms"), depth.find("fn linear_z("));
  EXPECT_TRUE(depth.ends_with("\nEXTRA_A\nEXTRA_B\n"));
  EXPECT_NE(depth_snippets_wgsl(2, {}).find("@group(0) @binding(5) var soft_t"), std::string::npos);
  // 1 and 2 are accepted as the first argument; 3 panics.
  EXPECT_THROW((void)depth_snippets_wgsl(3, {}), kvq_base::Panic);
}

}  // namespace classes_tests
