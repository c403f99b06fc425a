/*
 * Shows cars in the front end's room, sharing app.room between all steps. A car view element
 * either shows the car standing in the room or, with place types 1 to 3, a car of its own that is
 * rendered to a texture. Upkeep ticks the animation channels, from which tilt, roof morph and zoom
 * are read. Drawing then fills the room's draw list and one list per element with own place, and
 * render_offscreen_views, which must come after it, renders those lists and hands the textures to
 * the screen.
 */
#include "open_driftmoor/app/car_lights/room.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "kvq_assets/game_data.hpp"
#include "kvq_base/ascii.hpp"
#include "kvq_base/log.hpp"
#include "kvq_base/numeric.hpp"
#include "kvq_formats/files.hpp"
#include "kvq_formats/lc.hpp"
#include "kvq_renderer/solid.hpp"
#include "kvq_settings/enhanced/settings.hpp"
#include "kvq_ui/layout/car_view.hpp"
#include "kvq_ui/layout/panels.hpp"
#include "kvq_ui/layout/props.hpp"
#include "kvq_ui/layout/services.hpp"
#include "kvq_ui/layout/state.hpp"
#include "kvq_ui/layout/transition.hpp"
#include "kvq_world/world/car_model/damage.hpp"
#include "kvq_world/world/car_model/morph.hpp"
#include "open_driftmoor/app/car_lights.hpp"
#include "open_driftmoor/app/fe_choices.hpp"
#include "open_driftmoor/app/fe_room.hpp"
#include "open_driftmoor/app/fe_room/car_view_events.hpp"
#include "open_driftmoor/app/state.hpp"

namespace open_driftmoor::app::car_lights {
namespace {

namespace cm = kvq_game::world::car_model;
namespace fr = kvq_renderer::front;
namespace layout = kvq_game::layout;
using kvq_assets::texture::DecodedTexture;

constexpr std::string_view kCarViewClass = "KVQ5.3DCAR";
constexpr std::size_t kTiltLeft = 1, kTiltRight = 2, kZoomChannel = 3;

// A headless front counts as not drawing, so the loaders and the mesh updates behind this test
// leave it alone.
bool drawing(const state::AppState& app) { return app.front && !app.front->headless; }

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

std::vector<std::uint8_t> vertex_bytes(std::span<const kvq_renderer::solid::Vertex> vertices) {
  std::vector<std::uint8_t> out(vertices.size() * sizeof(kvq_renderer::solid::Vertex));
  // The copy is skipped for an empty list, where data() may be null and memcpy must not be given a
  // null pointer.
  if (!out.empty()) std::memcpy(out.data(), vertices.data(), out.size());
  return out;
}

// Two triangles share the diagonal from corner 0 to corner 2, so the corners of a quad must be
// listed in order around its edge.
constexpr std::uint32_t kQuadIndices[] = {0, 1, 2, 0, 2, 3};

// Empty when the file isn't found, can't be read or can't be decoded. The loaders then leave their
// slots unset, so a later call tries again.
std::optional<std::vector<DecodedTexture>> common_textures(const state::AppState& app) {
  const auto dir = kvq_assets::render_data_dir(kvq_assets::GameDataRoot{app.game_data_root});
  const auto path = kvq_formats::files::find_file_nocase(dir, "common.fsh");
  if (!path) return std::nullopt;
  auto bytes = kvq_formats::files::read_file(*path);
  if (!bytes) return std::nullopt;
  auto textures = kvq_assets::texture::decode_fsh_textures(*path, *bytes);
  if (!textures) return std::nullopt;
  return std::move(*textures);
}

// A turn of `turns` about y at `place`.
RoomTransform turned_at(float turns, const fe_room::RoomVec3& place) {
  // One whole turn is 1.0. A quarter turn gives c = 0 and s = 1, which sends the x axis to (0, 0,
  // -1).
  const float a = turns * 6.2831855f;
  const float c = std::cos(a), s = std::sin(a);
  return {c, 0, -s, 0, 0, 1, 0, 0, s, 0, c, 0, place[0], place[1], place[2], 1};
}

kvq_game::world::CarLighting own_car_light(std::uint8_t level) {
  kvq_game::world::CarLighting out;
  // The level scales both groups of nine values, so a car darkens together with its fading
  // element: 255 gives 0.4 and 0.9, and 0 gives black. The values from 21 on don't depend on the
  // level.
  const float l = static_cast<float>(level) / 255.0f;
  for (std::size_t i = 0; i < 9; ++i) {
    out.values[i] = 0.4f * l;
    out.values[12 + i] = 0.9f * l;
  }
  out.values[21] = 0.0f;
  out.values[22] = -0.707f;
  out.values[23] = 0.707f;
  for (std::size_t i = 24; i < 27; ++i) out.values[i] = 1.0f;
  return out;
}

// The lamps of the element that shows a car, corrected for its damage.
RoomLamps lamps_for(const state::AppState& app, const CarViewElement* e) {
  RoomLamps lamps = fe_car_lamps();
  // A null element, or one that doesn't ask for damage, gets the plain front-end lamps.
  if (e != nullptr && e->damage) apply_lamp_damage(lamps, car_source_damage(app, e->accessor));
  return lamps;
}

// The car and, once the shadow quad is loaded, its ground shadow under it.
void draw_car(const state::AppState& app, const cm::CarModel& model, const RoomTransform& at,
              const kvq_game::world::CarLighting& light, std::vector<DrawItem>& out) {
  // The list may already hold other draws, so only the items added from here on get the room flag.
  const std::size_t first = out.size();
  if (const auto shadow = room_car_shadow(app, model)) {
    const auto items = fe_room::room_car_draw_items(model, at, cm::CarDrawPose{}, kRoomPasses, light, shadow, false);
    out.insert(out.end(), items.begin(), items.end());
  } else {
    // Without a shadow the model is drawn alone at the same place, with the same passes and light.
    cm::CarDrawPose pose;
    pose.world = at;
    cm::append_car_model_draw_list(model, pose, kRoomPasses, light, out);
  }
  for (std::size_t i = first; i < out.size(); ++i) out[i].flags |= kRoomDraw;
}

}  // namespace

// Empty until load_room_shadow_quad has succeeded. The size depends on the model, while all cars
// share the quad and its material.
std::optional<fe_room::GroundShadow> room_car_shadow(const state::AppState& app, const cm::CarModel& model) {
  const auto& quad = app.room.shadow_quad;
  if (!quad.present) return std::nullopt;
  return fe_room::GroundShadow{quad.mesh, quad.material, fe_room::room_car_shadow_size(model)};
}

const std::array<cm::CarDrawPass, 3> kRoomPasses{{{0, 2, 0x10}, {1, 1, 0x40}, {1, 2, 0x80}}};

// Clears and refills the caller's vector, so a vector kept between frames keeps its memory.
void car_view_elements(const layout::screen::Screen& screen, std::vector<CarViewElement>& out) {
  out.clear();
  for (std::uint64_t i = 0; i < screen.elements.size(); ++i) {
    const auto& e = screen.elements[static_cast<std::size_t>(i)];
    if (e.id != kCarViewClass) continue;
    CarViewElement v;
    // The element's place in the screen's list, not its rank among the car views. The channels,
    // draw lists and textures in app.room are keyed by it.
    v.index = i;
    v.accessor = std::string(kvq_formats::lc::lc_element_str(e, "accessor").value_or(""));
    v.othersource = std::string(kvq_formats::lc::lc_element_str(e, "othersource").value_or(""));
    const auto type = layout::props::element_prop_number(screen, e, "positiontype");
    // A missing, infinite or NaN type becomes 0, which own_place rejects, so the element shows the
    // room's car.
    v.positiontype = type && std::isfinite(*type) ? kvq_base::saturating_cast<std::int64_t>(*type) : 0;
    const auto damage = layout::props::element_prop_number(screen, e, "damage");
    v.damage = damage && *damage != 0.0;
    const float alpha = layout::transition::element_transition_offset(screen, e).alpha;
    // The alpha is limited to 0 to 1 and then rounded to a byte: 0.5 gives 128, because lround
    // rounds halves away from zero.
    v.level = static_cast<std::uint8_t>(std::lround(std::clamp(alpha, 0.0f, 1.0f) * 255.0f));
    out.push_back(std::move(v));
  }
}

std::vector<CarViewElement> car_view_elements(const layout::screen::Screen& screen) {
  std::vector<CarViewElement> out;
  car_view_elements(screen, out);
  return out;
}

// True for the types whose element has a car and a place of its own. Other values, negative ones
// included, share the car standing in the room.
bool own_place(std::int64_t positiontype) { return positiontype >= 1 && positiontype <= 3; }

fe_room::RoomVec3 own_place_position(std::int64_t positiontype) {
  switch (positiontype) {
    case 1: return {-2.4f, 0.2f, 8.1f};
    case 2: return {2.4f, 0.2f, 8.1f};
    case 3: return {2.4f, -1.2f, 6.2f};
    // Reached just for types that own_place rejects, so test that first if the origin isn't
    // wanted.
    default: return {0.0f, 0.0f, 0.0f};
  }
}

// In each pair the first value switches the slot on and the second is its intensity. Here all
// slots are lit in full.
RoomLamps room_model_lamps() {
  RoomLamps out;
  out.fill({true, 1.0f});
  return out;
}

RoomLamps fe_car_lamps() {
  RoomLamps out;
  // All slots start off, so the ones not named below stay dark. Slot 8 is switched on but with
  // intensity 0.
  out.fill({false, 1.0f});
  for (std::size_t i : {0u, 1u}) out[i] = {true, 0.8f};
  for (std::size_t i : {2u, 3u, 10u, 11u}) out[i] = {true, 0.6f};
  out[8] = {true, 0.0f};
  out[9] = {true, 1.0f};
  return out;
}

void apply_lamp_damage(RoomLamps& lamps, const std::array<float, 10>& d) {
  const auto off = [&](std::initializer_list<std::size_t> slots) {
    // Damage can only switch a lamp off. The intensity stays as it was, and a slot that is already
    // off is never lit.
    for (std::size_t s : slots) lamps[s].first = false;
  };
  // The limit is strict: a damage of 30 keeps the lamps lit. The pairing isn't in slot order, as
  // d[4] puts out 3, 7 and 11 while d[6] puts out 2, 6 and 10.
  if (d[0] > 30.0f) off({0, 4});
  if (d[2] > 30.0f) off({1, 5});
  if (d[4] > 30.0f) off({3, 7, 11});
  if (d[6] > 30.0f) off({2, 6, 10});
  if (d[5] > 30.0f) off({8});
  if (d[8] > 30.0f) off({12, 13});
}

std::array<float, 10> car_source_damage(const state::AppState& app, std::string_view source) {
  // Drops an argument before the comparison, so "OwnedCars.Car(2)" is read as "OwnedCars.Car". The
  // damage then comes from the garage's selected car, whatever the argument was.
  if (const auto paren = source.find('('); paren != std::string_view::npos) source = source.substr(0, paren);
  source = trim(source);
  const auto* career = app.career.get();
  // Ten zeros mean no damage, so an unknown source or an absent career shows an intact car.
  if (career == nullptr) return {};
  // The used-car market's cars are not readable through the career's view
  // yet: "UsedCar.Car" gives zeros like any other name.
  if (source == "OwnedCars.Car" && career->selected_garage_index() < career->garage_size()) {
    if (const auto* car = career->garage_car()) return car->damage;
  }
  return {};
}

std::optional<fe_room::RoomSprite> load_room_sprite(std::span<const DecodedTexture> textures, fr::RendererFront& front,
                                                    const fr::MeshResource& quad, std::string_view name) {
  // Looks for the exact name through the whole list first, then again ignoring case. An exact
  // match late in the list thus wins over a differently cased one before it.
  const DecodedTexture* found = nullptr;
  for (const auto& t : textures)
    if (trim(t.name) == name) {
      found = &t;
      break;
    }
  if (found == nullptr) {
    for (const auto& t : textures)
      if (kvq_base::ascii::iequals(t.name, name)) {
        found = &t;
        break;
      }
  }
  if (found == nullptr) return std::nullopt;
  const auto levels = kvq_assets::texture::quantize_texture_levels(*found);
  const auto texture = fr::upload_image_levels(front, found->width, found->height, levels);
  // Each sprite gets a mesh of its own, though all are made from the same quad.
  const auto mesh = fr::create_resource(front, quad);
  fr::MaterialDesc desc;
  desc.base_texture = texture;
  desc.blended = 1;
  const auto material = fr::create_material(front, desc);
  return fe_room::RoomSprite{true, mesh, material};
}

void load_room_sprites(state::AppState& app) {
  auto& r = app.room;
  // The CARG sprite's flag stands for the whole set: once it is loaded, further calls return at
  // once without reading the file.
  if (r.carg.present || !drawing(app)) return;
  const auto textures = common_textures(app);
  if (!textures) return;
  using kvq_renderer::solid::Vertex;
  // A quad one unit wide, centred on the origin and facing along z.
  const Vertex quad[4] = {{{-0.5f, -0.5f, 0}, {0, 0, 1}, {0, 0}, {1, 1, 1, 1}},
                          {{0.5f, -0.5f, 0}, {0, 0, 1}, {1, 0}, {1, 1, 1, 1}},
                          {{0.5f, 0.5f, 0}, {0, 0, 1}, {1, 1}, {1, 1, 1, 1}},
                          {{-0.5f, 0.5f, 0}, {0, 0, 1}, {0, 1}, {1, 1, 1, 1}}};
  const auto bytes = vertex_bytes(quad);
  const fr::MeshResource mesh{bytes, kQuadIndices};
  fe_room::RoomSprite* slots[] = {&r.carg, &r.spik, &r.glnt};
  const std::string_view names[] = {"CARG", "SPIK", "GLNT"};
  // A sprite that isn't found leaves its slot as it was, and the others are still loaded.
  for (std::size_t i = 0; i < 3; ++i)
    if (auto s = load_room_sprite(*textures, *app.front, mesh, names[i])) *slots[i] = *s;
}

void load_room_shadow_quad(state::AppState& app) {
  auto& r = app.room;
  if (r.shadow_quad.present || !drawing(app)) return;
  const auto textures = common_textures(app);
  if (!textures) return;
  // The name must match exactly here, without the trimming and case folding used for the sprites.
  const auto it = std::find_if(textures->begin(), textures->end(), [](const auto& t) { return t.name == "SHAD"; });
  if (it == textures->end()) return;
  using kvq_renderer::solid::Vertex;
  // This quad lies flat and faces up, and reaches from -1 to 1, so it is two units wide before the
  // shadow's size is applied.
  const Vertex quad[4] = {{{-1, 0, -1}, {0, 1, 0}, {0, 0}, {1, 1, 1, 1}},
                          {{1, 0, -1}, {0, 1, 0}, {1, 0}, {1, 1, 1, 1}},
                          {{1, 0, 1}, {0, 1, 0}, {1, 1}, {1, 1, 1, 1}},
                          {{-1, 0, 1}, {0, 1, 0}, {0, 1}, {1, 1, 1, 1}}};
  const auto bytes = vertex_bytes(quad);
  auto& front = *app.front;
  const auto texture = fr::upload_image_levels(front, it->width, it->height, it->levels);
  const auto mesh = fr::create_resource(front, fr::MeshResource{bytes, kQuadIndices});
  fr::MaterialDesc desc;
  desc.base_texture = texture;
  desc.blended = 1;
  // On the floor under the car: drawn with the room, or the floor covers it.
  desc.scene_flag = 1;
  r.shadow_quad = {true, mesh, fr::create_material(front, desc)};
}

// Gives the strongest zoom, from 0 to 1, among the elements that show the room's car, so one that
// is zooming in isn't held back by another at rest. Without a base screen it is 0.
float room_zoom(const state::AppState& app, std::span<const CarViewElement> elements) {
  const auto* base = fe::base_screen(app.fe);
  if (base == nullptr) return 0.0f;
  // The channels count in 128ths of a second: 1500 ms is tick 192. Multiplied in 32 bits, the
  // clock would overflow after a little over nine hours.
  const auto t = static_cast<std::int64_t>(std::uint64_t{base->clock_ms} * 128 / 1000);
  float zoom = 0.0f;
  for (const auto& e : elements) {
    if (own_place(e.positiontype)) continue;
    const auto it = app.room.room_channels.find(e.index);
    // A channel never started counts for nothing.
    if (it == app.room.room_channels.end() || it->second.part_directions[kZoomChannel] == 0) continue;
    const auto s = static_cast<std::int64_t>(it->second.part_start_ticks[kZoomChannel]);
    // A zoom lasts 64 ticks, half a second: started at tick 160, it stands at 0.5 at tick 192. A
    // start still ahead gives a negative difference, which is held at 0.
    const float z = std::clamp(static_cast<float>(t - s) / 64.0f, 0.0f, 1.0f);
    // A negative direction runs backwards from 1 to 0, so a finished zoom-out adds nothing.
    zoom = std::max(zoom, it->second.part_directions[kZoomChannel] > 0 ? z : 1.0f - z);
  }
  return zoom;
}

float room_morph_target(std::uint32_t level, std::uint32_t keys) {
  const float k = static_cast<float>(keys);
  // Spreads levels 0 to 255 over 0 to keys: level 128 with 4 keys gives about 2.01. The result
  // never passes keys, and 0 keys gives 0.
  return std::min(k, std::max(0.0f, static_cast<float>(level) * k / 255.0f));
}

// Fades in over the first key and out over the last. With 4 keys, position 0.5 gives 0.5, position
// 2 gives 1 and position 3.25 gives 0.75.
float morph_fade_factor(float pos, std::uint32_t keys) {
  const float k = static_cast<float>(keys);
  if (pos < 1.0f) return std::max(pos, 0.0f);
  if (pos >= k - 1.0f) return k - pos;
  return 1.0f;
}

void tween_step(fe_room::RoomTween& t, std::uint32_t frame_ms) {
  // The value is taken before the time moves on, so a new tween first shows its start. A duration
  // of 0 jumps straight to the end value, without a division by zero. With a duration of 200 from
  // 0 to 1, 50 ms elapsed gives 0.25.
  t.value = t.elapsed_ms < t.duration_ms
                ? t.from + (t.to - t.from) * static_cast<float>(t.elapsed_ms) / static_cast<float>(t.duration_ms)
                : t.to;
  // Stops at the largest value instead of wrapping, as a wrapped time would start a finished tween
  // again.
  t.elapsed_ms = static_cast<std::uint32_t>(
      std::min<std::uint64_t>(std::uint64_t{t.elapsed_ms} + frame_ms, std::numeric_limits<std::uint32_t>::max()));
}

// The numbered steps depend on their order: views get their channels first, the channels are
// ticked next, and tilt and morph then read the fresh values. Elements without a car still get
// their channels ticked.
void room_element_upkeep(state::AppState& app, std::span<const CarViewElement> elements, bool roof_open) {
  auto& r = app.room;
  auto* base = fe_room::room_base_screen(app);
  // 1. Which views animate, and the views' own state machines.
  for (const auto& e : elements) {
    const auto view = fe_room::room_car_for_view(app, e.index);
    // Checked again on each call, so a view leaves the set when its car goes or the new model has
    // no morph keys.
    if (view && r.car_views[*view].morph_keys > 0) r.animatable_views.insert(e.index);
    else r.animatable_views.erase(e.index);
    if (base != nullptr) {
      const auto events = layout::car_view::set_car_view_state(*base, e.index, roof_open);
      fe_room::apply_car_view_events(app, e.index, events);
    }
    // Leaves an existing entry as it is, so running animations go on. A new element gets its entry
    // in time for the tick below.
    r.room_channels.try_emplace(e.index);
  }
  // 2. The channels, with their sounds.
  const auto now =
      base != nullptr ? static_cast<std::uint32_t>(std::uint64_t{base->clock_ms} * 128 / 1000) : std::uint32_t{0};
  // Goes through the whole map, so a channel whose element isn't in this call's list is ticked
  // too.
  for (auto& [index, channels] : r.room_channels) {
    for (const auto& ev : layout::services::room_channels_tick(channels, now))
      if (ev.kind == 0) app.fe.services->play_fe_sound(app, ev.value);
  }
  // 3. Damage meshes at the car detail level.
  if (drawing(app)) {
    const auto detail = fe_choices::option_choice(app, "Graphics.CarDetail");
    // The detail index is capped to fit a byte, and an unknown option counts as 0.
    const auto deform = static_cast<std::uint8_t>(detail ? std::min<std::uint32_t>(detail->index, 255) : 0);
    for (const auto& e : elements) {
      const auto view = fe_room::room_car_for_view(app, e.index);
      if (!view) continue;
      // A view that shows no damage passes ten zeros, so the update still runs for it with an
      // undamaged car.
      const auto damage = e.damage ? car_source_damage(app, e.accessor) : std::array<float, 10>{};
      cm::update_car_damage_mesh(r.car_views[*view].model, *app.front, damage, false, deform);
    }
  }
  // 4. Tilt and the roof's morph.
  for (const auto& e : elements) {
    const auto view = fe_room::room_car_for_view(app, e.index);
    if (!view) continue;
    auto& v = r.car_views[*view];
    const auto& ch = r.room_channels[e.index];
    // The two sides get opposite signs: a part value of 1700 gives 1 on the first and -1 on the
    // second.
    v.tilt = {static_cast<float>(ch.part_values[kTiltLeft]) / 1700.0f,
              -static_cast<float>(ch.part_values[kTiltRight]) / 1700.0f};
    const std::uint32_t level = std::min<std::uint32_t>(ch.part_values[0], 255);
    // The mesh is touched only when the level has changed since the last call and the new level
    // moves the position.
    if (drawing(app) && v.morph_keys > 0 && level != v.morph_level) {
      v.morph_level = level;
      const float p = room_morph_target(level, v.morph_keys);
      if (p != v.morph_pos) {
        v.morph_pos = p;
        const float key = std::floor(p);
        // The position splits into a key and a blend: 2.25 goes a quarter of the way from key 2 to
        // key 3.
        kvq_game::world::car_model::morph::apply_car_morph(v.model, *app.front, 1, static_cast<std::uint64_t>(key),
                                                           static_cast<std::uint64_t>(key) + 1, p - key);
      }
    }
    // A base of 0 leaves the fade untouched. Otherwise it is worked out from the base again on
    // each call, so the factors don't pile up.
    if (v.morph_fade_base != 0.0f) v.morph_fade = v.morph_fade_base * morph_fade_factor(v.morph_pos, v.morph_keys);
  }
  // 5.
  for (auto& v : r.car_views)
    for (auto& t : v.tweens) tween_step(t, app.frame.frame_ms);
}

// Turns the transform's three axes into a unit quaternion stored x, y, z, w. Each axis is divided
// by its own length first, so a scaled transform gives the same rotation as an unscaled one.
std::array<float, 4> transform_rotation(const RoomTransform& m) {
  fe_room::RoomVec3 ax[3];
  for (std::size_t a = 0; a < 3; ++a) {
    const float x = m[4 * a], y = m[4 * a + 1], z = m[4 * a + 2];
    const float len = std::sqrt(x * x + y * y + z * z);
    ax[a] = len > 0.0f ? fe_room::RoomVec3{x / len, y / len, z / len} : fe_room::RoomVec3{0, 0, 0};
  }
  // Column-vector matrix R with columns the axes: R[i][j] = ax[j][i].
  const auto R = [&](std::size_t i, std::size_t j) { return ax[j][i]; };
  std::array<float, 4> q{0, 0, 0, 1};
  const float trace = R(0, 0) + R(1, 1) + R(2, 2);
  // The branch is picked so that the divisor s stays well away from zero for a true rotation. No
  // rotation has trace 3, so s = 4 and w = 1. A half turn about y has trace -1 and w = 0, so it
  // takes the R(1, 1) branch and gives (0, 1, 0, 0).
  if (trace > 0.0f) {
    const float s = std::sqrt(trace + 1.0f) * 2.0f;
    q = {(R(2, 1) - R(1, 2)) / s, (R(0, 2) - R(2, 0)) / s, (R(1, 0) - R(0, 1)) / s, 0.25f * s};
  } else if (R(0, 0) > R(1, 1) && R(0, 0) > R(2, 2)) {
    const float s = std::sqrt(1.0f + R(0, 0) - R(1, 1) - R(2, 2)) * 2.0f;
    q = {0.25f * s, (R(0, 1) + R(1, 0)) / s, (R(0, 2) + R(2, 0)) / s, (R(2, 1) - R(1, 2)) / s};
  } else if (R(1, 1) > R(2, 2)) {
    const float s = std::sqrt(1.0f + R(1, 1) - R(0, 0) - R(2, 2)) * 2.0f;
    q = {(R(0, 1) + R(1, 0)) / s, 0.25f * s, (R(1, 2) + R(2, 1)) / s, (R(0, 2) - R(2, 0)) / s};
  } else {
    const float s = std::sqrt(1.0f + R(2, 2) - R(0, 0) - R(1, 1)) * 2.0f;
    q = {(R(0, 2) + R(2, 0)) / s, (R(1, 2) + R(2, 1)) / s, 0.25f * s, (R(1, 0) - R(0, 1)) / s};
  }
  const float n = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
  // Written as !(n > 0) so that a NaN is caught together with zero. Such input gives no rotation.
  if (!(n > 0.0f) || !std::isfinite(n)) return {0, 0, 0, 1};
  for (float& c : q) c /= n;
  return q;
}

void draw_room_car_lights(state::AppState& app, const cm::CarModel& model, const RoomTransform& transform,
                          const RoomLamps& lamps, std::vector<DrawItem>& out) {
  thread_local std::vector<LightItem> items;
  CarLightState slots;
  for (std::size_t i = 0; i < kLampSlots; ++i) {
    slots.lit[i] = lamps[i].first ? 1 : 0;
    slots.intensity[i] = lamps[i].second;
  }
  // The position is the transform's last row, and its y is also passed on its own to
  // draw_car_lights below.
  const BodyPose pose{{transform[12], transform[13], transform[14]}, transform_rotation(transform)};
  {
    // The lamps read the race's sprites and camera: in the room they are the
    // room's own sprites from common.fsh, seen from the room camera.
    auto& visuals = app.race.visuals;
    const auto slot = [](const fe_room::RoomSprite& s) {
      return race_stages::visuals::EffectSlot{s.present ? 1u : 0u, s.mesh, s.material};
    };
    // The race's sprites and camera are put back right after the call. Nothing may leave the block
    // in between, or the race would go on with the room's sprites and camera.
    const std::array saved{visuals.carg, visuals.spik, visuals.glnt};
    const auto camera = app.scene_state.camera;
    visuals.carg = slot(app.room.carg);
    visuals.spik = slot(app.room.spik);
    visuals.glnt = slot(app.room.glnt);
    app.scene_state.camera = app.room.fe_camera;
    draw_car_lights(app, model, pose, transform[13], slots, true, items);
    visuals.carg = saved[0];
    visuals.spik = saved[1];
    visuals.glnt = saved[2];
    app.scene_state.camera = camera;
  }
  for (const auto& item : items) {
    // Only plain items go on to the room's list; the other kinds are dropped.
    if (item.kind != LightItem::Kind::plain) continue;
    DrawItem d = item.draw;
    d.flags |= kRoomDraw;
    out.push_back(d);
  }
}

void draw_room_cars(state::AppState& app, std::span<const CarViewElement> elements, const RoomTransform& car,
                    float spin, const kvq_game::world::CarLighting& room_light, bool room_car_stands,
                    std::vector<DrawItem>& out) {
  auto& r = app.room;
  // The first element that shares the room's car decides whether its lamps show damage. If there
  // is none, the lamps stay undamaged.
  const CarViewElement* shows_room_car = nullptr;
  for (const auto& e : elements)
    if (!own_place(e.positiontype)) {
      shows_room_car = &e;
      break;
    }
  // The lists are emptied but not removed, so an element without a car this time ends with an
  // empty list, which render_offscreen_views skips.
  for (auto& list : r.element_draws) list.second.clear();
  for (auto& v : r.car_views) {
    const CarViewElement* own = nullptr;
    // An own car is matched by its element's index. The room's car has element -1, which no index
    // equals, so it falls through to the branch below.
    for (const auto& e : elements)
      if (own_place(e.positiontype) && static_cast<std::int64_t>(e.index) == v.element) own = &e;
    if (own != nullptr) {
      auto& list = r.element_draws[own->index];
      // The negated spin turns these cars with the opposite sign to the angle passed in.
      const auto at = turned_at(-spin, own_place_position(own->positiontype));
      draw_car(app, v.model, at, own_car_light(own->level), list);
      draw_room_car_lights(app, v.model, at, lamps_for(app, own), list);
    } else if (room_car_stands && v.element == -1) {
      draw_car(app, v.model, car, room_light, out);
      draw_room_car_lights(app, v.model, car, lamps_for(app, shows_room_car), out);
    }
  }
}

void render_offscreen_views(state::AppState& app) {
  if (!drawing(app)) return;
  auto& r = app.room;
  auto& front = *app.front;
  for (auto& [index, draws] : r.element_draws) {
    // An element without draws isn't rendered again. A texture it got earlier stays in
    // view_textures and is still handed to the screen below.
    if (draws.empty()) continue;
    auto scene = kvq_renderer::scene::default_scene();
    // Copies the draws, so the element's list keeps its memory for the next fill.
    scene.draws = draws;
    scene.sun_dir = {r.room_sun_dir[0], r.room_sun_dir[1], r.room_sun_dir[2]};
    scene.ambient = r.room_ambient_level;
    fr::OffscreenRequest request;
    // A surface with no width or height still asks for at least one pixel each way.
    request.width = std::max<std::uint32_t>(front.surface_width, 1);
    request.height = std::max<std::uint32_t>(front.surface_height, 1);
    // Passes on the element's earlier texture for reuse, so a view drawn on each frame needn't ask
    // for a new one.
    if (const auto it = r.view_textures.find(index); it != r.view_textures.end()) request.reuse = it->second;
    r.view_textures[index] = fr::render_offscreen_texture(front, scene, r.fe_camera, request);
  }
  if (auto* base = fe_room::room_base_screen(app)) {
    for (const auto& [index, texture] : r.view_textures)
      layout::state::set_car_view_slot(*base, index, static_cast<std::int32_t>(texture));
  }
}

}  // namespace open_driftmoor::app::car_lights
