/*
 * Sorts the frame's items into draw lists and works out which pipeline each needs.
 * build_draw_lists writes one record per item at the item's own index, so a number in a list
 * indexes both items and records. Later steps edit those records and lists in place:
 * switch_solid_draws changes the kind in a key, sky_after_opaque decides whether the sky can
 * follow the opaque draws, and depth_test_sky marks its keys. pass_variant and pipeline_index then
 * turn a finished key into a pipeline number.
 */
#include "kvq_renderer/gpu/lists.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "kvq_renderer/gpu/core.hpp"
#include "kvq_renderer/gpu/fill.hpp"
#include "kvq_renderer/gpu/levels.hpp"
#include "kvq_renderer/gpu/pipelines.hpp"

namespace kvq_renderer::gpu::lists {

namespace {

// Which list an item's material puts it in, before the leave-out rules.
std::size_t list_of(const scene::DrawItem& item, const Material& m) {
  if (item.overlay != 0) return kOverlay;
  if (m.scene_flag != 1) return kSky;
  if (m.blended == 0) return kOpaque;
  return item.blend_with_opaque == 1 ? kOpaque : kBlended;
}

}  // namespace

// Items past kMaxItems get no record. With in.temporal set, out.roles and out.temporal_sky must
// both be given, since they are written without a null check.
ListFlags build_draw_lists(scene::DrawnItems items, const ListInputs& in, const ListOutputs& out) {
  out.records->clear();
  out.lists->clear();
  if (out.roles) out.roles->clear();
  if (out.temporal_sky) out.temporal_sky->clear();
  ListFlags flags;
  const std::size_t n = std::min(items.size(), kMaxItems);
  const auto& levels = *in.levels;
  const bool rounded = levels[levels::kE42] != 0;
  for (std::size_t i = 0; i < n; ++i) {
    const scene::DrawItem& item = items[i];
    DrawRecord r;
    r.sky_texture = in.sky_texture;
    // Both indices are checked before use; an item that fails either still gets a record, marked
    // unusable.
    const bool known = item.material < in.materials.size() && item.mesh < in.mesh_count;
    const Material* m = known ? &in.materials[item.material] : nullptr;
    if (m != nullptr && in.mirror_pass == 0 && m->sky_map != 0 && item.sky &&
        item.sky->sky_textures[0][0] != 2) {
      if (m->sky_map_index > 2) {
        m = nullptr;
      } else {
        const auto& pair = item.sky->sky_textures[m->sky_map_index];
        // The item brings its own sky texture. An index past the texture count makes the whole
        // item unusable instead of falling back to the shared sky.
        if (pair[0] != 0) {
          if (pair[1] >= in.texture_count) {
            m = nullptr;
          } else {
            r.own_sky = 1;
            r.sky_texture = pair[1];
          }
        }
      }
    }
    if (m == nullptr) {
      // Left out rather than stopping the frame; the object is filled as
      // having no material.
      r.usable = 0;
      r.own_sky = 0;
      r.sky_texture = in.sky_texture;
      r.mesh = item.mesh;
      ++flags.unusable;
      // Pushed even though it is never listed, to keep record i in step with item i.
      out.records->push_back(r);
      if (in.temporal) {
        out.roles->push_back(1.0f);
        out.temporal_sky->push_back(0);
      }
      continue;
    }
    const std::size_t list = list_of(item, *m);
    // These items keep their full record and only stay out of the lists.
    const bool left_out = (item.hide_in_mirror != 0 && in.mirror_pass != 0) || item.shadow_only != 0 ||
                          (in.beam_volumes && (item.flags & scene::kBeamMark) != 0);
    const bool blended = m->blended != 0;
    const bool layered = blended && m->blend_mode == 0 &&
                         (r.own_sky != 0 || item.blob_planes.has_value() ||
                          (m->env_weight > 0.0f && in.mirror_pass == 0));
    std::uint8_t cull = 0;
    if (m->cull == 0) {
      // Two flips cancel: a flipped item seen in a mirrored view has its usual winding again and
      // keeps 0.
      cull = 1;
    } else if (((item.flip_winding ^ in.mirror_view) & 1) != 0) {
      cull = static_cast<std::uint8_t>(m->flip_cull + 1);
    }
    const std::uint8_t s = m->scene_flag == 1 ? 1 : 0;
    const std::uint8_t tested = m->alpha_mode & 1;
    // The third key part is the kind: 5 for layered, 0 or 1 for blended, 2 for opaque and 4 for
    // opaque with an alpha test. key_a leaves the alpha test out for all of them.
    if (layered) {
      r.key_a = make_key(s, cull, 5, 0);
      r.key_b = make_key(s, cull, 5, tested);
    } else if (blended) {
      r.key_a = make_key(s, cull, 0, m->blend_mode);
      r.key_b = make_key(s, cull, tested, m->blend_mode);
    } else {
      r.key_a = make_key(s, cull, 2, 0);
      r.key_b = make_key(s, cull, static_cast<std::uint8_t>(2 + 2 * ((item.alpha_test | tested) & 1)), 0);
    }
    const bool two_pass_capable = blended && m->alt_group == 1;
    // Mode 2 lets each item choose; any other mode is the choice for all.
    const std::uint8_t choice = in.effects_mode == 2 ? item.two_pass_choice : in.effects_mode;
    r.two_pass = two_pass_capable ? choice : 0;
    r.material_word = item.material * 2;
    // The low bit picks between a material's two bind groups. Material 7 gives 15 for choice 0 and
    // 14 for choice 1.
    if (two_pass_capable && m->alt_bind_group) r.material_word |= (choice ^ 1u) & 1u;
    r.mesh = item.mesh;
    if (rounded && item.mesh < in.rounded_meshes.size() && in.rounded_meshes[item.mesh]) {
      // From here on the record's mesh may differ from the item's, so later steps look bounds up
      // through the record.
      r.mesh = *in.rounded_meshes[item.mesh];
    }
    out.records->push_back(r);
    if (!left_out) {
      out.lists->lists[list].push_back(static_cast<std::uint32_t>(i));
      if (list == kBlended) {
        if (item.soft_fade > 0.0f) flags.soft_particles = true;
        if (tested != 0) flags.blended_alpha_tested = true;
      }
    }
    if (in.temporal) {
      // Sky is 2 and plain opaque 0. A blended material drawn in the opaque list still counts as
      // 1.
      out.roles->push_back(list == kSky ? 2.0f : (list == kOpaque && !blended ? 0.0f : 1.0f));
      out.temporal_sky->push_back(list == kSky ? 1 : 0);
    }
  }
  if (levels[levels::kE12] == 0) flags.soft_particles = false;
  return flags;
}

// Bit 0 stands for surface and bit 1 for particle or flare, so a surface that flares gets 3, as
// does a particle with a surface.
std::uint8_t object_slot(const Object& o) {
  const bool particle = o.hdr[1] > 0.0f || o.hdr[2] > 1.5f || o.soft[0] > 0.0f;
  const bool surface = o.refl[0] > 0.5f;
  const bool flare = o.hdr[0] > 1.0f;
  if (particle) return surface ? 3 : 2;
  if (surface) return flare ? 3 : 1;
  return flare ? 2 : 0;
}

static_assert(DrawRecord{}.features == pipelines::kAllFeatures, "a record takes every step until filled");
static_assert((pipelines::kAllFeatures << kFeatureShift) < (1u << kSlotShift), "the feature word fits below the slot");

// A bit left clear while the shader's test would pass drops a visible step, so a change to one
// side has to be made on the other.
std::uint16_t object_features(const Object& o, const Globals& g) {
  // The shader's own tests of each step, on the same fields.
  std::uint16_t f = 0;
  // The sphere map stays out of the mirror's view; the decal needs the
  // headlights on.
  if (o.env_mix[0] > 0.0f && g.ambient[2] < 0.5f) f |= pipelines::kFeatureEnv;
  if (o.sky_on[0] > 0.5f) f |= pipelines::kFeatureSky;
  if (o.shadow_on[1] > 0.5f && g.headlight_on[1] > 0.5f) f |= pipelines::kFeatureHead;
  if (o.shadow_on[0] > 0.5f) f |= pipelines::kFeatureProj;
  // The shader tests the reference both ways (> 0 and <= 0).
  if (!(o.shadow_on[3] <= 0.0f)) f |= pipelines::kFeatureTest;
  const float fog = o.sky_on[1] > 0.5f ? g.sky_fog[3] : g.fog[3];
  if (!(fog <= 0.0f)) f |= pipelines::kFeatureFog;
  if (o.env_mix[1] > 0.5f && (g.headlight_on[0] > 0.5f || g.beacon_on[0] > 0.5f)) f |= pipelines::kFeatureNight;
  if (o.shadow_on[2] != 0.0f) f |= pipelines::kFeatureBias;
  if (!(o.lit_a[3] > 0.5f)) f |= pipelines::kFeatureDiffuse;
  return f;
}

std::uint8_t solid_byte(const Object& o, bool has_material, std::uint8_t texture_alpha, std::uint8_t mesh_opaque) {
  if (!has_material || !(o.refl[0] < 1.5f) || o.light[3] != 1.0f || !(o.lit_d[3] < 2.5f)) return 0;
  // The bar lies one above the midpoint between 255 and the alpha reference. A reference of 128
  // gives 192.5, so 193 passes and 192 does not; at 255 the bar is 256 and no byte can pass.
  const float need = 1.0f + 0.5f * (255.0f + std::max(0.0f, o.shadow_on[3]));
  if (!(static_cast<float>(texture_alpha) >= need)) return 0;
  return mesh_opaque == 1 ? 1 : 0;
}

void switch_solid_draws(std::vector<DrawRecord>& records, std::span<const std::uint32_t> opaque,
                        std::span<const std::uint8_t> solid) {
  for (const std::uint32_t w : opaque) {
    DrawRecord& r = records[w];
    if (key_byte(r.key_b, 2) == 4 && r.two_pass == 0 && w < solid.size() && solid[w] == 1) {
      // Changes kind 4 to 6 in key_b alone. Under MSAA that moves the draw from variant 9 to 12;
      // without it both kinds are variant 0.
      r.key_b = (r.key_b & ~(0xFFu << 16)) | (6u << 16);
    }
  }
}

// Takes the sphere in model space and tests it against the far plane carried into that space, so a
// scaled or skewed model needs no new radius. Close to that plane z and w nearly cancel, which is
// why the sums are in double. Touching the plane counts as outside, and NaN gives false.
bool within_far_plane(const std::array<double, 16>& view_proj, const Mat4& model, const std::array<float, 4>& sphere,
                      float offset) {
  // z + offset w - w over the sphere, with (z, w) rows of view_proj x model.
  std::array<double, 4> d{};
  for (std::size_t c = 0; c < 4; ++c) {
    for (std::size_t k = 0; k < 4; ++k) {
      const double m = model[c * 4 + k];
      d[c] += (view_proj[k * 4 + 2] + (double{offset} - 1.0) * view_proj[k * 4 + 3]) * m;
    }
  }
  const double centre = d[0] * sphere[0] + d[1] * sphere[1] + d[2] * sphere[2] + d[3];
  const double reach = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]) * std::max(sphere[3], 0.0f);
  return centre + reach < 0.0;
}

// True means the sky can be drawn after the opaque list. Draws pushed fully onto the far plane are
// then moved from that list to far, since they would otherwise compete with the sky. On false the
// lists are unchanged and far is empty.
bool sky_after_opaque(const SkyOrderInputs& in, DrawLists& lists, std::vector<std::uint32_t>& far) {
  far.clear();
  const auto& sky = lists.lists[kSky];
  auto& opaque = lists.lists[kOpaque];
  if (sky.empty() || opaque.empty()) return false;
  for (const std::uint32_t w : sky) {
    if (!within_far_plane(in.fill->view_proj, in.items[w].model, in.meshes[in.records[w].mesh].sphere, 0.0f)) {
      return false;
    }
  }
  for (const std::uint32_t w : opaque) {
    const DrawRecord& r = in.records[w];
    const std::uint8_t kind = key_byte(r.key_b, 2);
    if (r.two_pass != 0 || (kind != 2 && kind != 4 && kind != 6)) {
      far.clear();
      return false;
    }
    const scene::DrawItem& item = in.items[w];
    // The vertex stage pushes a draw away by its offset, up to the far plane;
    // from 1 on every vertex lands on it.
    const float offset = fill::depth_offset(*in.fill, in.materials[item.material].depth_bias, item.depth_bias);
    // Draws with an offset of 1 or more are set aside; a smaller positive offset passes only if
    // the whole sphere stays in front of the far plane after the push.
    if (offset >= 1.0f) {
      far.push_back(w);
    } else if (offset > 0.0f && !within_far_plane(in.fill->view_proj, item.model, in.meshes[r.mesh].sphere, offset)) {
      far.clear();
      return false;
    }
  }
  if (far.empty()) return true;
  // `far` holds its draws in the opaque list's order: one pass takes them out.
  std::size_t kept = 0, next = 0;
  // With opaque 3, 5, 8 and far 5, this leaves 3, 8. The write position never passes the read
  // position, so nothing unread is overwritten.
  for (const std::uint32_t w : opaque) {
    if (next < far.size() && far[next] == w) {
      ++next;
    } else {
      opaque[kept++] = w;
    }
  }
  opaque.resize(kept);
  return true;
}

void to_far_plane(Object& o) {
  // Copies the w row of the matrix over the z row, so z / w is 1 at each vertex.
  for (std::size_t c = 0; c < 4; ++c) o.mvp[c * 4 + 2] = o.mvp[c * 4 + 3];
  o.lit_dir[3] = 0.0f;
}

void depth_test_sky(std::vector<DrawRecord>& records, std::span<const std::uint32_t> sky) {
  for (const std::uint32_t w : sky) {
    // Sky records are built with this bit clear; setting it makes pipeline_index pick the other
    // pipeline of the pair.
    records[w].key_a |= 1u;
    records[w].key_b |= 1u;
  }
}

// Numbers depend on msaa: 9 is the alpha-tested opaque draw with it and a layered draw without it,
// so an index made for one setting is wrong for the other. b3 has to stay within 0 to 3, or kind 0
// would run into the numbers of kinds 1 and 3.
std::uint32_t pass_variant(std::uint8_t kind, std::uint8_t b3, bool msaa) {
  switch (kind) {
    case 0:
      return b3 + 1u;
    case 1:
    case 3:
      return b3 + 5u;
    case 4:
      return msaa ? 9 : 0;
    case 5:
      return (msaa ? 10u : 9u) + (b3 & 1u);
    case 6:
      return msaa ? 12 : 0;
    default:
      return 0;
  }
}

std::uint32_t pipeline_index(std::uint8_t slot, DrawKey key, bool msaa) {
  const std::uint32_t v = pass_variant(key_byte(key, 2), key_byte(key, 3), msaa);
  // Each variant owns six places, three cull values times two for the key's low bit. Variant 5
  // with cull 2 and the bit set is 5 * 6 + 4 + 0 = 34, on top of the slot.
  return (std::uint32_t{slot} << kSlotShift) + v * 6 + key_byte(key, 1) * 2u + (1u - (key_byte(key, 0) & 1u));
}

std::uint8_t near_debug_mode(std::optional<std::string_view> text) {
  if (!text) return 0;
  std::string_view t = *text;
  // from_chars does not accept a plus sign, so one is removed first.
  if (!t.empty() && t.front() == '+') t.remove_prefix(1);
  unsigned value = 0;
  const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), value);
  // The whole text has to be a number up to 255: "12x", "-1", "256" and a lone "+" all give 0.
  if (t.empty() || ec != std::errc() || end != t.data() + t.size() || value > 255) return 0;
  if (value <= 2 || value == 5) return static_cast<std::uint8_t>(value);
  // Other values fold by parity, so 7 becomes 3 and 6 becomes 4.
  return (value & 1u) != 0 ? 3 : 4;
}

std::uint8_t near_debug_display(std::uint8_t mode) {
  static constexpr std::array<std::uint8_t, 6> kDisplay{0, 1, 1, 2, 2, 3};
  // Modes past the table show as 0.
  return mode < kDisplay.size() ? kDisplay[mode] : 0;
}

}  // namespace kvq_renderer::gpu::lists
