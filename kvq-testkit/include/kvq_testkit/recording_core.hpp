#pragma once

#include <cstdint>
#include <span>
#include <vector>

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

  std::vector<kvq_renderer::front::PreparedTexture> textures;
  std::vector<Mesh> meshes;
  std::vector<kvq_renderer::front::TextureId> materials;  // texture of each material made by 20 and 21
  std::vector<Executed> executed;
  std::vector<Step> steps;
};

}  // namespace kvq_testkit
