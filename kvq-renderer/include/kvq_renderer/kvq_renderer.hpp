#pragma once

// The frame hand-off. By default a frame is run and encoded on the main
// thread; with the render thread running, the scene copy, the camera, the
// queue and the core itself travel to "kvq-render" in one job and come back
// in one reply, so at most one frame is in flight between the threads and
// nothing is shared or locked.

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <thread>
#include <vector>

#include "kvq_base/channel.hpp"
#include "kvq_base/error.hpp"
#include "kvq_renderer/front.hpp"

namespace kvq_renderer {

struct RenderJob {
  scene::Scene scene;  // a copy made in the front's reusable storage
  camera::Camera camera;
  std::vector<front::RenderCommand> commands;
  std::vector<std::uint8_t> arena;
  std::uint64_t flush_mark = 0;
  std::unique_ptr<front::Core> core;
};

struct RenderReply {
  scene::Scene scene;  // back for reuse
  std::vector<front::RenderCommand> commands;  // emptied, capacity kept
  std::vector<std::uint8_t> arena;
  std::uint64_t flush_mark = 0;
  std::vector<front::LensSample> results;
  std::unique_ptr<front::Core> core;
  std::optional<kvq_base::Error> error;  // of encode_frame
};

// True when KVQ_RENDER_THREAD asks for the thread: set, valid UTF-8, and
// anything but "0" once white space is trimmed from both ends ("" counts).
bool render_thread_wanted(const std::optional<std::string>& raw);

// The application frame's check: starts the thread when the front has none
// and the switch asks for it.
void maybe_start_render_thread(front::RendererFront& front, const std::optional<std::string>& raw);

// Starts "kvq-render"; nothing when one runs or the front is headless.
void start_render_thread(front::RendererFront& front);

// Hands one frame over. The error is this frame's encoding error without the
// thread, an earlier frame's with it (that call then submits nothing).
std::optional<kvq_base::Error> submit_frame(front::RendererFront& front, const scene::Scene& scene,
                                            const camera::Camera& camera);

// Waits for the frame in flight, if any, and takes the core back.
void take_core_home(front::RendererFront& front);

// Brings the core home and ends the thread; nothing without one.
void stop_render_thread(front::RendererFront& front);

// The body of "kvq-render".
void render_thread_loop(kvq_base::Channel<RenderJob>::Receiver jobs, kvq_base::Channel<RenderReply>::Sender replies);

}  // namespace kvq_renderer

namespace kvq_renderer::front {

struct RenderThread {
  kvq_base::Channel<RenderReply>::Receiver replies;
  kvq_base::Channel<RenderJob>::Sender jobs;
  std::jthread thread;
  bool in_flight = false;
};

}  // namespace kvq_renderer::front
