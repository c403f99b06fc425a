// make-demo-data DIR: writes the synthetic demo data tree into DIR.
#include <cstdio>
#include <exception>

#include "kvq_testkit/demo.hpp"
#include "kvq_testkit/demo_profile.hpp"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make-demo-data DIR\n");
    return 2;
  }
  try {
    kvq_testkit::demo::write_demo_data(argv[1]);
    // The player profile in DIR/SaveData (KVQ5_SAVE_DIR=DIR/SaveData uses it).
    kvq_testkit::demo::write_demo_profile(argv[1]);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "make-demo-data: %s\n", e.what());
    return 1;
  }
  // What to race on it, one name=value line each.
  std::printf("track=%s\ncar=%s\n", kvq_testkit::demo::kDemoTrack, kvq_testkit::demo::kDemoCar);
  return 0;
}
