/*
 * Loads the pictures, fonts and small generated textures of the HUD and gives them back in one
 * HudArt. load_hud_art runs a Loader over the files in the DashHud folder, and the texture ids are
 * gathered in art.textures, the list that release_hud_art frees. Only the speedometer dial and its
 * needle are required; another picture that fails to load comes back as an empty HudPicture.
 * build_track_map works on a HudArt that already exists and adds the outline, bounds and texture
 * of a track's map.
 */
#include "open_driftmoor/hud/art.hpp"

#include <algorithm>
#include <cmath>

#include "kvq_assets/game_data.hpp"
#include "kvq_base/numeric.hpp"
#include "kvq_formats/files.hpp"
#include "kvq_formats/fnt.hpp"
#include "kvq_formats/fsh.hpp"
#include "kvq_formats/text.hpp"
#include "kvq_renderer/images.hpp"

namespace open_driftmoor::hud::art {
namespace {

namespace fr = kvq_renderer::front;
namespace fsh = kvq_formats::fsh;

// The title's DashHud files are a few hundred kilobytes; nothing bigger is read.
constexpr std::uint64_t kMaxHudFileBytes = std::uint64_t{16} << 20;

// The HUD's uploads through the front, each id kept for the release.
class FrontUpload final : public kvq_renderer::images::ImageUpload {
 public:
  FrontUpload(fr::RendererFront& front, std::vector<TextureId>& kept) : front_(front), kept_(kept) {}
  TextureId upload_image(const kvq_renderer::images::Image& image) override {
    fr::ImageLevels levels{image.levels, image.width, image.height};
    const TextureId id = fr::upload_image(front_, levels);
    kept_.push_back(id);
    return id;
  }
  // Writes to an existing handle, so no id is added to the list.
  void update_image_levels(TextureId handle, const kvq_renderer::images::Image& image) override {
    fr::update_image_levels(front_, handle, fr::ImageLevels{image.levels, image.width, image.height});
  }

 private:
  fr::RendererFront& front_;
  std::vector<TextureId>& kept_;
};

// Finds the file without regard to case. A missing file and a failed read both give nullopt, so
// callers cannot tell them apart.
std::optional<std::vector<std::uint8_t>> read_hud_file(const std::filesystem::path& folder, std::string_view file) {
  const auto path = kvq_formats::files::find_file_nocase(folder, file);
  if (!path) return std::nullopt;
  auto bytes = kvq_formats::files::read_file(*path, kMaxHudFileBytes);
  if (!bytes) return std::nullopt;
  return std::move(*bytes);
}

// NUL counts as blank here, so an entry name padded with zero bytes still equals the short name it
// is compared with in load_hud_picture.
std::string_view trim(std::string_view s) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\0' || c == '\v' || c == '\f'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

// Expects w * h * 4 bytes, four per pixel. The id goes into kept, so the texture is freed with the
// rest.
TextureId upload_rgba(fr::RendererFront& front, std::vector<TextureId>& kept, std::vector<std::uint8_t> pixels,
                      std::uint32_t w, std::uint32_t h) {
  fr::ImageLevels image;
  image.levels.push_back(std::move(pixels));
  image.width = w;
  image.height = h;
  const TextureId id = fr::upload_image(front, image);
  kept.push_back(id);
  return id;
}

// One generated texture: the HudArt member that receives its id, its size and its two RGBA pixels.
// Since texels holds 8 bytes, w * h must be 2. A 2x1 texture runs from left to right and a 1x2 one
// from top to bottom, as in grad_black_fade_down, where alpha goes from 204 to 25.
struct Gradient {
  TextureId HudArt::*field;
  std::uint32_t w, h;
  std::array<std::uint8_t, 8> texels;
};

constexpr Gradient kGradients[] = {
    {&HudArt::grad_green_yellow, 2, 1, {5, 130, 40, 178, 255, 255, 0, 178}},
    {&HudArt::grad_yellow_red, 2, 1, {255, 255, 0, 178, 220, 25, 5, 178}},
    {&HudArt::replay_bar_texture, 1, 2, {0, 0, 0, 63, 0, 0, 0, 255}},
    {&HudArt::box_texture, 1, 2, {254, 221, 129, 178, 130, 168, 176, 128}},
    {&HudArt::box_sweep_texture, 2, 1, {0, 0, 0, 128, 0, 0, 0, 255}},
    {&HudArt::bar_top_texture, 1, 2, {255, 255, 255, 127, 255, 255, 255, 0}},
    {&HudArt::bar_bottom_texture, 1, 2, {0, 0, 0, 0, 0, 0, 0, 127}},
    {&HudArt::grad_black_fade_down, 1, 2, {0, 0, 0, 204, 0, 0, 0, 25}},
    {&HudArt::grad_black_fade_right, 2, 1, {0, 0, 0, 204, 0, 0, 0, 25}},
    {&HudArt::grad_white_rise_down, 1, 2, {255, 255, 255, 25, 255, 255, 255, 204}},
    {&HudArt::grad_white_rise_right, 2, 1, {255, 255, 255, 25, 255, 255, 255, 204}},
};

// Ties each load to the recording of its texture id, so load_hud_art need not do it at every call.
// kept_ refers to the textures vector of the HudArt being filled, which must outlive the Loader.
class Loader {
 public:
  Loader(fr::RendererFront& front, std::filesystem::path folder, std::vector<TextureId>& kept)
      : front_(front), folder_(std::move(folder)), kept_(kept) {}

  HudPicture picture(std::string_view file, bool by_index, std::int64_t index,
                     std::optional<std::string_view> name = std::nullopt) {
    HudPicture p = load_hud_picture(folder_, front_, file, by_index, index, name);
    if (p.present) kept_.push_back(p.texture);
    return p;
  }
  // No name is passed, so an index past the last entry gives an empty picture.
  HudPicture entry(std::string_view file, std::int64_t index) { return picture(file, true, index); }
  HudPicture named(std::string_view file, std::string_view name) { return picture(file, false, 0, name); }
  std::optional<kvq_game::text::FeFont> font(std::string_view file) {
    auto f = load_hud_font(folder_, front_, file);
    if (f) kept_.push_back(f->texture);
    return f;
  }

 private:
  fr::RendererFront& front_;
  std::filesystem::path folder_;
  std::vector<TextureId>& kept_;
};

// Keeps the texture and the present flag, so a width of 0 does not mean that the picture failed to
// load.
HudPicture without_size(HudPicture p) {
  p.width = 0.0f;
  p.height = 0.0f;
  return p;
}

}  // namespace

// The block is three dials of 12 bytes, each made of six signed 16-bit values with the low byte
// first: the bytes FE FF give -2. The fixed span size keeps the reads in range.
CarDials parse_car_dials(std::span<const std::uint8_t, 36> b) {
  const auto i16 = [&](std::size_t at) {
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8)));
  };
  const auto dial = [&](std::size_t at) {
    return DialSpec{i16(at), i16(at + 2), i16(at + 4), i16(at + 6), i16(at + 8), i16(at + 10)};
  };
  return CarDials{dial(0), dial(12), dial(24)};
}

std::filesystem::path dash_hud_folder(const std::filesystem::path& game_data_root) {
  return kvq_assets::game_data_dir(kvq_assets::GameDataRoot{game_data_root}) / "DashHud";
}

// Tries the index first, and the name only if the index is not wanted or out of range. In a file
// of three entries, index 5 with the name "need" therefore takes the first entry called "need".
// The caller has to record the new texture's id, as Loader::picture does, or release_hud_art will
// not free it.
HudPicture load_hud_picture(const std::filesystem::path& folder, fr::RendererFront& front, std::string_view file,
                            bool by_index, std::int64_t index, std::optional<std::string_view> entry_name) {
  const auto bytes = read_hud_file(folder, file);
  if (!bytes) return {};
  const auto dir = fsh::parse_shpi_directory(*bytes);
  if (!dir) return {};
  std::optional<std::size_t> chosen;
  // A negative index counts as 0.
  const std::uint64_t at = index < 0 ? 0 : static_cast<std::uint64_t>(index);
  if (by_index && at < dir->entries.size()) {
    chosen = static_cast<std::size_t>(at);
  } else if (entry_name) {
    for (std::size_t i = 0; i < dir->entries.size(); ++i) {
      if (trim(dir->entries[i].name) == *entry_name) {
        chosen = i;
        break;
      }
    }
  }
  if (!chosen) return {};
  fsh::ShpiFileBudget budget(bytes->size());
  auto image = fsh::decode_shpi_entry_plain(*dir, *bytes, *chosen, &budget);
  if (!image || image->width == 0 || image->height == 0) return {};
  auto levels = kvq_renderer::images::single_level_image(std::move(image->pixels), image->width, image->height);
  const TextureId id = fr::upload_image(front, fr::ImageLevels{std::move(levels.levels), levels.width, levels.height});
  return HudPicture{true, id, static_cast<float>(image->width), static_cast<float>(image->height)};
}

std::optional<kvq_game::text::FeFont> load_hud_font(const std::filesystem::path& folder, fr::RendererFront& front,
                                                    std::string_view file) {
  const auto bytes = read_hud_file(folder, file);
  if (!bytes) return std::nullopt;
  auto fntf = kvq_formats::fnt::parse_fntf_font(*bytes);
  if (!fntf) return std::nullopt;
  // The ids noted by the upload are dropped here; Loader::font records the texture of the returned
  // font instead.
  std::vector<TextureId> ignored;
  FrontUpload upload(front, ignored);
  return kvq_game::text::load_fe_font(upload, std::move(*fntf));
}

std::optional<HudArt> load_hud_art(fr::RendererFront& front, const std::filesystem::path& game_data_root,
                                   const LoadOptions& options) {
  HudArt art;
  Loader load(front, dash_hud_folder(game_data_root), art.textures);
  // The textures uploaded so far are already in art.textures, so giving up halfway frees them.
  const auto drop = [&]() -> std::optional<HudArt> {
    release_hud_art(art, front);
    return std::nullopt;
  };

  // Without car dials the km/h files hold even in mph.
  const bool mph = options.dials && options.miles_per_hour;
  art.speedo_spec = options.dials ? (mph ? options.dials->speed_mph : options.dials->speed_kmh) : kDefaultSpeedo;
  art.tach_spec = options.dials ? options.dials->tach : kDefaultTach;
  const bool n = options.night;

  // The dial's style is the index of its entry; "200m" or "300k" is looked up when the file has no
  // such index.
  const HudPicture speedo = load.picture(mph ? (n ? "speedMN.fsh" : "speedM.fsh") : (n ? "speedKN.fsh" : "speedK.fsh"),
                                         true, art.speedo_spec.style, mph ? "200m" : "300k");
  if (!speedo.present) return drop();
  const std::string_view needle2 = n ? "needle2N.fsh" : "needle2.fsh";
  // The tachometer's needle style also picks the speedometer's needle, and the one pivot computed
  // below serves both.
  const HudPicture sneedle = load.picture(needle2, true, art.tach_spec.needle_style, "need");
  if (!sneedle.present) return drop();
  art.speedo_dial = speedo.texture;
  art.speedo_needle = {sneedle.texture, sneedle.width, sneedle.height};

  if (art.tach_spec.needle_style <= 0) art.needle_cap = without_size(load.named(needle2, "cent"));
  std::optional<std::string_view> tach_name;
  // An empty name is turned into no name, because it would otherwise match an entry whose name is
  // blank.
  if (!options.tach_fallback_entry.empty()) tach_name = options.tach_fallback_entry;
  const HudPicture tach = load.picture(n ? "tachN.fsh" : "tach.fsh", true, art.tach_spec.style, tach_name);
  const HudPicture tneedle = load.picture(n ? "needleN.fsh" : "needle.fsh", true, art.tach_spec.needle_style, "need");
  // Dial and needle count only together; a texture that loaded alone is still in art.textures and
  // is freed with the others.
  art.tach_present = tach.present && tneedle.present;
  art.tach_dial = tach.texture;
  art.tach_needle = {tneedle.texture, tneedle.width, tneedle.height};
  // A negative pivot from the car's dials is raised to 0.
  const float pivot = static_cast<float>(std::max<std::int16_t>(art.tach_spec.needle_pivot, 0));
  art.speedo_needle_pivot = pivot;
  art.tach_needle_pivot = pivot;

  art.countdown = {load.named("321go.fsh", "3Sol"), load.named("321go.fsh", "2Sol"), load.named("321go2.fsh", "1Sol")};
  art.circle_tach = load.entry("circletach.fsh", 0);
  art.radar = load.entry("radar.fsh", 0);
  art.ping_meter = load.entry("pingmeter.fsh", 0);
  const HudPicture full = load.entry("circlefull.fsh", 0);
  const HudPicture outline = load.entry("circleoutline.fsh", 0);
  art.circles_present = full.present && outline.present;
  art.circle_full = full.texture;
  art.circle_outline = outline.texture;

  art.default_font = load.font("UniversC12b.ffn");
  art.font_14 = load.font("unviers9b.ffn");
  art.font_11 = load.font("unviers9bi.ffn");

  art.white_texture = upload_rgba(front, art.textures, {255, 255, 255, 255}, 1, 1);
  for (std::size_t i = 0; i < art.car_pictures.size(); ++i)
    art.car_pictures[i] = without_size(load.entry("car.fsh", static_cast<std::int64_t>(i)));
  for (const Gradient& g : kGradients) {
    art.*(g.field) = upload_rgba(front, art.textures, std::vector<std::uint8_t>(g.texels.begin(), g.texels.end()), g.w, g.h);
  }
  for (std::size_t i = 0; i < art.icons.size(); ++i) art.icons[i] = load.entry("replay.fsh", static_cast<std::int64_t>(i));

  art.place_trophies = {load.named("congrats3.fsh", "1.tg"), load.named("congrats4.fsh", "2.tg"),
                        load.named("congrats4.fsh", "3.tg")};
  art.place_overlays = {load.named("321go2.fsh", "1OL"),    load.named("321go.fsh", "2OL"),
                        load.named("321go.fsh", "3OL"),     load.named("congrats2.fsh", "4OL"),
                        load.named("congrats2.fsh", "5OL"), load.named("congrats2.fsh", "6OL"),
                        load.named("congrats2.fsh", "7OL"), load.named("congrats3.fsh", "8OL")};
  art.circle_full_2 = without_size(load.entry("circlefull.fsh", 0));
  art.congrats = load.entry("congrats1.fsh", 0);
  art.circle_outline_2 = without_size(load.entry("circleoutline.fsh", 0));
  for (std::size_t i = 0; i < art.factory_people.size(); ++i)
    art.factory_people[i] = without_size(load.entry("factorypeople.fsh", static_cast<std::int64_t>(i)));
  return art;
}

void build_track_map(HudArt& art, fr::RendererFront& front, const kvq_game::race::RaceTrack& track) {
  // Points with a non-finite coordinate are left out of the outline as well
  // as the bounds, so one bad slice cannot make the bounds infinite.
  std::vector<std::array<float, 2>> points;
  points.reserve(track.route.size());
  for (const std::uint64_t node : track.route) {
    // A route node without a slice has no position to read and is skipped.
    if (node >= track.slices.size()) continue;
    const auto& p = track.slices[node].position;
    if (!std::isfinite(p.x) || !std::isfinite(p.z)) continue;
    points.push_back({p.x, p.z});
  }
  // Fewer than two points make no outline, and a map built earlier is then left as it was.
  if (points.size() < 2) return;
  float min_x = points[0][0], max_x = min_x, min_z = points[0][1], max_z = min_z;
  for (const auto& p : points) {
    min_x = std::min(min_x, p[0]);
    max_x = std::max(max_x, p[0]);
    min_z = std::min(min_z, p[1]);
    max_z = std::max(max_z, p[1]);
  }
  art.track_map_points = std::move(points);
  const auto whole = [](float v) { return static_cast<float>(kvq_base::saturating_cast<std::int32_t>(v)); };
  const float size_x = whole(max_x - min_x);
  const float size_z = whole(max_z - min_z);
  TrackMap map;
  map.centre_x = whole(size_x * 0.5f + min_x);
  map.centre_z = whole(size_z * 0.5f + min_z);
  // Half the longer side plus a margin of 200: x from -100 to 500 and z from 0 to 400 give sizes
  // 600 and 400, centre (200, 200) and radius 500.
  map.radius = std::max(size_x, size_z) * 0.5f + 200.0f;
  // The old texture must leave art.textures as well; left in the list, it would be freed a second
  // time by release_hud_art.
  if (art.track_map) {
    fr::push_command(front, fr::FreeTexture{art.track_map->texture});
    std::erase(art.textures, art.track_map->texture);
  }
  map.texture = upload_rgba(front, art.textures, std::vector<std::uint8_t>(120 * 120 * 4, 0), 120, 120);
  art.track_map = map;
  // Dropped so that nothing cached under the previous map is used with the new one.
  art.map_cache.reset();
}

// Clearing the list makes a second call do nothing. The ids in the other members of art are left
// as they are and must not be drawn with after this.
void release_hud_art(HudArt& art, fr::RendererFront& front) {
  for (const TextureId t : art.textures) fr::push_command(front, fr::FreeTexture{t});
  // Committed, the ids serve the next HUD's uploads instead of new ones.
  if (!art.textures.empty()) fr::push_command(front, fr::CommitFrees{});
  art.textures.clear();
}

}  // namespace open_driftmoor::hud::art
