/*
 * Stands in for a render core by storing what it is given instead of drawing. Meshes, textures and
 * materials go into lists whose indices serve as ids, and steps keeps the order in which commands,
 * meshes and textures arrived, each with its index in its own list. Frames only update counters
 * and use up results and errors queued beforehand.
 */
#include "kvq_testkit/recording_core.hpp"

#include <utility>
#include <variant>

#include "kvq_base/panic.hpp"

namespace kvq_testkit {

namespace front = kvq_renderer::front;

RecordingCore::RecordingCore() {
  // One white pixel takes texture id 0, so inserted textures start at 1. It adds no step.
  textures.push_back(front::PreparedTexture{1, 1, {{255, 255, 255, 255}}, 2, 0});
}

void RecordingCore::execute(const front::RenderCommand& command, std::span<const std::uint8_t> bytes) {
  // The bytes are copied, so the caller may reuse its buffer after the call.
  executed.push_back(Executed{command, std::vector<std::uint8_t>(bytes.begin(), bytes.end())});
  steps.push_back(Step{Event::Command, static_cast<std::uint32_t>(executed.size() - 1)});
  if (const auto* c = std::get_if<front::CreateMaterial>(&command)) {
    // The new material's id is its index here. Without a base texture it falls back to the default
    // one.
    materials.push_back(c->desc.base_texture.value_or(default_texture()));
  } else if (const auto* d = std::get_if<front::DeriveMaterial>(&command)) {
    // A derived material only keeps its own texture, and an unknown source adds nothing.
    if (d->source < materials.size()) materials.push_back(d->texture);
  }
}

front::MeshId RecordingCore::create_gpu_resource(const front::MeshResource& mesh) {
  meshes.push_back(
      Mesh{{mesh.vertex_bytes.begin(), mesh.vertex_bytes.end()}, {mesh.indices.begin(), mesh.indices.end()}});
  const auto id = static_cast<front::MeshId>(meshes.size() - 1);
  steps.push_back(Step{Event::Mesh, id});
  return id;
}

std::uint64_t RecordingCore::mesh_vertex_bytes(front::MeshId mesh) const {
  // An unknown id gives 0, which differs from a known mesh without vertices.
  if (mesh >= meshes.size()) return 0;
  // A mesh without vertices still holds one.
  const auto bytes = meshes[mesh].vertex_bytes.size();
  return bytes < front::kVertexBytes ? front::kVertexBytes : bytes;
}

front::TextureId RecordingCore::insert_texture(front::PreparedTexture texture) {
  textures.push_back(std::move(texture));
  const auto id = static_cast<front::TextureId>(textures.size() - 1);
  steps.push_back(Step{Event::Texture, id});
  return id;
}

std::uint32_t RecordingCore::texture_count() const { return static_cast<std::uint32_t>(textures.size()); }

std::vector<front::MeshSlot> RecordingCore::mesh_slots() const {
  std::vector<front::MeshSlot> slots;
  for (std::uint32_t i = 0; i < meshes.size(); ++i) slots.push_back(front::MeshSlot{mesh_vertex_bytes(i), 0});
  return slots;
}

std::vector<front::TextureId> RecordingCore::material_textures() const { return materials; }

std::optional<kvq_base::Error> RecordingCore::encode_frame(const kvq_renderer::scene::Scene& scene,
                                                           const kvq_renderer::camera::Camera&) {
  // Comes before any counting, so a frame that panics leaves the record as it was.
  if (panic_in_encode) kvq_base::panic("recording core: encode");
  ++frames;
  last_draws = scene.draws.size();
  if (expected_scene != nullptr && !(scene == *expected_scene)) ++scene_mismatches;
  if (!frame_results.empty()) {
    // One batch is used per frame and is added to results not yet collected. This happens before
    // the error is returned, so a frame that reports an error still counts and still delivers its
    // batch.
    for (const auto& r : frame_results.front()) pending_results.push_back(r);
    frame_results.pop_front();
  }
  if (encode_errors.empty()) return std::nullopt;
  auto error = std::move(encode_errors.front());
  encode_errors.pop_front();
  return error;
}

// Leaves the pending list empty, so each result is handed out once.
std::vector<front::LensSample> RecordingCore::take_results() { return std::exchange(pending_results, {}); }

std::expected<std::vector<std::uint8_t>, kvq_base::Error> RecordingCore::read_frame_pixels(
    const kvq_renderer::scene::Scene&, const kvq_renderer::camera::Camera&, std::uint32_t width,
    std::uint32_t height) {
  // Black, fully transparent pixels, 4 bytes each. Widening width first keeps the product from
  // wrapping at 32 bits.
  return std::vector<std::uint8_t>(std::size_t{width} * height * 4, 0);
}

}  // namespace kvq_testkit
