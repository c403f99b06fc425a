#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <vector>

#include "kvq_base/error.hpp"

#include "kvq_renderer/front.hpp"

namespace kvq_testkit {

// A GPU core for tests: texture and mesh tables, and the commands it ran.
class RecordingCore : public kvq_renderer::front::Core {
 public:
  struct Executed {
    kvq_renderer::front::RenderCommand command;
    std::vector<std::uint8_t> bytes;  // the arena bytes of commands 0 and 1
  };
  struct Mesh {
    std::vector<std::uint8_t> vertex_bytes;
    std::vector<std::uint32_t> indices;
  };
  // What happened on the core, in order: a command run, a mesh made or a
  // texture registered (`id` then names it).
  enum class Event : std::uint8_t { Command, Mesh, Texture };
  struct Step {
    Event event = Event::Command;
    std::uint32_t id = 0;
  };

  // The texture table starts with the 1 x 1 white default texture.
  RecordingCore();

  void execute(const kvq_renderer::front::RenderCommand& command, std::span<const std::uint8_t> bytes) override;
  kvq_renderer::front::MeshId create_gpu_resource(const kvq_renderer::front::MeshResource& mesh) override;
  std::uint64_t mesh_vertex_bytes(kvq_renderer::front::MeshId mesh) const override;
  kvq_renderer::front::TextureId insert_texture(kvq_renderer::front::PreparedTexture texture) override;
  std::uint32_t texture_count() const override;
  kvq_renderer::front::TextureId default_texture() const override { return 0; }
  std::vector<kvq_renderer::front::MeshSlot> mesh_slots() const override;
  std::vector<kvq_renderer::front::TextureId> material_textures() const override;

  void throttle_frames_in_flight() override { ++throttles; }
  // Counts the frame and answers with the next scripted error, if any; the
  // next scripted results become the core's pending results.
  std::optional<kvq_base::Error> encode_frame(const kvq_renderer::scene::Scene& scene,
                                              const kvq_renderer::camera::Camera& camera) override;
  std::vector<kvq_renderer::front::LensSample> take_results() override;
  std::expected<std::vector<std::uint8_t>, kvq_base::Error> read_frame_pixels(
      const kvq_renderer::scene::Scene& scene, const kvq_renderer::camera::Camera& camera, std::uint32_t width,
      std::uint32_t height) override;
  void render_bench_target(const kvq_renderer::scene::Scene&, const kvq_renderer::camera::Camera&, std::uint32_t,
                           std::uint32_t) override {
    ++bench_frames;
  }
  void poll_readbacks() override { ++polls; }
  bool supports_bc_textures() const override { return bc_textures; }

  std::vector<kvq_renderer::front::PreparedTexture> textures;
  std::vector<Mesh> meshes;
  std::vector<kvq_renderer::front::TextureId> materials;  // texture of each material made by 20 and 21
  std::vector<Executed> executed;
  std::vector<Step> steps;

  // Frames encoded so far and the draws of the last one.
  std::uint64_t frames = 0;
  std::uint64_t throttles = 0;
  std::uint64_t bench_frames = 0;
  std::uint64_t polls = 0;
  std::size_t last_draws = 0;
  // When set, every encoded frame's scene is compared with it.
  const kvq_renderer::scene::Scene* expected_scene = nullptr;
  std::uint64_t scene_mismatches = 0;
  bool bc_textures = false;
  bool panic_in_encode = false;  // encode_frame panics (a render thread that dies)
  std::deque<std::optional<kvq_base::Error>> encode_errors;                   // one per frame, front first
  std::deque<std::vector<kvq_renderer::front::LensSample>> frame_results;     // one per frame
  std::vector<kvq_renderer::front::LensSample> pending_results;
};

}  // namespace kvq_testkit
