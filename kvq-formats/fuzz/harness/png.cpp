// PNG files of HD packs: the header alone, then the whole picture as RGBA.
#include "kvq_fuzz.hpp"
#include "kvq_platform/image/png.hpp"

namespace {
void run(std::span<const std::uint8_t> in) {
  using namespace kvq_platform::image;
  kvq_fuzz::keep(read_png_header(in));
  auto image = decode_png_rgba(in);
  if (image) kvq_fuzz::keep(image->pixels);
}
}  // namespace

// A picture never decodes to more than the file's expansion bound.
const kvq_fuzz::Harness kvq_fuzz_harness{kvq_platform::image::kPngMaxExpansion, run};
