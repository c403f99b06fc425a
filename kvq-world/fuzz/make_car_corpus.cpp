// Writes the seed corpus of the car model harness with the testkit's car
// writers (run by hand, output committed):
//
//   fuzz_make_car_corpus kvq-world/fuzz/corpus
//
// A seed is a little-endian u16 length, that many bytes of car ini, then the
// car's CRP file.
#include <string>
#include <vector>

#include "kvq_formats/crp.hpp"
#include "kvq_testkit/car.hpp"
#include "kvq_testkit/corpus.hpp"

namespace {

namespace tkc = kvq_testkit::car;
using Bytes = std::vector<std::uint8_t>;
using kvq_testkit::corpus::Seed;

Bytes seed(const std::string& ini, const Bytes& crp) {
  Bytes out;
  out.reserve(2 + ini.size() + crp.size());
  out.push_back(static_cast<std::uint8_t>(ini.size()));
  out.push_back(static_cast<std::uint8_t>(ini.size() >> 8));
  out.insert(out.end(), ini.begin(), ini.end());
  out.insert(out.end(), crp.begin(), crp.end());
  return out;
}

Bytes sample(std::size_t articles) { return seed(tkc::sample_car_ini(), tkc::car_crp(tkc::sample_car_crp(articles))); }

Bytes no_header() { return seed("[style1]\nname=x\n", tkc::car_crp(tkc::sample_car_crp(4))); }

Bytes refused_pages() {
  return seed("[header]\nnumtpages=300\nnumfiles=-2\n", tkc::car_crp(tkc::sample_car_crp(2)));
}

Bytes size_mismatch() {
  Bytes crp = tkc::car_crp(tkc::sample_car_crp(3));
  crp.resize(crp.size() - 8);
  return seed(tkc::sample_car_ini(), crp);
}

// Two articles naming one Base and one geometry part, many times over.
Bytes shared_geometry() {
  auto car = tkc::sample_car_crp(6);
  for (int i = 0; i < 40; ++i) car.articles.push_back(car.articles[3]);
  return seed(tkc::sample_car_ini(), tkc::car_crp(car));
}

std::vector<Seed> seeds() {
  return {
      {"car_model", "sample.bin", [] { return sample(8); }},
      {"car_model", "sample-small.bin", [] { return sample(3); }},
      {"car_model", "no-header.bin", no_header},
      {"car_model", "refused-pages.bin", refused_pages},
      {"car_model", "morphs-shared.bin", shared_geometry},
      {"car_model", "size-mismatch.bin", size_mismatch, true},
  };
}

// A checked seed holds a whole CRP after its ini.
bool accepted(const std::string&, std::span<const std::uint8_t> bytes) {
  if (bytes.size() < 2) return false;
  const std::size_t n = bytes[0] | (std::size_t{bytes[1]} << 8);
  if (bytes.size() < 2 + n) return false;
  return kvq_formats::crp::parse_crp_header(bytes.subspan(2 + n)).has_value();
}

}  // namespace

int main(int argc, char** argv) { return kvq_testkit::corpus::write_corpus(argc, argv, seeds(), accepted); }
