/*
 * Draws a front's frames either on the calling thread or on a render thread. With a thread,
 * submit_frame moves the core and the command queue into a job with a copy of the scene,
 * render_thread_loop draws it, and take_core_home puts the reply's contents back into the front.
 * The core therefore has one owner at a time, and at most one job is in flight. An error from the
 * render thread is returned by a later submit_frame, not by the one that sent the frame.
 */
#include "kvq_renderer/kvq_renderer.hpp"

#include <string>
#include <system_error>
#include <utility>

#include "kvq_base/panic.hpp"
#include "kvq_base/thread.hpp"
#include "kvq_platform/env.hpp"

namespace kvq_renderer {

namespace {

using kvq_base::panic;

// Decodes the code point starting at `i` of valid UTF-8; its length in `len`.
char32_t decode_at(std::string_view s, std::size_t i, std::size_t& len) {
  const auto b = static_cast<unsigned char>(s[i]);
  if (b < 0x80) {
    len = 1;
    return b;
  }
  len = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : 2;
  // The mask keeps the lead byte's payload: 0x1F, 0x0F or 0x07 for two, three or four bytes. For
  // C2 A0 this gives 2, and the next byte makes it 0xA0.
  char32_t c = b & (0x3F >> (len - 1));
  for (std::size_t k = 1; k < len; ++k) c = (c << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  return c;
}

bool is_unicode_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

std::string_view trim_unicode(std::string_view s) {
  std::size_t len = 0;
  while (!s.empty() && is_unicode_space(decode_at(s, 0, len))) s.remove_prefix(len);
  while (!s.empty()) {
    // Steps back over continuation bytes to the lead byte, so a space such as E3 80 80 (U+3000) is
    // decoded and removed whole.
    std::size_t start = s.size() - 1;
    while (start > 0 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
    if (!is_unicode_space(decode_at(s, start, len))) break;
    s.remove_suffix(s.size() - start);
  }
  return s;
}

}  // namespace

bool render_thread_wanted(const std::optional<std::string>& raw) {
  // The check must come before trimming, because decode_at reads continuation bytes without
  // testing the length. Any valid text that does not trim to "0" asks for the thread; an unset
  // variable does not.
  if (!raw || !kvq_platform::env::is_valid_utf8(*raw)) return false;
  return trim_unicode(*raw) != "0";
}

void maybe_start_render_thread(front::RendererFront& front, const std::optional<std::string>& raw) {
  if (!front.render_thread && render_thread_wanted(raw)) start_render_thread(front);
}

void start_render_thread(front::RendererFront& front) {
  if (front.render_thread || front.headless) return;
  auto [job_out, job_in] = kvq_base::Channel<RenderJob>::open();
  auto [reply_out, reply_in] = kvq_base::Channel<RenderReply>::open();
  auto record = std::make_unique<front::RenderThread>();
  try {
    record->thread = kvq_base::spawn("kvq-render", [jobs = std::move(job_in), replies = std::move(reply_out)]() mutable {
      render_thread_loop(std::move(jobs), std::move(replies));
    });
  } catch (const std::system_error&) {
    panic("render thread");
  }
  record->replies = std::move(reply_in);
  record->jobs = std::move(job_out);
  front.render_thread = std::move(record);
}

void render_thread_loop(kvq_base::Channel<RenderJob>::Receiver jobs, kvq_base::Channel<RenderReply>::Sender replies) {
  // The loop ends when stop_render_thread closes the sending side of the job channel.
  while (auto job = jobs.recv()) {
    auto& core = *job->core;
    core.throttle_frames_in_flight();
    front::run_render_commands(core, job->commands, job->arena);
    auto error = core.encode_frame(job->scene, job->camera);
    // A braced list is evaluated left to right, so the results are taken before the core is moved
    // into the reply.
    RenderReply reply{std::move(job->scene),   std::move(job->commands), std::move(job->arena),
                      job->flush_mark,         core.take_results(),      std::move(job->core),
                      std::move(error)};
    if (!replies.send(std::move(reply))) break;
  }
}

void take_core_home(front::RendererFront& front) {
  auto* thread = front.render_thread.get();
  if (thread == nullptr || !thread->in_flight) return;
  auto reply = thread->replies.recv();
  thread->in_flight = false;  // a second call after a death must not wait again
  if (!reply) panic("render thread died");
  front.core = std::move(reply->core);
  // The returned queue becomes the spare that the next submit_frame swaps in, so two queues take
  // turns.
  front.spare_queue = front::SpareQueue{std::move(reply->commands), std::move(reply->arena), reply->flush_mark};
  front.scene_slot.reset();
  front.scene_slot.emplace(std::move(reply->scene));
  for (auto& r : reply->results) front.results.push_back(r);
  if (reply->error) front.pending_error = std::move(reply->error);
}

std::optional<kvq_base::Error> submit_frame(front::RendererFront& front, const scene::Scene& scene,
                                            const camera::Camera& camera) {
  if (front.headless) return std::nullopt;
  if (!front.render_thread) {
    // Without a thread the frame is drawn here, and its error comes back from this same call.
    if (!front.core) panic("core home");
    front.core->throttle_frames_in_flight();
    front::run_render_commands(*front.core, front.commands, front.arena);
    front.flush_mark = 0;
    return front.core->encode_frame(scene, camera);
  }
  take_core_home(front);
  // Returns before anything is moved out: this scene is not drawn, and the front keeps its core
  // and queued commands for the next call.
  if (front.pending_error) {
    auto error = std::move(front.pending_error);
    // Moving from an optional leaves it engaged, so without the reset the same error would come
    // back on every call.
    front.pending_error.reset();
    return error;
  }
  if (!front.core) panic("core home");
  RenderJob job;
  job.core = std::move(front.core);
  job.commands = std::move(front.commands);
  job.arena = std::move(front.arena);
  job.flush_mark = front.flush_mark;
  if (front.spare_queue) {
    front.commands = std::move(front.spare_queue->commands);
    front.arena = std::move(front.spare_queue->arena);
    front.spare_queue.reset();
  } else {
    front.commands = {};
    front.arena = {};
  }
  front.flush_mark = 0;
  // Reuses the scene from the last reply, so the copy below can write into memory it already
  // holds.
  if (front.scene_slot) {
    job.scene = std::move(*front.scene_slot);
    front.scene_slot.reset();
  } else {
    job.scene = scene::default_scene();
  }
  job.scene = scene;  // copy into the slot's storage
  job.camera = camera;
  auto* thread = front.render_thread.get();
  if (thread == nullptr) panic("worker");
  thread->in_flight = true;
  if (!thread->jobs) panic("sender");
  if (!thread->jobs.send(std::move(job))) panic("render thread died");
  return std::nullopt;
}

// The order matters: fetch the core while the thread can still reply, then close the job channel
// so that its loop ends, then join. Joining with the channel open would wait forever.
void stop_render_thread(front::RendererFront& front) {
  take_core_home(front);
  auto record = std::move(front.render_thread);
  if (!record) return;
  { auto closing = std::move(record->jobs); }
  if (record->thread.joinable()) record->thread.join();
}

}  // namespace kvq_renderer
