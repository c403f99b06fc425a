#pragma once

// The WGSL every depth-reading screen pass starts with: the one-triangle
// vertex stage, the interleaved noise, the depth view of its kind with a
// loader, the raw-to-view-depth mapping; and the view ray of a pixel.

#include <initializer_list>
#include <string>
#include <string_view>

#include "kvq_platform/gpu.hpp"
#include "kvq_renderer/gfx/toolkit.hpp"

namespace kvq_renderer::gfx {

// `vs`, `ign`, the kind's `depth_at`/`depth_dims`, `linear_z`, then `pieces`.
std::string depth_helpers_wgsl(DepthKind kind, std::initializer_list<std::string_view> pieces = {});

// `view_dir(uv)`: the unit ray through uv (0..1, y down) from `u.inv_vp` and
// the eye `u.cam.xyz` of the pass's own uniform `u`.
extern const std::string_view kViewDirWgsl;

// A post-chain pass's depth view `dtex` (group 1, binding 0) of either kind
// and `dload(p, dims)`: the depth under pixel p of a target of size dims,
// which may be larger than the depth when the chain runs upscaled.
std::string chain_depth_wgsl(bool multisampled);

// `proj_dist(z, r, near)`: the projected distance r * near / (z + r).
extern const std::string_view kProjDistWgsl;

// The layout entry of the kind's depth view at its binding, fragment stage.
kvq_platform::gpu::BindGroupLayoutEntry depth_layout_entry(DepthKind kind);

}  // namespace kvq_renderer::gfx
