// A car's ini and CRP through a headless load_car_model, beside a written car
// folder (damage files, a global file, packages.ini, carcmn.fsh). The input is
// a little-endian u16 length, that many bytes of ini text, then the CRP file.
// The load makes one CrpFileBudget for the CRP; the harness loads twice, as
// the live twins do (headless) and with materials on a headless front.
#include <algorithm>
#include <cstddef>
#include <string>
#include <optional>
#include <string_view>

#include "kvq_formats/crp.hpp"
#include "kvq_formats/ini.hpp"
#include "kvq_fuzz.hpp"
#include "kvq_world/world/car_model.hpp"
#include "kvq_testkit/car.hpp"
#include "kvq_testkit/temp_dir.hpp"

namespace {

namespace cm = kvq_game::world::car_model;

// The folder is written once per process and removed at exit.
const kvq_assets::GameDataRoot& car_root() {
  static const kvq_testkit::TempDir dir;
  static const kvq_assets::GameDataRoot root = [] {
    auto plan = kvq_testkit::car::sample_car_plan(2);
    plan.name = "fuzz";
    plan.packages_ini = "[header]\ncount=1\n[package1]\n1=2\n14=1\n";
    kvq_testkit::car::write_car_folder(dir.path(), plan);
    return kvq_assets::GameDataRoot{dir.path()};
  }();
  return root;
}

// The load refuses pages above kMaxPageBytes in all, but that is far more
// than the harness's allocation bound allows a small input; inputs asking for
// more page bytes than this are not run.
constexpr std::uint64_t kHarnessPageBytes = std::uint64_t{1} << 20;

bool pages_fit(const kvq_formats::ini::IniFile& ini) {
  namespace ki = kvq_formats::ini;
  const ki::IniSection* header = ki::ini_section(ini, "header");
  const std::int64_t count = header ? ki::ini_get_int(*header, "numtpages").value_or(0) : 0;
  std::uint64_t total = 0;
  for (std::int64_t n = 1; n <= std::min<std::int64_t>(count, cm::pages::kMaxPageCount); ++n) {
    const ki::IniSection* s = ki::ini_section(ini, "tpage" + std::to_string(n) + ".details");
    const auto side = [&](std::string_view key) {
      return std::clamp<std::int64_t>(s ? ki::ini_get_int(*s, key).value_or(256) : 256, 0, cm::pages::kMaxPageSide);
    };
    total += static_cast<std::uint64_t>(side("width") * side("height") * 4);
  }
  return total <= kHarnessPageBytes;
}

void run(std::span<const std::uint8_t> in) {
  if (in.size() < 2) return;
  const std::size_t ini_len = std::min<std::size_t>(in[0] | (std::size_t{in[1]} << 8), in.size() - 2);
  const std::string_view ini(reinterpret_cast<const char*>(in.data() + 2), ini_len);
  const auto crp_bytes = in.subspan(2 + ini_len);
  auto crp = kvq_formats::crp::parse_crp_header(crp_bytes);
  if (!crp) return;
  kvq_assets::car::CarFiles files;
  files.name = "fuzz";
  files.crp_bytes.assign(crp_bytes.begin(), crp_bytes.end());
  files.crp = std::move(*crp);
  files.tpg = kvq_formats::ini::parse_ini(ini);
  if (!pages_fit(files.tpg)) return;
  files.plate = kvq_assets::car::CarPlate{{'K', 'V', 'Q'}, 7};

  cm::CarPaint paint;
  paint.body = {200, 10, 10};
  cm::CarContext context;
  context.env_enabled = true;
  for (cm::CarLoadFlags flags : {cm::CarLoadFlags{true, 0, 0}, cm::CarLoadFlags{false, 0, 0}}) {
    auto front = kvq_renderer::front::new_headless_front(16, 16);
    auto model = cm::load_car_model_with_pack(front, files, car_root(), 1, paint, context, flags, nullptr);
    if (!model) {
      kvq_fuzz::keep(model.error().message());
      continue;
    }
    // Every body draw keeps its parallel entries.
    if (model->draw_kinds.size() != model->body_draws.size() || model->draw_tags.size() != model->body_draws.size() ||
        model->draw_order.size() != model->body_draws.size() || model->page_textures.size() != model->pages.size()) {
      __builtin_trap();
    }
    kvq_fuzz::keep(model);
  }
}

}  // namespace

// Pages are at most 4096 × 4096 × 4 bytes each from a few ini bytes, so the
// allowance is what a page costs; meshes and copies stay within the multiple.
const kvq_fuzz::Harness kvq_fuzz_harness{256, run};
