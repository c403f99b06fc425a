#include "open_driftmoor/netplay/pictures.hpp"

#include <algorithm>

#include "kvq_base/log.hpp"
#include "kvq_formats/fsh.hpp"
#include "kvq_net/options.hpp"
#include "kvq_net/session.hpp"
#include "open_driftmoor/netplay/exchange.hpp"

namespace open_driftmoor::netplay::pictures {
namespace {

KVQ_LOG_TARGET("open_driftmoor::netplay::session");

namespace fsh = kvq_formats::fsh;

constexpr std::uint16_t kPictureKind = 0;

const kvq_net::room::FileSlot* complete_picture(const NetSession& s, std::uint32_t id) {
  for (const auto& p : s.room.players) {
    if (p.id < 0 || static_cast<std::uint32_t>(p.id) != id) continue;
    for (const auto& f : p.files) {
      if (f.kind == kPictureKind && f.received >= f.total) return &f;
    }
    return nullptr;
  }
  return nullptr;
}

PictureTexture decode_and_upload(std::span<const std::uint8_t> bytes, kvq_renderer::front::RendererFront& front) {
  const auto dir = fsh::parse_shpi_directory(bytes);
  if (!dir || dir->entries.empty() || dir->entries.front().blocks.empty()) return {};
  // The directory's size first: a peer's small file may still claim a huge image.
  const auto& block = dir->entries.front().blocks.front();
  if (block.width == 0 || block.height == 0 || block.width > kMaxPictureSide || block.height > kMaxPictureSide) return {};
  fsh::ShpiFileBudget budget(bytes.size());
  auto image = fsh::decode_shpi_entry_plain(*dir, bytes, 0, &budget);
  if (!image || image->width == 0 || image->height == 0 || image->width > kMaxPictureSide ||
      image->height > kMaxPictureSide || image->pixels.size() != std::size_t{image->width} * image->height * 4) {
    return {};
  }
  kvq_renderer::front::ImageLevels levels;
  levels.width = image->width;
  levels.height = image->height;
  levels.levels.push_back(std::move(image->pixels));
  const auto texture = kvq_renderer::front::upload_image(front, levels);
  return {1, texture, levels.width, levels.height};
}

}  // namespace

PictureTexture remote_picture_texture(NetSession& s, std::uint32_t id, kvq_renderer::front::RendererFront& front) {
  if (const auto it = s.pictures.find(id); it != s.pictures.end()) return it->second;
  const auto* file = complete_picture(s, id);
  if (file == nullptr) return {};
  const auto bytes = std::span(file->data).first(std::min<std::size_t>(file->data.size(), file->total));
  const PictureTexture record = decode_and_upload(bytes, front);
  s.pictures.emplace(id, record);
  return record;
}

std::vector<kvq_game::loading::LoadingMarker> load_remote_pictures(NetSession& s,
                                                                   kvq_renderer::front::RendererFront& front) {
  std::vector<kvq_game::loading::LoadingMarker> out;
  if (s.is_client && !exchange::in_running_race(s)) return out;
  const auto seat_span = exchange::seat_list(s);
  const std::vector<exchange::SeatPair> seats(seat_span.begin(), seat_span.end());
  for (std::uint32_t j = 0; j < seats.size(); ++j) {
    kvq_game::loading::LoadingMarker marker;
    const auto order = s.options.starting_positions.find(j);
    marker.left = order != s.options.starting_positions.end() ? 32.0f + 74.0f * static_cast<float>(order->second) : 32.0f;
    const auto pair = std::find_if(seats.begin(), seats.end(), [&](const auto& p) { return p.second == j; });
    const bool in_room =
        pair != seats.end() && std::any_of(s.room.players.begin(), s.room.players.end(), [&](const auto& p) {
          return p.id >= 0 && static_cast<std::uint32_t>(p.id) == pair->first;
        });
    if (!in_room || !session::is_player_id(pair->first) || (s.race_mask & session::player_bit(pair->first)) == 0) {
      out.push_back(marker);
      continue;
    }
    const PictureTexture picture = remote_picture_texture(s, pair->first, front);
    if (picture.found == 0) continue;
    marker.with_picture = true;
    marker.picture_texture = picture.texture;
    marker.picture_width = static_cast<float>(picture.width);
    marker.picture_height = static_cast<float>(picture.height);
    const auto step = s.options.loading_amounts.find(j);
    // The screen shows steps 0 to 10; a peer's value is held to them.
    marker.loading_step = step != s.options.loading_amounts.end() ? std::min(step->second, 10u) : 0;
    out.push_back(marker);
  }
  return out;
}

bool ChunkSender::flush_one_queued() { return kvq_net::session::pump_outbox(s_.net); }

void ChunkSender::send_file_chunk(std::span<const std::uint8_t> bytes) {
  if (auto sent = kvq_net::session::send_game_message(s_.net, bytes); !sent) {
    KVQ_DEBUG("file chunk not sent", field("error", sent.error().message()));
  }
}

}  // namespace open_driftmoor::netplay::pictures
