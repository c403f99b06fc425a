// Writes the seed corpora of kvq-race's byte readers (run it with the corpus
// folder as its argument): small track CRP files and junction weights files
// made with the testkit writers.
#include <filesystem>
#include <iostream>
#include <vector>

#include "kvq_testkit/corpus.hpp"
#include "kvq_testkit/crp.hpp"
#include "kvq_testkit/race_track.hpp"

namespace {

namespace tk = kvq_testkit::race_track;

// Seeds go under root/reader; false once one cannot be written.
bool ok = true;
const std::filesystem::path* root_dir = nullptr;
void write(const char* reader, const char* name, const std::vector<std::uint8_t>& bytes) {
  ok = kvq_testkit::corpus::write_seed(*root_dir, reader, name, bytes) && ok;
}

std::vector<std::uint8_t> crp_of(const tk::TrackShape& shape) {
  if (shape.sections.empty()) return tk::track_crp(shape.slices);
  return tk::track_crp(shape.slices, shape.sections);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: fuzz_make_race_corpus <corpus folder>\n";
    return 2;
  }
  const std::filesystem::path root = argv[1];
  root_dir = &root;
  write("sim_data", "closed_loop.crp", crp_of(tk::closed_loop(64)));
  write("sim_data", "open_course.crp", crp_of(tk::open_course(40)));
  write("sim_data", "side_road.crp", crp_of(tk::side_road(40)));
  write("sim_data", "nine_ends.crp", crp_of(tk::nine_ends()));
  auto over = tk::open_course(20);
  over.sections = {10, 20};
  write("sim_data", "simt_past_simd.crp", crp_of(over));
  auto truncated = crp_of(tk::open_course(20));
  truncated.resize(truncated.size() - 30);
  write("sim_data", "truncated.crp", truncated);

  // Selector 0: the side road graph (4 junctions); 1: the nine ends (11 junctions).
  for (const auto& [name, selector, count] :
       {std::tuple{"side_road.jnc", 0, 4u}, std::tuple{"nine_ends.jnc", 1, 11u}}) {
    std::vector<tk::JncRecord> records;
    for (std::uint32_t j = count; j-- > 0;) records.push_back({j, {0.5f, 0.25f, 0.25f, 0.1f, 0, 0, 0, 0}});
    auto bytes = tk::jnc_bytes(records);
    bytes.insert(bytes.begin(), static_cast<std::uint8_t>(selector));
    write("junction_weights", name, bytes);
  }
  write("junction_weights", "short.jnc", {0, 1, 2, 3});
  return ok ? 0 : 1;
}
