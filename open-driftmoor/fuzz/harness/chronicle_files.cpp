// An icon set and a chronicle car file from one input (its first byte's
// low bits pick where the icon set ends): the slider range, the icon slots,
// the pages and the logo text. Positions stay inside the range, every slot
// points inside the directory and the pages run forward.
#include <cstdlib>

#include "kvq_fuzz.hpp"
#include "open_driftmoor/app/chronicle.hpp"

namespace {

namespace ch = open_driftmoor::app::chronicle;

void run(std::span<const std::uint8_t> in) {
  if (in.empty()) return;
  const std::size_t split = std::min<std::size_t>(in.size() - 1, std::size_t{in[0]} * 16);
  const auto icons = in.subspan(1, split);
  const auto car = in.subspan(1 + split);
  const auto names = ch::icon_set_entries(icons);
  for (const std::optional<std::uint32_t> stored : {std::optional<std::uint32_t>{}, std::optional<std::uint32_t>{7},
                                                    std::optional<std::uint32_t>{UINT32_MAX}}) {
    const auto [position, count] = ch::slider_range(names, stored);
    if (count == 0 || position >= count) std::abort();
    const auto slots = ch::icon_slots(names);
    for (const auto& s : slots)
      if (s.first >= names.size() || (s.second && (*s.second >= names.size() || *s.second <= s.first))) std::abort();
    const auto pages = ch::pages(position, slots);
    for (std::size_t i = 1; i < pages.size(); ++i)
      if (pages[i].number < pages[i - 1].number) std::abort();
    for (const auto& n : ch::picture_names(ch::PictureKind::Media, 'E', pages[4]))
      if (n.size() != 10) std::abort();
  }
  if (const auto logo = ch::logo_from_file(car)) kvq_fuzz::keep(logo->first.size() + logo->second);
}

}  // namespace

const kvq_fuzz::Harness kvq_fuzz_harness{64, run};
