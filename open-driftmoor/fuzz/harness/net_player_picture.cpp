// A peer's picture file (kind 0) as a host receives it, decoded for the
// loading screen on a headless front: the bytes are the whole file.
#include "kvq_fuzz.hpp"
#include "kvq_net/message.hpp"
#include "kvq_renderer/front.hpp"
#include "open_driftmoor/netplay/pictures.hpp"
#include "open_driftmoor/netplay/records.hpp"
#include "open_driftmoor/netplay/session.hpp"

namespace {

using namespace open_driftmoor::netplay;

void run(std::span<const std::uint8_t> in) {
  auto host = session::open_session({"host:0", {'H'}, "race", 0, "3.5"});
  if (!host) return;  // no sockets on this machine
  const std::uint8_t name[1] = {'p'};
  records::handle_net_record(*host, kvq_net::message::encode_game_message(0xB0, 1, std::nullopt, name), std::nullopt);
  host->race_mask = 0b11;
  for (auto& p : host->room.players) {
    if (p.id == 1) p.files.push_back({{in.begin(), in.end()}, in.size(), in.size(), 0});
  }
  auto front = kvq_renderer::front::new_headless_front(64, 64);
  const auto picture = pictures::remote_picture_texture(*host, 1, front);
  if (picture.found != 0 && (picture.width > pictures::kMaxPictureSide || picture.height > pictures::kMaxPictureSide)) {
    __builtin_trap();
  }
  // Cached: the same answer without a second decode.
  if (!(pictures::remote_picture_texture(*host, 1, front) == picture)) __builtin_trap();
  const auto markers = pictures::load_remote_pictures(*host, front);
  if (markers.size() > 8) __builtin_trap();
  kvq_fuzz::keep(picture.width);
}

}  // namespace

const kvq_fuzz::Harness kvq_fuzz_harness{1 << 20, run};
