#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "kvq_renderer/front.hpp"
#include "kvq_ui/loading.hpp"
#include "open_driftmoor/netplay/session.hpp"

// The players' pictures: a received SHPI picture turned into a texture on
// the renderer's front (once per player), the network loading screen's
// markers, and the sender through which the pump pushes the room's picture
// chunks. Main thread only.
namespace open_driftmoor::netplay::pictures {

using session::NetSession;
using session::PictureTexture;

// The largest picture decoded; a peer's file may be at most
// kvq_net::room::kMaxPeerFileBytes.
inline constexpr std::uint32_t kMaxPictureSide = 256;

// The first complete kind-0 file of player `id`, decoded and uploaded on
// first demand; failures are cached too. No player or no complete file:
// found 0, nothing cached.
PictureTexture remote_picture_texture(NetSession& s, std::uint32_t id, kvq_renderer::front::RendererFront& front);

// The racing seats' markers at x = 32 + 74 × the seat's order value, in seat order.
std::vector<kvq_game::loading::LoadingMarker> load_remote_pictures(NetSession& s,
                                                                   kvq_renderer::front::RendererFront& front);

// What the room's picture pacing sends through.
class ChunkSender {
 public:
  explicit ChunkSender(NetSession& s) : s_(s) {}
  // Whether a queued record of the outbox went out.
  bool flush_one_queued();
  // One chunk to everybody; a failure is logged at DEBUG.
  void send_file_chunk(std::span<const std::uint8_t> bytes);

 private:
  NetSession& s_;
};

}  // namespace open_driftmoor::netplay::pictures
