#pragma once

// Queued render commands taking effect on the core: the one loop that runs
// the queue in order, the GPU-error fallback that turns every enhancement
// off, and what each kind does on the GPU side.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "kvq_renderer/gpu/core.hpp"

namespace kvq_renderer::gpu::resources {

// Warnings a run gives once.
struct RunWarnings {
  bool texture_override = false;  // command 13 past the texture table
  bool mesh_override = false;     // command 14 past the mesh table
};

// The fallback, then every command in order (kinds other than 0, 1, 23 and
// 24 submit the recorded work first); the lists are left empty, their
// storage kept, and every payload is freed.
void run_render_commands(Core& core, std::vector<front::RenderCommand>& commands, std::vector<std::uint8_t>& arena);

// The first new GPU error turns every enhancement off for the rest of the
// run of the core: one WARN and an all-zero command 10 at the queue's end.
void gpu_error_fallback(Core& core, std::vector<front::RenderCommand>& commands);

// One command, after the submission rule; `bytes` are its arena bytes.
void execute_render_command(Core& core, const front::RenderCommand& command, std::span<const std::uint8_t> bytes,
                            RunWarnings& warnings);

// Whether the kind submits the recorded work before it runs.
bool submits_first(std::uint8_t kind);

// Command 8: 0 or less gives 0, 4 or more and not a number give 4.
float clamp_gamma(float value);

// Command 18: each side at most the device's largest 2-D texture.
inline constexpr std::uint32_t kMaxSurfaceEdge = 8192;

// The core's summary of the levels for the log.
std::string levels_summary(const Core& core, const front::LevelBytes& levels);

}  // namespace kvq_renderer::gpu::resources
