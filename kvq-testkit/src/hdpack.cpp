/*
 * Writes a texture pack folder to disk and builds the image bytes that can fill it. A caller can
 * put the output of the PNG and KTX2 builders into a plan and pass that to the folder writer,
 * which returns the folder that received the files: the given one or its "x4" subfolder.
 */
#include "kvq_testkit/hdpack.hpp"

#include "kvq_testkit/car.hpp"
#include "kvq_testkit/ktx2.hpp"
#include "kvq_testkit/png.hpp"

namespace kvq_testkit::hdpack {

namespace fs = std::filesystem;

fs::path write_hd_pack(const fs::path& dir, const HdPackPlan& plan) {
  fs::create_directories(dir);
  const fs::path files = plan.in_x4 ? dir / "x4" : dir;
  fs::create_directories(files);
  if (plan.pack_txt) {
    const auto& t = *plan.pack_txt;
    car::write_bytes(files / "pack.txt",
                     std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(t.data()), t.size()));
  }
  for (const auto& [rel, bytes] : plan.files) car::write_bytes(files / rel, bytes);
  return files;
}

std::vector<std::uint8_t> png_file(std::uint32_t width, std::uint32_t height, std::uint8_t alpha) {
  return png::write_png(width, height, png::gradient_rgba(width, height, alpha));
}

std::vector<std::uint8_t> ktx2_file(std::uint32_t width, std::uint32_t height, unsigned levels) {
  ktx2::Bc7BlockLayout block;  // mode 6, solid endpoint colours
  // With both endpoints equal, the indices have no say in the colour. These are 7-bit fields, so
  // 127 is the largest value bc7_block accepts here.
  block.endpoints[0] = {100, 50, 25, 127};
  block.endpoints[1] = {100, 50, 25, 127};
  const auto packed = ktx2::bc7_block(block);
  ktx2::Ktx2Layout layout;
  layout.width = width;
  layout.height = height;
  for (unsigned i = 0; i < levels; ++i) {
    const auto [w, h] = ktx2::level_size(width, height, i);
    layout.levels.push_back(ktx2::Ktx2Level{ktx2::bc7_level(w, h, packed), std::nullopt, std::nullopt});
  }
  return ktx2::write_ktx2(layout);
}

}  // namespace kvq_testkit::hdpack
